#pragma once

#include "debug/ComponentWithSchedulerAccess.h"
#include "runtime/clocks/FrequencySourceWithObservers.h"
#include "runtime/core/ClockSignal.h"

#include <memory>
#include <string>

namespace kl {

// The root of a clock tree: a 1 Hz clock on clk_out. Real clocks are dividers below it.
class MasterClock : public ComponentWithSchedulerAccess {
public:
    MasterClock(const std::string& instanceName, SimulationContext* context);
    ~MasterClock() override;

    ClockSignal& clkOut() { return clkOut_; }
    FrequencyConstant1Hz& source() { return *source_; }

private:
    double rate();
    v1_scheduler::FrequencySource* clock();
    uint64_t ticks();
    void outputChanging();
    void outputChanged();
    void onReset(int level);

    ClockSignal clkOut_;
    std::unique_ptr<FrequencyConstant1Hz> source_;
};

// A master clock without a factory.
MasterClock* createMasterClock(const char* instanceName, SimulationContext* context);

} // namespace kl
