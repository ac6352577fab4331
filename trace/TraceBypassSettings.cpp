/*
 * Hands out the one settings record that ProcessSingleton holds for the process.
 */
#include "trace/TraceBypassSettings.h"

#include "runtime/services/ProcessSingletonRegistry.h"

namespace kl {

TraceBypassSettings& TraceBypassSettings::instance()
{
    return *ProcessSingleton<TraceBypassSettings>::get();
}

} // namespace kl
