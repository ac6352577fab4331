// A library with its own copy of the runtime that takes the process-wide locks by their classes.
#include "runtime/services/ProcessLocks.h"
#include "runtime/services/ProcessSingletonRegistry.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT void* startup_module_env_lock()
{
    return kl::ProcessSingleton<EnvMutex>::get();
}

MODULE_EXPORT void* startup_module_dl_lock()
{
    return kl::ProcessSingleton<DlMutex>::get();
}
