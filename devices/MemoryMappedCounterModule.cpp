/*
 * Models a 64-bit counter with a control frame and a read frame on the bus, and calls a peer back
 * when the count reaches points it asked for. The count is never stepped: a main timer runs down
 * from the inverted count, and inverting what remains gives the count. Two more timers, for signal
 * and event points, are armed for the smallest point in their queues. Bus reads, control writes,
 * peer requests and point expiries hold a Latch, so that one call works with one count. Stopping
 * saves the count in savedcountvalue_, and starting arms the main timer from it.
 */
#include "devices/MemoryMappedCounterModule.h"

#include "bus/slave/BusSlave.h"
#include "debug/AnalyticsPort.h"
#include "devices/MemoryMappedCounterModuleDescription.h"
#include "runtime/BuildVersion.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/Params.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/services/JSONValue.h"
#include "trace/BypassTraceConsumer.h"
#include "trace/KLEventClass.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// A scale of 1.0 in fixed point with 24 fraction bits: runningCount multiplies by the scale and
// shifts right by 24, so 0x00800000 halves the count.
constexpr uint32_t kUnitScale = 0x01000000;
constexpr uint32_t kEN = 1u << 0;
constexpr uint32_t kSCEN = 1u << 2;
constexpr uint32_t kStatusBit = 1u << 8;

// Control frame.
constexpr uint32_t kCNTCR = 0x000;
constexpr uint32_t kCNTSR = 0x004;
constexpr uint32_t kCNTCV_LO = 0x008;
constexpr uint32_t kCNTCV_HI = 0x00C;
constexpr uint32_t kCNTSCR = 0x010;
constexpr uint32_t kCNTID = 0x01C;
constexpr uint32_t kCNTFID0 = 0x020;
// Read frame.
constexpr uint32_t kReadCNTCV_LO = 0x000;
constexpr uint32_t kReadCNTCV_HI = 0x004;
// Identification blocks of both frames: four byte registers each.
constexpr uint32_t kPIDR4 = 0xFD0;
constexpr uint32_t kPIDR0 = 0xFE0;
constexpr uint32_t kCIDR0 = 0xFF0;

// Widths are the base-2 logarithm of the access size in bytes: 2 stands for four bytes, 3 for
// eight.
constexpr int32_t kWidth32 = 2;
constexpr int32_t kWidth64 = 3;

const char* const kReasonCNTCVLo = "a write to CNTCV_LO when counter is enabled";
const char* const kReasonCNTCVHi = "a write to CNTCV_HI when counter is enabled";
const char* const kReasonCNTCV = "a write to CNTCV when counter is enabled";
const char* const kReasonCNTSCR = "a write to CNTSCR when counter is enabled";
const char* const kReasonSCEN = "changing CNTCR.SCEN while CNTCR.EN is set";

// The values index the description's parameter table directly, so they must follow its order; a
// moved entry would read another parameter's name and default.
enum Parameter : uint32_t {
    kNonArchStartAtDefault = 0,
    kBaseFrequency = 1,
    kUseRealTime = 2,
    kNonArchFixedFrequency = 3,
    kCntcidr0123C = 4,
    kCntpidr0123C = 5,
    kCntpidr4567C = 6,
    kCntcidr0123R = 7,
    kCntpidr0123R = 8,
    kCntpidr4567R = 9,
    kReadonlyIsWI = 10,
    kDiagnostics = 11,
    kHasCounterScaling = 12,
};

const eslapi::VEXIParameterInfo_t& parameter(Parameter id)
{
    return memoryMappedCounterModuleDescription().table()[id];
}

bool boolParameter(const kl::Params& params, Parameter id)
{
    const eslapi::VEXIParameterInfo_t& info = parameter(id);
    // The description's default is the starting value and stands unless the instance's parameters
    // supply another.
    bool value = info.defaultValue != 0;
    params[info.name].get(value);
    return value;
}

uint32_t intParameter(const kl::Params& params, Parameter id)
{
    const eslapi::VEXIParameterInfo_t& info = parameter(id);
    uint32_t value = static_cast<uint32_t>(info.defaultValue);
    params[info.name].get(value);
    return value;
}

// The byte register at offset of a block of four starting at base; the lowest register is the most
// significant byte of the packed parameter.
bool idByte(uint32_t offset, uint32_t base, uint32_t packed, uint32_t& value)
{
    // Leaves value untouched when the offset is outside the block, so that callers can chain the
    // blocks with ||. Offsets are expected to be word-aligned.
    if (offset < base || offset > base + 0xC)
        return false;
    // With packed 0x0DF005B1 and base 0xFF0, offset 0xFF4 is register 1, so the shift is 8 * (3 -
    // 1) = 16 and the byte is 0xF0.
    value = (packed >> (8 * (3 - (offset - base) / 4))) & 0xFF;
    return true;
}

bool aligned(uint64_t address, int32_t width)
{
    // Width 3 gives the mask 7, so 0x008 is aligned for eight bytes and 0x00C is not.
    return (address & ((uint64_t(1) << width) - 1)) == 0;
}

pv::Tx_Result aborted()
{
    return pv::Tx_Result(pv::Tx_Result::ABORT);
}

pv::Tx_Result completed()
{
    return pv::Tx_Result(pv::Tx_Result::OK);
}

// A clock timer's checkpoint form for a real-time twin: "None" when disarmed, else the decimal ticks.
bool parseTicks(const std::string& text, uint64_t& ticks)
{
    // The largest 64-bit value has 20 digits, so longer text cannot fit. Signs and spaces are
    // refused by the digit check below.
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, as the product could wrap. After 1844674407370955161 a digit 5
        // still fits and gives UINT64_MAX, while a digit 6 lowers the limit to 1844674407370955160
        // and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // Written only on success, so a refused text leaves the caller's value alone.
    ticks = value;
    return true;
}

} // namespace

MemoryMappedCounterModuleVEXI::MemoryMappedCounterModuleVEXI(const std::string& name, kl::SimulationContext* context)
    : kr::VEXIInterface(name, context)
{
    eslapi::copyTextField(features_.targetName, "MemoryMappedCounterModule");
    eslapi::copyTextField(features_.targetVersion, TOLVEX_RELEASE_VERSION_TEXT);
}

MemoryMappedCounterModuleVEXI::~MemoryMappedCounterModuleVEXI() = default;

void MemoryMappedCounterModule::traceUnknown_t::defineEvent()
{
    // A name or description that is already set is kept; only missing texts are filled in.
    if (*GetName() == '\0')
        setName("ArchMsg.Warning.UnknownBehaviour");
    if (*GetDescription() == '\0')
        setDescription("Behaviour is architecturally UNKNOWN.\nDISPLAY UNKNOWN behaviour triggered due to %{REASON}");
    // The description text refers to this field by name, and fire passes its values in the order
    // in which fields are added.
    kl::EventSourceBase::addField("REASON", "The reason for the UNKNOWN behaviour", kTextType, 0, 64);
}

void MemoryMappedCounterModule::traceUnknown_t::fire(const char* reason)
{
    emit(reason);
}

MemoryMappedCounterModule::MemoryMappedCounterModuleCP::~MemoryMappedCounterModuleCP() = default;

void MemoryMappedCounterModule::MemoryMappedCounterModuleCP::serializeState(cp::StreamInterface*, int32_t)
{
    // The whole state goes into one stream; serialize finds out from the stream whether it saves
    // or restores.
    counter_->serialize(openStream("root"));
}

// Freezes the count for the length of one call and keeps the previous latch state to put back.
// Latches nest: when a peer called from notify asks for the count, the inner latch takes over the
// outer one's frozen value instead of reading the timer again.
MemoryMappedCounterModule::Latch::Latch(MemoryMappedCounterModule& counter)
    : counter_(counter), value_(counter.latched_), held_(counter.latchHeld_)
{
    ++counter.latchDepth_;
    // Read before latchHeld_ is set, since runningCount would otherwise return the old latched_
    // value.
    const uint64_t raw = counter.rawCount();
    counter.latched_ = raw;
    counter.latchHeld_ = true;
}

MemoryMappedCounterModule::Latch::~Latch()
{
    counter_.latched_ = value_;
    counter_.latchHeld_ = held_;
    // Between entry points the timer may change without the counter (a checkpoint, a clock going away).
    if (--counter_.latchDepth_ == 0)
        counter_.forgetMainRunning();
}

// std::greater turns the standard heap into one with the smallest point on top, which is the next
// one due. push, pop and top must agree on this order. Duplicates are kept.
void MemoryMappedCounterModule::PointQueue::push(uint64_t point)
{
    heap.push_back(point);
    std::push_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
}

// Needs a non-empty queue. pop_heap only moves the smallest point to the back; pop_back then
// removes it.
void MemoryMappedCounterModule::PointQueue::pop()
{
    std::pop_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
    heap.pop_back();
}

// Removes each point at or below count and tells whether there was one. With points 100, 150 and
// 200 and a count of 150, the first two go and 200 becomes the top.
bool MemoryMappedCounterModule::PointQueue::dropReached(uint64_t count)
{
    bool dropped = false;
    while (!heap.empty() && top() <= count) {
        pop();
        dropped = true;
    }
    return dropped;
}

std::vector<uint64_t> MemoryMappedCounterModule::PointQueue::ascending() const
{
    // Sorts a copy, so that saving leaves the live queue as it is.
    std::vector<uint64_t> points = heap;
    std::sort(points.begin(), points.end());
    return points;
}

pv::Tx_Result MemoryMappedCounterModule::ControlInterface::read(int, pv::ReadTransaction transaction)
{
    return counter_->controlRead(transaction);
}

pv::Tx_Result MemoryMappedCounterModule::ControlInterface::write(int, pv::WriteTransaction transaction)
{
    return counter_->controlWrite(transaction);
}

pv::Tx_Result MemoryMappedCounterModule::ReadInterface::read(int, pv::ReadTransaction transaction)
{
    return counter_->frameRead(transaction);
}

pv::Tx_Result MemoryMappedCounterModule::ReadInterface::write(int, pv::WriteTransaction transaction)
{
    return counter_->frameWrite(transaction);
}

MemoryMappedCounterModule::MemoryMappedCounterModule(const std::string& instanceName, kl::SimulationContext* context,
                                                     const kl::Params& params)
    : kl::Component(instanceName, context), vexi_(std::make_unique<MemoryMappedCounterModuleVEXI>(getName(), context)),
      timer(childInstanceName("timer"), context), signalTimer(childInstanceName("signalTimer"), context),
      eventTimer(childInstanceName("eventTimer"), context),
      timer_realtime(childInstanceName("timer_realtime"), context),
      signalTimer_realtime(childInstanceName("signalTimer_realtime"), context),
      eventTimer_realtime(childInstanceName("eventTimer_realtime"), context)
{
    // The event needs its name and field before the trace lists it as a source.
    traceUnknown_.defineEvent();
    vexi_->trace().addTraceSource(&traceUnknown_);

    params_.non_arch_start_at_default = boolParameter(params, kNonArchStartAtDefault);
    params_.base_frequency = intParameter(params, kBaseFrequency);
    params_.use_real_time = boolParameter(params, kUseRealTime);
    params_.non_arch_fixed_frequency = intParameter(params, kNonArchFixedFrequency);
    params_.cntcidr0123_C = intParameter(params, kCntcidr0123C);
    params_.cntpidr0123_C = intParameter(params, kCntpidr0123C);
    params_.cntpidr4567_C = intParameter(params, kCntpidr4567C);
    params_.cntcidr0123_R = intParameter(params, kCntcidr0123R);
    params_.cntpidr0123_R = intParameter(params, kCntpidr0123R);
    params_.cntpidr4567_R = intParameter(params, kCntpidr4567R);
    params_.readonly_is_WI = boolParameter(params, kReadonlyIsWI);
    params_.diagnostics = intParameter(params, kDiagnostics);
    params_.has_counter_scaling = boolParameter(params, kHasCounterScaling);

    pvbus_control_s.createSubComponents(context, 0, "pvbus_control_s", 0x1000, &controlInterface_, this, false,
                                        nullptr);
    pvbus_read_s.createSubComponents(context, 0, "pvbus_read_s", 0x1000, &readInterface_, this, false, nullptr);
    publishPeerPort("pvbus_control_s", &pvbus_control_s);
    publishPeerPort("pvbus_read_s", &pvbus_read_s);
    publishPeerPort("clk_in", &clk_in);
    publishPeerPort("cntvalueb", &cntvalueb);
    publishPeerPort("counter_reset", &counter_reset);

    // Both arrays are indexed by role, so their order must be main, signal, event.
    kl::ClockTimer64* clockTimers[kRoles] = {&timer, &signalTimer, &eventTimer};
    RealtimeClockTimer* twins[kRoles] = {&timer_realtime, &signalTimer_realtime, &eventTimer_realtime};
    // Both sets of timers get the same handlers. Only the set that control_ is connected to below
    // is ever armed by the counter, so the rest of the code need not know which kind is in use.
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::mainExpired>(clockCallback_[kMain].signal, this);
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::signalExpired>(clockCallback_[kSignal].signal, this);
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::eventExpired>(clockCallback_[kEvent].signal, this);
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::mainExpired>(realtimeCallback_[kMain].signal, this);
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::signalExpired>(realtimeCallback_[kSignal].signal, this);
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::eventExpired>(realtimeCallback_[kEvent].signal, this);
    for (int role = 0; role < kRoles; ++role) {
        // The input clock drives the clock timers, while the real-time twins get their rate
        // through the frequency ports.
        clk_in.connect(&clockTimers[role]->clkIn());
        clockCallback_[role].connect(&clockTimers[role]->timerCallback());
        realtimeCallback_[role].connect(&twins[role]->timerCallback());
        frequency_[role].connect(&twins[role]->setFrequencyPort());
        if (params_.use_real_time)
            control_[role].connect(&twins[role]->timerControl());
        else
            control_[role].connect(&clockTimers[role]->timerControl());
    }

    kl::bindMemberBehaviour<&MemoryMappedCounterModule::getCounterValue>(cntvalueb.getCounterValue, this);
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::requestSignalUpdate>(cntvalueb.requestSignalUpdate, this);
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::requestEventUpdate>(cntvalueb.requestEventUpdate, this);
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::counterReset>(counter_reset.setValue, this);
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::init>(controlPort().init, this);
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::reset>(controlPort().reset, this);
    kl::bindMemberBehaviour<&MemoryMappedCounterModule::terminate>(controlPort().terminate, this);
    kl::bindMemberBehaviour<&kl::Component::populateVEXIMap>(controlPort().populateVEXIMap,
                                                             static_cast<kl::Component*>(this));

    addVEXIInterface("", vexi_->ObtainInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr));
    vexi_->createParameterStore(memoryMappedCounterModuleDescription().table(), params);

    for (kl::Component* embedded : std::initializer_list<kl::Component*>{
             &timer, &signalTimer, &eventTimer, &timer_realtime, &signalTimer_realtime, &eventTimer_realtime})
        internalControlPeer().connect(&embedded->controlPort());

    cntid_ = params_.has_counter_scaling ? 1 : 0;
}

MemoryMappedCounterModule::~MemoryMappedCounterModule()
{
    // The checkpoint object points back at this counter, so it goes first.
    checkpoint_.reset();
    // The bus slaves go before the port objects they call into.
    for (pv::pvbusslave_t* port : {&pvbus_control_s, &pvbus_read_s}) {
        if (pv::BusSlave* slave = port->busSlave()) {
            // Taken off the component's list before it is deleted, so that the list does not keep
            // a dangling pointer.
            removeSubcomponent(slave);
            delete slave;
        }
    }
    removeVEXIInterface("");
}

// Inside a latched call the timer is asked once and the answer is remembered. Code that sets or
// cancels the main timer must therefore call forgetMainRunning, or the rest of the call would act
// on the old state.
bool MemoryMappedCounterModule::mainRunning()
{
    if (latchDepth_ == 0)
        return control_[kMain].isSet();
    if (!mainRunningKnown_) {
        mainRunning_ = control_[kMain].isSet();
        mainRunningKnown_ = true;
    }
    return mainRunning_;
}

// The count without the low-water mark: the saved value while stopped, else the value from the
// timer or the latch.
uint64_t MemoryMappedCounterModule::rawCount()
{
    if (!mainRunning())
        return savedcountvalue_;
    return runningCount();
}

uint64_t MemoryMappedCounterModule::runningCount()
{
    if (latchHeld_)
        return latched_;
    // The timer was set to the inverted start count. Started at 0x10, it has ~0x15 left after five
    // ticks, and inverting that gives 0x15.
    const uint64_t x = ~control_[kMain].remaining();
    // The product is formed in 128 bits because a large count times the scale does not fit in 64.
    // At a scale of 1.0 the multiplication is skipped.
    if (params_.has_counter_scaling && (cntcr_ & kSCEN) != 0 && activeScale_ != kUnitScale)
        return static_cast<uint64_t>((static_cast<unsigned __int128>(x) * activeScale_) >> 24);
    return x;
}

// The count that others get to see. While running it is never below lowwatermark_, which
// pointExpired raises to the point just reached; while stopped the saved value is returned without
// regard to the mark.
uint64_t MemoryMappedCounterModule::currentCount()
{
    if (!mainRunning())
        return savedcountvalue_;
    return std::max(lowwatermark_, runningCount());
}

// A fixed frequency other than 0 overrides CNTFID0: writes to that register then still show on
// reads but leave the rate alone. The ports lead to the real-time timers only.
void MemoryMappedCounterModule::giveFrequency()
{
    const uint64_t hz = params_.non_arch_fixed_frequency != 0 ? params_.non_arch_fixed_frequency : cntfid0_;
    frequency_[kMain].setValue(hz);
    frequency_[kEvent].setValue(hz);
    frequency_[kSignal].setValue(hz);
}

uint32_t MemoryMappedCounterModule::controlRegister(uint32_t offset)
{
    uint32_t value = 0;
    switch (offset) {
    case kCNTCR: return cntcr_;
    case kCNTSR: return cntsr_;
    case kCNTCV_LO: return static_cast<uint32_t>(currentCount());
    case kCNTCV_HI: return static_cast<uint32_t>(currentCount() >> 32);
    case kCNTSCR: return cntscr_;
    case kCNTID: return cntid_;
    case kCNTFID0: return cntfid0_;
    default: break;
    }
    // Each idByte call claims only its own block, and the first match fills value. Offsets in no
    // block read as 0.
    if (idByte(offset, kPIDR4, params_.cntpidr4567_C, value) || idByte(offset, kPIDR0, params_.cntpidr0123_C, value) ||
        idByte(offset, kCIDR0, params_.cntcidr0123_C, value))
        return value;
    return 0;
}

uint32_t MemoryMappedCounterModule::readFrameRegister(uint32_t offset)
{
    uint32_t value = 0;
    if (offset == kReadCNTCV_LO)
        return static_cast<uint32_t>(currentCount());
    if (offset == kReadCNTCV_HI)
        return static_cast<uint32_t>(currentCount() >> 32);
    if (idByte(offset, kPIDR4, params_.cntpidr4567_R, value) || idByte(offset, kPIDR0, params_.cntpidr0123_R, value) ||
        idByte(offset, kCIDR0, params_.cntcidr0123_R, value))
        return value;
    return 0;
}

pv::Tx_Result MemoryMappedCounterModule::controlRead(pv::ReadTransaction transaction)
{
    const uint64_t address = transaction.getAddress();
    const int32_t width = transaction.getWidth();
    // Checked before aligned, which shifts by the width and needs it to be in range.
    if (width < 0 || width > kWidth64 || !aligned(address, width))
        return aborted();
    Latch latch(*this);
    const uint32_t offset = static_cast<uint32_t>(address & 0xFFC);
    // Only CNTCV_LO has a true 64-bit value. Elsewhere an eight-byte read gives the single 32-bit
    // register with a zero upper half: at 0x000 it returns CNTCR without CNTSR.
    if (width == kWidth64)
        return transaction.setData64(offset == kCNTCV_LO ? currentCount() : controlRegister(offset));
    return transaction.setData32(controlRegister(offset));
}

pv::Tx_Result MemoryMappedCounterModule::controlWrite(pv::WriteTransaction transaction)
{
    const uint64_t address = transaction.getAddress();
    const int32_t width = transaction.getWidth();
    // Two forms are accepted: an aligned four-byte write, and an eight-byte write to the whole
    // count at 0x008. Other sizes and places abort before any state changes.
    const bool word = width == kWidth32 && aligned(address, kWidth32);
    const bool wholeCount = width == kWidth64 && address == kCNTCV_LO;
    if (!word && !wholeCount)
        return aborted();
    Latch latch(*this);
    if (wholeCount) {
        // A running count lives in the timer, so the write is dropped with a trace event, and the
        // bus still sees it complete.
        if (enabled_) {
            traceUnknown_.fire(kReasonCNTCV);
        } else {
            savedcountvalue_ = transaction.getData64();
            // A mark left from the earlier run would hold a smaller new count up at its old value
            // once the counter starts.
            lowwatermark_ = 0;
        }
        return completed();
    }
    writeControlRegister(static_cast<uint32_t>(address & 0xFFC), transaction.getData32());
    return completed();
}

// Writes to read-only and unknown offsets fall through to the default and are ignored. The count
// and the scale can be changed only while the counter is stopped.
void MemoryMappedCounterModule::writeControlRegister(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case kCNTCR: writeCNTCR(value); break;
    case kCNTCV_LO:
        if (enabled_) {
            traceUnknown_.fire(kReasonCNTCVLo);
        } else {
            // Replaces the low half only: 0x0000000100000005 with 7 written becomes
            // 0x0000000100000007.
            savedcountvalue_ = (savedcountvalue_ & 0xFFFFFFFF00000000ull) | value;
            lowwatermark_ = 0;
        }
        break;
    case kCNTCV_HI:
        if (enabled_)
            traceUnknown_.fire(kReasonCNTCVHi);
        else
            savedcountvalue_ = (savedcountvalue_ & 0xFFFFFFFFull) | (uint64_t(value) << 32);
        break;
    case kCNTSCR:
        if (enabled_)
            traceUnknown_.fire(kReasonCNTSCR);
        else
            cntscr_ = value;
        break;
    case kCNTFID0: writeCNTFID0(value); break;
    default: break;
    }
}

// Applies a new control value: first the status and scale, then a start or stop. Setting EN on a
// counter that already runs does not arm the main timer again, so the count goes on undisturbed.
void MemoryMappedCounterModule::writeCNTCR(uint32_t value)
{
    // Without the scaling feature the bit is dropped before it is stored, so it also reads back as
    // 0.
    if (!params_.has_counter_scaling)
        value &= ~kSCEN;
    const bool wasEnabled = (cntcr_ & kEN) != 0;
    cntcr_ = value;
    // The bit is only added here. Later writes without it leave it set, until resetRoutine clears
    // the register or a restore replaces it.
    if ((value & kStatusBit) != 0)
        cntsr_ |= kStatusBit;
    if ((value & kSCEN) != 0) {
        if (wasEnabled)
            traceUnknown_.fire(kReasonSCEN);
        // The scale is copied at this moment, so a later CNTSCR write has no effect until CNTCR is
        // written again.
        activeScale_ = cntscr_;
    } else {
        activeScale_ = kUnitScale;
    }
    if ((value & kEN) != 0) {
        if (cntvalueb.setEnabled.isBound())
            cntvalueb.setEnabled(true);
        if (!mainRunning()) {
            // Arming with the inverted saved count lets the count go on from where it stopped.
            control_[kMain].set(~savedcountvalue_);
            // Must come before rearm, which does nothing while it believes that the main timer is
            // stopped.
            forgetMainRunning();
            savedcountvalue_ = 0;
            rearm(kSignal);
            rearm(kEvent);
        }
        enabled_ = true;
    } else {
        if (cntvalueb.setEnabled.isBound())
            cntvalueb.setEnabled(false);
        if (mainRunning()) {
            // The count is read before the cancel, because it is worked out from the timer's
            // remaining ticks.
            savedcountvalue_ = currentCount();
            control_[kMain].cancel();
            forgetMainRunning();
        }
        // Only the timers are cancelled. The queued points stay and are armed again by rearm at
        // the next start.
        for (Role role : {kSignal, kEvent})
            if (control_[role].isSet())
                control_[role].cancel();
        enabled_ = false;
    }
}

void MemoryMappedCounterModule::writeCNTFID0(uint32_t value)
{
    cntfid0_ = value;
    giveFrequency();
}

pv::Tx_Result MemoryMappedCounterModule::frameRead(pv::ReadTransaction transaction)
{
    const int32_t width = transaction.getWidth();
    if (width < 0 || width > kWidth64)
        return aborted();
    Latch latch(*this);
    // The mask takes the address down to its word within the 4 KB frame, so each byte of a
    // register selects the whole register.
    const uint32_t offset = static_cast<uint32_t>(transaction.getAddress() & 0xFFC);
    if (width == kWidth64)
        return transaction.setData64(offset == kReadCNTCV_LO ? currentCount() : readFrameRegister(offset));
    return transaction.setData32(readFrameRegister(offset));
}

// No register of this frame can be written. The parameter decides whether a write is ignored with
// success or aborted.
pv::Tx_Result MemoryMappedCounterModule::frameWrite(pv::WriteTransaction)
{
    return params_.readonly_is_WI ? completed() : aborted();
}

uint64_t MemoryMappedCounterModule::getCounterValue()
{
    Latch latch(*this);
    return currentCount();
}

void MemoryMappedCounterModule::requestSignalUpdate(uint64_t at)
{
    Latch latch(*this);
    if (params_.diagnostics != 0) {
        std::printf("%s: cntvalueb_requestSignalUpdate(at=0x%" PRIx64 "),PhysicalCount 0x%" PRIx64 "\n",
                    getHierarchicalName().c_str(), at, currentCount());
        // Flushed at once, so that the line appears before any output of the notification that may
        // follow.
        std::fflush(stdout);
    }
    request(kSignal, at);
}

void MemoryMappedCounterModule::requestEventUpdate(uint64_t at)
{
    Latch latch(*this);
    request(kEvent, at);
}

// Answers or queues one point. At a count of 100, a request for 90 is notified within this call
// and not queued; a request for 150 is queued and, if it is the smallest, the timer is armed for
// 50.
void MemoryMappedCounterModule::request(Role role, uint64_t at)
{
    const uint64_t count = currentCount();
    if (at <= count) {
        notify(role);
        return;
    }
    // The new point may be earlier than the armed one, so the timer is stopped here and rearm
    // chooses again.
    if (control_[role].isSet())
        control_[role].cancel();
    PointQueue& queue = queueOf(role);
    queue.push(at);
    // The new point lies past count, so only older points can drop out here. One notification
    // answers all of them.
    if (queue.dropReached(count))
        notify(role);
    rearm(role);
}

// Arms the role's timer for its smallest point. It does nothing while the counter is stopped, as
// the points then wait for the next start, or while pointExpired runs for this role, as that hands
// the next distance to the timer itself.
void MemoryMappedCounterModule::rearm(Role role)
{
    PointQueue& queue = queueOf(role);
    // Points the count has already passed (CNTCV written forward while stopped) are answered now, as a
    // request for them would be: armed for them, the distance would wrap and hold the whole queue back.
    while (mainRunning() && !queue.inCallback && !queue.empty()) {
        if (!queue.dropReached(currentCount())) {
            // The top is past the current count, which is never below the raw count.
            control_[role].set(queue.top() - rawCount());
            return;
        }
        // The peer may stop the counter or make new requests in this call, which is why the loop
        // checks its conditions afresh.
        notify(role);
        // A request made inside the call armed the timer for the queue already.
        if (control_[role].isSet())
            return;
    }
}

// The callbacks carry no count or point; a peer has to read the count itself. An unbound port is
// skipped.
void MemoryMappedCounterModule::notify(Role role)
{
    if (role == kSignal) {
        if (cntvalueb.signalUpdate.isBound())
            cntvalueb.signalUpdate();
    } else if (cntvalueb.eventUpdate.isBound()) {
        cntvalueb.eventUpdate();
    }
}

// The main timer has run out, so the count has passed UINT64_MAX. Returning UINT64_MAX as the next
// period makes the inverted count start at 0 again. The mark must go with it, or currentCount
// would stay at the old high value.
uint64_t MemoryMappedCounterModule::mainExpired()
{
    lowwatermark_ = 0;
    return UINT64_MAX;
}

uint64_t MemoryMappedCounterModule::signalExpired()
{
    return pointExpired(kSignal);
}

uint64_t MemoryMappedCounterModule::eventExpired()
{
    return pointExpired(kEvent);
}

// Handles the expiry of the smallest point and returns the distance to the next one, with 0 to
// leave the timer unarmed. With points 150, 150 and 180 and a count of 150, the first is popped,
// the peer is called once, the second is dropped and 30 is returned.
uint64_t MemoryMappedCounterModule::pointExpired(Role role)
{
    Latch latch(*this);
    PointQueue& queue = queueOf(role);
    // Keeps requests made from inside the callback from arming this timer; they only join the
    // queue, and the return value covers them.
    queue.inCallback = true;
    if (!queue.empty()) {
        // The count worked out from the main timer may still read below the point. Raising the
        // mark makes currentCount report at least the point, so a peer that compares inside the
        // call finds it reached.
        lowwatermark_ = std::max(lowwatermark_, queue.top());
        queue.pop();
    }
    notify(role);
    // Points reached by now are covered by the call just made and need no second one.
    queue.dropReached(currentCount());
    uint64_t next = 0;
    // A counter stopped from inside the call arms nothing; enabling it again does.
    if (!queue.empty() && mainRunning())
        next = queue.top() - rawCount();
    queue.inCallback = false;
    return next;
}

// Starts from a zero count and gives the counter a fresh checkpoint object. The old registration
// is withdrawn before the old object is deleted, and the new object is registered only once it
// exists, so the registry does not hold a dead pointer.
void MemoryMappedCounterModule::init()
{
    signalPoints_.inCallback = false;
    eventPoints_.inCallback = false;
    savedcountvalue_ = 0;
    lowwatermark_ = 0;
    auto* registry = static_cast<eslapi::CAInterfaceRegistryIF*>(
        vexi_->ObtainInterface(eslapi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
    if (registry != nullptr)
        registry->UnregisterInterface(cp::CheckpointInterface::IFNAME());
    checkpoint_.reset();
    eslapi::CAInterface* owner = vexi_->ObtainInterface("eslapi.CAInterface", 0, nullptr);
    checkpoint_ = std::make_unique<MemoryMappedCounterModuleCP>(owner, this);
    if (registry != nullptr)
        registry->RegisterInterface(cp::CheckpointInterface::IFNAME(), 0, checkpoint_.get());
}

void MemoryMappedCounterModule::reset(int)
{
    resetRoutine();
}

// Acts on the Set state only; releasing the reset line does nothing.
void MemoryMappedCounterModule::counterReset(kl::Signal::State state)
{
    if (state == kl::Signal::Set)
        resetRoutine();
}

// Brings the counter to its start state. Stopping comes first, because it stores the current
// count, which the next lines then clear. Queued points are kept, so a peer's earlier requests are
// armed again when the counter starts.
void MemoryMappedCounterModule::resetRoutine()
{
    cntfid0_ = params_.base_frequency;
    giveFrequency();
    writeCNTCR(0);
    savedcountvalue_ = 0;
    lowwatermark_ = 0;
    // Cleared before the optional start, whose CNTCR write sets the status bit again.
    cntsr_ = 0;
    if (params_.non_arch_start_at_default)
        writeCNTCR(kEN | kStatusBit);
    latched_ = 0;
    latchHeld_ = false;
    activeScale_ = kUnitScale;
}

void MemoryMappedCounterModule::terminate()
{
    // The registration is withdrawn with the object: nothing may reach it after terminate.
    auto* registry = static_cast<eslapi::CAInterfaceRegistryIF*>(
        vexi_->ObtainInterface(eslapi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
    // Without a checkpoint object there is no registration left to withdraw, so a second call does
    // nothing here.
    if (registry != nullptr && checkpoint_)
        registry->UnregisterInterface(cp::CheckpointInterface::IFNAME());
    checkpoint_.reset();
}

// Saves or restores the state under fixed field names. Both directions must go through the same
// fields in the same order, so a new field has to be added to both.
void MemoryMappedCounterModule::serialize(cp::SerializationInterface* s)
{
    static const char* const kTimerNames[kRoles] = {"timer", "signal_timer", "event_timer"};
    if (s->isSaving()) {
        s->start_object("registers");
        s->field("cntcr", cntcr_);
        s->field("cntsr", cntsr_);
        s->field("cntfid0", cntfid0_);
        s->end_object("registers");
        s->start_object("internal");
        s->field("savedcountvalue", savedcountvalue_);
        s->field("lowwatermark", lowwatermark_);
        for (int role = 0; role < kRoles; ++role)
            saveTimer(kTimerNames[role], Role(role), s);
        saveQueue("signalcbpoints", signalPoints_, s);
        saveQueue("eventcbpoints", eventPoints_, s);
        s->end_object("internal");
        return;
    }

    // Everything is read and checked before anything changes.
    uint32_t cntcr = 0;
    uint32_t cntsr = 0;
    uint32_t cntfid0 = 0;
    uint64_t savedcountvalue = 0;
    uint64_t lowwatermark = 0;
    std::string timers[kRoles];
    std::vector<uint64_t> signalPoints;
    std::vector<uint64_t> eventPoints;
    s->start_object("registers");
    s->field("cntcr", cntcr);
    s->field("cntsr", cntsr);
    s->field("cntfid0", cntfid0);
    s->end_object("registers");
    s->start_object("internal");
    s->field("savedcountvalue", savedcountvalue);
    s->field("lowwatermark", lowwatermark);
    for (int role = 0; role < kRoles; ++role)
        s->field(kTimerNames[role], timers[role]);
    readPoints("signalcbpoints", signalPoints, s);
    readPoints("eventcbpoints", eventPoints, s);
    s->end_object("internal");
    // Only texts other than "None" are parsed. A bad one throws here, while the counter still has
    // its old state.
    uint64_t ticks[kRoles] = {};
    for (int role = 0; role < kRoles; ++role)
        if (timers[role] != "None" && !parseTicks(timers[role], ticks[role]))
            throw kl::JSONValue::SerializationException(getHierarchicalName() + ": clock timer state '" +
                                                        timers[role] + "' is neither \"None\" nor a count of ticks");

    cntcr_ = cntcr;
    cntsr_ = cntsr;
    cntfid0_ = cntfid0;
    // Not stored on its own but derived from the EN bit, so that the flag and the register agree
    // after a restore.
    enabled_ = (cntcr_ & kEN) != 0;
    savedcountvalue_ = savedcountvalue;
    lowwatermark_ = lowwatermark;
    // The timers are set directly instead of through writeCNTCR, which would restart the count and
    // call the peer.
    for (int role = 0; role < kRoles; ++role) {
        if (timers[role] == "None")
            control_[role].cancel();
        else
            control_[role].set(ticks[role]);
    }
    // Pushing the points one by one builds the heap order again, whatever order they were stored
    // in.
    signalPoints_.heap.clear();
    for (uint64_t point : signalPoints)
        signalPoints_.push(point);
    eventPoints_.heap.clear();
    for (uint64_t point : eventPoints)
        eventPoints_.push(point);
    // A restore sets or cancels the timers behind the counter's back.
    forgetMainRunning();
}

void MemoryMappedCounterModule::saveTimer(const char* name, Role role, cp::SerializationInterface* s)
{
    // A clock timer writes its own state. A real-time twin is written as text in the same form,
    // which lets the restore treat both alike through control_.
    if (!params_.use_real_time) {
        kl::ClockTimer64* clockTimers[kRoles] = {&timer, &signalTimer, &eventTimer};
        clockTimers[role]->serialize(name, s);
        return;
    }
    // The twin in the clock timer's form.
    std::string text = control_[role].isSet() ? std::to_string(control_[role].remaining()) : std::string("None");
    s->field(name, text);
}

void MemoryMappedCounterModule::saveQueue(const char* name, PointQueue& queue, cp::SerializationInterface* s)
{
    // A heap's inner order depends on its history. Sorted points make equal queues save as equal
    // arrays.
    std::vector<uint64_t> points = queue.ascending();
    uint64_t count = points.size();
    s->start_array(name, &count);
    for (uint64_t& point : points)
        s->field(nullptr, point);
    s->end_array(name);
}

void MemoryMappedCounterModule::readPoints(const char* name, std::vector<uint64_t>& points,
                                           cp::SerializationInterface* s)
{
    uint64_t count = 0;
    // On a restore this call supplies the number of stored points, which must be known before the
    // vector is sized.
    s->start_array(name, &count);
    points.assign(count, 0);
    for (uint64_t& point : points)
        s->field(nullptr, point);
    s->end_array(name);
}

MemoryMappedCounterModuleComponentFactory::MemoryMappedCounterModuleComponentFactory()
{
    addComponentInfo(memoryMappedCounterModuleDescription().entry(), "");
}

kl::ComponentBase* MemoryMappedCounterModuleComponentFactory::instantiate(const std::string& instanceName,
                                                                          kl::SimulationContext* context,
                                                                          const kl::Params& params)
{
    // Usage is reported only when there is an engine to report to; the component is made either
    // way.
    if (context != nullptr) {
        if (kl::ComponentBase* engine = context->getSimulationEngine())
            kl::trackAnalytics(*engine, "TavIP", "MemoryMappedCounterModule");
    }
    return new MemoryMappedCounterModule(instanceName, context, params);
}

MemoryMappedCounterModuleComponentFactory* MemoryMappedCounterModule_GetFactory()
{
    return new MemoryMappedCounterModuleComponentFactory();
}
