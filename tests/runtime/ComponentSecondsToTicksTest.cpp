#include "runtime/core/ComponentSecondsToTicks.h"

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/core/SimulationContext.h"
#include "tests/support/PeriodScheduler.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kl::v1_scheduler::SchedulerInterfaceForComponents;

using testsupport::PeriodScheduler;

// A context whose component registry holds "scheduler" when one is given.
class Context : public kl::SimulationContext {
public:
    explicit Context(SchedulerInterfaceForComponents* scheduler) : interfaces("context", true), components(&interfaces)
    {
        eslapi::registerInterface<kl::ComponentRegistry>(&interfaces, &components);
        if (scheduler != nullptr)
            components.registerComponent("scheduler", scheduler);
    }
    eslapi::CAInterface* getInterfaceRegistry() override { return &interfaces; }

    eslapi::CAInterfaceRegistry interfaces;
    kl::SimpleComponentRegistry components;
};

TEST(SecondsToTicks, RoundsToTheNearestTick)
{
    struct Case {
        double seconds;
        double period;
        uint64_t ticks;
    };
    const Case cases[] = {
        {1e-9, 1e-12, 1000},   {1.4e-12, 1e-12, 1}, {1.5e-12, 1e-12, 2}, {0, 1e-12, 0},
        {1.0, 0, 0},           {1e-6, 1e-9, 1000},  {1e7, 1e-12, 10000000000000000000ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kl::secondsToTicks(c.seconds, c.period), c.ticks) << c.seconds << " / " << c.period;
}

TEST(SecondsToTicks, SchedulerFoundOnceAndKept)
{
    kl::forgetComponentTickScheduler();
    Context none(nullptr);
    EXPECT_EQ(kl::componentSecondsToTicks(1e-9, &none), 0u);
    EXPECT_EQ(kl::componentSecondsToTicks(1e-9, nullptr), 0u);

    PeriodScheduler picoseconds(1e-12);
    Context first(&picoseconds);
    EXPECT_EQ(kl::componentSecondsToTicks(2e-9, &first), 2000u);
    // The kept scheduler answers whatever context is passed.
    EXPECT_EQ(kl::componentSecondsToTicks(2e-9, nullptr), 2000u);
    PeriodScheduler nanoseconds(1e-9);
    Context second(&nanoseconds);
    EXPECT_EQ(kl::componentSecondsToTicks(2e-9, &second), 2000u);
    picoseconds.period = 0;
    EXPECT_EQ(kl::componentSecondsToTicks(2e-9, &second), 0u);
    kl::forgetComponentTickScheduler();
}

} // namespace
