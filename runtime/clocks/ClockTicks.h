#pragma once

#include "runtime/core/SchedulerInterfaceForComponents.h"

#include <cstdint>

namespace kl {

// Scheduler ticks to ticks of a clock at frequency Hz, rounded to nearest; tickPeriod is seconds per
// scheduler tick.
inline uint64_t schedulerToClockTicks(uint64_t schedulerTicks, double frequency, double tickPeriod)
{
    return v1_scheduler::truncateToUint64(tickPeriod * static_cast<double>(schedulerTicks) * frequency + 0.5);
}

// Clock ticks to scheduler ticks, rounded to nearest; 0 when any of the three is 0.
inline uint64_t clockToSchedulerTicks(uint64_t clockTicks, double frequency, double tickPeriod)
{
    if (clockTicks == 0 || frequency == 0.0 || tickPeriod == 0.0)
        return 0;
    return v1_scheduler::truncateToUint64(static_cast<double>(clockTicks) / frequency / tickPeriod + 0.5);
}

} // namespace kl
