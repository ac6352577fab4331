#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterface.h"

#include <chrono>
#include <functional>
#include <mutex>

namespace kl {

namespace platform {
class InputWake;
}

// A debugger call to be run on the simulation thread; the call's result stays in the object.
class Runnable {
public:
    virtual ~Runnable() {}
    virtual eslapi::VEXIReturn_t run() = 0;
};

// Runs a remote debugger's call where the models may be touched: handed to the simulation thread
// while the simulation runs, or on the caller's thread while it is held stopped. Published by the
// engine as "kl.DebugCallRunner".
class DebugCallRunner : public eslapi::CAInterface {
public:
    using Clock = std::chrono::steady_clock;

    // Returns once the call has run (0), or 8 (target busy) without running it: a stop was
    // requested, the simulation has ended, or its queued call was cancelled.
    virtual eslapi::VEXIReturn_t runDebuggerCall(Runnable& call) = 0;
    // On the simulation thread, while it waits for a debugger (a callback's answer): runs the calls
    // other debuggers queue meanwhile until done() holds or the deadline passes, and true. False at
    // once on any other thread, or where nothing is queued to that thread. A non-null gate is the
    // lock the calls take, entered around each without blocking on it (kl::serveDebuggerCalls).
    virtual bool serveWhileWaiting(const std::function<bool()>& done, Clock::time_point deadline,
                                   std::recursive_mutex* gate)
    {
        (void)done;
        (void)deadline;
        (void)gate;
        return false;
    }
    // Has a serving wait ask its done() again.
    virtual void wakeWaiting() {}
    // Raised while a stop of this simulation is on its way, so that a wait for console input gives way
    // to it. Null: the process's console wake-up is the one.
    virtual platform::InputWake* consoleWake() { return nullptr; }

    static eslapi::if_name_t IFNAME() { return "kl.DebugCallRunner"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }
};

} // namespace kl
