// A module with its own copy of the runtime, loaded by the tests with dlopen.
#ifndef TEST_MODULE_WITHOUT_PORTS
#include "runtime/core/NullPort.h"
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
