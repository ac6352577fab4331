/*
 * Serves identification words that the bus can only read, and lets four value inputs rewrite the
 * fields of one of them, IIDR. Each input handler shifts its value to its field and passes it to
 * updateIidr, which merges it into the stored word and leaves the other fields alone. Since
 * writeRow is not overridden, a bus write just gets the base class's read-only message. A reset
 * computes the words from parameters again and so drops what the inputs had changed.
 */
#include "devices/sysregs/SystemIdRegisters.h"

#include "runtime/core/TypedConnector.h"

namespace IoT_Halvane_48_NMS {

namespace {

using dev::Access;
using dev::IdBlock;
using dev::sysregs::kIdentificationId;
namespace param = gen::param;

// SYS_CFG0 and SYS_CFG1 keep the 0 of this table, as resetBody computes nothing for them.
constexpr dev::RegisterRow kRegisters[] = {
    {0x000, "SYS_CFG0", 32, 0, Access::ReadOnly, "System configuration 0"},
    {0x004, "SYS_CFG1", 32, 0, Access::ReadOnly, "System configuration 1"},
    {0x008, "SYS_CFG2", 32, 0, Access::ReadOnly, "System configuration 2"},
    {0x040, "SOC_ID", 32, 0, Access::ReadOnly, "SoC identification"},
    {0xFC8, "IIDR", 32, 0, Access::ReadOnly, "Implementer identification register"},
    TOLVEX_SYSREG_ID_ROWS(kIdentificationId),
};

constexpr dev::MessageText kImplementerText{dev::Info, 2, "%s: 1: new SoC Implementer (IIDR) %x\n"};
constexpr dev::MessageText kProductIdText{dev::Info, 2, "%s: 1: new SoC ID (IIDR) %x\n"};
constexpr dev::MessageText kRevisionText{dev::Info, 2, "%s: 1: new SoC Revision (IIDR) %x\n"};
constexpr dev::MessageText kVariantText{dev::Info, 2, "%s: 1: new SoC Variant (IIDR) %x\n"};

// IIDR fields.
constexpr uint32_t kImplementerMask = 0x00000FFF;
// Together with the implementer mask, these masks cover all 32 bits without overlapping.
constexpr uint32_t kRevisionMask = 0x0000F000;
constexpr uint32_t kVariantMask = 0x000F0000;
constexpr uint32_t kProductIdMask = 0xFFF00000;

} // namespace

Component__Halvane_48_SysID::Component__Halvane_48_SysID(const char* instanceName, kl::SimulationContext* context,
                                                         const kl::Params& params)
    : SystemRegisterBlock(instanceName, context, params, kRegisters)
{
    kl::bindMemberBehaviour<&Component__Halvane_48_SysID::onProductId>(SOCPRTID_.setValue, this);
    kl::bindMemberBehaviour<&Component__Halvane_48_SysID::onVariant>(SOCVAR_.setValue, this);
    kl::bindMemberBehaviour<&Component__Halvane_48_SysID::onRevision>(SOCREV_.setValue, this);
    kl::bindMemberBehaviour<&Component__Halvane_48_SysID::onImplementer>(SOCIMPLID_.setValue, this);
    publishPeerPort("SOCPRTID", &SOCPRTID_);
    publishPeerPort("SOCVAR", &SOCVAR_);
    publishPeerPort("SOCREV", &SOCREV_);
    publishPeerPort("SOCIMPLID", &SOCIMPLID_);
}

void Component__Halvane_48_SysID::updateIidr(uint32_t mask, uint32_t bits, const dev::MessageText& text)
{
    // With IIDR at 0x43B, a revision of 2 arrives as 0x2000 and gives 0x243B. A revision of 0x12
    // arrives as 0x12000 and is masked to the same 0x2000, so it cannot spill into the variant
    // field.
    const uint32_t iidr = (registers().value(IIDR) & ~mask) | (bits & mask);
    registers().store(IIDR, iidr);
    messages().say(text, iidr);
}

void Component__Halvane_48_SysID::onImplementer(uint32_t value)
{
    // The field starts at bit 0 and needs no shift.
    updateIidr(kImplementerMask, value, kImplementerText);
}

void Component__Halvane_48_SysID::onRevision(uint32_t value)
{
    updateIidr(kRevisionMask, value << 12, kRevisionText);
}

void Component__Halvane_48_SysID::onVariant(uint32_t value)
{
    updateIidr(kVariantMask, value << 16, kVariantText);
}

// Value bits above 11 fall off the word.
void Component__Halvane_48_SysID::onProductId(uint32_t value)
{
    updateIidr(kProductIdMask, value << 20, kProductIdText);
}

void Component__Halvane_48_SysID::resetBody(int32_t)
{
    // Unmasked: the parameters' ranges keep each code inside its field.
    registers().store(SYS_CFG2, (parameter(param::num_exp_mst) << 20) | (parameter(param::num_exp_slv) << 16) |
                                    (parameter(param::ocvm) << 12) | (parameter(param::cnvm) << 8) |
                                    parameter(param::cvm));
    registers().store(SOC_ID, parameter(param::soc_id));
    // Overwrites the whole word, so an input's earlier value returns only when that input is
    // driven again.
    registers().store(IIDR, parameter(param::iidr));
}

} // namespace IoT_Halvane_48_NMS
