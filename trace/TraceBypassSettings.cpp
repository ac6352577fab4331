#include "trace/TraceBypassSettings.h"

namespace kl {

namespace {

TraceBypassSettings settings = {TraceBypassSettings::kUndecided, nullptr, true, 0};

} // namespace

TraceBypassSettings& TraceBypassSettings::instance()
{
    return settings;
}

} // namespace kl
