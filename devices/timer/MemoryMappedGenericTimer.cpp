/*
 * Simulates a memory-mapped timer with one control frame and several timer frames, each of which
 * has a full view and an EL0 view of the same state. An access to a timer frame passes security,
 * alignment, EL0 and gate checks and is then dispatched through TimerFrameRows to a register
 * handler. Handlers that move a compare point go through compareUpdate, which drops the interrupt
 * and asks the external counter for a call at that point. The counter answers with signalUpdate,
 * which raises the interrupts that are due. The control frame's registers decide which timer-frame
 * accesses get through.
 */
#include "devices/timer/MemoryMappedGenericTimer.h"

#include "devices/kit/IdBlock.h"
#include "devices/timer/FrameAccess.h"
#include "runtime/core/TypedConnector.h"

#include <cstdio>
#include <stdexcept>

namespace IoT_Halvane_48_NMS {

namespace {

using dev::frame::deliver;
using dev::frame::hex;
using dev::frame::misaligned;
using dev::frame::writtenData;

using dev::MessageText;
using Timer = Component__MemoryMappedGenericTimer;

// Builds a line for print, which filters by the threshold alone and does not look at the level.
constexpr MessageText kStdout(uint32_t threshold, const char* format)
{
    return MessageText{dev::Info, threshold, format};
}

// Lines on standard output, each with the lowest `diagnostics` value that prints it.
constexpr MessageText kControlReadTrace = kStdout(4, "%s: CNTCTLBase %u-byte %s read at offset 0x%llx\n");
constexpr MessageText kControlWriteTrace = kStdout(4, "%s: CNTCTLBase %u-byte %s write of 0x%llx at offset 0x%llx\n");
// The same text exists at two thresholds: an aborted control-frame read shows from diagnostics 1,
// the other aborts from 4.
constexpr MessageText kReadAbort = kStdout(1, "==> generating Abort\n");
constexpr MessageText kAbort = kStdout(4, "==> generating Abort\n");
constexpr MessageText kFrameReadTrace = kStdout(4, "%s: CNTBase%u %u-byte read at offset 0x%llx\n");
constexpr MessageText kFrameWriteTrace = kStdout(4, "%s: CNTBase%u %u-byte write of 0x%llx at offset 0x%llx\n");
constexpr MessageText kControlReadBlocked = kStdout(1, "%s: CNTBase%u.cntpctl read blocked by cntacr%u\n");
constexpr MessageText kControlWriteBlocked = kStdout(1, "%s: CNTBase%u.cntpctl write blocked by cntacr%u\n");
// Has no line end, because compareUpdate builds one output line from this text, an optional suffix
// and kLineEnd. The three must share a threshold, or fragments of a line would be printed.
constexpr MessageText kCompareUpdated = kStdout(1, "%s: CNTBase%u: compare value updated to 0x%llx");
constexpr MessageText kIrqClearedSuffix = kStdout(1, ", IRQ cleared");
constexpr MessageText kLineEnd = kStdout(1, "\n");
constexpr MessageText kTimerState = kStdout(1, "%s: CNTBase%u timer is %s, %s\n");
constexpr MessageText kIrqCleared = kStdout(1, "%s: CNTBase%u IRQ cleared\n");
constexpr MessageText kIrqUncovered = kStdout(1, "%s: CNTBase%u IRQ set: imask cleared and uncovered it\n");
constexpr MessageText kAutoIncrementIrqCleared = kStdout(1, "%s: CNTBase%u auto-increment mode IRQ cleared\n");
// Continued by kSignalUpdateCount, which therefore has the same threshold.
constexpr MessageText kSignalUpdate = kStdout(2, "%s: CounterInterface::signalUpdate: ");
constexpr MessageText kSignalUpdateCount = kStdout(2, "counter value 0x%llx\n");
constexpr MessageText kComparePoint = kStdout(3, "==> CNTBase%u compare value 0x%llx\n");
constexpr MessageText kFiring = kStdout(1, "%s: CNTBase%u timer firing\n");
constexpr MessageText kInterruptFired = kStdout(4, "%s: CNTBase%u interrupt fired\n");
constexpr MessageText kInterruptMasked =
    kStdout(4, "%s: CNTBase%u interrupt not fired, because IMASK bit in CNTP_CTL is set\n");
constexpr MessageText kSetEnabled = kStdout(4, "%s: CounterInterface::setEnabled(%u) has been invoked\n");
constexpr MessageText kEventUpdate = kStdout(2, "%s: CounterInterface::eventUpdate called unexpectedly\n");

// Messages through the message channel.
constexpr MessageText kFrequencyNonSecure{dev::Warning, 0, "%s: attempt to write CNTFRQ from non-secure mode\n"};
constexpr MessageText kNsarNonSecure{dev::Warning, 0, "%s: attempt to write CNTNSAR from non-secure mode\n"};
constexpr MessageText kTidrReadOnly{dev::Warning, 0, "%s: Attempt to write read-only register CNTTIDR\n"};
constexpr MessageText kInvalidRead{dev::Warning, 1, "%s: CNTBase%u access(read) error: invalid address 0x%llx\n"};
constexpr MessageText kInvalidWrite{dev::Warning, 0, "%s: CNTBase%u access(write) error: invalid address 0x%llx\n"};
constexpr MessageText kReadOnlyWrite{dev::Warning, 0,
                                     "%s: CNTBase%u access(write) error: register 0x%llx (%s) is read-only\n"};
constexpr MessageText kBadSecurityCharacter{dev::Fatal, 0,
                                            "%s: unexpected character '%c' in frame_security string %s\n"};
constexpr MessageText kSecurityLength{dev::Fatal, 0,
                                      "%s: frame_security parameter specified, but the value doesn't define N/S/X "
                                      "security for precisely %u frames\n"};

// Identification: the two frame kinds differ in their part number.
constexpr dev::IdBlock kControlFrameId{0x0C1, 0x2A, 0, 0, true};
constexpr dev::IdBlock kTimerFrameId{0x0C2, 0x2A, 0, 0, true};

// Control-frame offsets.
constexpr uint32_t kCntfrq = 0x000;
constexpr uint32_t kCntnsar = 0x004;
constexpr uint32_t kCnttidr = 0x008;
// First of one word per timer frame, so frame 3 has its access control at 0x04C.
constexpr uint32_t kCntacr0 = 0x040;

// Timer-frame offsets with behaviour of their own.
constexpr uint32_t kCntpCtl = 0x02C;
constexpr uint32_t kLastTimerRegister = 0x04C;

// CNTACR<n> bits that open a timer-frame register.
enum Gate : int { kNoGate = -1, kPhysicalCountGate = 0, kVirtualCountGate = 1, kFrequencyGate = 2, kTimerGate = 5 };

constexpr uint32_t kCntacrMask = 0x3F;
// Keeps bits 0, 1, 8 and 9, which are the bits el0Allows tests.
constexpr uint32_t kCntel0acrMask = 0x303;

const char* security(bool nonSecure)
{
    return nonSecure ? "Non-Secure" : "Secure";
}

unsigned accessBytes(int32_t width)
{
    // The width is the base-2 logarithm of the size, so 2 means 4 bytes. The range test keeps the
    // shift defined, since the traces call this before the width has been checked.
    return width >= 0 && width < 16 ? 1u << width : 0;
}

uint64_t signExtend32(uint32_t value)
{
    // Lets a 32-bit timer value act as a signed distance: 0xFFFFFFFF becomes the 64-bit -1, and
    // adding it to a count steps back by one.
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

} // namespace

// The timer-frame register map, one row per word up to the constant word: the gates, the names and the
// handlers. A null reader or writer is an invalid address.
struct TimerFrameRows {
    // The handlers are pointers to members that receive the frame number in a FrameAccess, so one
    // table serves every frame and both views. The gates are bit numbers in that frame's CNTACR.
    struct Row {
        uint32_t offset;
        const char* name;
        int readGate;
        int writeGate;
        Timer::RegisterRead read;
        Timer::RegisterWrite write;
    };

    // The CNTVCT rows use the readers of the CNTPCT rows, so both counts are equal and differ only
    // in their gate. Rows with writeReadOnly have no write gate, so the warning appears whatever
    // CNTACR holds.
    static constexpr Row kRows[] = {
        {0x00, "CNTPCT_L", kPhysicalCountGate, kNoGate, &Timer::readPhysicalCount, &Timer::writeReadOnly},
        {0x04, "CNTPCT_H", kPhysicalCountGate, kNoGate, &Timer::readCountHigh, &Timer::writeReadOnly},
        {0x08, "CNTVCT_L", kVirtualCountGate, kNoGate, &Timer::readPhysicalCount, &Timer::writeReadOnly},
        {0x0C, "CNTVCT_H", kVirtualCountGate, kNoGate, &Timer::readCountHigh, &Timer::writeReadOnly},
        {0x10, "CNTFRQ", kFrequencyGate, kNoGate, &Timer::readFrequency, &Timer::writeFrequency},
        {0x14, "CNTEL0ACR", kNoGate, kNoGate, &Timer::readEl0Control, &Timer::writeEl0Control},
        {0x18, nullptr, kNoGate, kNoGate, nullptr, nullptr},
        {0x1C, nullptr, kNoGate, kNoGate, nullptr, nullptr},
        {0x20, "CNTP_CVAL_L", kTimerGate, kTimerGate, &Timer::readCompareLow, &Timer::writeCompareLow},
        {0x24, "CNTP_CVAL_H", kTimerGate, kTimerGate, &Timer::readCompareHigh, &Timer::writeCompareHigh},
        {0x28, "CNTP_TVAL", kTimerGate, kTimerGate, &Timer::readTimerValue, &Timer::writeTimerValue},
        {0x2C, "CNTP_CTL", kTimerGate, kTimerGate, &Timer::readControl, &Timer::writeControl},
        {0x30, nullptr, kNoGate, kNoGate, &Timer::readZero, nullptr},
        {0x34, nullptr, kNoGate, kNoGate, &Timer::readZero, nullptr},
        {0x38, nullptr, kNoGate, kNoGate, nullptr, nullptr},
        {0x3C, nullptr, kNoGate, kNoGate, &Timer::readZero, nullptr},
        {0x40, "CNTP_AIVAL_L", kTimerGate, kNoGate, &Timer::readAutoIncrementLow, &Timer::writeReadOnly},
        {0x44, "CNTP_AIVAL_H", kTimerGate, kNoGate, &Timer::readAutoIncrementHigh, &Timer::writeReadOnly},
        {0x48, "CNTP_AIVAL_RELOAD", kTimerGate, kTimerGate, &Timer::readReload, &Timer::writeReload},
        {0x4C, "CNTP_AI_CTL", kNoGate, kTimerGate, &Timer::readAutoIncrementControl, &Timer::writeAutoIncrementControl},
        {0x50, nullptr, kNoGate, kNoGate, &Timer::readConstantOne, nullptr},
    };
    static constexpr uint32_t kCount = sizeof(kRows) / sizeof(kRows[0]);

    // Evaluated at compile time by the assertion below. As find turns an offset straight into an
    // index, a missing or swapped row would send accesses to the wrong register; reserved words
    // need a row for the same reason.
    static constexpr bool inOrder()
    {
        for (uint32_t i = 0; i < kCount; ++i)
            if (kRows[i].offset != 4 * i)
                return false;
        return true;
    }
    // The row of a word offset, or null past the map.
    static const Row* find(uint32_t word) { return word / 4 < kCount ? &kRows[word / 4] : nullptr; }
};
static_assert(TimerFrameRows::inOrder(), "one row per word, in offset order");

// The device behind one view of one timer frame.
class Component__MemoryMappedGenericTimer::FrameDevice {
public:
    FrameDevice(Timer& timer, uint32_t frame, bool el0) : timer_(timer), frame_(frame), el0_(el0)
    {
        kl::bindMemberBehaviour<&FrameDevice::read>(port.read, this);
        kl::bindMemberBehaviour<&FrameDevice::write>(port.write, this);
        // Debug accesses share the handlers of bus accesses, so a debugger meets the same checks
        // and causes the same side effects, such as a dropped interrupt after a write to the
        // compare value.
        kl::bindMemberBehaviour<&FrameDevice::read>(port.debugRead, this);
        kl::bindMemberBehaviour<&FrameDevice::write>(port.debugWrite, this);
    }

    pv::Device port;

private:
    pv::Tx_Result read(pv::ReadTransaction transaction) { return timer_.frameRead(frame_, el0_, transaction); }
    pv::Tx_Result write(pv::WriteTransaction transaction) { return timer_.frameWrite(frame_, el0_, transaction); }

    Timer& timer_;
    uint32_t frame_;
    bool el0_;
};

Component__MemoryMappedGenericTimer::Component__MemoryMappedGenericTimer(const char* instanceName,
                                                                         kl::SimulationContext* context,
                                                                         const kl::Params& params)
    : GeneratedComponent(instanceName, context, params), messages_(dev::DeviceMessages::withInstancePath(*this))
{
    // The parameter rows are looked up once here, so that later reads such as the one in numTimers
    // go straight to the row.
    diagnosticsRow_ = static_cast<uint32_t>(parameterIndex(gen::param::diagnostics.id));
    numTimersRow_ = static_cast<uint32_t>(parameterIndex(gen::param::num_timers.id));
    frameSecurityRow_ = static_cast<uint32_t>(parameterIndex(gen::param::frame_security.id));
    el0Row_ = static_cast<uint32_t>(parameterIndex(gen::param::cntel0acr_implemented.id));
    bypassRow_ = static_cast<uint32_t>(parameterIndex(gen::param::bypass_ctlbase.id));

    // The first kFrames devices are the full views and the next kFrames the EL0 views, so device
    // kFrames + 2 serves frame 2 with el0 set. They must exist before the loop over the children
    // connects their ports.
    for (uint32_t i = 0; i < 2 * kFrames; ++i)
        frameDevices_[i] = std::make_unique<FrameDevice>(*this, i % kFrames, i >= kFrames);
    kl::bindMemberBehaviour<&Timer::controlRead>(controlDevice_.read, this);
    kl::bindMemberBehaviour<&Timer::controlWrite>(controlDevice_.write, this);
    kl::bindMemberBehaviour<&Timer::controlDebugRead>(controlDevice_.debugRead, this);
    kl::bindMemberBehaviour<&Timer::controlDebugWrite>(controlDevice_.debugWrite, this);
    kl::bindMemberBehaviour<&Timer::onTimerReset>(timer_reset_.setValue, this);
    kl::bindMemberBehaviour<&Timer::signalUpdate>(cntvalueb_.signalUpdate, this);
    kl::bindMemberBehaviour<&Timer::setEnabled>(cntvalueb_.setEnabled, this);
    kl::bindMemberBehaviour<&Timer::eventUpdate>(cntvalueb_.eventUpdate, this);

    publishPeerPort("pvbus_ctlbase_s", &pvbus_ctlbase_s_);
    for (uint32_t i = 0; i < kFrames; ++i)
        publishPeerPort("pvbus_base_s", &pvbus_base_s_[i], i);
    for (uint32_t i = 0; i < kFrames; ++i)
        publishPeerPort("pvbus_el0base_s", &pvbus_el0base_s_[i], i);
    for (uint32_t i = 0; i < kFrames; ++i)
        publishPeerPort("cntpsirq", &cntpsirq_[i], i);
    publishPeerPort("timer_reset", &timer_reset_);
    publishPeerPort("cntvalueb", &cntvalueb_);

    // Children: busctlbase, then busbase0 to busbase15 (full views, then EL0 views).
    for (uint32_t i = 0; i <= 2 * kFrames; ++i) {
        // The wiring depends on the order of the children. Child 0 belongs to the control frame
        // and child i to frameDevices_[i - 1]; with eight frames, child 11 gets the EL0 bus 2 and
        // device 10, which is the EL0 view of frame 2.
        kl::ComponentBase* child = children()[i];
        if (child == nullptr)
            throw std::runtime_error("generic timer: bus slave child missing");
        kl::Port& bus = i == 0         ? static_cast<kl::Port&>(pvbus_ctlbase_s_)
                        : i <= kFrames ? static_cast<kl::Port&>(pvbus_base_s_[i - 1])
                                       : static_cast<kl::Port&>(pvbus_el0base_s_[i - 1 - kFrames]);
        bus.connect(child->findPort("pvbus_s"));
        kl::Port* device = child->findPort("device");
        // A child without a "device" port is skipped, whereas a missing child stops the
        // construction.
        if (device != nullptr)
            device->connect(i == 0 ? static_cast<kl::Port*>(&controlDevice_) : &frameDevices_[i - 1]->port);
    }
}

// Defined after FrameDevice because destroying the owning pointers in frameDevices_ needs the
// complete type.
Component__MemoryMappedGenericTimer::~Component__MemoryMappedGenericTimer() = default;

uint32_t Component__MemoryMappedGenericTimer::numTimers() const
{
    // The parameter is cut to kFrames, so loops up to numTimers stay inside the frame arrays and
    // the shifts that build the masks stay inside 32 bits. With eight frames, a setting of 12
    // counts as 8.
    const uint64_t stored = loadInteger(numTimersRow_);
    return stored < kFrames ? static_cast<uint32_t>(stored) : kFrames;
}

template <class... Args>
void Component__MemoryMappedGenericTimer::print(const dev::MessageText& text, Args... args)
{
    if (diagnostics() < text.threshold)
        return;
    // Written with fputs because the text is already formatted; a percent sign in it must not be
    // interpreted a second time.
    std::fputs(messages_.format(text, args...).c_str(), stdout);
}

template <class... Args>
void Component__MemoryMappedGenericTimer::say(const dev::MessageText& text, Args... args)
{
    if (diagnostics() < text.threshold)
        return;
    // Differs from print in its destination: the text goes to the message channel together with
    // its level.
    message(messages_.format(text, args...), text.level);
}

// Life cycle.

void Component__MemoryMappedGenericTimer::modelInit()
{
    GeneratedComponent::modelInit();
    // The length is checked once here and not in resetState, so later resets do not repeat the
    // message. decodeFrameSecurity copes with a wrong length by itself.
    reportFrameSecurityMismatch();
    resetState();
}

void Component__MemoryMappedGenericTimer::modelReset(int32_t level)
{
    GeneratedComponent::modelReset(level);
    resetState();
}

void Component__MemoryMappedGenericTimer::reportFrameSecurityMismatch()
{
    const std::string& text = frameSecurity();
    // Compares with the parameter as it was set, not with the limited count from numTimers.
    const uint64_t timers = loadInteger(numTimersRow_);
    if (!text.empty() && text.size() != timers)
        say(kSecurityLength, static_cast<unsigned>(timers));
}

void Component__MemoryMappedGenericTimer::onTimerReset(kl::Signal::State state)
{
    // The reset happens when the line is asserted; its release changes nothing.
    if (state == kl::Signal::Set)
        resetState();
}

void Component__MemoryMappedGenericTimer::resetState()
{
    // A line left asserted would stay stuck: release it before the records forget it.
    for (uint32_t n = 0; n < kFrames; ++n)
        if (frames_[n].interruptAsserted && lineConnected(n))
            cntpsirq_[n].setValue(kl::Signal::Clear);
    cntfrq_ = 0;
    cntnsar_ = 0;
    cnttidr_ = 0;
    cntacr_.fill(0);
    cntel0acr_.fill(0);
    // This also forgets the points requested from the counter, so a frame that is enabled later
    // asks again.
    frames_.fill(Frame{});
    // Each implemented frame sets the lowest bit of its own four-bit group, so three timers give
    // 0x111.
    for (uint32_t n = 0; n < numTimers(); ++n)
        cnttidr_ |= 1u << (4 * n);
    // Must follow the clearing above, because it sets cntnsar_ to the security that the parameter
    // fixes.
    decodeFrameSecurity();
    readOnlyNames_ = {{0x0, "CNTPCT_L"}, {0x4, "CNTPCT_H"}, {0x8, "CNTVCT_L"}, {0xC, "CNTVCT_H"}};
}

// Splits the frames into those whose security software may change and those fixed as non-secure; a
// frame in neither mask is fixed as secure. For three timers, "NSX" gives a fixed mask of 1, a
// configurable mask of 4 and a starting cntnsar_ of 1.
void Component__MemoryMappedGenericTimer::decodeFrameSecurity()
{
    const std::string text = frameSecurity();
    const uint32_t timers = numTimers();
    if (text.empty()) {
        // Without a string every implemented frame is configurable and starts secure. Three timers
        // give the mask 7.
        configurableMask_ = (1u << timers) - 1;
        fixedNonSecureMask_ = 0;
        cntnsar_ = 0;
        return;
    }
    configurableMask_ = 0;
    fixedNonSecureMask_ = 0;
    // Frames without a character stay secure.
    for (uint32_t i = 0; i < timers && i < text.size(); ++i) {
        switch (text[i]) {
        case 'N': fixedNonSecureMask_ |= 1u << i; break;
        case 'S': break;
        case 'X': configurableMask_ |= 1u << i; break;
        // An unknown character sets neither mask bit for its frame.
        default: say(kBadSecurityCharacter, text[i], text.c_str()); break;
        }
    }
    cntnsar_ = fixedNonSecureMask_;
}

// Control frame.

uint32_t Component__MemoryMappedGenericTimer::controlValue(uint32_t word, bool nonSecure) const
{
    // CNTACR words of frames that are not implemented read 0. A non-secure reader also gets 0 for
    // a frame whose CNTNSAR bit is clear, so it cannot tell a closed frame from an absent one.
    if (word >= kCntacr0 && word < kCntacr0 + 4 * kFrames) {
        const uint32_t n = (word - kCntacr0) / 4;
        if (n >= numTimers())
            return 0;
        return !nonSecure || ((cntnsar_ >> n) & 1) != 0 ? cntacr_[n] : 0;
    }
    switch (word) {
    // Non-secure reads of the frequency and of the security register give 0 without a message,
    // while non-secure writes to them are reported.
    case kCntfrq: return nonSecure ? 0 : cntfrq_;
    case kCntnsar: return nonSecure ? 0 : cntnsar_;
    case kCnttidr: return cnttidr_;
    default: break;
    }
    uint32_t id = 0;
    // Words that are neither a register nor an identification byte read 0 without a warning.
    return kControlFrameId.read(word, id) ? id : 0;
}

pv::Tx_Result Component__MemoryMappedGenericTimer::controlRead(pv::ReadTransaction transaction)
{
    const uint64_t offset = transaction.getAddress();
    const int32_t width = transaction.getWidth();
    const bool nonSecure = transaction.isNonSecure();
    print(kControlReadTrace, accessBytes(width), security(nonSecure), hex(offset));
    if (misaligned(offset, width)) {
        print(kReadAbort);
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    }
    // The offset is tested at 64 bits before it is narrowed. A plain cast would turn 0x100000040
    // into 0x40 and reach a real register.
    const uint32_t word = offset < 0x1000 ? static_cast<uint32_t>(offset) & ~3u : 0xFFFFFFFCu;
    return deliver(transaction, controlValue(word, nonSecure));
}

pv::Tx_Result Component__MemoryMappedGenericTimer::controlWrite(pv::WriteTransaction transaction)
{
    const uint64_t offset = transaction.getAddress();
    const int32_t width = transaction.getWidth();
    const bool nonSecure = transaction.isNonSecure();
    print(kControlWriteTrace, accessBytes(width), security(nonSecure), hex(writtenData(transaction)), hex(offset));
    // Writes must be exactly one aligned word, although reads from 1 to 8 bytes are accepted.
    if (width != 2 || (offset & 3) != 0) {
        print(kAbort);
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    }
    const uint32_t data = transaction.getData32();
    if (offset >= kCntacr0 && offset < kCntacr0 + 4 * kFrames) {
        const uint32_t n = static_cast<uint32_t>(offset - kCntacr0) / 4;
        // A non-secure write needs the frame to be non-secure, as the read does.
        if (n < numTimers() && (!nonSecure || ((cntnsar_ >> n) & 1) != 0))
            cntacr_[n] = data & kCntacrMask;
    } else if (offset == kCntfrq) {
        if (nonSecure)
            say(kFrequencyNonSecure);
        else
            cntfrq_ = data;
    } else if (offset == kCntnsar) {
        // A secure write changes the configurable frames only. With a configurable mask of 4 and a
        // fixed mask of 1, writing 7 leaves 5 and writing 0 leaves 1.
        if (nonSecure)
            say(kNsarNonSecure);
        else
            cntnsar_ = (data & configurableMask_) | fixedNonSecureMask_;
    } else if (offset == kCnttidr) {
        say(kTidrReadOnly);
    }
    // Refused writes and unknown offsets complete normally as well; only a wrong width or
    // alignment aborts.
    return pv::Tx_Result(pv::Tx_Result::OK);
}

// Timer frames: access control.

bool Component__MemoryMappedGenericTimer::secureFrameRefuses(uint32_t n, bool nonSecure) const
{
    // A clear CNTNSAR bit marks the frame as secure. Secure accesses pass in any case, and bypass
    // opens the frame to everyone.
    return nonSecure && !bypass() && ((cntnsar_ >> n) & 1) == 0;
}

bool Component__MemoryMappedGenericTimer::gateOpen(uint32_t n, int gate) const
{
    // kNoGate is tested first because it is -1, which is no valid shift count. For the timer gate,
    // number 5, the bit tested is 0x20.
    return gate == kNoGate || bypass() || ((cntacr_[n] >> gate) & 1) != 0;
}

// Decides what the EL0 view may reach from the frame's CNTEL0ACR. The tests run upwards through
// the offsets and each relies on the earlier ones having returned, so their order must stay.
bool Component__MemoryMappedGenericTimer::el0Allows(uint32_t n, uint32_t word, bool write) const
{
    const uint32_t control = cntel0acr_[n];
    // Just the low byte counts: the identification word at 0xFD0 is judged as 0xD0 and passes at
    // the end.
    const uint32_t key = word & 0xFF;
    if (key <= 0x04)
        return (control & 0x1) != 0;
    if (key <= 0x0C)
        return (control & 0x2) != 0;
    // The frequency can be read when either count is open to EL0, and never written from this
    // view.
    if (key == 0x10)
        return !write && (control & 0x3) != 0;
    // The EL0 view cannot see or change the register that controls its own access.
    if (key == 0x14)
        return false;
    // Reserved words are let through here so that the register map reports them as invalid.
    if (key <= 0x1C)
        return true;
    if (key <= 0x2C)
        return (control & 0x200) != 0;
    if (key <= 0x3C)
        return (control & 0x100) != 0;
    return true;
}

pv::Tx_Result Component__MemoryMappedGenericTimer::frameRead(uint32_t n, bool el0, pv::ReadTransaction transaction)
{
    const uint64_t offset = transaction.getAddress();
    const int32_t width = transaction.getWidth();
    print(kFrameReadTrace, n, accessBytes(width), hex(offset));
    // Comes before the alignment check, so a refused non-secure access reads 0 even when it is
    // misaligned, and does not abort.
    if (secureFrameRefuses(n, transaction.isNonSecure()))
        return deliver(transaction, 0);
    if (misaligned(offset, width)) {
        print(kAbort);
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    }
    const uint32_t word = offset < 0x1000 ? static_cast<uint32_t>(offset) & ~3u : 0xFFFFFFFCu;
    if (el0 && !el0Allows(n, word, false))
        return deliver(transaction, 0);

    const FrameAccess access{n, el0, transaction.isNonSecure(), width, word};
    uint64_t value = 0;
    if (const TimerFrameRows::Row* row = TimerFrameRows::find(word)) {
        // An address without a reader is reported as invalid. A closed gate just leaves the value
        // at 0, with a diagnostic line for CNTP_CTL alone.
        if (row->read == nullptr)
            say(kInvalidRead, n, hex(offset));
        else if (!gateOpen(n, row->readGate)) {
            if (word == kCntpCtl)
                print(kControlReadBlocked, n, n);
        } else
            value = (this->*row->read)(access);
    } else {
        // Past the register map only the identification registers answer; everything else warns
        // and reads 0.
        uint32_t id = 0;
        if (kTimerFrameId.read(word, id))
            value = id;
        else
            say(kInvalidRead, n, hex(offset));
    }
    return deliver(transaction, value);
}

pv::Tx_Result Component__MemoryMappedGenericTimer::frameWrite(uint32_t n, bool el0, pv::WriteTransaction transaction)
{
    const uint64_t offset = transaction.getAddress();
    const int32_t width = transaction.getWidth();
    const uint64_t data = writtenData(transaction);
    print(kFrameWriteTrace, n, accessBytes(width), hex(data), hex(offset));
    // A refused write is dropped but reported as completed, the counterpart of reading 0.
    if (secureFrameRefuses(n, transaction.isNonSecure()))
        return pv::Tx_Result(pv::Tx_Result::OK);
    // Writes of 1 or 2 bytes abort. An 8-byte write is dispatched once, to the register at its own
    // offset; writeCompareLow is the one handler that uses the upper half.
    if ((width != 2 && width != 3) || misaligned(offset, width)) {
        print(kAbort);
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    }
    // No rounding down as in frameRead, because the alignment check has already ensured a multiple
    // of 4.
    const uint32_t word = offset < 0x1000 ? static_cast<uint32_t>(offset) : 0xFFFFFFFCu;
    if (el0 && !el0Allows(n, word, true))
        return pv::Tx_Result(pv::Tx_Result::OK);

    // Offsets above 0x4C are invalid for writing, including the constant word and the
    // identification registers, which can be read.
    const TimerFrameRows::Row* row = word <= kLastTimerRegister ? TimerFrameRows::find(word) : nullptr;
    if (row == nullptr || row->write == nullptr) {
        say(kInvalidWrite, n, hex(offset));
    } else if (!gateOpen(n, row->writeGate)) {
        if (word == kCntpCtl)
            print(kControlWriteBlocked, n, n);
    } else {
        const FrameAccess access{n, el0, transaction.isNonSecure(), width, word};
        (this->*row->write)(access, data);
    }
    return pv::Tx_Result(pv::Tx_Result::OK);
}

// Timer frames: registers.

uint64_t Component__MemoryMappedGenericTimer::readPhysicalCount(const FrameAccess& access)
{
    const uint64_t value = count();
    // An 8-byte read returns the whole count from a single sample.
    return access.width == 3 ? value : static_cast<uint32_t>(value);
}

uint64_t Component__MemoryMappedGenericTimer::readCountHigh(const FrameAccess&)
{
    // Samples the counter anew, so a low word and a high word read separately may come from either
    // side of a carry.
    return count() >> 32;
}

uint64_t Component__MemoryMappedGenericTimer::readFrequency(const FrameAccess&)
{
    return cntfrq_;
}

uint64_t Component__MemoryMappedGenericTimer::readEl0Control(const FrameAccess& access)
{
    // el0Implemented has one bit per frame. Without it the register reads 0 and writeEl0Control
    // ignores writes.
    return ((el0Implemented() >> access.frame) & 1) != 0 ? cntel0acr_[access.frame] : 0;
}

uint64_t Component__MemoryMappedGenericTimer::readZero(const FrameAccess&)
{
    return 0;
}

uint64_t Component__MemoryMappedGenericTimer::readCompareLow(const FrameAccess& access)
{
    const uint64_t value = frames_[access.frame].compare;
    return access.width == 3 ? value : static_cast<uint32_t>(value);
}

uint64_t Component__MemoryMappedGenericTimer::readCompareHigh(const FrameAccess& access)
{
    return frames_[access.frame].compare >> 32;
}

uint64_t Component__MemoryMappedGenericTimer::readTimerValue(const FrameAccess& access)
{
    Frame& frame = frames_[access.frame];
    // The timer value is derived at each read as the distance to the compare point. With compare
    // 0x100 and count 0x130 it is 0xFFFFFFD0, or -48, meaning that the point passed 48 counts ago.
    frame.timerValue = static_cast<uint32_t>(frame.compare - count());
    return access.width == 3 ? signExtend32(frame.timerValue) : frame.timerValue;
}

uint64_t Component__MemoryMappedGenericTimer::readControl(const FrameAccess& access)
{
    const Frame& frame = frames_[access.frame];
    // The status bit is the one left by the latest signalUpdate, not a fresh comparison with the
    // counter. An enabled, unmasked frame that has fired reads 5.
    return (frame.enable ? 1u : 0u) | (frame.imask ? 2u : 0u) | (frame.status ? 4u : 0u);
}

uint64_t Component__MemoryMappedGenericTimer::readAutoIncrementLow(const FrameAccess& access)
{
    const uint64_t value = frames_[access.frame].autoIncrement;
    return access.width == 3 ? value : static_cast<uint32_t>(value);
}

uint64_t Component__MemoryMappedGenericTimer::readAutoIncrementHigh(const FrameAccess& access)
{
    return frames_[access.frame].autoIncrement >> 32;
}

uint64_t Component__MemoryMappedGenericTimer::readReload(const FrameAccess& access)
{
    return frames_[access.frame].reload;
}

uint64_t Component__MemoryMappedGenericTimer::readAutoIncrementControl(const FrameAccess& access)
{
    return frames_[access.frame].autoIncrementEnable ? 1 : 0;
}

uint64_t Component__MemoryMappedGenericTimer::readConstantOne(const FrameAccess&)
{
    return 1;
}

void Component__MemoryMappedGenericTimer::writeReadOnly(const FrameAccess& access, uint64_t)
{
    // Looked up with find so that an offset without an entry yields an empty name and adds nothing
    // to the map.
    const auto name = readOnlyNames_.find(access.offset);
    say(kReadOnlyWrite, access.frame, hex(access.offset), name != readOnlyNames_.end() ? name->second.c_str() : "");
}

void Component__MemoryMappedGenericTimer::writeFrequency(const FrameAccess& access, uint64_t data)
{
    // Only a secure access through the full view changes the frequency; other writes are ignored
    // without a message. The value is shared by all frames.
    if (!access.nonSecure && !access.el0)
        cntfrq_ = static_cast<uint32_t>(data);
}

void Component__MemoryMappedGenericTimer::writeEl0Control(const FrameAccess& access, uint64_t data)
{
    if (((el0Implemented() >> access.frame) & 1) != 0)
        cntel0acr_[access.frame] = static_cast<uint32_t>(data) & kCntel0acrMask;
}

void Component__MemoryMappedGenericTimer::writeCompareLow(const FrameAccess& access, uint64_t data)
{
    Frame& frame = frames_[access.frame];
    // A 4-byte write keeps the upper half: writing 8 over 0x100000005 gives 0x100000008.
    frame.compare = access.width == 3 ? data : (frame.compare & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(data);
    compareUpdate(access.frame, frame.compare);
}

void Component__MemoryMappedGenericTimer::writeCompareHigh(const FrameAccess& access, uint64_t data)
{
    Frame& frame = frames_[access.frame];
    // Setting a 64-bit point with two 4-byte writes runs compareUpdate twice, so the counter is
    // also asked for the half-updated value in between.
    frame.compare = (frame.compare & 0xFFFFFFFFull) | (uint64_t(static_cast<uint32_t>(data)) << 32);
    compareUpdate(access.frame, frame.compare);
}

void Component__MemoryMappedGenericTimer::writeTimerValue(const FrameAccess& access, uint64_t data)
{
    Frame& frame = frames_[access.frame];
    // The value is a signed distance from now. At count 0x1000, writing 0x10 sets the point to
    // 0x1010 and writing 0xFFFFFFF0 sets it to 0xFF0, which has already passed, so the frame is
    // due at the next update.
    frame.compare = count() + signExtend32(static_cast<uint32_t>(data));
    compareUpdate(access.frame, frame.compare);
}

void Component__MemoryMappedGenericTimer::writeControl(const FrameAccess& access, uint64_t data)
{
    const uint32_t n = access.frame;
    Frame& frame = frames_[n];
    // Saved before the bit is overwritten, since only a change from off to on may ask the counter
    // again below.
    const bool wasEnabled = frame.enable;
    frame.imask = (data & 2) != 0;
    frame.enable = (data & 1) != 0;
    print(kTimerState, n, frame.enable ? "enabled" : "disabled", frame.imask ? "masked" : "unmasked");
    // Switching off or masking lowers the line but keeps the status, which the other branch needs
    // to raise it again.
    if ((!frame.enable || frame.imask) && frame.interruptAsserted) {
        deassertInterrupt(n);
        print(kIrqCleared, n);
    } else if (frame.enable && !frame.imask && !frame.interruptAsserted && frame.status) {
        // The point was reached earlier and the status is still set, so the interrupt is raised at
        // once without waiting for the counter.
        assertInterrupt(n);
        print(kIrqUncovered, n);
    }
    // The frame looks at its compare point only at a signal update. One whose point was passed while
    // it was off would wait for another frame's update, so switching it on asks for one at its point:
    // the counter answers at once when the point lies behind the count. A point still ahead that the
    // frame has already asked for is not asked for again: the counter keeps every point until reached.
    if (frame.enable && !wasEnabled && n < numTimers()) {
        const uint64_t point = frame.autoIncrementEnable ? frame.autoIncrement : frame.compare;
        // Take a compare value of 500 that was written while the frame was off. Enabling at count
        // 400 sends nothing, because compareUpdate has already asked for 500; enabling at count
        // 600 asks again and gets the overdue update.
        if (!frame.pointRequested || frame.requestedPoint != point || point <= count())
            requestUpdate(n, point);
    }
}

void Component__MemoryMappedGenericTimer::writeReload(const FrameAccess& access, uint64_t data)
{
    // Takes effect at the next write to CNTP_AI_CTL that arms the mode; a point that is already
    // set does not move.
    frames_[access.frame].reload = static_cast<uint32_t>(data);
}

void Component__MemoryMappedGenericTimer::writeAutoIncrementControl(const FrameAccess& access, uint64_t data)
{
    const uint32_t n = access.frame;
    Frame& frame = frames_[n];
    // Looks at the mode as it was before this write, so it must come before the new enable bit is
    // stored. Writing bit 1 as 0 acknowledges the interrupt.
    if ((data & 2) == 0 && frame.interruptAsserted && frame.autoIncrementEnable) {
        deassertInterrupt(n);
        print(kAutoIncrementIrqCleared, n);
    }
    frame.autoIncrementEnable = (data & 1) != 0;
    // Every write with bit 0 set to an enabled frame starts a new period, even if the mode was
    // already on. At count 1000, a reload of 200 sets the point to 1200.
    if (frame.autoIncrementEnable && frame.enable) {
        frame.autoIncrement = count() + frame.reload;
        compareUpdate(n, frame.autoIncrement);
    }
}

// Compare and interrupts.

void Component__MemoryMappedGenericTimer::compareUpdate(uint32_t n, uint64_t value)
{
    Frame& frame = frames_[n];
    print(kCompareUpdated, n, hex(value));
    // The new point has not been judged yet, so the old result is dropped. signalUpdate skips
    // frames whose interrupt is asserted, so lowering the line below is also what allows the frame
    // to fire again.
    frame.status = false;
    if (frame.interruptAsserted) {
        deassertInterrupt(n);
        print(kIrqClearedSuffix);
    }
    print(kLineEnd);
    // Last: the counter may answer at once with signalUpdate.
    requestUpdate(n, value);
}

// Notes the point before calling the counter. signalUpdate may run inside that call and clear
// pointRequested; setting the flag afterwards would leave a request that has already been
// answered, and writeControl could then skip one that is needed.
void Component__MemoryMappedGenericTimer::requestUpdate(uint32_t n, uint64_t point)
{
    frames_[n].pointRequested = true;
    frames_[n].requestedPoint = point;
    cntvalueb_.requestSignalUpdate(point);
}

void Component__MemoryMappedGenericTimer::assertInterrupt(uint32_t n)
{
    // The flag is kept even when no line is connected, and it is set before the line changes so
    // that code called from there sees the new state.
    frames_[n].interruptAsserted = true;
    if (lineConnected(n))
        cntpsirq_[n].setValue(kl::Signal::Set);
}

// Leaves the status bit alone; compareUpdate clears that itself when the point moves.
void Component__MemoryMappedGenericTimer::deassertInterrupt(uint32_t n)
{
    frames_[n].interruptAsserted = false;
    if (lineConnected(n))
        cntpsirq_[n].setValue(kl::Signal::Clear);
}

// One call from the counter serves all frames, whichever of them asked for it. Every enabled frame
// is compared with the same sampled count.
void Component__MemoryMappedGenericTimer::signalUpdate()
{
    print(kSignalUpdate);
    const uint64_t now = count();
    print(kSignalUpdateCount, hex(now));
    // Requests at or behind the count are used up. They are retired for disabled frames too, so
    // that enabling such a frame later sends a new request.
    for (Frame& frame : frames_)
        if (frame.pointRequested && now >= frame.requestedPoint)
            frame.pointRequested = false;
    for (uint32_t n = 0; n < numTimers(); ++n) {
        Frame& frame = frames_[n];
        if (!frame.enable)
            continue;
        // In auto-increment mode the frame's own point replaces the compare value, as it does in
        // writeControl.
        const uint64_t point = frame.autoIncrementEnable ? frame.autoIncrement : frame.compare;
        print(kComparePoint, n, hex(point));
        // An unconnected line keeps its frame from firing.
        if (now < point || frame.interruptAsserted || !lineConnected(n))
            continue;
        print(kFiring, n);
        // Set for a masked frame as well, so that software can poll it and a later unmasking can
        // raise the line. A masked frame passes here again at each later update, because its
        // interrupt is never asserted.
        frame.status = true;
        if (!frame.imask) {
            assertInterrupt(n);
            print(kInterruptFired, n);
        } else {
            print(kInterruptMasked, n);
        }
    }
}

// Traces the call and changes no state; whether a frame runs depends on its own enable bit.
void Component__MemoryMappedGenericTimer::setEnabled(bool enabled)
{
    print(kSetEnabled, enabled ? 1u : 0u);
}

// Compare points are served by signalUpdate alone, so this call is merely reported.
void Component__MemoryMappedGenericTimer::eventUpdate()
{
    print(kEventUpdate);
}

} // namespace IoT_Halvane_48_NMS
