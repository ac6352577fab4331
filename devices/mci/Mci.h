#pragma once

#include "gen/ComponentTypesCard.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <array>

namespace IoT_Halvane_48_NMS {

// The multimedia-card interface: its FIFO depth, the two interrupt outputs, the link to the card and
// the 4 KiB register window its bus-slave child serves. The registers are not modelled yet.
class Component__KX205_MCI : public gen::GeneratedComponent<gen::types::kKX205_MCI> {
public:
    Component__KX205_MCI(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__KX205_MCI() override;

    uint32_t fifoDepth() const;

private:
    std::array<Signal_1F, 2> MCIINTR_;
    MMC_Protocol_1F mmc_m_;
    PVBus_1F pvbus_;
    PVDevice_1F device_;
};

} // namespace IoT_Halvane_48_NMS
