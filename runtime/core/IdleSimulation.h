#pragma once

#include "runtime/core/CAInterface.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kl {

// Offered by the schedulers of both deliverables through their interface registries: a model whose
// threads have nothing to do but wait for an event or an interrupt (the cores asleep in WFI) says so,
// and while it does the scheduler holds simulated time to the host's clock. What another thread hands
// the simulation meanwhile (a network frame, a terminal's or a debugger's request, a stop) ends the
// wait at once and is taken at the simulated time its arrival has on the host's clock, instead of
// after a jump to the next event. A header of its own: the processor-model library shares only this
// layout.
class IdleSimulationInterface : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "kl.IdleSimulationInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // On the simulation thread. One caller (the cluster of cores).
    virtual void setIdle(bool idle) = 0;
};

// The wait on the host's clock behind that interface. Simulated time does not run ahead of the host's
// clock while the simulation is idle, and a wait the host ended late is made up in the next. A busy
// stretch between two idle ones counts for the simulated time it took: what it cost the host beyond
// that is not made up with a jump (a frame's round trip would look longer by it). Falling behind by
// more than kLagLimit (a debugger's stop, a host that gave the process no time) lines the two clocks
// up again from the current time.
class HostClockHold {
public:
    static constexpr std::chrono::milliseconds kLagLimit{2};
    // A single wait lasts at most this long, so that a far event never needs a huge deadline.
    static constexpr std::chrono::seconds kLongestWait{1};

    HostClockHold() = default;
    HostClockHold(const HostClockHold&) = delete;
    HostClockHold& operator=(const HostClockHold&) = delete;
    // A wake from another thread that ended just before (a hand-over to a scheduler going away) is
    // over before the wait goes.
    ~HostClockHold();

    // On the simulation thread: an idle stretch begins after a busy one.
    void restart() { restarting_ = true; }

    // From any thread: something was handed to the simulation. A hold under way ends now; without
    // one, the next hold ends at once (what was handed over is then taken before time moves on).
    void wake();

    // On the simulation thread, at simulated time `now` in ticks of `tickPeriod` seconds: waits until
    // the host's clock reaches `now + ticks` or a wake comes. Returns the ticks that passed on the
    // host's clock, at most `ticks`; `ticks` when the host's clock got there.
    uint64_t hold(uint64_t now, uint64_t ticks, double tickPeriod);

private:
    using Clock = std::chrono::steady_clock;

    std::mutex mutex_;
    std::condition_variable woken_;
    bool wake_ = false;
    bool anchored_ = false;
    bool restarting_ = false;
    uint64_t anchorTicks_ = 0;
    Clock::time_point anchorTime_;
    // Where the last hold left the two clocks.
    uint64_t lastTicks_ = 0;
    Clock::time_point lastTime_;
};

} // namespace kl
