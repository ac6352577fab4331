#pragma once

#include "devices/sysregs/SystemRegisterBlock.h"
#include "gen/ComponentTypesPeripherals.h"

namespace IoT_Halvane_48_NMS {

// The system identification registers: read-only configuration codes, the SoC identifier and the
// implementer identification word, whose fields four value inputs can rewrite until the next reset.
class Component__Halvane_48_SysID : public dev::sysregs::SystemRegisterBlock<gen::types::kHalvane_48_SysID> {
public:
    static constexpr uint32_t SYS_CFG0 = 0x000;
    static constexpr uint32_t SYS_CFG1 = 0x004;
    static constexpr uint32_t SYS_CFG2 = 0x008;
    static constexpr uint32_t SOC_ID = 0x040;
    static constexpr uint32_t IIDR = 0xFC8;

    Component__Halvane_48_SysID(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);

protected:
    void resetBody(int32_t level) override;

private:
    void onImplementer(uint32_t value);
    void onRevision(uint32_t value);
    void onVariant(uint32_t value);
    void onProductId(uint32_t value);
    // Replaces the IIDR bits of mask with bits, then reports the new word.
    void updateIidr(uint32_t mask, uint32_t bits, const dev::MessageText& text);

    Value_1F SOCPRTID_;
    Value_1F SOCVAR_;
    Value_1F SOCREV_;
    Value_1F SOCIMPLID_;
};

} // namespace IoT_Halvane_48_NMS
