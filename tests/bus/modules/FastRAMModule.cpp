// A module with its own copy of the bus library: it acquires the process's FastRAM object.
#include "bus/fastram/FastRAM.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
ProcessSingleton::Pointer<FastRAM::BusMaster> handle(false);
}

MODULE_EXPORT void* fastram_module_acquire(const char* masterName, int* served)
{
    *served = FastRAM::acquireForMaster(handle, masterName) ? 1 : 0;
    return handle.get();
}

MODULE_EXPORT void fastram_module_release()
{
    handle.release();
}
