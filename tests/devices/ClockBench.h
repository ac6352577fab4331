#pragma once

// Clocks and clock timers on the SystemC kernel for device tests: a master clock, a divider at the
// device's frequency, and time advanced in whole ticks of that clock.

#include "tests/gen/SchedulerFixtures.h"
#include "tests/runtime/ClockFixtures.h"

#include "runtime/clocks/ClockDivider.h"
#include "runtime/clocks/ClockTimer.h"
#include "runtime/clocks/MasterClock.h"
#include "runtime/core/Params.h"
#include "runtime/core/TimerPorts.h"
#include "runtime/core/TypedConnector.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace devbench {

class ClockBench {
public:
    explicit ClockBench(uint64_t hz) : hz_(hz), clock_("clk", &context_, rate(hz))
    {
        master_.clkOut().connect(&clock_.clkIn());
    }

    kl::ClockSignal& clkOut() { return clock_.clkOut(); }
    kl::ClockDivider& divider() { return clock_; }
    kl::SimulationContext* context() { return &context_; }
    uint64_t hz() const { return hz_; }

    // Whole ticks of the clock since time 0.
    uint64_t ticks() const { return static_cast<uint64_t>(static_cast<unsigned __int128>(now()) * hz_ / kPicoseconds); }
    // Runs the kernel until n more ticks of the clock have passed: up to the last picosecond before the
    // tick after, so everything that happens during the target tick has run.
    void advanceTicks(uint64_t n)
    {
        const unsigned __int128 next = ticks() + n + 1;
        const uint64_t at = static_cast<uint64_t>((next * kPicoseconds + hz_ - 1) / hz_) - 1;
        if (at > now())
            sc_core::sc_start(sc_core::sc_time::from_value(at - now()));
    }
    static uint64_t now() { return sc_core::sc_time_stamp().value(); }

private:
    static constexpr uint64_t kPicoseconds = 1000000000000ull;
    static kl::Params rate(uint64_t hz)
    {
        kl::Params params;
        params["mul"] = std::to_string(hz);
        return params;
    }

    uint64_t hz_;
    testsupport::RecordingReports reports_;
    schedtest::AcknowledgingController controller_{reports_};
    scx::scheduler_mapping scheduler_{&controller_};
    clocktest::SchedulerContext context_{&scheduler_};
    kl::MasterClock master_{"master", &context_};
    kl::ClockDivider clock_;
};

// A kl::ClockTimer on a bench clock with its owner's two ports: arm it through `control`; each expiry
// is logged in clock ticks and answered by `next` (0 stops it).
class BenchTimer {
public:
    explicit BenchTimer(ClockBench& bench, const std::string& name = "timer")
        : bench_(bench), timer_(name, bench.context())
    {
        kl::bindMemberBehaviour<&BenchTimer::signal>(callback.signal, this);
        bench.clkOut().connect(&timer_.clkIn());
        control.connect(&timer_.timerControl());
        callback.connect(&timer_.timerCallback());
    }

    kl::TimerControl control;
    kl::TimerCallbackPort callback;
    std::function<uint32_t()> next;
    std::vector<uint64_t> expiries;

private:
    uint32_t signal()
    {
        expiries.push_back(bench_.ticks());
        return next ? next() : 0;
    }

    ClockBench& bench_;
    kl::ClockTimer timer_;
};

} // namespace devbench
