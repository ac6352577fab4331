// A module with its own copy of the trace library, as the processor-model library has.
#include "trace/EventClass.h"
#include "trace/EventSourceBase.h"
#include "trace/TraceBypassSettings.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
kl::EventSourceBase source("M", "");
uint32_t nextMask = 0;
} // namespace

// The id of a new event class of this module.
MODULE_EXPORT uint16_t trace_module_new_class_id()
{
    return source.CreateEventClass(nextMask++)->GetId();
}

MODULE_EXPORT void* trace_module_bypass_settings()
{
    return &kl::TraceBypassSettings::instance();
}
