#pragma once

#include "runtime/core/CAInterface.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kl {

// Offered by the schedulers of both deliverables through their interface registries: a model whose
// threads have nothing to do but wait for an interrupt or their start (the cores asleep in WFI) says
// so. Time still goes to the next event at once; only where nothing at all is scheduled does the
// scheduler, instead of ending the run, wait for what another thread hands the simulation (a network
// frame, a terminal's or a debugger's request, a stop) and take it as it comes. A header of its own:
// the processor-model library shares only this layout.
class IdleSimulationInterface : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "kl.IdleSimulationInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // On the simulation thread. One caller (the cluster of cores).
    virtual void setIdle(bool idle) = 0;
    // On the simulation thread: sleeps up to `milliseconds` of host time, less when host input comes
    // or waits untaken (then true). The rate limiter's sleep: input is taken when it comes, not after
    // the pace.
    virtual bool sleepUntilHostInput(uint32_t milliseconds) = 0;
};

// The simulation thread's wait for host input: ended by a wake from any thread, also one that came
// before the wait began. No time limit and no polling.
class HostInputWait {
public:
    HostInputWait() = default;
    HostInputWait(const HostInputWait&) = delete;
    HostInputWait& operator=(const HostInputWait&) = delete;
    // A wake from another thread that ended just before (a hand-over to a scheduler going away) is
    // over before the wait goes.
    ~HostInputWait();

    // From any thread: something was handed to the simulation.
    void wake();
    // On the simulation thread: returns once a wake has come since the last wait.
    void wait();
    // On the simulation thread: forgets the wakes so far. A caller that then finds nothing pending
    // waits only for input that comes later.
    void clear();
    // As wait, but returns after `milliseconds` at the latest; true when a wake ended it.
    bool waitFor(uint32_t milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wake_ = false;
};

} // namespace kl
