// A module with its own copy of the runtime: it shares the registry object and
// loads libraries beside itself.
#include "runtime/services/HostLibraries.h"
#include "tests/runtime/modules/SysprimsSharedObject.h"

#include <cstring>
#include <sstream>

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
ProcessSingleton::Pointer<SysprimsSharedObject> handle(false);
}

MODULE_EXPORT void* sysprims_acquire()
{
    handle.acquire();
    return handle.get();
}

MODULE_EXPORT void sysprims_release()
{
    handle.release();
}

MODULE_EXPORT int sysprims_constructed()
{
    return SysprimsSharedObject::constructed;
}

MODULE_EXPORT int sysprims_destroyed()
{
    return SysprimsSharedObject::destroyed;
}

MODULE_EXPORT void* sysprims_load_beside(const char* name, bool withAddress, char* log, size_t logSize)
{
    std::ostringstream text;
    void* h = kl::loadLibraryBesideModule(
        withAddress ? reinterpret_cast<const void*>(&sysprims_load_beside) : nullptr, name, text);
    std::strncpy(log, text.str().c_str(), logSize - 1);
    log[logSize - 1] = '\0';
    return h;
}
