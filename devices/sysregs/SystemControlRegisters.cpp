/*
 * Keeps the configuration words of a cluster and remembers what caused the latest system reset.
 * Bus writes come in through the base class's writeRegister, which hands them to writeRow here,
 * while the reset and watchdog inputs come in through the handlers bound in the constructor. Both
 * paths end in the same syndrome word, and each stores its code over the previous one, so causes
 * do not accumulate. A reset of the block rebuilds the four processing element words from
 * parameters in resetBody.
 */
#include "devices/sysregs/SystemControlRegisters.h"

#include "runtime/core/TypedConnector.h"

namespace IoT_Halvane_48_NMS {

namespace {

using dev::Access;
using dev::IdBlock;
using dev::sysregs::kControlId;
namespace param = gen::param;

// The 0 given for the PE words does not outlast a reset, because resetBody stores the computed
// configuration after the table has been reloaded.
constexpr dev::RegisterRow kRegisters[] = {
    {0x000, "CLUSTER_CONFIG", 32, 0, Access::ReadWrite, "Cluster static config"},
    {0x010, "PE0_CONFIG", 32, 0, Access::ReadWrite, "Processing Element 0 Static Config"},
    {0x020, "PE1_CONFIG", 32, 0, Access::ReadWrite, "Processing Element 1 Static Config"},
    {0x030, "PE2_CONFIG", 32, 0, Access::ReadWrite, "Processing Element 2 Static Config"},
    {0x040, "PE3_CONFIG", 32, 0, Access::ReadWrite, "Processing Element 3 Static Config"},
    {0x200, "SYS_RST_SYN", 32, 0, Access::ReadOnly, "System reset syndrome"},
    // Writing 2 requests a system reset; the word itself always reads 0.
    {0x330, "SYS_RST_CTL", 32, 0, Access::ReadWrite, "System reset control"},
    TOLVEX_SYSREG_ID_ROWS(kControlId),
};

constexpr dev::MessageText kSoftwareResetText{dev::Info, 2, "%s: 1: SW programmed SYSRSTREQ being asserted\n"};
constexpr dev::MessageText kWatchdogText{dev::Info, 2, "%s: 1: System watchdog second expiry signal beig asserted\n"};
constexpr dev::MessageText kResetPinText{dev::Info, 2, "%s: 1: nSRST pin being asserted\n"};

constexpr uint32_t kResetRequest = 2;

} // namespace

Component__Halvane_48_SysCrtlRegs::Component__Halvane_48_SysCrtlRegs(const char* instanceName,
                                                                     kl::SimulationContext* context,
                                                                     const kl::Params& params)
    : SystemRegisterBlock(instanceName, context, params, kRegisters)
{
    // Three inputs get a behaviour here. SYSRSTREQ gets none, since the block itself calls it in
    // requestSystemReset.
    kl::bindMemberBehaviour<&Component__Halvane_48_SysCrtlRegs::onPoweronReset>(PORESETn_.setValue, this);
    kl::bindMemberBehaviour<&Component__Halvane_48_SysCrtlRegs::onResetPin>(nSRST_.setValue, this);
    kl::bindMemberBehaviour<&Component__Halvane_48_SysCrtlRegs::onSystemWatchdog>(SYSWDIRQ_.setValue, this);
    for (unsigned i = 0; i < CFGEND_.size(); ++i)
        publishPeerPort("CFGEND", &CFGEND_[i], i);
    for (unsigned i = 0; i < TEINIT_.size(); ++i)
        publishPeerPort("TEINIT", &TEINIT_[i], i);
    for (unsigned i = 0; i < VINITHI_.size(); ++i)
        publishPeerPort("VINITHI", &VINITHI_[i], i);
    publishPeerPort("SYSRSTREQ", &SYSRSTREQ_);
    publishPeerPort("PORESETn", &PORESETn_);
    publishPeerPort("nSRST", &nSRST_);
    publishPeerPort("SYSWDIRQ", &SYSWDIRQ_);
}

void Component__Halvane_48_SysCrtlRegs::writeRow(const dev::RegisterRow& row, uint32_t value)
{
    switch (row.offset) {
    case CLUSTER_CONFIG:
    case PE0_CONFIG:
    case PE1_CONFIG:
    case PE2_CONFIG:
    case PE3_CONFIG: registers().store(row.offset, value); break;
    // The written value is never stored, so the update event sees 0 both before and after the
    // write.
    case SYS_RST_CTL: requestSystemReset(value); break;
    // The syndrome and the identification rows end up here, where the base class only reports that
    // the register is read-only.
    default: SystemRegisterBlock::writeRow(row, value); break;
    }
}

void Component__Halvane_48_SysCrtlRegs::requestSystemReset(uint32_t value)
{
    // The whole word is compared, not bit 1 alone, so a write of 3 or 6 requests nothing.
    if (value != kResetRequest)
        return;
    messages().say(kSoftwareResetText);
    // Stored before the pulse, so whatever reacts to SYSRSTREQ already finds code 8 in the
    // syndrome. It is stored even when the line is unbound.
    registers().store(SYS_RST_SYN, SoftwareRequest);
    if (!SYSRSTREQ_.setValue.isUnbound()) {
        SYSRSTREQ_.setValue(kl::Signal::Set);
        SYSRSTREQ_.setValue(kl::Signal::Clear);
    }
}

// A cause is recorded only when its line is asserted: the watchdog releases its line on every refresh,
// which is no reset.
void Component__Halvane_48_SysCrtlRegs::onPoweronReset(kl::Signal::State state)
{
    if (state == kl::Signal::Set)
        registers().store(SYS_RST_SYN, PowerOn);
}

void Component__Halvane_48_SysCrtlRegs::onSystemWatchdog(kl::Signal::State state)
{
    if (state != kl::Signal::Set)
        return;
    messages().say(kWatchdogText);
    registers().store(SYS_RST_SYN, SystemWatchdog);
}

void Component__Halvane_48_SysCrtlRegs::onResetPin(kl::Signal::State state)
{
    if (state != kl::Signal::Set)
        return;
    messages().say(kResetPinText);
    registers().store(SYS_RST_SYN, ResetPin);
}

void Component__Halvane_48_SysCrtlRegs::resetBody(int32_t)
{
    // Bit 2 the vector location, bit 1 the exception instruction set, bit 0 the endianness; unmasked.
    const uint32_t configuration =
        (parameter(param::vinithi) << 2) | (parameter(param::teinit) << 1) | parameter(param::cfgend);
    // All four elements get the same word: vinithi 1, teinit 0 and cfgend 1 give 5. CLUSTER_CONFIG
    // is left at its table value.
    for (uint32_t offset : {PE0_CONFIG, PE1_CONFIG, PE2_CONFIG, PE3_CONFIG})
        registers().store(offset, configuration);
}

} // namespace IoT_Halvane_48_NMS
