/*
 * Emulates a card controller's registers by turning each bus access into an immediate change of
 * fields. Software writes the argument and then the command; the card answers through `mmc_m_` and
 * hands over a block buffer by calling back into `Rx` or `Tx`. FIFO accesses then step through
 * that buffer, and its last word tells the card that the block is finished. Both directions share
 * one set of buffer counters, so at most one buffer is held at a time. Code that changes a flag,
 * mask or counter has to recompute the status afterwards, because the interrupt outputs are
 * derived from the stored status word.
 */
#include "devices/mci/Mci.h"

#include "devices/kit/ComponentWiring.h"
#include "runtime/core/TypedConnector.h"

#include <cstring>

namespace IoT_Halvane_48_NMS {

namespace {

using dev::Access;
using C = Component__KX205_MCI;

// Every row is read-write for the debugger: its write goes to the register switch and reports success,
// and the switch ignores writes to the registers that software can only read.
constexpr dev::RegisterRow kRegisters[] = {
    {C::MCIPower, "MCIPower", 8, 0, Access::ReadWrite, "Power control register"},
    {C::MCIClock, "MCIClock", 16, 0, Access::ReadWrite, "Clock control register"},
    {C::MCIArgument, "MCIArgument", 32, 0, Access::ReadWrite, "Argument register"},
    {C::MCICommand, "MCICommand", 16, 0, Access::ReadWrite, "Command register"},
    {C::MCIRespCmd, "MCIRespCmd", 8, 0, Access::ReadWrite, "Response command register"},
    {0x014, "MCIResponse0", 32, 0, Access::ReadWrite, "Response register"},
    {0x018, "MCIResponse1", 32, 0, Access::ReadWrite, "Response register"},
    {0x01C, "MCIResponse2", 32, 0, Access::ReadWrite, "Response register"},
    {0x020, "MCIResponse3", 32, 0, Access::ReadWrite, "Response register"},
    {C::MCIDataTimer, "MCIDataTimer", 32, 0, Access::ReadWrite, "Data timer"},
    {C::MCIDataLength, "MCIDataLength", 16, 0, Access::ReadWrite, "Data length register"},
    {C::MCIDataCtrl, "MCIDataCtrl", 8, 0, Access::ReadWrite, "Data control register"},
    {C::MCIDataCnt, "MCIDataCnt", 16, 0, Access::ReadWrite, "Data counter"},
    {C::MCIStatus, "MCIStatus", 32, 0, Access::ReadWrite, "Status register"},
    {C::MCIClear, "MCIClear", 16, 0, Access::ReadWrite, "Clear register"},
    {C::MCIMask0, "MCIMask0", 32, 0, Access::ReadWrite, "Interrupt 0 mask register"},
    {C::MCIMask1, "MCIMask1", 32, 0, Access::ReadWrite, "Interrupt 1 mask register"},
    {C::MCISelect, "MCISelect", 8, 0, Access::ReadWrite, "SD card select register"},
    {C::MCIFifoCnt, "MCIFifoCnt", 16, 0, Access::ReadWrite, "FIFO counter"},
    {C::MCIFIFO, "MCIFIFO", 32, 0, Access::ReadWrite, "Data FIFO register"},
    {0xFE0, "MCIPeriphID0", 8, 0, Access::ReadWrite, "Peripheral ID bits 7:0"},
    {0xFE4, "MCIPeriphID1", 8, 0, Access::ReadWrite, "Peripheral ID bits 8:15"},
    {0xFE8, "MCIPeriphID2", 8, 0, Access::ReadWrite, "Peripheral ID bits 23:16"},
    {0xFEC, "MCIPeriphID3", 8, 0, Access::ReadWrite, "Peripheral ID bits 31:24"},
    {0xFF0, "MCITeslID0", 8, 0, Access::ReadWrite, "Tessel ID bits 7:0"},
    {0xFF4, "MCITeslID1", 8, 0, Access::ReadWrite, "Tessel ID bits 8:15"},
    {0xFF8, "MCITeslID2", 8, 0, Access::ReadWrite, "Tessel ID bits 23:16"},
    {0xFFC, "MCITeslID3", 8, 0, Access::ReadWrite, "Tessel ID bits 31:24"},
};

// Part 0x205 of the board's peripheral line, revision 1; the usual component identification bytes.
constexpr uint32_t kPeripheralIdWord = 0x00183205;
// Handed out one byte per register, lowest byte first: 0xFF0 reads 0x0D, 0xFF4 reads 0xF0, 0xFF8
// reads 0x05 and 0xFFC reads 0xB1.
constexpr uint32_t kCellIdWord = 0xB105F00D;

// The kept bits hold the command index in bits 5:0, the response kind in bits 7:6 and the enable
// in bit 10.
constexpr uint32_t kCommandBits = 0x7FF;
constexpr uint32_t kCommandEnable = 0x400;
// Covers bits 0 to 21, so the highest status bit, RxAvailable, can still raise an interrupt.
constexpr uint32_t kMaskBits = 0x3FFFFF;
constexpr uint32_t kClockBits = 0xFFF;

// MCIStatus bits.
constexpr uint32_t CmdTimeOut = 1u << 2;
constexpr uint32_t CmdRespEnd = 1u << 6;
constexpr uint32_t CmdSent = 1u << 7;
constexpr uint32_t DataEnd = 1u << 8;
constexpr uint32_t DataBlockEnd = 1u << 10;
constexpr uint32_t TxActive = 1u << 12;
constexpr uint32_t RxActive = 1u << 13;
constexpr uint32_t TxHalfEmpty = 1u << 14;
constexpr uint32_t RxHalfFull = 1u << 15;
constexpr uint32_t TxEmpty = 1u << 16;
constexpr uint32_t RxFull = 1u << 17;
constexpr uint32_t TxFull = 1u << 18;
constexpr uint32_t RxEmpty = 1u << 19;
constexpr uint32_t TxAvailable = 1u << 20;
constexpr uint32_t RxAvailable = 1u << 21;

// Commands after which the card no longer keeps an earlier buffer valid.
bool restartsTransfer(uint32_t index)
{
    // Index 12 is absent because `sendCommand` handles it separately and also ends an enabled
    // read, which these commands leave enabled.
    return index == 0 || index == 17 || index == 18 || index == 24 || index == 25;
}

} // namespace

Component__KX205_MCI::Component__KX205_MCI(const char* instanceName, kl::SimulationContext* context,
                                           const kl::Params& params)
    : GeneratedRegisterDevice(instanceName, context, params, kRegisters, dev::WriteRule::AlignedWord, "busslave")
{
    // The card calls these two behaviours to hand over its block buffers; they are the only places
    // where a buffer pointer is taken in.
    kl::bindMemberBehaviour<&Component__KX205_MCI::Rx>(mmc_m_.Rx, this);
    kl::bindMemberBehaviour<&Component__KX205_MCI::Tx>(mmc_m_.Tx, this);
    for (unsigned i = 0; i < MCIINTR_.size(); ++i)
        publishPeerPort("MCIINTR", &MCIINTR_[i], i);
    publishPeerPort("mmc_m", &mmc_m_);
    publishPeerPort("pvbus", &pvbus_);
    dev::joinChild(pvbus_, busSlave("busslave"), "pvbus_s");
}

Component__KX205_MCI::~Component__KX205_MCI() = default;

uint32_t Component__KX205_MCI::fifoDepth() const
{
    // Looks the parameter up on each call; the status code uses the levels stored by the last
    // reset instead.
    return static_cast<uint32_t>(loadInteger(static_cast<uint32_t>(parameterIndex(gen::param::kx205_fifo_depth.id))));
}

void Component__KX205_MCI::modelInit()
{
    GeneratedRegisterDevice::modelInit();
    resetRegisters();
}

void Component__KX205_MCI::clearRegisters()
{
    power_ = clock_ = argument_ = command_ = respCmd_ = 0;
    std::memset(response_, 0, sizeof response_);
    dataTimer_ = dataLength_ = dataCtrl_ = 0;
    dataCnt_ = 0;
    status_ = 0;
    mask_[0] = mask_[1] = 0;
    fifoCnt_ = 0;
    peripheralIdWord_ = cellIdWord_ = 0;
}

void Component__KX205_MCI::resetBody(int32_t)
{
    resetRegisters();
}

// Order matters here: `clearRegisters` also zeroes the two identification words, so they are
// filled in after it, and `updateStatus` comes last because it works from the cleared flags, masks
// and counters.
void Component__KX205_MCI::resetRegisters()
{
    clearRegisters();
    cmdSent_ = cmdTimeOut_ = cmdRespEnd_ = dataEnd_ = dataBlockEnd_ = false;
    rxBuffer_ = nullptr;
    txBuffer_ = nullptr;
    bufferBytes_ = bufferWords_ = bufferIndex_ = 0;
    rxActive_ = txActive_ = false;
    peripheralIdWord_ = kPeripheralIdWord;
    cellIdWord_ = kCellIdWord;
    intrState_[0] = intrState_[1] = kl::Signal::Clear;
    fifoFullLevel_ = static_cast<int32_t>(fifoDepth());
    // Half the depth, rounded down: a depth of 16 gives levels 16 and 8.
    fifoHalfLevel_ = fifoFullLevel_ >> 1;
    updateStatus();
}

uint32_t Component__KX205_MCI::readRegister(uint32_t offset, const dev::RegisterRow*)
{
    switch (offset) {
    case MCIPower: return power_;
    case MCIClock: return clock_;
    case MCIArgument: return argument_;
    case MCICommand: return command_;
    case MCIRespCmd: return respCmd_;
    case 0x014:
    case 0x018:
    case 0x01C:
    case 0x020: return response_[(offset - MCIResponse0) / 4];
    case MCIDataTimer: return dataTimer_;
    case MCIDataLength: return dataLength_;
    case MCIDataCtrl: return dataCtrl_;
    case MCIDataCnt: return dataCnt_;
    case MCIStatus: return status_;
    case MCIMask0: return mask_[0];
    case MCIMask1: return mask_[1];
    // This register and the FIFO are the two whose ordinary read changes state, so both test for a
    // quiet read first and then return the value without moving a counter.
    case MCIFifoCnt: return registers().quietRead() ? fifoCnt_ : readFifoCount();
    case MCIFIFO: return registers().quietRead() ? nextFifoWord() : readFifo();
    case 0xFE0:
    case 0xFE4:
    case 0xFE8:
    // Selects one byte of the word by register position: 0xFE4 is register 1, so the word shifts
    // right by 8 and yields 0x32.
    case 0xFEC: return (peripheralIdWord_ >> (8 * ((offset - MCIPeriphID0) / 4))) & 0xFF;
    case 0xFF0:
    case 0xFF4:
    case 0xFF8:
    case 0xFFC: return (cellIdWord_ >> (8 * ((offset - MCITeslID0) / 4))) & 0xFF;
    default: return 0;
    }
}

void Component__KX205_MCI::writeRegister(uint32_t offset, const dev::RegisterRow*, uint32_t value)
{
    switch (offset) {
    case MCIPower:
        power_ = value & 0xFF;
        // A write with 2 in the low two bits is stored with 3 there, so 0x82 reads back as 0x83.
        if ((value & 3) == 2)
            power_ |= 3;
        break;
    case MCIClock: clock_ = value & kClockBits; break;
    case MCIArgument: argument_ = value; break;
    case MCICommand: sendCommand(value); break;
    case MCIDataTimer: dataTimer_ = value; break;
    case MCIDataLength: dataLength_ = value & 0xFFFF; break;
    case MCIDataCtrl: writeDataControl(value); break;
    case MCIClear: writeClear(value); break;
    case MCIMask0:
    case MCIMask1:
        mask_[(offset - MCIMask0) / 4] = value & kMaskBits;
        // A new mask can raise or drop an output without any status change, so the outputs are
        // evaluated at once.
        updateStatus();
        break;
    case MCIFIFO: writeFifo(value); break;
    default: break;
    }
}

uint32_t Component__KX205_MCI::peekRegister(uint32_t offset, const dev::RegisterRow* row)
{
    return readRegister(offset, row);
}

// With the enable bit clear, the value is only stored. Otherwise old buffers are dropped before
// the card is called, so a buffer it hands over during the call survives. For example, 0x451 is
// enable, response kind 1 and index 17: both old buffers go, the card runs the command, and one
// short response word is expected.
void Component__KX205_MCI::sendCommand(uint32_t value)
{
    command_ = value & kCommandBits;
    if ((command_ & kCommandEnable) == 0)
        return;
    const uint32_t index = command_ & 0x3F;
    const uint32_t responseKind = (command_ >> 6) & 3;
    if (index == 12) {
        rxActive_ = txActive_ = false;
        rxBuffer_ = nullptr;
        txBuffer_ = nullptr;
        bufferBytes_ = bufferWords_ = bufferIndex_ = 0;
    } else if (restartsTransfer(index)) {
        dropReadBuffer();
        dropWriteBuffer();
    }
    // Words the card leaves unwritten keep the registers' values.
    uint32_t words[4] = {response_[0], response_[1], response_[2], response_[3]};
    // Without a card the port's default behaviour answers, with its message: zero, no response.
    const mmc_resp_t result = mmc_m_.cmd(static_cast<mmc_cmd_t>(index), argument_, words);
    // Clears the previous command's outcome; exactly one of the three flags is then set below.
    cmdTimeOut_ = cmdRespEnd_ = cmdSent_ = false;
    // Kinds 0 and 2 expect no response, so the command counts as sent whatever the card returned,
    // and the response registers stay as they were.
    if ((responseKind & 1) == 0) {
        cmdSent_ = true;
    } else if (responseKind == 1) {
        // Any real answer satisfies a short response, even a long one, but only its first word is
        // stored.
        if (result != MMC_RESP_NONE && result != MMC_RESP_FAILED) {
            respCmd_ = index;
            response_[0] = words[0];
            cmdRespEnd_ = true;
        } else {
            cmdTimeOut_ = true;
        }
    } else if (result == MMC_RESP_LONG) {
        // Kind 3 accepts nothing but a long answer; a short one ends as a timeout and leaves the
        // response registers untouched.
        std::memcpy(response_, words, sizeof response_);
        respCmd_ = index;
        cmdRespEnd_ = true;
    } else {
        cmdTimeOut_ = true;
    }
    updateStatus();
}

void Component__KX205_MCI::dropReadBuffer()
{
    // Without this test the shared counters of a held write buffer would be wiped by a call that
    // has no read buffer to drop.
    if (rxBuffer_ == nullptr)
        return;
    rxBuffer_ = nullptr;
    bufferBytes_ = bufferWords_ = bufferIndex_ = 0;
}

void Component__KX205_MCI::dropWriteBuffer()
{
    if (txBuffer_ == nullptr)
        return;
    txBuffer_ = nullptr;
    txActive_ = false;
    bufferBytes_ = bufferWords_ = bufferIndex_ = 0;
}

// The pointer is kept, not the bytes, so the card's memory must stay valid until `Rx_rdy` is
// called or the buffer is dropped.
bool Component__KX205_MCI::Rx(const uint8_t* data, uint32_t length)
{
    dropWriteBuffer();
    rxBuffer_ = data;
    bufferBytes_ = length;
    // Rounds up to whole words, so 10 bytes make 3 words. The 64-bit sum keeps a length near the
    // 32-bit limit from wrapping to a tiny count.
    bufferWords_ = static_cast<uint32_t>((uint64_t{length} + 3) / 4);
    bufferIndex_ = 0;
    rxActive_ = true;
    updateStatus();
    return true;
}

// Mirrors `Rx` for the other direction: a held read buffer is given up first, since both would use
// the same counters, and FIFO writes then go straight into the card's memory until `Tx_done`.
bool Component__KX205_MCI::Tx(uint8_t* data, uint32_t length)
{
    if (rxBuffer_ != nullptr) {
        rxBuffer_ = nullptr;
        rxActive_ = false;
    }
    txBuffer_ = data;
    bufferBytes_ = length;
    bufferWords_ = static_cast<uint32_t>((uint64_t{length} + 3) / 4);
    bufferIndex_ = 0;
    txActive_ = true;
    updateStatus();
    return true;
}

void Component__KX205_MCI::writeDataControl(uint32_t value)
{
    dataCtrl_ = value & 0xFF;
    if ((value & 1) != 0) {
        // Loads both counters from the length register, so the length must be written first; 512
        // bytes give a byte count of 512 and a word count of 128.
        dataCnt_ = static_cast<uint16_t>(dataLength_);
        fifoCnt_ = (dataLength_ + 3) / 4;
        if ((value & 2) != 0) {
            // Enabling a read discards any buffer already handed over, so this write has to
            // precede the command that makes the card deliver data. Enabling a write leaves the
            // buffers alone.
            dropWriteBuffer();
            rxActive_ = true;
            rxBuffer_ = nullptr;
            bufferBytes_ = bufferWords_ = bufferIndex_ = 0;
        }
    } else if ((value & 2) != 0) {
        rxActive_ = false;
        rxBuffer_ = nullptr;
        bufferBytes_ = bufferWords_ = 0;
    }
    updateStatus();
}

uint32_t Component__KX205_MCI::readFifoCount()
{
    // Only a count still at its full value drops by one: for 512 bytes the first read gives 127,
    // and further reads repeat 127 until a FIFO word moves.
    if (fifoCnt_ == (dataLength_ + 3) / 4)
        fifoCnt_ = (fifoCnt_ - 1) & 0xFFFF;
    return fifoCnt_;
}

bool Component__KX205_MCI::holdsReadWord() const
{
    // An enabled read alone is not enough, because `rxActive_` can be set before the card has
    // delivered a buffer. The index test also keeps `readBufferWord` inside the buffer.
    return rxActive_ && rxBuffer_ != nullptr && bufferWords_ != 0 && bufferIndex_ < bufferWords_;
}

// Little-endian word i of the read buffer; a short last word is padded with zeros.
inline uint32_t Component__KX205_MCI::readBufferWord() const
{
    // With 10 bytes and index 2, `first` is 8 and two bytes remain, so they fill the low half of
    // the word.
    const uint32_t first = bufferIndex_ * 4;
    const uint8_t* bytes = rxBuffer_ + first;
    if (bufferBytes_ - first >= 4)
        return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    uint32_t word = 0;
    for (uint32_t i = 0; first + i < bufferBytes_; ++i)
        word |= uint32_t{bytes[i]} << (8 * i);
    return word;
}

uint32_t Component__KX205_MCI::nextFifoWord() const
{
    return holdsReadWord() ? readBufferWord() : kEmptyFifo;
}

uint32_t Component__KX205_MCI::readFifo()
{
    if (!holdsReadWord())
        return kEmptyFifo;
    // Taken before `countWord`, which advances the index and zeroes the sizes after the last word.
    const uint32_t word = readBufferWord();
    const bool blockEnded = dataBlockEnd_;
    const bool dataEnded = dataEnd_;
    dataBlockEnd_ = false;
    if (countWord()) {
        rxActive_ = false;
        rxBuffer_ = nullptr;
        // Called once the finished buffer is forgotten, so a new one the card supplies through
        // `Rx` during this call is not cleared here.
        mmc_m_.Rx_rdy();
        updateStatus();
        return word;
    }
    // A word from the middle of the buffer changes the status only through the block and data ends and
    // the words left passing a FIFO level; it changes no mask, so the outputs follow only a changed status.
    const int64_t left = int64_t{bufferWords_} - bufferIndex_;
    // With levels 16 and 8, reading the word that leaves 7 makes `left + 1` equal 8, the moment
    // RxHalfFull must fall.
    if (blockEnded || dataEnd_ != dataEnded || left + 1 == fifoHalfLevel_ || left + 1 == fifoFullLevel_) {
        const uint32_t status = composedStatus();
        if (status != status_) {
            status_ = status;
            updateInterrupts();
        }
    }
    return word;
}

// One word moved through the FIFO; true when it was the buffer's last (the buffer is then
// forgotten and the block ends).
bool Component__KX205_MCI::countWord()
{
    ++bufferIndex_;
    // Counts the whole transfer, not the buffer: with a length of 1024 and 512-byte buffers, the
    // block ends after 128 words but the data only after 256.
    dataCnt_ = static_cast<uint16_t>(dataCnt_ - 4);
    if (dataCnt_ == 0)
        dataEnd_ = true;
    if (fifoCnt_ != 0)
        --fifoCnt_;
    if (bufferIndex_ < bufferWords_)
        return false;
    // Zero sizes make further FIFO accesses find nothing to move; the caller still has to clear
    // its pointer and active flag.
    bufferWords_ = bufferBytes_ = 0;
    dataBlockEnd_ = true;
    return true;
}

void Component__KX205_MCI::writeFifo(uint32_t value)
{
    // Words written without a buffer that has room are dropped with no effect on counters or
    // status.
    if (!txActive_ || txBuffer_ == nullptr || bufferIndex_ >= bufferWords_)
        return;
    dataBlockEnd_ = false;
    const uint32_t first = bufferIndex_ * 4;
    // Stores the lowest byte first and stops at the buffer's end, so the third word of a 10-byte
    // buffer contributes just two bytes.
    for (uint32_t i = 0; i < 4 && first + i < bufferBytes_; ++i)
        txBuffer_[first + i] = static_cast<uint8_t>(value >> (8 * i));
    if (countWord()) {
        txActive_ = false;
        txBuffer_ = nullptr;
        mmc_m_.Tx_done();
    }
    updateStatus();
}

// Only these five latched flags can be cleared by software. The remaining status bits are
// recomputed from the transfer state, so writing ones to them changes nothing.
void Component__KX205_MCI::writeClear(uint32_t value)
{
    if (value & CmdTimeOut)
        cmdTimeOut_ = false;
    if (value & CmdRespEnd)
        cmdRespEnd_ = false;
    if (value & CmdSent)
        cmdSent_ = false;
    if (value & DataEnd)
        dataEnd_ = false;
    if (value & DataBlockEnd)
        dataBlockEnd_ = false;
    updateStatus();
}

void Component__KX205_MCI::updateStatus()
{
    // Stored first, because `updateInterrupts` tests `status_` rather than composing it again.
    status_ = composedStatus();
    updateInterrupts();
}

uint32_t Component__KX205_MCI::composedStatus() const
{
    uint32_t status = (cmdTimeOut_ ? CmdTimeOut : 0) | (cmdRespEnd_ ? CmdRespEnd : 0) | (cmdSent_ ? CmdSent : 0) |
                      (dataEnd_ ? DataEnd : 0) | (dataBlockEnd_ ? DataBlockEnd : 0);
    if ((dataCtrl_ & 1) != 0) {
        status |= (txActive_ ? TxActive : 0) | (rxActive_ ? RxActive : 0);
        // Counts words still to move in the card's buffer, which is what stands in for a FIFO fill
        // level.
        const int32_t remaining = static_cast<int32_t>(bufferWords_ - bufferIndex_);
        const bool reading = (dataCtrl_ & 2) != 0;
        // For a write, words still wanted act as free space. With levels 16 and 8, 128 words left
        // set TxHalfEmpty, TxEmpty and TxAvailable; 7 left set only TxAvailable.
        if (!reading && txActive_) {
            status |= (remaining >= fifoHalfLevel_ ? TxHalfEmpty : 0) | (remaining >= fifoFullLevel_ ? TxEmpty : 0) |
                      (remaining == 0 ? TxFull : 0) | (remaining > 0 ? TxAvailable : 0);
        } else if (reading && rxActive_) {
            // For a read, the same count acts as data waiting: 8 words left set RxHalfFull and
            // RxAvailable but not RxFull. A read enabled before any buffer arrives shows RxEmpty.
            status |= (remaining >= fifoHalfLevel_ ? RxHalfFull : 0) | (remaining >= fifoFullLevel_ ? RxFull : 0) |
                      (remaining == 0 ? RxEmpty : 0) | (remaining > 0 ? RxAvailable : 0);
        }
    }
    return status;
}

void Component__KX205_MCI::updateInterrupts()
{
    for (unsigned n = 0; n < 2; ++n) {
        const kl::Signal::State state = (status_ & mask_[n]) != 0 ? kl::Signal::Set : kl::Signal::Clear;
        // Each output is signalled only when its level changes, so repeated status updates send
        // nothing to the peer.
        if (state == intrState_[n])
            continue;
        intrState_[n] = state;
        if (MCIINTR_[n].setValue.isBound())
            MCIINTR_[n].setValue(state);
    }
}

} // namespace IoT_Halvane_48_NMS
