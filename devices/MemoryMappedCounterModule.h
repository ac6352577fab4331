#pragma once

#include "gen/GeneratedPorts.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"

#include <string>

// The memory-mapped system counter: its parameters and ports. The counter itself (frames, count,
// counter_reset) is not modelled yet: the frames answer nothing and the count is not driven.
class MemoryMappedCounterModule : public kl::ComponentWithPorts {
public:
    MemoryMappedCounterModule(const std::string& instanceName, const kl::Params& params);
    ~MemoryMappedCounterModule() override;
    std::string getTypeName() const override;

private:
    kl::KLControlProtocol control_;
    IoT_Halvane_48_NMS::ClockSignal_1F clk_in_;
    IoT_Halvane_48_NMS::PVBus_1F pvbus_control_s_;
    IoT_Halvane_48_NMS::PVBus_1F pvbus_read_s_;
    IoT_Halvane_48_NMS::CounterInterface_1F cntvalueb_;
    IoT_Halvane_48_NMS::Signal_1F counter_reset_;
};

kl::ComponentFactory* MemoryMappedCounterModule_GetFactory();
