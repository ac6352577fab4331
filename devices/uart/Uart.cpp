/*
 * Models a UART with FIFOs, modem signals, host files and checkpoints. A guest write to the data
 * register queues a word; the child timer, fed by the divided clock, expires once per character,
 * and characterStep then moves at most one character each way between the FIFOs and the serial
 * port or input file. The flags in fr_ and the raw interrupts in ris_ change along the way, and
 * evaluateInterrupt turns ris_ and imsc_ into the interrupt line. modelInit takes the FIFO depth
 * from the revision, and modelReset builds levels and limits on it, so init has to come first. A
 * restore reads and checks a detached state before it replaces the live one.
 */
#include "devices/uart/Uart.h"

#include "debug/VEXIBase.h"
#include "devices/kit/IdBlock.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/services/JSONValue.h"
#include "trace/ComponentTrace.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace IoT_Halvane_48_NMS {

namespace {

using dev::Access;
using dev::DebugRow;

// Unscoped on purpose of use in the switches, where the enumerators are compared directly with a
// uint32_t offset.
enum Offset : uint32_t {
    kDR = 0x000,
    kRSR = 0x004,
    kFR = 0x018,
    kIBRD = 0x024,
    kFBRD = 0x028,
    kLCR_H = 0x02C,
    kCR = 0x030,
    kIFLS = 0x034,
    kIMSC = 0x038,
    kRIS = 0x03C,
    kMIS = 0x040,
    kICR = 0x044,
};

constexpr uint32_t kResetFlags = 0x091;
// The two reset values differ in bit 0, the UART enable. Bits 0x100 and 0x200, the transmit and
// receive enables, are set in both.
constexpr uint32_t kResetControlOff = 0x300;
constexpr uint32_t kResetControlOn = 0x301;
// Selects entry 2 of the level table in both three-bit fields: 0x12 & 7 = 2 and (0x12 >> 3) & 7 =
// 2. modelReset relies on this when it takes levels_[2] directly.
constexpr uint32_t kResetLevelSelect = 0x12;
// Decoded as writeLineControl would, this is 8 data bits ((0x70 >> 5) & 3 = 3, plus 5), one stop
// bit and the FIFOs enabled.
constexpr uint32_t kVrexLineControl = 0x70;
// Lies above the data and status bits of a received word, so it can mark "nothing arrived" without
// clashing with a character.
constexpr uint16_t kNoCharacter = 0x1000;
// Position of the overrun mark within a received word; shifted right by 8 it becomes bit 3 of the
// receive status register.
constexpr uint16_t kOverrunBit = 0x800;
constexpr uint32_t kControlRtsEnable = 1u << 14;
constexpr uint32_t kControlReadyToReceive = 0x800;
// Leaves out bit 14, kControlRtsEnable, so a masked control value cannot switch on RTS handling.
constexpr uint32_t kFlowControlMask = 0x3FFF;
constexpr uint8_t kSignalRts = 1u << 5;
constexpr uint8_t kSignalClearToSend = 1u << 1;
constexpr uint16_t kFileCharacterFlags = 0x007;
constexpr uint8_t kEndOfTransmission = 0x04;
constexpr uint8_t kDeviceControl4 = 0x14;

// Identification: part number and designer are this model's own; bits 7:4 of byte 2 carry the revision.
constexpr uint32_t kPartNumber = 0x201;
constexpr uint32_t kDesigner = 0x41;
// Being constexpr, it can fill the register table at compile time and also yield byte 2 for
// another revision in modelInit.
constexpr dev::IdBlock idBlock(uint32_t revision)
{
    return dev::IdBlock{kPartNumber, kDesigner, revision, 0, false};
}
// Answers the identification reads apart from byte 2, which readRegister takes from periphId2_
// because it depends on the configured revision.
constexpr dev::IdBlock kIdentity = idBlock(2);

// UARTDR is marked OwnRead because an ordinary read of it pops the receive FIFO; debugReadRegister
// answers with lastData_ instead.
constexpr dev::RegisterRow kRegisters[] = {
    {kDR, "UARTDR", 32, 0, Access::ReadWrite, "Data read or written", DebugRow::OwnRead},
    {kRSR, "UARTRSR", 32, 0, Access::ReadWrite, "Receive status(RO)/Error clear(WO)"},
    {kFR, "UARTFR", 32, kResetFlags, Access::ReadOnly, "Flag(RO)"},
    {kIBRD, "UARTIBRD", 32, 0, Access::ReadWrite, "Integer baud rate divisor"},
    {kFBRD, "UARTFBRD", 32, 0, Access::ReadWrite, "Fractional baud rate divisor"},
    {kLCR_H, "UARTLCR_H", 32, 0, Access::ReadWrite, "Line control, high byte"},
    {kCR, "UARTCR", 32, kResetControlOff, Access::ReadWrite, "Control"},
    {kIFLS, "UARTIFLS", 32, kResetLevelSelect, Access::ReadWrite, "Interrupt FIFO level select"},
    {kIMSC, "UARTIMSC", 32, 0, Access::ReadWrite, "Interrupt mask set/clear"},
    {kRIS, "UARTRIS", 32, 0, Access::ReadOnly, "Raw interrupt status(RO)"},
    {kMIS, "UARTMIS", 32, 0, Access::ReadOnly, "Masked interrupt status(RO)"},
    {kICR, "UARTICR", 32, 0, Access::WriteOnly, "Interrupt clear(WO)"},
    {0xFE0, "UARTPeriphID[0]", 8, kIdentity.peripheralByte(0), Access::ReadOnly, "Peripheral Identification Registers"},
    {0xFE4, "UARTPeriphID[1]", 8, kIdentity.peripheralByte(1), Access::ReadOnly, "Peripheral Identification Registers"},
    {0xFE8, "UARTPeriphID[2]", 8, kIdentity.peripheralByte(2), Access::ReadOnly, "Peripheral Identification Registers"},
    {0xFEC, "UARTPeriphID[3]", 8, kIdentity.peripheralByte(3), Access::ReadOnly, "Peripheral Identification Registers"},
    {0xFF0, "UARTCellID[0]", 8, 0x0D, Access::ReadOnly, "Tessel Identification Registers"},
    {0xFF4, "UARTCellID[1]", 8, 0xF0, Access::ReadOnly, "Tessel Identification Registers"},
    {0xFF8, "UARTCellID[2]", 8, 0x05, Access::ReadOnly, "Tessel Identification Registers"},
    {0xFFC, "UARTCellID[3]", 8, 0xB1, Access::ReadOnly, "Tessel Identification Registers"},
};

const dev::MessageText kBadRevision = {dev::Fatal, 0, "%s: revision '%s' not supported. Revision must be one of %s\n"};
const dev::MessageText kNoOutputFile = {dev::Error, 0, "%s: could not open output file <%s> for writing\n"};
const dev::MessageText kNoInputFile = {dev::Error, 0, "%s: could not open input file <%s> for reading\n"};
const dev::MessageText kInputNotRestored = {
    dev::Warning, 0, "%s: the read position of input file <%s> cannot be restored: reading goes on from where it is\n"};
const dev::MessageText kCheckpointRefused = {dev::Warning, 0, "%s: the checkpoint cannot be restored: %s\n"};
const char kRevisionList[] = "r1p3, r1p4, r1p5 or vrex";

} // namespace

Component__KX201_Uart::KX201_UartCP::~KX201_UartCP() = default;

// The stream passed in is not used: the state goes through a stream opened under the name "root".
void Component__KX201_Uart::KX201_UartCP::serializeState(cp::StreamInterface*, int32_t)
{
    component_->serialize("root", openStream("root"));
}

Component__KX201_Uart::Component__KX201_Uart(const char* instanceName, kl::SimulationContext* context,
                                             const kl::Params& params)
    : GeneratedRegisterDevice(instanceName, context, params, kRegisters, dev::WriteRule::Any, "busslave")
{
    useInstanceNameInMessages();
    kl::bindMemberBehaviour<&Component__KX201_Uart::timerExpired>(timerCallback_.signal, this);
    publishPeerPort("pvbus", &pvbus_);
    publishPeerPort("serial_out", &serialOut_);
    publishPeerPort("clk_in_ref", &clkInRef_);
    publishPeerPort("intr", &intr_);
    wireChildren();
    // Created before the command handler is installed, because that handler dereferences commands_
    // when a command arrives.
    commands_ = std::make_unique<dev::UartCommands>(commandHooks());
    setCommandHandler([this](const std::string& command) { commands_->execute(command); });
    // Sized with the depth_ known so far; modelInit creates both FIFOs again once the revision has
    // settled it.
    receive_.create(depth_);
    transmit_.create(depth_);
}

Component__KX201_Uart::~Component__KX201_Uart() = default;

// The hooks capture this and test ports and debugObject_ when they are called, so what is
// connected after construction still counts. They must not be called once the component is gone.
dev::UartCommands::Hooks Component__KX201_Uart::commandHooks()
{
    dev::UartCommands::Hooks hooks;
    hooks.message = [this](const std::string& text, int level) { message(text, level); };
    hooks.transmit = [this](uint8_t character) {
        if (!serialOut_.dataTransmit.isUnbound())
            serialOut_.dataTransmit(character);
    };
    hooks.halt = [this] {
        if (debugObject_ != nullptr)
            debugObject_->stopSimulation();
    };
    hooks.selk = [this] { return selkInstance_.get(); };
    return hooks;
}

// The reference clock enters the divider, and the divider's output clocks the timer. Changing the
// divider's rate therefore changes how long a character takes, while the timer goes on counting in
// bits.
void Component__KX201_Uart::wireChildren()
{
    join(&clkInRef_, childPort("clk_divider", "clk_in"));
    join(&rateControl_, childPort("clk_divider", "rate"));
    join(&dividedClock_, childPort("clk_divider", "clk_out"));
    join(childPort("clk_divider", "clk_out"), childPort("timer", "clk_in"));
    join(&timerCallback_, childPort("timer", "timer_callback"));
    join(&timerControl_, childPort("timer", "timer_control"));
    join(&pvbus_, childPort("busslave", "pvbus_s"));
}

uint64_t Component__KX201_Uart::integerParameter(const gen::ParameterIdRow& id) const
{
    const int32_t row = parameterIndex(id.id);
    // A negative row means the parameter does not exist and reads as 0, which leaves an optional
    // feature switched off.
    return row >= 0 ? loadInteger(static_cast<uint32_t>(row)) : 0;
}

const std::string& Component__KX201_Uart::textParameter(const gen::ParameterIdRow& id) const
{
    // Static because the function returns a reference, which has to outlive the call when the
    // parameter is absent.
    static const std::string kNone;
    const int32_t row = parameterIndex(id.id);
    return row >= 0 ? loadText(static_cast<uint32_t>(row)) : kNone;
}

// Registers.

uint32_t Component__KX201_Uart::readRegister(uint32_t offset, const dev::RegisterRow*)
{
    // With vrex_ set, the divisor, line control, control, level and masked status registers read
    // as 0, and writes to the configurable ones are dropped. Data, flags, interrupt mask and raw
    // status work as in the other revisions.
    switch (offset) {
    case kDR: return readData();
    // The mask 0xF7 removes the overrun mark of the last word, and the sticky overrun_ supplies
    // bit 3 instead: 0x800 >> 8 = 0x8. The bit thus stays set until a write to this register
    // clears it.
    case kRSR: return ((lastReceived_ >> 8) & 0xF7u) | (overrun_ >> 8);
    case kFR: return fr_;
    case kIBRD: return vrex_ ? 0 : ibrd_;
    case kFBRD: return vrex_ ? 0 : fbrd_;
    case kLCR_H: return vrex_ ? 0 : lcrH_;
    // The ready bit is merged in from readyToReceive_ and may differ from what was written: cr_ of
    // 0x301 reads as 0xB01 while ready.
    case kCR: return vrex_ ? 0 : (cr_ | (readyToReceive_ ? kControlReadyToReceive : 0));
    case kIFLS: return vrex_ ? 0 : ifls_;
    case kIMSC: return imsc_;
    case kRIS: return ris_;
    case kMIS: return vrex_ ? 0 : (imsc_ & ris_);
    case kICR: return 0;
    case dev::IdBlock::kPeripheralId0 + 8: return periphId2_;
    default: {
        uint32_t value = 0;
        return kIdentity.read(offset, value) ? value : 0;
    }
    }
}

void Component__KX201_Uart::writeRegister(uint32_t offset, const dev::RegisterRow*, uint32_t value)
{
    switch (offset) {
    case kDR: writeData(value); break;
    // The value written does not matter: any write clears the receive status and the overrun.
    case kRSR:
        lastReceived_ = 0;
        overrun_ = 0;
        break;
    case kIBRD:
        if (!vrex_) {
            ibrd_ = static_cast<uint16_t>(value);
            divisorUpdate();
        }
        break;
    case kFBRD:
        if (!vrex_) {
            fbrd_ = static_cast<uint8_t>(value);
            divisorUpdate();
        }
        break;
    case kLCR_H:
        if (!vrex_)
            writeLineControl(value);
        break;
    case kCR:
        if (!vrex_)
            writeControl(value);
        break;
    case kIFLS:
        if (!vrex_) {
            ifls_ = static_cast<uint16_t>(value);
            // Bits 5:3 select the receive level and bits 2:0 the transmit level. Writing 0x12 with
            // a depth of 32 gives levels_[2] = 16 for both.
            receiveLevel_ = levels_[(ifls_ >> 3) & 7];
            transmitLevel_ = levels_[ifls_ & 7];
        }
        break;
    case kIMSC:
        // Evaluated at once, so unmasking an interrupt that is already raw asserts the line
        // without waiting for the next character.
        imsc_ = value;
        evaluateInterrupt();
        break;
    case kICR:
        // Bits written as 1 are cleared and the others stay: ris_ of 0x30 and a write of 0x10
        // leave 0x20.
        ris_ &= ~value;
        evaluateInterrupt();
        break;
    default: break;
    }
}

uint32_t Component__KX201_Uart::debugReadRegister(uint32_t offset, const dev::RegisterRow& row)
{
    // Avoids readData, which would pop the FIFO and change flags and interrupts merely because a
    // debugger looked.
    return offset == kDR ? lastData_ : readRegister(offset, &row);
}

uint32_t Component__KX201_Uart::peekRegister(uint32_t offset, const dev::RegisterRow* row)
{
    return row != nullptr ? debugReadRegister(offset, *row) : 0;
}

uint32_t Component__KX201_Uart::readData()
{
    uint32_t result = 0;
    // An empty FIFO reads as 0 and leaves lastReceived_ alone, so the receive status still
    // describes the last real word.
    if (receive_.empty()) {
        lastData_ = 0;
    } else {
        // The status bits above the character stay in the result, and lastReceived_ keeps them for
        // a later read of the receive status.
        result = receive_.pop() & 0xFFFFu;
        lastReceived_ = static_cast<uint16_t>(result);
        lastData_ = result;
        fr_ &= ~kReceiveFull;
        // The timeout interrupt drops when the last word has been taken, not with each read.
        if (receive_.empty()) {
            fr_ |= kReceiveEmpty;
            ris_ &= ~kReceiveTimeout;
            evaluateInterrupt();
        }
        // With a level of 16, the read that takes the count from 16 to 15 clears the interrupt
        // and, under RTS control, invites the sender again. Without FIFOs one read is enough.
        if (!fifoEnabled_ || receive_.count() < receiveLevel_) {
            ris_ &= ~kReceiveInterrupt;
            evaluateInterrupt();
            if (cr_ & kControlRtsEnable)
                driveReadyToReceive(true);
        }
    }
    // In untimed mode the next character is fetched right here, so software that drains the FIFO
    // need not wait for the timer.
    if (integerParameter(gen::param::untimed_fifos) != 0)
        characterStep();
    return result;
}

void Component__KX201_Uart::writeData(uint32_t value)
{
    lastData_ = value;
    // Taken before the push. On overflow the word is not queued and the flags stay unchanged, yet
    // the bookkeeping below still sees the character, with the overflow noted in the trace.
    const bool overflow = !transmit_.hasRoom();
    if (!overflow) {
        transmit_.push(value);
        fr_ = static_cast<uint16_t>((fr_ & ~kTransmitEmpty) | kBusy);
        // Filling past the level withdraws the transmit interrupt; characterStep raises it again
        // when the count has fallen back to the level.
        if (!fifoEnabled_ || transmit_.count() > transmitLevel_) {
            ris_ &= ~kTransmitInterrupt;
            evaluateInterrupt();
        }
        if (transmit_.count() >= transmit_.limit())
            fr_ |= kTransmitFull;
    }
    outputBookkeeping(static_cast<uint8_t>(value), overflow);
    if (integerParameter(gen::param::untimed_fifos) != 0)
        characterStep();
}

void Component__KX201_Uart::writeLineControl(uint32_t value)
{
    lcrH_ = static_cast<uint8_t>(value);
    // Bits 6:5 encode 5 to 8 data bits: a value of 0x60 gives 3 + 5 = 8.
    dataBits_ = static_cast<uint8_t>(((value >> 5) & 3) + 5);
    stopBits_ = (value & 0x8) != 0 ? 2 : 1;
    // Comes after the new word length and stop bits are stored, since it arms the timer again with
    // characterBits().
    divisorUpdate();
    const bool enable = (value & 0x10) != 0;
    // Queued words are discarded only when the FIFO enable changes; rewriting the same setting
    // keeps them.
    if (enable == fifoEnabled_)
        return;
    fifoEnabled_ = enable;
    // Emptied before the limits change, so no more words are queued than a new limit of 1 allows.
    flushFifos();
    const uint32_t limit = enable ? depth_ : 1;
    receive_.setLimit(limit);
    transmit_.setLimit(limit);
}

void Component__KX201_Uart::writeControl(uint32_t value)
{
    // The mask clears bits 14 and 15: 0xC301 becomes 0x0301.
    if (integerParameter(gen::param::flow_ctrl_mask_en) != 0)
        value &= kFlowControlMask;
    cr_ = static_cast<uint16_t>(value);
    transmitEnabled_ = (cr_ & 0x100) != 0;
    receiveEnabled_ = (cr_ & 0x200) != 0;
    const bool enable = (cr_ & 1) != 0;
    // The timer is touched only when the enable bit changes, so rewriting the control register
    // does not restart a character in progress.
    if (enabled_ && !enable) {
        if (!timerControl_.cancel.isUnbound())
            timerControl_.cancel();
    } else if (!enabled_ && enable) {
        // The character timer runs only while IBRD is not 0: without a divisor there is no baud clock.
        if (ibrd_ != 0 && !timerControl_.set.isUnbound())
            timerControl_.set(characterBits());
    }
    enabled_ = enable;
    driveReadyToReceive((cr_ & kControlRtsEnable) == 0);
}

void Component__KX201_Uart::divisorUpdate()
{
    // Without an integer divisor the timer is stopped and the divider keeps its previous rate.
    if (ibrd_ == 0) {
        if (!timerControl_.cancel.isUnbound())
            timerControl_.cancel();
        return;
    }
    // The rate is set even while the UART is disabled, so that a later enable in writeControl only
    // has to start the timer.
    setBaudRate(ibrd_, fbrd_);
    if (enabled_ && !timerControl_.set.isUnbound())
        timerControl_.set(characterBits());
}

// Programs the divider with 64 over div, which is 1 / (16 * (ibrd + fbrd / 64)). For ibrd 13 and
// fbrd 1, div is (832 + 1) * 16 = 13328, a division by 208.25. The largest divisors still fit in
// 32 bits.
void Component__KX201_Uart::setBaudRate(uint16_t ibrd, uint8_t fbrd)
{
    const uint32_t div = ((static_cast<uint32_t>(ibrd) << 6) + (fbrd & 0x3Fu)) << 4;
    if (!rateControl_.set.isUnbound())
        rateControl_.set(64, div);
}

void Component__KX201_Uart::flushFifos()
{
    receive_.clear();
    transmit_.clear();
    // Rewrites the FIFO flags and keeps the remaining bits, among them the modem state.
    fr_ = static_cast<uint16_t>((fr_ & ~(kBusy | kTransmitFull | kReceiveFull)) | kReceiveEmpty | kTransmitEmpty);
    driveReadyToReceive(true);
    ris_ &= ~(kReceiveInterrupt | kReceiveTimeout);
    evaluateInterrupt();
}

// The interrupt line follows ris_ and imsc_ only when this runs. interruptAsserted_ remembers the
// level last driven, so the port is called on changes and not on every evaluation.
void Component__KX201_Uart::evaluateInterrupt()
{
    const bool asserted = (imsc_ & ris_) != 0;
    if (asserted == interruptAsserted_)
        return;
    interruptAsserted_ = asserted;
    if (!intr_.setValue.isUnbound())
        intr_.setValue(asserted ? kl::Signal::Set : kl::Signal::Clear);
}

// Serial line.

uint8_t Component__KX201_Uart::signalsGet()
{
    // An unconnected line reports no signals. Clear-to-send is then off, and characterStep keeps
    // queued words in the transmit FIFO.
    return serialOut_.signalsGet.isUnbound() ? 0 : serialOut_.signalsGet();
}

void Component__KX201_Uart::signalsSet(uint8_t signals)
{
    if (!serialOut_.signalsSet.isUnbound())
        serialOut_.signalsSet(signals);
}

void Component__KX201_Uart::driveReadyToReceive(bool ready)
{
    // Read first and written back with one bit changed, so the other signals on the line survive.
    // readyToReceive_ is updated even without a connected line, because it also gates reception in
    // characterStep.
    const uint8_t signals = signalsGet();
    readyToReceive_ = ready;
    signalsSet(static_cast<uint8_t>(ready ? (signals | kSignalRts) : (signals & ~kSignalRts)));
}

uint16_t Component__KX201_Uart::nextReceived(bool& fromFile)
{
    fromFile = false;
    // Host file input goes ahead of the serial line, but only while the FIFOs are enabled and have
    // room. When the reader is ready, its answer is final for this step: the serial port is not
    // asked, even if no character was delivered.
    if (fifoEnabled_ && receive_.hasRoom() && hostIO_.inputReady()) {
        bool delivered = false;
        const uint16_t value = hostIO_.readCharacter(textParameter(gen::param::in_file_escape_sequence), delivered);
        if (delivered) {
            fr_ = kFileCharacterFlags;
            fromFile = true;
        }
        return value;
    }
    return serialOut_.dataReceive.isUnbound() ? kNoCharacter : serialOut_.dataReceive();
}

uint32_t Component__KX201_Uart::timerExpired()
{
    // Counts timer expiries for the trace. Steps taken directly from readData or writeData in
    // untimed mode do not advance it.
    ++ticks_;
    return characterStep();
}

// Handles one character time: modem flags first, then reception, then transmission. Returns the
// length of the next interval, or 0 while the UART is disabled.
uint32_t Component__KX201_Uart::characterStep()
{
    if (!enabled_)
        return 0;
    const bool untimed = integerParameter(gen::param::untimed_fifos) != 0;
    const uint8_t signals = signalsGet();
    // Signal bits 2 and 3 become flag bits 1 and 2. Clear-to-send is left out by the mask, because
    // the transmit part below compares old and new state to raise its change interrupt.
    fr_ = static_cast<uint16_t>((fr_ & ~6u) | ((signals >> 1) & 6u));

    // While not ready, the source is not polled at all, so a character waits there and does not
    // cause an overrun.
    if (receiveEnabled_ && readyToReceive_) {
        bool fromFile = false;
        const uint16_t value = nextReceived(fromFile);
        if ((value & kNoCharacter) != 0) {
            // A step that finds no new character while words are still queued raises the receive
            // timeout, so that a remainder below the level gets noticed.
            if ((fr_ & kReceiveEmpty) == 0) {
                ris_ |= kReceiveTimeout;
                evaluateInterrupt();
            }
        } else {
            const uint8_t character = static_cast<uint8_t>(value);
            if (receive_.hasRoom()) {
                trace_.characterIn(ticks_, character, false);
                // A character dropped earlier marks the next one that is stored: after an overrun
                // 0x41 is queued as 0x841, and the pending mark is then used up.
                receive_.push(static_cast<uint32_t>(pendingOverrun_ | value));
                fr_ &= ~kReceiveEmpty;
                pendingOverrun_ = 0;
                // Compared for equality, so the interrupt is raised when the count reaches the
                // level. With a level of 16, the 17th word does not raise it again after software
                // has cleared it.
                if (!fifoEnabled_ || receive_.count() == receiveLevel_) {
                    ris_ |= kReceiveInterrupt;
                    evaluateInterrupt();
                    if (cr_ & kControlRtsEnable)
                        driveReadyToReceive(false);
                }
                if (receive_.count() >= receive_.limit())
                    fr_ |= kReceiveFull;
            } else {
                trace_.characterIn(ticks_, character, true);
                pendingOverrun_ = kOverrunBit;
                // overrun_ stays set until the receive status register is written, so a run of
                // lost characters raises one overrun interrupt.
                if (overrun_ == 0) {
                    overrun_ = kOverrunBit;
                    ris_ |= kOverrunInterrupt;
                    evaluateInterrupt();
                }
            }
            if (untimed)
                ris_ |= kReceiveTimeout;
        }
    }

    if (transmitEnabled_ && !transmit_.empty()) {
        if ((signals & kSignalClearToSend) != 0) {
            const uint8_t character = static_cast<uint8_t>(transmit_.at(0));
            if (!serialOut_.dataTransmit.isUnbound())
                serialOut_.dataTransmit(character);
            transmitted(character);
            transmit_.pop();
            fr_ &= ~kTransmitFull;
            // fr_ still holds the state seen earlier, so comparing it with the current signal
            // finds the edge. Changes in either direction are noticed only while a word waits to
            // be sent.
            if ((fr_ & kClearToSend) == 0) {
                fr_ |= kClearToSend;
                ris_ |= kClearToSendChange;
                evaluateInterrupt();
            }
            if (transmit_.empty())
                fr_ = static_cast<uint16_t>((fr_ & ~kBusy) | kTransmitEmpty);
            // Raised as the count falls to the level: with a level of 16, going from 17 to 16 sets
            // it and from 16 to 15 does not. Without FIFOs or in untimed mode each sent character
            // sets it.
            if (!fifoEnabled_ || transmit_.count() == transmitLevel_ || untimed) {
                ris_ |= kTransmitInterrupt;
                evaluateInterrupt();
            }
        } else if ((fr_ & kClearToSend) != 0) {
            fr_ &= ~kClearToSend;
            ris_ |= kClearToSendChange;
            evaluateInterrupt();
        }
    }
    return characterBits();
}

// Host side.

void Component__KX201_Uart::followShutdownTag()
{
    // Lets the tag be changed while the simulation runs. The text is replaced only when the
    // parameter differs from the value last seen; otherwise the end-of-transmission character that
    // modelInit may have installed would be overwritten by the unchanged parameter.
    const std::string& tag = textParameter(gen::param::shutdown_tag);
    if (tag == tagParameterSeen_)
        return;
    tagParameterSeen_ = tag;
    tag_.setText(tag);
}

void Component__KX201_Uart::transmitted(uint8_t character)
{
    // Written before the tag is tested, so the character that completes the tag has been passed to
    // the output by the time shutdown is requested.
    hostIO_.write(character, integerParameter(gen::param::unbuffered_output) != 0);
    followShutdownTag();
    if (tag_.feed(character) && !debugPort_.simShutdown.isUnbound())
        debugPort_.simShutdown();
    // Feeds the output to the input reader, which may be waiting for a prompt before it goes on.
    hostIO_.matchPrompt(character);
}

// Runs when software writes the character, not when it is sent, so line traces and commands do not
// depend on the baud rate.
void Component__KX201_Uart::outputBookkeeping(uint8_t character, bool overflow)
{
    trace_.characterOut(ticks_, character, overflow);
    // Any control character ends the line and is not stored itself. With nothing collected, it has
    // no further effect.
    if (!dev::UartLineBuffer::isControl(character)) {
        lineBuffer_.append(character);
        return;
    }
    if (lineBuffer_.empty())
        return;
    trace_.lineBufferedOut(ticks_, lineBuffer_.text());
    std::string command;
    // Swapped out before the handler runs, so the buffer is already empty for characters that
    // arrive meanwhile. "abc" followed by 0x14 runs the command "abc" if enable_dc4 is set;
    // another control character only traces and drops the line.
    command.swap(lineBuffer_.text());
    if (character == kDeviceControl4 && integerParameter(gen::param::enable_dc4) != 0 && commandHandler_)
        commandHandler_(command);
}

void Component__KX201_Uart::resetHostSide()
{
    // Closed first, so that the names are read again and the files opened afresh on each reset. An
    // empty name means no file, and a failed open is reported while the UART carries on.
    hostIO_.close();
    const std::string out = textParameter(gen::param::out_file);
    if (!out.empty() && !hostIO_.openOutput(out))
        messages().say(kNoOutputFile, out.c_str());
    const std::string in = textParameter(gen::param::in_file);
    if (!in.empty() && !hostIO_.openInput(in))
        messages().say(kNoInputFile, in.c_str());
    followShutdownTag();
    // A tag half matched before the reset must not be completed by output after it.
    tag_.setPosition(0);
}

// Lifecycle.

void Component__KX201_Uart::modelInit()
{
    const std::string revision = textParameter(gen::param::revision);
    const bool known = revision == "r1p3" || revision == "r1p4" || revision == "r1p5" || revision == "vrex";
    // An unknown name is reported as fatal; if execution continues, the selection below treats it
    // like r1p5.
    if (!known)
        messages().say(kBadRevision, revision.c_str(), kRevisionList);

    kl::ComponentTrace* componentTrace = nullptr;
    auto* registry = static_cast<eslapi::CAInterfaceRegistryIF*>(nullptr);
    if (debugObject_ != nullptr) {
        componentTrace = dynamic_cast<kl::ComponentTrace*>(
            debugObject_->ObtainInterface(kl::ComponentTrace::IFNAME(), kl::ComponentTrace::IFREVISION(), nullptr));
        registry = static_cast<eslapi::CAInterfaceRegistryIF*>(
            debugObject_->ObtainInterface(eslapi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
    }
    trace_.registerWith(componentTrace);
    tagParameterSeen_ = textParameter(gen::param::shutdown_tag);
    // End-of-transmission takes precedence over the configured tag. The parameter is still
    // recorded as seen, which keeps followShutdownTag from replacing it.
    tag_.setText(integerParameter(gen::param::shutdown_on_eot) != 0 ? std::string(1, char(kEndOfTransmission))
                                                                    : tagParameterSeen_);
    // The registry receives a raw pointer to this object, so it has to stay alive until
    // modelTerminate has unregistered it.
    checkpoint_ = std::make_unique<KX201_UartCP>(debugObject_, this);
    if (registry != nullptr)
        registry->RegisterInterface(cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(),
                                    checkpoint_.get());

    vrex_ = false;
    if (revision == "r1p3" || revision == "r1p4") {
        depth_ = 16;
        periphId2_ = idBlock(2).peripheralByte(2);
    } else if (revision == "vrex") {
        depth_ = 32;
        vrex_ = true;
        periphId2_ = idBlock(0).peripheralByte(2);
    } else {
        depth_ = 32;
        periphId2_ = idBlock(3).peripheralByte(2);
    }
    // Replaces the FIFOs from the constructor, whose depth was chosen before the revision was
    // known.
    receive_.create(depth_);
    transmit_.create(depth_);
    commands_->init();
    GeneratedRegisterDevice::modelInit();
}

void Component__KX201_Uart::modelReset(int32_t level)
{
    GeneratedRegisterDevice::modelReset(level);

    const uint32_t d = depth_;
    // A depth of 32 gives 4, 8, 16, 24 and 28, a depth of 16 gives 2, 4, 8, 12 and 14. The last
    // value is repeated so that each three-bit selection has an entry.
    const uint32_t table[8] = {d / 8, d / 4, d / 2, 3 * d / 4, 7 * d / 8, 7 * d / 8, 7 * d / 8, 7 * d / 8};
    std::copy(std::begin(table), std::end(table), levels_);
    ris_ = 0;
    imsc_ = 0;
    lcrH_ = 0;
    fr_ = kResetFlags;
    // In these cases the UART starts enabled with a divisor computed from the parameters, and
    // software can use it without programming it.
    if (integerParameter(gen::param::uart_enable) != 0 || vrex_) {
        const uint32_t clock = static_cast<uint32_t>(integerParameter(gen::param::clock_rate));
        const uint32_t baud = static_cast<uint32_t>(integerParameter(gen::param::baud_rate));
        const uint32_t sixteenths = baud * 16;
        // A baud rate of 0 (or one whose sixteenfold wraps to 0) leaves the divisors 0.
        ibrd_ = 0;
        fbrd_ = 0;
        if (sixteenths != 0) {
            ibrd_ = static_cast<uint16_t>(clock / sixteenths);
            // The remainder expressed in 128ths, rounded to 64ths on the next line. A clock of
            // 24000000 and a baud rate of 115200 give ibrd 24000000 / 1843200 = 13, remainder
            // 38400, l = 307200 / 115200 = 2 and fbrd 1.
            const uint32_t l = ((clock % sixteenths) * 8) / baud;
            fbrd_ = static_cast<uint8_t>((l >> 1) + (l & 1));
        }
        cr_ = kResetControlOn;
    } else {
        ibrd_ = 0;
        fbrd_ = 0;
        cr_ = kResetControlOff;
    }
    ifls_ = kResetLevelSelect;
    lastReceived_ = 0;
    dataBits_ = 8;
    stopBits_ = 1;
    receiveLevel_ = transmitLevel_ = levels_[2];
    fifoEnabled_ = false;
    // Words left from before the reset would contradict the empty flags.
    receive_.clear();
    transmit_.clear();
    receive_.setLimit(1);
    transmit_.setLimit(1);
    // This revision ignores line control writes, so the FIFOs are enabled here, and lcrH_ is set
    // to match for the checkpoint.
    if (vrex_) {
        flushFifos();
        receive_.setLimit(depth_);
        transmit_.setLimit(depth_);
        fifoEnabled_ = true;
        lcrH_ = kVrexLineControl;
    }
    overrun_ = 0;
    pendingOverrun_ = 0;
    // Decoded before divisorUpdate below, which starts the timer only if enabled_ is already set.
    enabled_ = (cr_ & 1) != 0;
    transmitEnabled_ = (cr_ & 0x100) != 0;
    receiveEnabled_ = (cr_ & 0x200) != 0;
    readyToReceive_ = true;
    // A line this UART left asserted is released.
    if (interruptAsserted_ && !intr_.setValue.isUnbound())
        intr_.setValue(kl::Signal::Clear);
    interruptAsserted_ = false;
    // Starts the timer with the new divisor when enabled, or cancels one left running from before
    // the reset when the divisor is 0.
    divisorUpdate();
    resetHostSide();
    commands_->reset();
}

void Component__KX201_Uart::modelTerminate()
{
    hostIO_.close();
    // Unregistered before checkpoint_ is released, so the registry does not keep a pointer to a
    // destroyed object.
    if (checkpoint_ != nullptr && debugObject_ != nullptr) {
        auto* registry = static_cast<eslapi::CAInterfaceRegistryIF*>(
            debugObject_->ObtainInterface(eslapi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
        if (registry != nullptr)
            registry->UnregisterInterface(cp::CheckpointInterface::IFNAME());
    }
    checkpoint_.reset();
    GeneratedRegisterDevice::modelTerminate();
}

// Checkpoint stream "root".

struct Component__KX201_Uart::CheckpointState {
    // Flags are held as bytes with 0 or 1, apart from readyToReceive. Member types matter here, as
    // they select how a field is stored in the stream.
    uint8_t lcrH = 0;
    uint32_t ris = 0;
    uint32_t imsc = 0;
    uint16_t fr = 0;
    uint16_t ibrd = 0;
    uint8_t fbrd = 0;
    uint16_t ifls = 0;
    uint16_t cr = 0;
    uint16_t lastReceived = 0;
    uint8_t dataBits = 0;
    uint8_t stopBits = 0;
    uint32_t receiveLevel = 0;
    uint32_t transmitLevel = 0;
    uint8_t fifoEnabled = 0;
    uint8_t enabled = 0;
    uint8_t receiveEnabled = 0;
    uint8_t transmitEnabled = 0;
    uint16_t overrun = 0;
    uint16_t pendingOverrun = 0;
    bool readyToReceive = false;
    // Queued words with the oldest first, including the status bits above the character.
    std::vector<uint32_t> receive;
    std::vector<uint32_t> transmit;
    uint32_t lastData = 0;
    uint64_t ticks = 0;
    std::string lineBuffer;
    uint32_t tagIndex = 0;
    // Checkpoints saved before the reader's position was kept have no "input".
    bool hasInput = true;
    dev::UartHostIO::ReadPosition input;
};

void Component__KX201_Uart::serialize(const char*, cp::SerializationInterface* s)
{
    if (s->isSaving()) {
        CheckpointState state = checkpointState();
        describeCheckpoint(state, s, true);
        return;
    }
    // Everything is read and checked before anything changes. The timer comes last: it checks its
    // own value, and once it has taken it nothing can fail.
    CheckpointState state;
    // The timer is left out in this pass: its entry lies in the same "internal" object, which is
    // opened a second time below.
    describeCheckpoint(state, s, false);
    checkCheckpoint(state);
    // The timer counts ticks of the divided clock, which the divider itself does not keep: its rate
    // comes from the restored divisor before the count does, and goes back when the count fails.
    if (state.ibrd != 0)
        setBaudRate(state.ibrd, state.fbrd);
    try {
        s->start_object("internal");
        serializeTimer(s);
        s->end_object("internal");
    } catch (...) {
        // The live divisor is still the old one here, because applyCheckpoint has not run. With a
        // divisor of 0 there is no earlier rate to put back.
        if (ibrd_ != 0)
            setBaudRate(ibrd_, fbrd_);
        throw;
    }
    applyCheckpoint(state);
    // Done after the state is in place. A position that cannot be reached gives a warning and does
    // not undo the restore.
    if (state.hasInput)
        restoreInput(state.input);
}

// One description serves saving and loading, so names and order cannot drift apart. A new field
// needs a member in CheckpointState, an entry here, and a line in both checkpointState and
// applyCheckpoint.
void Component__KX201_Uart::describeCheckpoint(CheckpointState& state, cp::SerializationInterface* s, bool withTimer)
{
    const auto fifo = [s](const char* name, std::vector<uint32_t>& words) {
        uint64_t count = 0;
        s->start_array(name, &count);
        // On loading, the count comes from the stream and the vector has to be sized before its
        // words can be read into it.
        if (!s->isSaving())
            words.assign(count, 0);
        for (uint32_t& word : words)
            s->field(nullptr, word);
        s->end_array(name);
    };

    s->start_object("registers");
    s->field("lcr_h", state.lcrH);
    s->field("irq", state.ris);
    s->field("irq_mask", state.imsc);
    s->field("fr", state.fr);
    s->field("ibrd", state.ibrd);
    s->field("fbrd", state.fbrd);
    s->field("ifls", state.ifls);
    s->field("cr", state.cr);
    s->field("rsr", state.lastReceived);
    s->end_object("registers");

    s->start_object("internal");
    s->field("word_len", state.dataBits);
    s->field("stop_bits", state.stopBits);
    s->field("rx_intlevel", state.receiveLevel);
    s->field("tx_intlevel", state.transmitLevel);
    s->field("fifo_enabled", state.fifoEnabled);
    s->field("enabled", state.enabled);
    // Stored checkpoints keep the receive enable under "tx_enabled" and the transmit enable under "rx_enabled".
    s->field("tx_enabled", state.receiveEnabled);
    s->field("rx_enabled", state.transmitEnabled);
    s->field("overrun", state.overrun);
    s->field("fifo_overrun", state.pendingOverrun);
    s->field("rts", state.readyToReceive);
    fifo("in", state.receive);
    fifo("out", state.transmit);
    s->field("last_dr", state.lastData);
    if (withTimer)
        serializeTimer(s);
    s->end_object("internal");

    s->start_object("trace");
    s->field("ticks", state.ticks);
    s->field("line_buffer", state.lineBuffer);
    s->field("tag_index", state.tagIndex);
    s->end_object("trace");

    // Where the input reader stands (the offset of the next byte, -1 for a pipe), its line state and
    // the prompt it waits for. Without it the reader stays where the reset left it.
    if (s->isSaving()) {
        s->start_object("input");
    } else {
        try {
            s->start_object("input");
        } catch (const kl::JSONValue::OutOfRange&) {
            state.hasInput = false;
            return;
        }
    }
    s->field("position", state.input.offset);
    s->field("line_state", state.input.lineState);
    s->field("prompt", state.input.prompt);
    s->field("prompt_index", state.input.promptIndex);
    s->end_object("input");
}

void Component__KX201_Uart::restoreInput(const dev::UartHostIO::ReadPosition& input)
{
    if (!hostIO_.placeAt(input))
        messages().say(kInputNotRestored, textParameter(gen::param::in_file).c_str());
}

void Component__KX201_Uart::serializeTimer(cp::SerializationInterface* s)
{
    // The timer is found by its child name. If no such child offers state, nothing is saved or
    // read.
    for (uint32_t i = 0; i < childCount(); ++i)
        if (std::strcmp(typeTable().children[i].name, "timer") == 0 && childControl(i).serializeState.isBound())
            childControl(i).serializeState("timer", s);
}

Component__KX201_Uart::CheckpointState Component__KX201_Uart::checkpointState() const
{
    CheckpointState state;
    state.lcrH = lcrH_;
    state.ris = ris_;
    state.imsc = imsc_;
    state.fr = fr_;
    state.ibrd = ibrd_;
    state.fbrd = fbrd_;
    state.ifls = ifls_;
    state.cr = cr_;
    state.lastReceived = lastReceived_;
    state.dataBits = dataBits_;
    state.stopBits = stopBits_;
    state.receiveLevel = receiveLevel_;
    state.transmitLevel = transmitLevel_;
    state.fifoEnabled = fifoEnabled_ ? 1 : 0;
    state.enabled = enabled_ ? 1 : 0;
    state.receiveEnabled = receiveEnabled_ ? 1 : 0;
    state.transmitEnabled = transmitEnabled_ ? 1 : 0;
    state.overrun = overrun_;
    state.pendingOverrun = pendingOverrun_;
    state.readyToReceive = readyToReceive_;
    // Copied by index and not popped, so taking a checkpoint leaves the running UART undisturbed.
    for (uint32_t i = 0; i < receive_.count(); ++i)
        state.receive.push_back(receive_.at(i));
    for (uint32_t i = 0; i < transmit_.count(); ++i)
        state.transmit.push_back(transmit_.at(i));
    state.lastData = lastData_;
    state.ticks = ticks_;
    state.lineBuffer = lineBuffer_.text();
    state.tagIndex = tag_.position();
    state.input = hostIO_.readPosition();
    return state;
}

// Changes no member and throws at the first value out of range, which lets serialize give up
// before the live state is touched.
void Component__KX201_Uart::checkCheckpoint(const CheckpointState& state)
{
    // The user sees the reason on a line of the UART's own, before the engine's line that the restore failed.
    const auto refuseWith = [this](const std::string& reason) {
        messages().say(kCheckpointRefused, reason.c_str());
        throw kl::JSONValue::SerializationException(reason);
    };
    const auto refuse = [&refuseWith](const char* name, uint64_t value) {
        refuseWith("\"" + std::string(name) + "\" out of range: " + std::to_string(value));
    };
    // The range writeLineControl can produce: two bits plus 5.
    if (state.dataBits < 5 || state.dataBits > 8)
        refuse("word_len", state.dataBits);
    if (state.stopBits < 1 || state.stopBits > 2)
        refuse("stop_bits", state.stopBits);
    // Bounded by the depth of the configured revision: a level of 28 saved with 32-word FIFOs is
    // refused where they hold 16.
    if (state.receiveLevel > depth_)
        refuse("rx_intlevel", state.receiveLevel);
    if (state.transmitLevel > depth_)
        refuse("tx_intlevel", state.transmitLevel);
    // The FIFOs hold one word unless they are enabled.
    const uint32_t limit = state.fifoEnabled != 0 ? depth_ : 1;
    if (state.receive.size() > limit)
        refuse("in", state.receive.size());
    if (state.transmit.size() > limit)
        refuse("out", state.transmit.size());
    // The buffer itself decides what it can hold, so the rule is not repeated here.
    if (!dev::UartLineBuffer::canHold(state.lineBuffer))
        refuse("line_buffer", state.lineBuffer.size());
    if (state.input.lineState > dev::UartHostIO::WaitingForPrompt)
        refuse("line_state", state.input.lineState);
    if (state.input.prompt.size() > dev::UartHostIO::kLongestLine)
        refuse("prompt", state.input.prompt.size());
    // A position past the prompt's end would never match again: the wait would not end.
    if (state.input.promptIndex > state.input.prompt.size())
        refuseWith("\"prompt_index\" out of range: " + std::to_string(state.input.promptIndex) + " is beyond the " +
                   std::to_string(state.input.prompt.size()) + " characters of \"prompt\"");
}

// Expects a state that checkCheckpoint has accepted and repeats none of its tests.
void Component__KX201_Uart::applyCheckpoint(const CheckpointState& state)
{
    lcrH_ = state.lcrH;
    ris_ = state.ris;
    imsc_ = state.imsc;
    fr_ = state.fr;
    ibrd_ = state.ibrd;
    fbrd_ = state.fbrd;
    ifls_ = state.ifls;
    cr_ = state.cr;
    lastReceived_ = state.lastReceived;
    dataBits_ = state.dataBits;
    stopBits_ = state.stopBits;
    receiveLevel_ = state.receiveLevel;
    transmitLevel_ = state.transmitLevel;
    fifoEnabled_ = state.fifoEnabled != 0;
    enabled_ = state.enabled != 0;
    receiveEnabled_ = state.receiveEnabled != 0;
    transmitEnabled_ = state.transmitEnabled != 0;
    overrun_ = state.overrun;
    pendingOverrun_ = state.pendingOverrun;
    readyToReceive_ = state.readyToReceive;
    // The limits are not stored: they follow the FIFO enable.
    const uint32_t limit = fifoEnabled_ ? depth_ : 1;
    receive_.clear();
    transmit_.clear();
    // Set before the words are pushed, since the limit in force may still be 1 from the reset.
    // Pushing in saved order keeps the oldest word at the front.
    receive_.setLimit(limit);
    transmit_.setLimit(limit);
    for (uint32_t word : state.receive)
        receive_.push(word);
    for (uint32_t word : state.transmit)
        transmit_.push(word);
    lastData_ = state.lastData;
    ticks_ = state.ticks;
    lineBuffer_.text() = state.lineBuffer;
    // Only the position within the tag is restored; its text comes from the parameters.
    tag_.setPosition(state.tagIndex);
}

} // namespace IoT_Halvane_48_NMS
