#pragma once

#include "debug/VEXIInterface.h"
#include "devices/counter/TimedCommandQueue.h"
#include "runtime/clocks/AsyncSignal.h"
#include "runtime/core/Component.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/TimerPorts.h"
#include "runtime/core/ValuePorts.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace kl {
class Params;
}

// The timer's debug object: a name and a version, nothing to inspect.
class RealtimeClockTimerVEXI : public kr::VEXIInterface {
public:
    RealtimeClockTimerVEXI(const std::string& name, kl::SimulationContext* context);
    ~RealtimeClockTimerVEXI() override;
};

// A 64-bit timer that counts ticks of host real time: a worker thread waits for the host-time deadline,
// the expiry reaches the owner's timer_callback on the simulation thread through an asynchronous signal.
class RealtimeClockTimer : public kl::Component {
public:
    RealtimeClockTimer(const std::string& instanceName, kl::SimulationContext* context);
    // Stops and joins a worker that terminate did not.
    ~RealtimeClockTimer() override;

    kl::ValuePort64& setFrequencyPort() { return set_frequency_; }
    kl::TimerControl64& timerControl() { return timer_control_; }
    kl::TimerCallback64Port& timerCallback() { return timer_callback_; }
    uint64_t frequency() const { return frequency_; }
    bool workerStarted() const { return workerStarted_; }

    void threadMain();

private:
    void setFrequency(uint64_t hz);
    void set(uint64_t ticks);
    void cancel();
    bool isSet();
    uint64_t remaining();
    void expired();
    void init();
    void terminate();
    void stopWorker();

    kl::ValuePort64 set_frequency_;
    kl::TimerControl64 timer_control_;
    kl::TimerCallback64Port timer_callback_;
    std::unique_ptr<RealtimeClockTimerVEXI> vexi_;
    TimedCommandQueue queue_{1};
    kl::AsyncSignal async_signal_handler;

    uint64_t frequency_ = 0;
    double ticksPerNanosecond_ = 0.0;
    bool armed_ = false;
    double deadline_ = 0.0;
    // When the current interval started, and its length in ticks.
    double startTime_ = 0.0;
    uint64_t ticks_ = 0;
    // The sequence number of the current deadline, and that of the last deadline the worker saw pass.
    uint64_t sequence_ = 0;
    std::atomic<uint64_t> expiredSequence_{0};
    bool workerStarted_ = false;
    std::thread worker_;
};

class RealtimeClockTimerComponentFactory : public kl::KRComponentFactory {
public:
    RealtimeClockTimerComponentFactory();
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

// A new factory holding one reference.
RealtimeClockTimerComponentFactory* RealtimeClockTimer_GetFactory();
