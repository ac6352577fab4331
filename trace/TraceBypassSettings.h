#pragma once

#include <cstdint>

namespace kl {

class BypassTraceConsumer;

// The trace bypass of every trace source of the process, in whichever module it was made: decided once
// at the first event any of them emits. One record per process, shared through the process singleton
// table; it is made on first use, so it is ready before any source needs it.
struct TraceBypassSettings {
    enum : int32_t { kUndecided = 0, kOn = 1, kOff = 2 };

    int32_t decision = kUndecided;
    // The printer every source binds to, made on first need and never destroyed.
    BypassTraceConsumer* consumer = nullptr;
    // Whether QZ_TRACE_BYPASS_FORMAT is read when the printer is made.
    bool readFormat = true;
    int32_t format = 0;

    static TraceBypassSettings& instance();
};

} // namespace kl
