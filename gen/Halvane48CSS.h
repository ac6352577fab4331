#pragma once

#include "gen/ComponentTypesCSS.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
    uint32_t diagnostics() const { return static_cast<uint32_t>(loadInteger(0)); }
    // The ends of listed connections left unmade: a port a child does not publish ("child.port[i]")
    // or a pair that would not connect ("from -> to").
    const std::vector<std::string>& unwiredConnections() const { return unwired_; }

private:
    kl::ComponentBase* child(const char* name) const;
    // A child's port; one the child does not publish is noted as unwired and gives null.
    kl::Port* childPort(const char* childName, const char* name, int index = -1);
    // Connects two ends found; a connection refused is noted as unwired.
    void join(kl::Port* from, kl::Port* to);
    void publishPorts();
    void wire();
    void mapRange(uint64_t first, uint64_t last, kl::Port* target, uint64_t targetFirst, uint64_t targetLast);
    // Drives a line whose far end may still be a shell without the port.
    static void drive(Signal_1F& line, kl::Signal::State value);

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
    std::vector<std::string> unwired_;
};

} // namespace IoT_Halvane_48_NMS
