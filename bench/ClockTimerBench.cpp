// A clock timer against the scheduler timer under it: a kl::ClockTimer64 on a 100 MHz divider whose peer
// re-arms it every period, and a scheduler timer re-armed by its callback with the same period in
// scheduler ticks. One elaboration serves both; each iteration runs the kernel for a batch of periods.
#include "bench/FastestRunReporter.h"
#include "gen/scx_simcontroller.h"
#include "runtime/clocks/ClockDivider.h"
#include "runtime/clocks/ClockTimer.h"
#include "runtime/clocks/MasterClock.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/Params.h"
#include "runtime/core/SimulationContext.h"

#include <benchmark/benchmark.h>
#include <systemc>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kClockTicks = 1;         // the period at 100 MHz
constexpr uint64_t kSchedulerTicks = 10000; // the same period at 1 ps per scheduler tick
constexpr uint64_t kExpiries = 1000;

class Context : public kl::SimulationContext {
public:
    explicit Context(eslapi::CAInterface* scheduler)
    {
        eslapi::registerInterface<kl::ComponentRegistry>(&interfaces_, &components_);
        components_.registerComponent("scheduler", scheduler);
    }
    eslapi::CAInterface* getInterfaceRegistry() override { return &interfaces_; }

private:
    eslapi::CAInterfaceRegistry interfaces_{"simulation", true};
    kl::SimpleComponentRegistry components_{&interfaces_};
};

class Rearm : public kl::v1_scheduler::TimerCallback {
public:
    const char* getName() override { return "bench"; }
    uint64_t timerExpired() override
    {
        ++expiries;
        return kSchedulerTicks;
    }
    uint64_t expiries = 0;
};

// The clock timer's owner: answers every expiry with the period.
struct Peer {
    kl::TimerCallback64Port callback;
    kl::TimerControl64 control;
    uint64_t expiries = 0;
    uint64_t signal()
    {
        ++expiries;
        return kClockTicks;
    }
};

kl::Params hundredMegahertz()
{
    kl::Params params;
    params["mul"] = "100000000";
    return params;
}

struct World {
    scx::scx_simcontroller controller;
    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler = controller.get_scheduler();
    Context context{scheduler};
    kl::MasterClock master{"master", &context};
    kl::ClockDivider clock{"clk100", &context, hundredMegahertz()};
    kl::ClockTimer64 timer{"timer", &context};
    Peer peer;
    Rearm rearm;
    std::unique_ptr<kl::v1_scheduler::Timer> plain{scheduler->createTimer("plain", &rearm)};

    World()
    {
        master.clkOut().connect(&clock.clkIn());
        clock.clkOut().connect(&timer.clkIn());
        kl::bindMemberBehaviour<&Peer::signal>(peer.callback.signal, &peer);
        peer.callback.connect(&timer.timerCallback());
        peer.control.connect(&timer.timerControl());
        sc_core::sc_start(sc_core::SC_ZERO_TIME);
    }
};

World& world()
{
    static World w;
    return w;
}

void ClockTimerRearmedByItsPeer(benchmark::State& state)
{
    World& w = world();
    w.peer.control.set(kClockTicks);
    const uint64_t before = w.peer.expiries;
    for (auto _ : state)
        sc_core::sc_start(sc_core::sc_time::from_value(kSchedulerTicks * kExpiries));
    w.peer.control.cancel();
    state.SetItemsProcessed(static_cast<int64_t>(w.peer.expiries - before));
}

void SchedulerTimerRearmedByItsCallback(benchmark::State& state)
{
    World& w = world();
    w.plain->set(kSchedulerTicks);
    const uint64_t before = w.rearm.expiries;
    for (auto _ : state)
        sc_core::sc_start(sc_core::sc_time::from_value(kSchedulerTicks * kExpiries));
    w.plain->cancel();
    state.SetItemsProcessed(static_cast<int64_t>(w.rearm.expiries - before));
}

// Repeated, and compared by their fastest repetitions: the host is shared with other work, which only
// ever adds time.
BENCHMARK(ClockTimerRearmedByItsPeer)->Repetitions(9);
BENCHMARK(SchedulerTimerRearmedByItsCallback)->Repetitions(9);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    if (reporter.ratio("ClockTimerRearmedByItsPeer", "SchedulerTimerRearmedByItsCallback", ratio))
        std::printf("\nClock timer re-armed by its peer / scheduler timer re-armed by its callback, per expiry "
                    "(fastest repetitions): %.2fx (target: at most 1.3x)\n",
                    ratio);
    benchmark::Shutdown();
    return 0;
}
