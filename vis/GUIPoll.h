#pragma once

#include "gen/GeneratedPorts.h"
#include "runtime/clocks/AsyncSignal.h"
#include "runtime/core/Component.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/platform/HostEvent.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// The visualisation's heartbeat: a host thread wakes every delay_ms milliseconds and asks, through an
// asynchronous signal, for a `gui_callback` on the simulation thread; an idle simulation gets it from
// the idle notification instead. The thread only sets flags and raises the signal.
class GUIPoll : public kl::Component {
public:
    GUIPoll(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~GUIPoll() override;
    std::string getTypeName() const override;

    uint32_t delayMs() const { return delayMs_; }
    bool hasGui() const { return hasGui_; }
    bool threadRunning() const { return thread_.joinable(); }

private:
    void init();
    void terminate();
    void idle();
    void update();
    void pollLoop();

    IoT_Halvane_48_NMS::GUIPollCallback_1F gui_callback_;
    kl::AsyncSignal updateSignal_;
    kl::AsyncCallback updateCallback_;
    uint32_t delayMs_ = 50;
    bool hasGui_ = true;
    std::atomic<bool> updatePending_{false};
    std::atomic<bool> updateDue_{false};
    std::atomic<bool> stopRequested_{false};
    kl::HostEvent wake_;
    std::thread thread_;
};

kl::ComponentFactory* GUIPoll_GetFactory();
