// A module with its own copy of the runtime, loaded by the tests with dlopen.
#ifndef TEST_MODULE_WITHOUT_PORTS
#include "runtime/core/NullPort.h"
#include "tests/runtime/modules/SysprimsSharedObject.h"
#endif
#include "runtime/services/ProcessSingletonRegistry.h"
#include "runtime/services/QZEnvironmentVariables.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT const char* test_module_name()
{
    return TEST_MODULE_NAME;
}

MODULE_EXPORT void* test_module_table()
{
    return kl::ProcessSingletonRegistry::instance();
}

#ifndef TEST_MODULE_WITHOUT_PORTS
MODULE_EXPORT void* test_module_null_port()
{
    return kl::NullPort::instance();
}

// A virtual call on the process's null port, wherever its vtable lives.
MODULE_EXPORT void* test_module_null_port_as_port()
{
    kl::Connectable* port = kl::NullPort::instance();
    return port->asPort();
}

namespace {
ProcessSingleton::Pointer<SysprimsSharedObject> sharedObject(false);
}

// The object registry's object, held by this module until it terminates.
MODULE_EXPORT void* test_module_acquire_shared()
{
    if (sharedObject.get() == nullptr)
        sharedObject.acquire();
    return sharedObject.get();
}

MODULE_EXPORT int test_module_shared_constructed()
{
    return SysprimsSharedObject::constructed;
}
#endif

MODULE_EXPORT void* test_module_lookup(const char* key, bool addReference)
{
    return kl::ProcessSingletonRegistry::instance()->lookup(key, addReference);
}

MODULE_EXPORT void test_module_store(const char* key, void* object)
{
    kl::ProcessSingletonRegistry::instance()->store(key, object);
}

MODULE_EXPORT bool test_module_release(const char* key)
{
    return kl::ProcessSingletonRegistry::instance()->release(key);
}

MODULE_EXPORT void test_module_detach()
{
    kl::ProcessSingletonRegistry::detach();
}

MODULE_EXPORT bool test_module_set_env(const char* name, const char* value)
{
    return QZEnvironmentVariables::set_env_nonempty(name, value);
}
