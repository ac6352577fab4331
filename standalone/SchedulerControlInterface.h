#pragma once

#include "runtime/core/AsyncEvent.h"
#include "runtime/core/CAInterface.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace kl {

// Told when the simulation pauses and resumes.
class SimulationCallback {
public:
    virtual void notify_running() = 0;
    virtual void notify_stopped() = 0;
    virtual ~SimulationCallback() {}
};

// Called by the scheduler's main event loop between waits for work.
class AsyncIdler {
public:
    virtual ~AsyncIdler() {}
    virtual void idle() = 0;
    // Milliseconds to wait for work before idling again.
    virtual uint32_t getTimeout() = 0;
};

// How the engine drives the scheduler.
class SchedulerControlInterface : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "kl.SchedulerControlInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual ~SchedulerControlInterface() {}
    // Runs until the next acknowledged stop; true when armed timers remain.
    virtual bool go() = 0;
    virtual void stop() = 0;
    virtual void addSimCallback(SimulationCallback* callback) = 0;
    virtual void removeSimCallback(SimulationCallback* callback) = 0;
    virtual void mainEventLoop() = 0;
    virtual void requestShutdown() = 0;
    virtual void pushAsyncEvent(AsyncEvent* event) = 0;
    virtual void processAsyncEvents() = 0;
    virtual void setIdler(AsyncIdler* idler) = 0;
    // On the simulation thread, while it waits for a peer: runs the debugger calls queued meanwhile
    // and the work takeOther() gives where none is queued (cancels them once refuse() holds) until
    // done() holds or the deadline passes, and true; false where this scheduler queues none or the
    // thread already serves in a wait. A non-null gate is entered around each call
    // (kl::serveDebuggerCalls).
    virtual bool serveDebuggerCalls(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                                    const std::function<bool()>& refuse, std::recursive_mutex* gate,
                                    const std::function<AsyncEvent*()>& takeOther)
    {
        (void)done;
        (void)deadline;
        (void)refuse;
        (void)gate;
        (void)takeOther;
        return false;
    }
    // Has a serving wait ask its done() again.
    virtual void wakeDebuggerCalls() {}
    // Cancels the queued events a poster waits for, and every later one as it is pushed.
    virtual void refuseWaitedEvents() {}
};

// What tests and the engine's reset see of the scheduler's clock.
class SchedulerTestInterface : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "kl.SchedulerTestInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual ~SchedulerTestInterface() {}
    virtual uint64_t getTime() = 0;
    virtual bool isRunning() = 0;
    virtual bool hasTimers() = 0;
    // Moves every armed timer and the clock back by the current time.
    virtual void resetTime() = 0;
};

} // namespace kl
