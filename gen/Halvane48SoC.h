#pragma once

#include "gen/ComponentTypesSoC.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <array>
#include <cstdint>

namespace IoT_Halvane_48_NMS {

// The on-chip peripherals outside the compute subsystem: four UARTs with their terminals, fifteen
// GPIO blocks, the card interface and its card, the Ethernet controller and its host bridge and a
// reserved region, behind one decoder; wired once at construction.
class Component__Halvane_48_SoC : public gen::GeneratedComponent<gen::types::kHalvane_48_SoC> {
public:
    static constexpr uint32_t kInterruptCount = 224;

    Component__Halvane_48_SoC(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__Halvane_48_SoC() override;

    // The reset trace (diagnostics 4), then every child's reset in order.
    void modelReset(int32_t level) override;
    // The card-presence handler: the card's `card_present` state.
    void onCardPresent(kl::Signal::State state);

    bool mmcPresent() const { return mmc_present_; }
    uint32_t diagnostics() const { return static_cast<uint32_t>(loadInteger(0)); }

private:
    void publishPorts();
    void wire();
    void wireCardPath();

    bool mmc_present_ = false;
    StateSignal_1F cardPresence_;
    ClockSignal_1F CPUCLK_;
    ClockSignal_1F SYSCLK_;
    ClockSignal_1F RTCCLK_;
    ClockSignal_1F UARTCLK_;
    ClockSignal_1F REFCLK_;
    ClockSignal_1F MMCCLK_;
    ClockSignal_1F CPUCLK_OUT_;
    ClockSignal_1F SYSCLK_OUT_;
    ClockSignal_1F RTCCLK_OUT_;
    ClockSignal_1F UARTCLK_OUT_;
    ClockSignal_1F REFCLK_OUT_;
    PVBus_1F soc_ext_pvbus_m_;
    PVBus_1F soc_ext_pvbus_s_;
    std::array<Signal_1F, kInterruptCount> interrupts_;
    Signal_1F sysrsreq_;
};

} // namespace IoT_Halvane_48_NMS
