#pragma once

#include "debug/ComponentWithSchedulerAccess.h"
#include "runtime/core/Port.h"

#include <memory>
#include <string>

namespace kl {

class AsyncSignal;

// Each "signal" has no arguments and no result.
class AsyncCallback : public Port {
public:
    AsyncCallback();
    ~AsyncCallback() override;
    PeerConnector<void()> signal;
};

class AsyncControl : public Port {
public:
    AsyncControl();
    ~AsyncControl() override;
    PeerConnector<void()> signal;
};

// Runs on the simulation thread, once per queued request.
class AsyncSignalSchedulerCallback : public v1_scheduler::SchedulerCallback {
public:
    explicit AsyncSignalSchedulerCallback(AsyncSignal& owner);
    const char* getName() override { return name_.c_str(); }
    ~AsyncSignalSchedulerCallback() override;
    void schedulerCallback() override;

private:
    AsyncSignal& owner_;
    std::string name_;
};

// Lets another host thread make something happen in the simulation: "signal" on async_control, from any
// thread, leads to one "signal" on async_callback on the simulation thread, through the scheduler's
// host-callback queue. No request is counted, merged or dropped here.
class AsyncSignal : public ComponentWithSchedulerAccess {
public:
    AsyncSignal(const std::string& instanceName, SimulationContext* context);
    // Requests not run yet are discarded. Threads must have stopped signalling before.
    ~AsyncSignal() override;

    void signal();

    AsyncCallback& asyncCallback() { return asyncCallback_; }
    AsyncControl& asyncControl() { return asyncControl_; }

private:
    AsyncCallback asyncCallback_;
    AsyncControl asyncControl_;
    std::unique_ptr<AsyncSignalSchedulerCallback> callback_;
};

} // namespace kl
