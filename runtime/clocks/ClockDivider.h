#pragma once

#include "debug/BasicTargetInfo.h"
#include "debug/ComponentWithSchedulerAccess.h"
#include "runtime/clocks/FrequencyMultiplier.h"
#include "runtime/core/ClockSignal.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ProtocolRows.h"
#include "trace/TraceSourceTemplate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kr {
class VEXITraceStub;
}

namespace kl {

class Params;

// Sets the rate of a clock divider: output = input * mul / div.
class ClockRateControl : public Port {
public:
    ClockRateControl();
    ~ClockRateControl() override;

    KL_CLOCK_RATE_CONTROL_ROWS(TOLVEX_PORT_MEMBER, _)
};

// The trace sources of one divider, with the debug identity that carries them.
class clock_trace_sources_t {
public:
    class rate_t : public trace_source_t<uint64_t, uint64_t, uint64_t> {
    public:
        void defineEvent() override;
    };

    class frequency_base_t : public trace_source_t<uint64_t, uint64_t, uint64_t, bool> {
    public:
        void defineEvent() override;
    };

    // Tells the divider when a consumer arrives or leaves, so that a new consumer gets the current state.
    class frequency_t : public frequency_base_t {
    public:
        void OnActivationChanged(bool active) override;
        std::function<void()> activationHook;
    };

    clock_trace_sources_t(Component* owner, SimulationContext* context,
                          v1_scheduler::SchedulerInterfaceForComponents* scheduler);
    ~clock_trace_sources_t();
    clock_trace_sources_t(const clock_trace_sources_t&) = delete;
    clock_trace_sources_t& operator=(const clock_trace_sources_t&) = delete;

    // Each does nothing while its source is inactive.
    void emitRate(uint64_t mul, uint64_t div);
    void emitFrequency(double input, double output, bool valid);

    rate_t rate;
    frequency_t frequency;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler;
    std::unique_ptr<kr::VEXITraceStub> stub;
    Component* owner;

private:
    uint64_t now() const;
};

// A clock whose output runs at its input's frequency times mul / div.
class ClockDivider : public ComponentWithSchedulerAccess {
public:
    // "mul" and "div" are read from the parameters; an absent one counts 1.
    ClockDivider(const std::string& instanceName, SimulationContext* context, const Params& params);
    ~ClockDivider() override;

    // div 0 warns and gives 0 Hz.
    void setRate(uint64_t mul, uint64_t div);

    ClockSignal& clkIn() { return clkIn_; }
    ClockSignal& clkOut() { return clkOut_; }
    ClockRateControl& rate() { return rate_; }
    FrequencyMultiplier& multiplier() { return *multiplier_; }
    // Null after terminate.
    clock_trace_sources_t* traceSources() const { return traceSources_.get(); }

private:
    void attachInput(v1_scheduler::FrequencySource* source);
    v1_scheduler::FrequencySource* outputClock();
    double outputRate();
    uint64_t outputTicks();
    void setRate32(uint32_t mul, uint32_t div);
    void outputChanging();
    void outputChanged();
    void onReset(int level);
    void onTerminate();

    ClockSignal clkIn_;
    ClockSignal clkOut_;
    ClockRateControl rate_;
    std::unique_ptr<FrequencyMultiplier> multiplier_;
    std::unique_ptr<clock_trace_sources_t> traceSources_;
    std::unique_ptr<clock_trace_sources_t> retiredTraceSources_;
};

class ClockDividerFactory : public BasicComponentFactory {
public:
    class ThisTargetInfo : public BasicTargetInfo {
    public:
        void initialise() override;
    };

    ClockDividerFactory();
    ~ClockDividerFactory() override;

    void release() override;
    ComponentBase* instantiate(const std::string& instanceName, SimulationContext* context,
                               const Params& params) override;
};

} // namespace kl
