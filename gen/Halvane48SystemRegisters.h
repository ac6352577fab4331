#pragma once

#include "devices/HalvaneSystemRegisters.h"
#include "gen/ComponentTypesPeripherals.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <array>

#include <vector>

namespace gen {

// A generated register component over a declared register map: the reset step reloads every
// register of the map, partly from the component's parameters.
class RegisterMapComponent : public GeneratedComponentBase {
public:
    using RegisterRow = devices::sysregs::RegisterRow;

    // Debug access to the stored word, whatever the register's bus access; false off the map.
    bool peekRegister(uint32_t offset, uint32_t& value) const;
    bool pokeRegister(uint32_t offset, uint32_t value);
    const Rows<RegisterRow>& registerMap() const { return map_; }

    // "<path>: 1: reset()" at diagnostics 2 or more, the children's resets, then the reset values.
    void modelReset(int32_t level) override;

protected:
    RegisterMapComponent(const TypeTable& table, Rows<RegisterRow> map, const char* instanceName,
                         kl::SimulationContext* context, const kl::Params& params);

    // The reset value of a register whose value comes from the parameters.
    virtual uint32_t parameterResetValue(devices::sysregs::ResetFrom from) const = 0;
    // An own parameter as stored (0 for a name the type does not have).
    uint32_t parameter(const ParameterIdRow& id) const;

private:
    Rows<RegisterRow> map_;
    std::vector<uint32_t> values_;
};

} // namespace gen

namespace IoT_Halvane_48_NMS {

class Component__Halvane_48_SysCrtlRegs : public gen::RegisterMapComponent {
public:
    static const gen::TypeTable& table() { return gen::types::kHalvane_48_SysCrtlRegs; }
    Component__Halvane_48_SysCrtlRegs(const char* instanceName, kl::SimulationContext* context,
                                      const kl::Params& params);

protected:
    uint32_t parameterResetValue(devices::sysregs::ResetFrom from) const override;

private:
    // Register accesses and the input behaviours are not modelled yet: the inputs stay unbound.
    PVBus_1F pvbus_s_;
    std::array<Signal_1F, 4> CFGEND_;
    std::array<Signal_1F, 4> VINITHI_;
    std::array<Signal_1F, 4> TEINIT_;
    Signal_1F SYSRSTREQ_;
    Signal_1F PORESETn_;
    Signal_1F nSRST_;
    Signal_1F SYSWDIRQ_;
};

class Component__Halvane_48_SysID : public gen::RegisterMapComponent {
public:
    static const gen::TypeTable& table() { return gen::types::kHalvane_48_SysID; }
    Component__Halvane_48_SysID(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);

protected:
    uint32_t parameterResetValue(devices::sysregs::ResetFrom from) const override;

private:
    PVBus_1F pvbus_s_;
    Value_1F SOCPRTID_;
    Value_1F SOCVAR_;
    Value_1F SOCREV_;
    Value_1F SOCIMPLID_;
};

} // namespace IoT_Halvane_48_NMS
