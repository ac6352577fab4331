/*
 * Models a random number generator as a register bank that a child timer refills. Writes to the
 * enable or sample count register arm the timer; its expiry calls refill, which stores six new
 * words, raises the status bits, pulses the interrupt and returns the ticks to the next expiry.
 * Register values live in the store of the base class, while period_ and generator_ are kept
 * beside it. A reset cancels the timer, so software has to write one of those two registers again
 * before more data arrives.
 */
#include "devices/trng/Trng.h"

#include "devices/kit/DecoderWindow.h"
#include "devices/kit/RegisterSwitchMessages.h"
#include "devices/kit/SwitchDebugRows.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/platform/HostClock.h"

namespace IoT_Halvane_48_NMS {

namespace {

using dev::Access;

// The fourth column is the reset value. RNG_IMR starts at 0xF, so refills send no interrupt pulse
// until software clears its bit 0. The access column decides what readRegister refuses, but
// writeRegister goes by offset, so a new writable row needs a case there too.
constexpr dev::RegisterRow kRegisters[] = {
    {0x100, "RNG_IMR", 32, 0xF, Access::ReadWrite, "enables the user to mask interrupts"},
    {0x104, "RNG_ISR", 32, 0, Access::ReadOnly, "returns the status of the interrupts"},
    {0x108, "RNG_ICR", 32, 0, Access::WriteOnly, "clear the status of the interrupts"},
    {0x10C, "TRNG_CONFIG", 32, 0, Access::ReadWrite,
     "controls the length of the inverter chain in the ring oscillator"},
    {0x110, "TRNG_VALID", 32, 0, Access::ReadOnly, "indicates when the EHR_DATA[0-5] is valid"},
    {0x114, "EHR_DATA0", 32, 0, Access::ReadOnly,
     "returns [0   ..  31] bits from the 192-bit Entropy Holding Register (EHR)"},
    {0x118, "EHR_DATA1", 32, 0, Access::ReadOnly,
     "returns [32  ..  63] bits from the 192-bit Entropy Holding Register (EHR)"},
    {0x11C, "EHR_DATA2", 32, 0, Access::ReadOnly,
     "returns [64  ..  95] bits from the 192-bit Entropy Holding Register (EHR)"},
    {0x120, "EHR_DATA3", 32, 0, Access::ReadOnly,
     "returns [96  .. 127] bits from the 192-bit Entropy Holding Register (EHR)"},
    {0x124, "EHR_DATA4", 32, 0, Access::ReadOnly,
     "returns [128 .. 159] bits from the 192-bit Entropy Holding Register (EHR)"},
    {0x128, "EHR_DATA5", 32, 0, Access::ReadOnly,
     "returns [160 .. 191] bits from the 192-bit Entropy Holding Register (EHR)"},
    {0x12C, "RND_SOURCE_ENABLE", 32, 0, Access::ReadWrite, "registers controls whether the entropy source is enabled"},
    {0x130, "SAMPLE_CNT1", 32, 0x1000, Access::ReadWrite,
     "controls how often the TRNG samples the single output bit of the ring oscillator"},
    {0x134, "AUTOCORR_STATISTIC", 32, 0, Access::ReadOnly,
     "returns statistics about the autocorrelation test activations (Not modeled)"},
    {0x138, "TRNG_DEBUG_CONTROL", 32, 0, Access::ReadOnly, "controls the debug behavior of the TRNG (Not modeled)"},
    {0x140, "TRNG_SW_RESET", 32, 0, Access::WriteOnly, "software reset"},
    {0x1B8, "TRNG_BUSY", 32, 0, Access::ReadOnly, "indicates when the TRNG is busy"},
    {0x1BC, "RST_BITS_COUNTER", 32, 0, Access::WriteOnly,
     "resets the collected bits counter in the TRNG (Not modeled)"},
    {0x1E0, "RNG_BIST_CNTR0", 32, 0, Access::ReadOnly, "return the collected BIST results (Not modeled)"},
    {0x1E4, "RNG_BIST_CNTR1", 32, 0, Access::ReadOnly, "return the collected BIST results (Not modeled)"},
    {0x1E8, "RNG_BIST_CNTR2", 32, 0, Access::ReadOnly, "return the collected BIST results (Not modeled)"},
};

// Six words of 32 bits make the 192-bit holding register, from 0x114 to 0x128.
constexpr uint32_t kEhrWords = 6;
// RNG_IMR keeps four bits: writing 0xFE stores 0xE, which unmasks bit 0.
constexpr uint32_t kMaskBits = 0xF;
constexpr uint32_t kConfigBits = 0x3;
// The same bit position serves RNG_ISR and TRNG_VALID.
constexpr uint32_t kValidBit = 0x1;

// A message of level n goes out when diagnostics is above n.
constexpr dev::MessageText kWriteOnlyText{dev::Info, 2, "%s: 1: Write only register %s\n"};
constexpr dev::MessageText kInitText{dev::Info, 2, "%s: 1: init()\n"};
constexpr dev::MessageText kEnableText{dev::Info, 2, "%s: 1: Enabling the peripheral\n"};
constexpr dev::MessageText kSoftwareResetText{dev::Info, 2, "%s: 1: SW Reseting the peripheral\n"};
constexpr dev::MessageText kRefillText{dev::Info, 2, "%s: 1: Timer expired - Writing new block\n"};
constexpr dev::MessageText kBlockText{dev::Warning, 1, "%s: 0:  EHR_DATA0-5  %x %x %x %x %x %x\n"};
constexpr dev::MessageText kInterruptText{dev::Info, 2, "%s: 1: irq send to the host\n"};

} // namespace

Component__TRNG::Component__TRNG(const char* instanceName, kl::SimulationContext* context, const kl::Params& params)
    : GeneratedRegisterDevice(instanceName, context, params, kRegisters, dev::WriteRule::AlignedWord)
{
    // Every register reads 0 until the first reset.
    for (const dev::RegisterRow& row : kRegisters)
        registers().store(row.offset, 0);
    // The value refill returns goes back to the timer as its next interval, so refills repeat
    // without being armed again.
    kl::bindMemberBehaviour<&Component__TRNG::refill>(timerCallback_.signal, this);
    publishPeerPort("rst_n", &rst_n_);
    publishPeerPort("rng_clk", &rng_clk_);
    publishPeerPort("scanmode", &scanmode_);
    publishPeerPort("pvbus_s", &pvbus_s_);
    publishPeerPort("cc_host_int_req", &cc_host_int_req_);

    dev::wireDecoderWindow(*this, pvbus_s_, "busdecoder", "pvbusslave", kWindowSize);
    // Without the child or one of its ports the timer connectors stay unconnected; startTimer and
    // resetBody test for that before they call.
    if (kl::ComponentBase* timer = child("timer")) {
        if (kl::Port* clockIn = timer->lookupPort("clk_in"))
            rng_clk_.connect(clockIn);
        if (kl::Port* callback = timer->lookupPort("timer_callback"))
            timerCallback_.connect(callback);
        if (kl::Port* control = timer->lookupPort("timer_control"))
            timerControl_.connect(control);
    }
}

uint32_t Component__TRNG::readRegister(uint32_t offset, const dev::RegisterRow* row)
{
    messages().say(dev::switchtext::kReadTrace, offset);
    // Has to come before the access test, which dereferences the row.
    if (row == nullptr) {
        messages().say(dev::switchtext::kInvalidRead, offset);
        return 0;
    }
    if (row->access == Access::WriteOnly) {
        messages().say(kWriteOnlyText, row->name);
        return 0;
    }
    // Reading has no side effect: the entropy words and the valid status stay as they are until
    // the next refill or a reset.
    return registers().value(offset);
}

void Component__TRNG::writeRegister(uint32_t offset, const dev::RegisterRow* row, uint32_t value)
{
    messages().say(dev::switchtext::kWriteTrace, value, offset);
    // Tested ahead of the switch, whose default would report an unknown offset as a read-only
    // register.
    if (row == nullptr) {
        messages().say(dev::switchtext::kInvalidWrite, offset);
        return;
    }
    switch (offset) {
    case RNG_IMR: registers().store(offset, value & kMaskBits); break;
    // Stored for reading back; the refill period does not depend on it.
    case TRNG_CONFIG: registers().store(offset, value & kConfigBits); break;
    case RND_SOURCE_ENABLE:
        if (value & 1)
            enable();
        break;
    case SAMPLE_CNT1: writeSampleCount(value); break;
    // Acts as a trigger: bit 0 starts the reset and the value itself is not stored.
    case TRNG_SW_RESET:
        if (value & 1)
            softwareReset();
        break;
    // Taken without any visible effect.
    case RNG_ICR:
    case AUTOCORR_STATISTIC:
    case RST_BITS_COUNTER: break;
    // Reached by rows without a case above, such as EHR_DATA0 at 0x114 or TRNG_BUSY at 0x1B8.
    default: messages().say(dev::switchtext::kReadOnly); break;
    }
}

void Component__TRNG::appendDeviceRegisterRows(std::vector<kl::VEXIRegisterEntry>& rows)
{
    // The rows go in behind those already in the vector, which are kept.
    const std::vector<kl::VEXIRegisterEntry> own = dev::switchDebugRows(registers());
    rows.insert(rows.end(), own.begin(), own.end());
}

void Component__TRNG::startTimer(uint32_t ticks)
{
    if (!timerControl_.set.isUnbound())
        timerControl_.set(ticks);
}

// Uses the period left by the last reset or SAMPLE_CNT1 write. With the reset count of 0x1000 that
// is 4096 * 192 = 786432 ticks.
void Component__TRNG::enable()
{
    // The source is never disabled again: a write with bit 0 clear changes nothing.
    registers().store(RND_SOURCE_ENABLE, 1);
    startTimer(period_);
    messages().say(kEnableText);
}

// Starts refills at the new period whether or not the source is enabled.
void Component__TRNG::writeSampleCount(uint32_t value)
{
    registers().store(SAMPLE_CNT1, value);
    // The product is 32-bit unsigned: a count of 1 gives 192 ticks, and counts above 22369621 wrap
    // around.
    period_ = value * kTicksPerSample;
    startTimer(period_);
}

// Goes through modelReset like any other reset, but not through modelInit, so the random sequence
// is not seeded again.
void Component__TRNG::softwareReset()
{
    messages().say(kSoftwareResetText);
    modelReset(0);
}

uint32_t Component__TRNG::refill()
{
    messages().say(kRefillText);
    uint32_t block[kEhrWords];
    for (uint32_t i = 0; i < kEhrWords; ++i) {
        // The engine yields 32-bit values in a type that may be wider, so the cast loses nothing.
        block[i] = static_cast<uint32_t>(generator_());
        // Words lie four bytes apart: i = 5 gives 0x114 + 0x14 = 0x128, the last one.
        registers().store(EHR_DATA0 + 4 * i, block[i]);
    }
    messages().say(kBlockText, block[0], block[1], block[2], block[3], block[4], block[5]);
    // Set after all six words are stored, so a handler started by the pulse finds a complete
    // block. The bits are raised even when the interrupt is masked, which lets software poll.
    registers().store(RNG_ISR, registers().value(RNG_ISR) | kValidBit);
    registers().store(TRNG_VALID, registers().value(TRNG_VALID) | kValidBit);
    if (!cc_host_int_req_.setValue.isUnbound() && (registers().value(RNG_IMR) & 1) == 0) {
        // Set followed at once by Clear makes a pulse: the line does not stay asserted, and no
        // register write is needed to lower it.
        cc_host_int_req_.setValue(kl::Signal::Set);
        cc_host_int_req_.setValue(kl::Signal::Clear);
        messages().say(kInterruptText);
    }
    return period_;
}

void Component__TRNG::modelInit()
{
    messages().say(kInitText);
    // Seeded once: a reset continues the sequence.
    generator_.seed(static_cast<std::mt19937::result_type>(static_cast<uint32_t>(kl::hostSeed())));
    GeneratedRegisterDevice::modelInit();
}

void Component__TRNG::modelReset(int32_t level)
{
    messages().say(dev::switchtext::kReset);
    GeneratedRegisterDevice::modelReset(level);
}

void Component__TRNG::resetBody(int32_t)
{
    // Stops an expiry armed with the period from before the reset.
    if (!timerControl_.cancel.isUnbound())
        timerControl_.cancel();
    // Needs SAMPLE_CNT1 to hold its reset value already, since period_ is derived from the
    // register and not from a constant.
    period_ = registers().value(SAMPLE_CNT1) * kTicksPerSample;
    if (!cc_host_int_req_.setValue.isUnbound())
        cc_host_int_req_.setValue(kl::Signal::Clear);
}

} // namespace IoT_Halvane_48_NMS
