#include "devices/timer/MemoryMappedGenericWatchdog.h"

#include "devices/kit/IdBlock.h"
#include "devices/timer/FrameAccess.h"
#include "runtime/core/TypedConnector.h"

#include <stdexcept>

namespace IoT_Halvane_48_NMS {

namespace {

using dev::frame::deliver;
using dev::frame::hex;
using dev::frame::misaligned;
using dev::frame::writtenData;

using dev::MessageText;
using Watchdog = Component__MemoryMappedGenericWatchdog;

// Every message goes through the message channel, prefixed with the instance name.
constexpr MessageText kControlReadTrace{dev::Warning, 1, "%s: Control Frame read at offset 0x%llx, width=%d\n"};
constexpr MessageText kControlWriteTrace{dev::Warning, 1,
                                         "%s: Control Frame write at offset 0x%llx, width=%d, data=0x%llx\n"};
constexpr MessageText kRefreshReadTrace{dev::Warning, 1, "%s: Refresh Frame read at offset 0x%llx, width=%d\n"};
constexpr MessageText kRefreshWriteTrace{dev::Warning, 1,
                                         "%s: Refresh Frame write at offset 0x%llx, width=%d, data=0x%llx\n"};
constexpr MessageText kAbort{dev::Warning, 1, "==> generating Abort\n"};
constexpr MessageText kControlInvalidRead{dev::Warning, 0,
                                          "%s: Control Frame access(read) error: Invalid address 0x%x\n"};
constexpr MessageText kRefreshInvalidRead{dev::Warning, 0,
                                          "%s: Refresh Frame access(read) error: Invalid address 0x%llx\n"};
constexpr MessageText kRefreshInvalidWrite{dev::Warning, 0,
                                           "%s: Refresh Frame access(write) error: invalid address 0x%llx\n"};
constexpr MessageText kSignalUpdate{dev::Warning, 1, "%s: CounterInterface::signalUpdate() invoked: watchdog is %s\n"};
constexpr MessageText kEventUpdate{dev::Warning, 1,
                                   "%s: CounterInterface::eventUpdate() unexpectedly invoked: watchdog is %s\n"};
constexpr MessageText kSetEnabled{dev::Warning, 1, "%s: CounterInterface::setEnabled(%d) has been invoked\n"};
constexpr MessageText kConfigured{dev::Info, 1, "%s: device is configured %s\n"};

// Identification: the two frames differ only in PIDR0.
constexpr dev::IdBlock kControlFrameId{0x0C3, 0x2A, 0, 0, true};
constexpr dev::IdBlock kRefreshFrameId{0x0C4, 0x2A, 0, 0, true};
constexpr uint32_t kImplementerCode = 0x02A;

constexpr uint32_t kControlAndStatus = 0x000;
constexpr uint32_t kOffset = 0x008;
constexpr uint32_t kCompareLow = 0x010;
constexpr uint32_t kCompareHigh = 0x014;
constexpr uint32_t kRefresh = 0x000;
constexpr uint32_t kInterfaceId = 0xFCC;

const char* enabledText(bool enabled)
{
    return enabled ? "enabled" : "disabled";
}

} // namespace

Component__MemoryMappedGenericWatchdog::Component__MemoryMappedGenericWatchdog(const char* instanceName,
                                                                               kl::SimulationContext* context,
                                                                               const kl::Params& params)
    : GeneratedComponent(instanceName, context, params), messages_(dev::DeviceMessages::withInstanceName(*this))
{
    nonSecureRow_ = static_cast<uint32_t>(parameterIndex(gen::param::NONSECURE.id));
    productIdRow_ = static_cast<uint32_t>(parameterIndex(gen::param::product_id.id));
    diagnosticsRow_ = static_cast<uint32_t>(parameterIndex(gen::param::diagnostics.id));

    kl::bindMemberBehaviour<&Watchdog::controlRead>(controlDevice_.read, this);
    kl::bindMemberBehaviour<&Watchdog::controlWrite>(controlDevice_.write, this);
    kl::bindMemberBehaviour<&Watchdog::controlRead>(controlDevice_.debugRead, this);
    kl::bindMemberBehaviour<&Watchdog::controlWrite>(controlDevice_.debugWrite, this);
    kl::bindMemberBehaviour<&Watchdog::refreshRead>(refreshDevice_.read, this);
    kl::bindMemberBehaviour<&Watchdog::refreshWrite>(refreshDevice_.write, this);
    kl::bindMemberBehaviour<&Watchdog::refreshRead>(refreshDevice_.debugRead, this);
    kl::bindMemberBehaviour<&Watchdog::refreshWrite>(refreshDevice_.debugWrite, this);
    kl::bindMemberBehaviour<&Watchdog::onResetIn>(reset_in_.setValue, this);
    kl::bindMemberBehaviour<&Watchdog::signalUpdate>(cntvalueb_.signalUpdate, this);
    kl::bindMemberBehaviour<&Watchdog::setEnabled>(cntvalueb_.setEnabled, this);
    kl::bindMemberBehaviour<&Watchdog::eventUpdate>(cntvalueb_.eventUpdate, this);

    publishPeerPort("ctl_pvbus_s", &ctl_pvbus_s_);
    publishPeerPort("ref_pvbus_s", &ref_pvbus_s_);
    publishPeerPort("WS0", &WS0_);
    publishPeerPort("WS1", &WS1_);
    publishPeerPort("reset_in", &reset_in_);
    publishPeerPort("cntvalueb", &cntvalueb_);

    kl::ComponentBase* control = children()[0];
    kl::ComponentBase* refresh = children()[1];
    if (control == nullptr || refresh == nullptr)
        throw std::runtime_error("generic watchdog: bus slave child missing");
    ctl_pvbus_s_.connect(control->findPort("pvbus_s"));
    control->findPort("device")->connect(&controlDevice_);
    ref_pvbus_s_.connect(refresh->findPort("pvbus_s"));
    refresh->findPort("device")->connect(&refreshDevice_);
}

template <class... Args>
void Component__MemoryMappedGenericWatchdog::say(const dev::MessageText& text, Args... args)
{
    if (diagnostics() < text.threshold)
        return;
    message(messages_.format(text, args...), text.level);
}

void Component__MemoryMappedGenericWatchdog::modelInit()
{
    GeneratedComponent::modelInit();
    secure_ = loadInteger(nonSecureRow_) == 0;
    reportSecurityConfiguration();
}

void Component__MemoryMappedGenericWatchdog::reportSecurityConfiguration()
{
    say(kConfigured, secure_ ? "Secure" : "Non-Secure");
}

void Component__MemoryMappedGenericWatchdog::modelReset(int32_t level)
{
    GeneratedComponent::modelReset(level);
    resetRegisters();
}

void Component__MemoryMappedGenericWatchdog::onResetIn(kl::Signal::State state)
{
    if (state == kl::Signal::Set)
        resetRegisters();
}

void Component__MemoryMappedGenericWatchdog::resetRegisters()
{
    csr_ = 0;
    offset_ = 0;
    compare_ = 0;
    drive(WS0_, kl::Signal::Clear);
    drive(WS1_, kl::Signal::Clear);
}

// Bus access.

bool Component__MemoryMappedGenericWatchdog::identification(FrameKind frame, uint32_t word, uint32_t& value) const
{
    if (word == kInterfaceId) {
        value = (static_cast<uint32_t>(loadInteger(productIdRow_) & 0xFF) << 24) | kImplementerCode;
        return true;
    }
    return (frame == FrameKind::Control ? kControlFrameId : kRefreshFrameId).read(word, value);
}

uint32_t Component__MemoryMappedGenericWatchdog::controlRegister(uint64_t offset)
{
    const uint32_t word = offset < 0x1000 ? static_cast<uint32_t>(offset) & ~3u : 0xFFFFFFFCu;
    switch (word) {
    case kControlAndStatus: return csr_;
    case kOffset: return offset_;
    case kCompareLow: return static_cast<uint32_t>(compare_);
    case kCompareHigh: return static_cast<uint32_t>(compare_ >> 32);
    default: break;
    }
    uint32_t value = 0;
    if (!identification(FrameKind::Control, word, value))
        say(kControlInvalidRead, word);
    return value;
}

uint32_t Component__MemoryMappedGenericWatchdog::refreshRegister(uint64_t offset)
{
    const uint32_t word = offset < 0x1000 ? static_cast<uint32_t>(offset) & ~3u : 0xFFFFFFFCu;
    if (word == kRefresh)
        return 0;
    uint32_t value = 0;
    if (!identification(FrameKind::Refresh, word, value))
        say(kRefreshInvalidRead, hex(offset));
    return value;
}

pv::Tx_Result Component__MemoryMappedGenericWatchdog::read(FrameKind frame, const pv::ReadTransaction& transaction)
{
    const uint64_t offset = transaction.getAddress();
    const int32_t width = transaction.getWidth();
    say(frame == FrameKind::Control ? kControlReadTrace : kRefreshReadTrace, hex(offset), width);
    if (secure_ && transaction.isNonSecure())
        return deliver(transaction, 0);
    if (misaligned(offset, width)) {
        say(kAbort);
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    }
    return deliver(transaction, frame == FrameKind::Control ? controlRegister(offset) : refreshRegister(offset));
}

pv::Tx_Result Component__MemoryMappedGenericWatchdog::write(FrameKind frame, const pv::WriteTransaction& transaction)
{
    const uint64_t offset = transaction.getAddress();
    const int32_t width = transaction.getWidth();
    const uint64_t data = writtenData(transaction);
    say(frame == FrameKind::Control ? kControlWriteTrace : kRefreshWriteTrace, hex(offset), width, hex(data));
    if (secure_ && transaction.isNonSecure())
        return pv::Tx_Result(pv::Tx_Result::OK);
    const bool widthTaken = frame == FrameKind::Control ? width == 2 || width == 3 : width == 2;
    if (!widthTaken || misaligned(offset, width)) {
        say(kAbort);
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    }
    if (frame == FrameKind::Control)
        writeControl(offset, width, data);
    else if (offset == kRefresh)
        refresh();
    else
        say(kRefreshInvalidWrite, hex(offset));
    return pv::Tx_Result(pv::Tx_Result::OK);
}

void Component__MemoryMappedGenericWatchdog::writeControl(uint64_t offset, int32_t width, uint64_t data)
{
    switch (offset) {
    case kControlAndStatus:
        csr_ = static_cast<uint32_t>(data);
        if (enabled())
            refresh();
        else
            disable();
        break;
    case kOffset:
        offset_ = static_cast<uint32_t>(data);
        refresh();
        break;
    case kCompareLow:
        compare_ = width == 3 ? data : (compare_ & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(data);
        if (enabled())
            cntvalueb_.requestSignalUpdate(compare_);
        break;
    case kCompareHigh:
        compare_ = (compare_ & 0xFFFFFFFFull) | (uint64_t(static_cast<uint32_t>(data)) << 32);
        if (enabled())
            cntvalueb_.requestSignalUpdate(compare_);
        break;
    default: break;
    }
}

// Stages.

void Component__MemoryMappedGenericWatchdog::refresh()
{
    csr_ &= ~(kWs0Status | kWs1Status);
    drive(WS0_, kl::Signal::Clear);
    drive(WS1_, kl::Signal::Clear);
    compare_ = cntvalueb_.getCounterValue() + offset_;
    cntvalueb_.requestSignalUpdate(compare_);
}

void Component__MemoryMappedGenericWatchdog::disable()
{
    csr_ &= ~(kWs0Status | kWs1Status);
    drive(WS0_, kl::Signal::Clear);
    drive(WS1_, kl::Signal::Clear);
}

void Component__MemoryMappedGenericWatchdog::signalUpdate()
{
    say(kSignalUpdate, enabledText(enabled()));
    if (!enabled() || cntvalueb_.getCounterValue() < compare_)
        return;
    if ((csr_ & kWs0Status) == 0) {
        drive(WS0_, kl::Signal::Set);
        csr_ |= kWs0Status;
        compare_ = cntvalueb_.getCounterValue() + offset_;
        cntvalueb_.requestSignalUpdate(compare_);
    } else {
        drive(WS1_, kl::Signal::Set);
        csr_ |= kWs1Status;
    }
}

void Component__MemoryMappedGenericWatchdog::setEnabled(bool enabled)
{
    say(kSetEnabled, enabled ? 1 : 0);
}

void Component__MemoryMappedGenericWatchdog::eventUpdate()
{
    say(kEventUpdate, enabledText(enabled()));
}

} // namespace IoT_Halvane_48_NMS
