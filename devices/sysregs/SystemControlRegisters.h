#pragma once

#include "devices/sysregs/SystemRegisterBlock.h"
#include "gen/ComponentTypesPeripherals.h"

#include <array>

namespace IoT_Halvane_48_NMS {

// The system control registers: static configuration words of the cluster and its four processing
// elements, the syndrome of the latest system reset and the software reset request.
class Component__Halvane_48_SysCrtlRegs
    : public dev::sysregs::SystemRegisterBlock<gen::types::kHalvane_48_SysCrtlRegs> {
public:
    static constexpr uint32_t CLUSTER_CONFIG = 0x000;
    static constexpr uint32_t PE0_CONFIG = 0x010;
    static constexpr uint32_t PE1_CONFIG = 0x020;
    static constexpr uint32_t PE2_CONFIG = 0x030;
    static constexpr uint32_t PE3_CONFIG = 0x040;
    static constexpr uint32_t SYS_RST_SYN = 0x200;
    static constexpr uint32_t SYS_RST_CTL = 0x330;

    // Codes of SYS_RST_SYN.
    enum ResetCause : uint32_t { PowerOn = 1, SystemWatchdog = 2, ResetPin = 4, SoftwareRequest = 8 };

    Component__Halvane_48_SysCrtlRegs(const char* instanceName, kl::SimulationContext* context,
                                      const kl::Params& params);

protected:
    void writeRow(const dev::RegisterRow& row, uint32_t value) override;
    void resetBody(int32_t level) override;

private:
    void requestSystemReset(uint32_t value);
    void onPoweronReset(kl::Signal::State state);
    void onSystemWatchdog(kl::Signal::State state);
    void onResetPin(kl::Signal::State state);

    // The configuration outputs are wired to the cluster but never driven.
    std::array<Signal_1F, 4> CFGEND_;
    std::array<Signal_1F, 4> TEINIT_;
    std::array<Signal_1F, 4> VINITHI_;
    Signal_1F SYSRSTREQ_;
    Signal_1F PORESETn_;
    Signal_1F nSRST_;
    Signal_1F SYSWDIRQ_;
};

} // namespace IoT_Halvane_48_NMS
