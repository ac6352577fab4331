#include "runtime/core/ComponentSecondsToTicks.h"

#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/core/SimulationContext.h"

#include <atomic>
#include <cmath>

namespace kl {

namespace {

std::atomic<v1_scheduler::SchedulerInterfaceForComponents*> keptScheduler{nullptr};

v1_scheduler::SchedulerInterfaceForComponents* findScheduler(SimulationContext* context)
{
    if (auto* kept = keptScheduler.load())
        return kept;
    if (context == nullptr || context->getInterfaceRegistry() == nullptr)
        return nullptr;
    using Scheduler = v1_scheduler::SchedulerInterfaceForComponents;
    auto* scheduler = static_cast<Scheduler*>(obtainComponentInterface(
        context->getInterfaceRegistry(), "scheduler", Scheduler::IFNAME(), Scheduler::IFREVISION(), nullptr, nullptr));
    if (scheduler != nullptr)
        keptScheduler.store(scheduler);
    return scheduler;
}

} // namespace

uint64_t secondsToTicks(double seconds, double tickPeriod)
{
    if (!(tickPeriod > 0) && !(tickPeriod < 0))
        return 0;
    const double ticks = seconds / tickPeriod + 0.5;
    if (!(ticks > 0))
        return 0;
    // Values from 2^63 up convert as unsigned.
    if (ticks >= 9223372036854775808.0) {
        if (ticks >= 18446744073709551616.0)
            return ~uint64_t(0);
        return uint64_t(ticks - 9223372036854775808.0) + (uint64_t(1) << 63);
    }
    return uint64_t(ticks);
}

uint64_t componentSecondsToTicks(double seconds, SimulationContext* context)
{
    auto* scheduler = findScheduler(context);
    if (scheduler == nullptr)
        return 0;
    return secondsToTicks(seconds, scheduler->getTickPeriodSeconds());
}

void forgetComponentTickScheduler()
{
    keptScheduler.store(nullptr);
}

} // namespace kl
