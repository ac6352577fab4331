#pragma once

#include "gen/ComponentTypesCSS.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <array>
#include <cstdint>

namespace IoT_Halvane_48_NMS {

// The compute subsystem: the processor cluster, its bus path and address map, and the system
// peripherals on the processor side, wired once at construction.
class Component__Halvane_48_CSS : public gen::GeneratedComponent<gen::types::kHalvane_48_CSS> {
public:
    static constexpr uint32_t kInterruptCount = 224;
    static constexpr uint32_t kCoreCount = 4;

    Component__Halvane_48_CSS(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__Halvane_48_CSS() override;

    // Reset of every child in order, then internalReset released.
    void modelReset(int32_t level) override;

    // The system-reset-request handler (localSysrsreq) and the power-on reset handler (poreset).
    void onLocalSysrsreq(kl::Signal::State value);
    void onPoreset(kl::Signal::State value);

    // The unpublished internal reset line (watchdog, system counter, TRNG).
    Signal_1F& internalReset() { return internalReset_; }
    // Signed: a debugger's -1 is below every reporting level.
    int32_t diagnostics() const { return static_cast<int32_t>(loadInteger(0)); }

private:
    void publishPorts();
    void wire();

    Signal_1F sysrsreq_;
    Signal_1F localSysrsreq_;
    Signal_1F poreset_;
    std::array<Signal_1F, kCoreCount> cpuPoreset_;
    ClockSignal_1F CPUCLK_;
    ClockSignal_1F SYSCLK_;
    ClockSignal_1F RTCCLK_;
    ClockSignal_1F UARTCLK_;
    ClockSignal_1F REFCLK_;
    std::array<Signal_1F, kInterruptCount> interrupts_;
    PVBus_1F phy_mem_pvbus_m_;
    PVBus_1F soc_ext_pvbus_m_;
    PVBus_1F acp_s_;
    ValueState_1F clusterFreq_;
    std::array<InstructionCount_1F, kCoreCount> clusterTicks_;
    Signal_1F internalReset_;
    // The system control registers' PORESETn input, reached directly by the power-on reset handler.
    Signal_1F sysCrtlRegsPoreset_;
};

} // namespace IoT_Halvane_48_NMS
