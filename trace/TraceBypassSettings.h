#pragma once

#include <cstdint>

namespace kl {

class BypassTraceConsumer;

// The trace bypass of this module's trace sources, decided once at the first event any of them
// emits. A constant-initialised record, so it is ready before any source exists.
struct TraceBypassSettings {
    enum : int32_t { kUndecided = 0, kOn = 1, kOff = 2 };

    int32_t decision;
    // The printer every source binds to, made on first need and never destroyed.
    BypassTraceConsumer* consumer;
    // Whether QZ_TRACE_BYPASS_FORMAT is read when the printer is made.
    bool readFormat;
    int32_t format;

    static TraceBypassSettings& instance();
};

} // namespace kl
