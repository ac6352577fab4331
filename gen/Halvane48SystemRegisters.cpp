#include "gen/Halvane48SystemRegisters.h"

namespace gen {

using devices::sysregs::ResetFrom;

RegisterMapComponent::RegisterMapComponent(const TypeTable& table, Rows<RegisterRow> map, const char* instanceName,
                                           kl::SimulationContext* context, const kl::Params& params)
    : GeneratedComponentBase(table, instanceName, context, params), map_(map), values_(map.count, 0)
{
}

bool RegisterMapComponent::peekRegister(uint32_t offset, uint32_t& value) const
{
    for (uint32_t i = 0; i < map_.count; ++i) {
        if (map_[i].offset == offset) {
            value = values_[i];
            return true;
        }
    }
    return false;
}

bool RegisterMapComponent::pokeRegister(uint32_t offset, uint32_t value)
{
    for (uint32_t i = 0; i < map_.count; ++i) {
        if (map_[i].offset == offset) {
            values_[i] = value;
            return true;
        }
    }
    return false;
}

void RegisterMapComponent::modelReset(int32_t level)
{
    if (parameter(param::diagnostics) >= 2)
        message(getInstancePath() + ": 1: reset()\n", Info);
    GeneratedComponentBase::modelReset(level);
    for (uint32_t i = 0; i < map_.count; ++i)
        values_[i] = map_[i].from == ResetFrom::Value ? map_[i].resetValue : parameterResetValue(map_[i].from);
}

uint32_t RegisterMapComponent::parameter(const ParameterIdRow& id) const
{
    const int32_t row = parameterIndex(id.id);
    return row < 0 ? 0 : static_cast<uint32_t>(loadInteger(static_cast<uint32_t>(row)));
}

} // namespace gen

namespace IoT_Halvane_48_NMS {

using devices::sysregs::ResetFrom;
namespace param = gen::param;

Component__Halvane_48_SysCrtlRegs::Component__Halvane_48_SysCrtlRegs(const char* instanceName,
                                                                     kl::SimulationContext* context,
                                                                     const kl::Params& params)
    : RegisterMapComponent(table(), devices::sysregs::kControlRegisters, instanceName, context, params)
{
    publishPeerPort("pvbus_s", &pvbus_s_);
    for (unsigned i = 0; i < CFGEND_.size(); ++i)
        publishPeerPort("CFGEND", &CFGEND_[i], i);
    for (unsigned i = 0; i < VINITHI_.size(); ++i)
        publishPeerPort("VINITHI", &VINITHI_[i], i);
    for (unsigned i = 0; i < TEINIT_.size(); ++i)
        publishPeerPort("TEINIT", &TEINIT_[i], i);
    publishPeerPort("SYSRSTREQ", &SYSRSTREQ_);
    publishPeerPort("PORESETn", &PORESETn_);
    publishPeerPort("nSRST", &nSRST_);
    publishPeerPort("SYSWDIRQ", &SYSWDIRQ_);
}

uint32_t Component__Halvane_48_SysCrtlRegs::parameterResetValue(ResetFrom from) const
{
    // Bit 2 the vector location, bit 1 the exception instruction set, bit 0 the endianness.
    if (from == ResetFrom::PeConfig)
        return (parameter(param::vinithi) << 2) | (parameter(param::teinit) << 1) | parameter(param::cfgend);
    return 0;
}

Component__Halvane_48_SysID::Component__Halvane_48_SysID(const char* instanceName, kl::SimulationContext* context,
                                                         const kl::Params& params)
    : RegisterMapComponent(table(), devices::sysregs::kIdentificationRegisters, instanceName, context, params)
{
    publishPeerPort("pvbus_s", &pvbus_s_);
    publishPeerPort("SOCPRTID", &SOCPRTID_);
    publishPeerPort("SOCVAR", &SOCVAR_);
    publishPeerPort("SOCREV", &SOCREV_);
    publishPeerPort("SOCIMPLID", &SOCIMPLID_);
}

uint32_t Component__Halvane_48_SysID::parameterResetValue(ResetFrom from) const
{
    switch (from) {
    case ResetFrom::SysCfg2:
        // Unmasked: the parameters' ranges keep each code inside its field.
        return (parameter(param::num_exp_mst) << 20) | (parameter(param::num_exp_slv) << 16) |
               (parameter(param::ocvm) << 12) | (parameter(param::cnvm) << 8) | parameter(param::cvm);
    case ResetFrom::SocId: return parameter(param::soc_id);
    case ResetFrom::Iidr: return parameter(param::iidr);
    default: return 0;
    }
}

} // namespace IoT_Halvane_48_NMS
