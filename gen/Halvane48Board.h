#pragma once

#include "gen/ComponentTypesBoard.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <array>
#include <cstdint>
#include <string>

namespace IoT_Halvane_48_NMS {

// The board outside the compute subsystem and the SoC: flash and RAM, the flash loaders, the clock
// generators, the keyboard/mouse chain and the decoder in front of the flash and SRAM windows, wired
// once at construction. Behaviour lives in the children.
class Component__Halvane_48_board : public gen::GeneratedComponent<gen::types::kHalvane_48_board> {
public:
    static constexpr uint32_t kInterruptCount = 224;

    Component__Halvane_48_board(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__Halvane_48_board() override;

    uint32_t diagnostics() const { return static_cast<uint32_t>(loadInteger(0)); }
    const std::string& platformName() const { return loadText(1); }
    uint32_t cpuClockFrequency() const { return static_cast<uint32_t>(loadInteger(2)); }

private:
    // A child's port, or the board's own port when childName is null.
    kl::Port* end(const char* childName, const char* name);
    void publishPorts();
    void wireChildren();

    // Published ports, in publication order.
    Signal_1F reset_in_;
    PVBus_1F soc_ext_pvbus_s_;
    PVBus_1F phy_mem_pvbus_s_;
    ClockSignal_1F master_clock_;
    ClockSignal_1F CPUCLK_;
    ClockSignal_1F SYSCLK_;
    ClockSignal_1F RTCCLK_;
    ClockSignal_1F UARTCLK_;
    ClockSignal_1F REFCLK_;
    ClockSignal_1F VISCLK_;
    ClockSignal_1F MMCCLK_;
    std::array<Signal_1F, kInterruptCount> interrupts_;
    KeyboardStatus_1F keyboard_;
    MouseStatus_1F mouse_;
};

} // namespace IoT_Halvane_48_NMS
