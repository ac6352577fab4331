#pragma once

#include <cstdint>

namespace kl {

class SimulationContext;

// Seconds as scheduler ticks, rounded to nearest; 0 when no tick period is known.
// The scheduler is found through the context's component registry on first use
// and then kept for the whole process.
uint64_t componentSecondsToTicks(double seconds, SimulationContext* context);

// The conversion alone.
uint64_t secondsToTicks(double seconds, double tickPeriod);

// Forgets the kept scheduler (tests only).
void forgetComponentTickScheduler();

} // namespace kl
