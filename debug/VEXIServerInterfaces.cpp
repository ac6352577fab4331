/*
 * Holds the one process-wide lock for target calls, created on first use.
 */
#include "debug/VEXIServerInterfaces.h"

namespace eslapi {

std::recursive_mutex& targetCallMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace eslapi
