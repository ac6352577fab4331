#pragma once

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/services/BaseCheckpoint.h"
#include "standalone/SchedulerControlInterface.h"
#include "standalone/StandaloneScheduler.h"

#include <memory>
#include <string>

namespace kl {

// Saves and restores the scheduler's clock in the checkpoint stream "root".
class StandaloneSchedulerCP : public cp::BaseCheckpoint {
public:
    StandaloneSchedulerCP(eslapi::CAInterface* owner, StandaloneScheduler* scheduler)
        : cp::BaseCheckpoint(owner), scheduler_(scheduler)
    {
    }
    std::string componentName() override { return "KLStandaloneScheduler"; }
    void serializeState(cp::StreamInterface* store, int32_t mode) override;

private:
    StandaloneScheduler* scheduler_;
};

// The engine's hold on the standalone scheduler; publishes the scheduler to
// the components and its checkpoint object to the checkpoint registry.
class StandaloneSchedulerControlInterface : public SchedulerControlInterface {
public:
    // Either registry may be null.
    StandaloneSchedulerControlInterface(eslapi::CAInterface* globalRegistry,
                                        eslapi::CAInterfaceRegistryIF* checkpointRegistry);
    ~StandaloneSchedulerControlInterface() override;
    StandaloneSchedulerControlInterface(const StandaloneSchedulerControlInterface&) = delete;
    StandaloneSchedulerControlInterface& operator=(const StandaloneSchedulerControlInterface&) = delete;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t revision,
                                         eslapi::if_rev_t* actualRevision) override;
    bool go() override { return scheduler_->go(); }
    void stop() override { scheduler_->stop(); }
    void addSimCallback(SimulationCallback* callback) override { scheduler_->addSimCallback(callback); }
    void removeSimCallback(SimulationCallback* callback) override { scheduler_->removeSimCallback(callback); }
    void mainEventLoop() override { scheduler_->mainEventLoop(); }
    void requestShutdown() override { scheduler_->requestShutdown(); }
    void pushAsyncEvent(AsyncEvent* event) override { scheduler_->pushAsyncEvent(event); }
    void processAsyncEvents() override { scheduler_->processAsyncEvents(); }
    void setIdler(AsyncIdler* idler) override { scheduler_->setIdler(idler); }
    bool serveDebuggerCalls(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                            const std::function<bool()>& refuse, std::recursive_mutex* gate,
                            const std::function<AsyncEvent*()>& takeOther) override
    {
        return scheduler_->serveDebuggerCalls(done, deadline, refuse, gate, takeOther);
    }
    void wakeDebuggerCalls() override { scheduler_->wakeDebuggerCalls(); }
    void refuseWaitedEvents() override { scheduler_->refuseWaitedEvents(); }

private:
    std::unique_ptr<eslapi::CAInterfaceRegistry> registry_;
    std::unique_ptr<StandaloneScheduler> scheduler_;
    std::unique_ptr<StandaloneSchedulerCP> checkpoint_;
};

} // namespace kl
