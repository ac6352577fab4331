#include "net/MMU.h"

#include "net/HSIF.h"
#include "net/SMSC.h"
#include "net/SMSCcore.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <algorithm>
#include <cstring>

namespace {

const char* const kPendingFull = "MMU: FIFO for pending Tx is full";
const char* const kTxFifoFull = "MMU: TxFIFO is full";
const char* const kRxFifoFull = "MMU: RxFIFO full. Packet lost";
const char* const kInvalidTx = "MMU: Invalid Tx Packet #x%X";
const char* const kInvalidTxLength = "MMU: Invalid Tx Packet #x%X len x%X";
const char* const kReadUnallocated = "MMU: DataRead on unalloc packet x%X";
const char* const kWriteUnallocated = "MMU: DataWrite on unalloc packet x%X";
const char* const kReadBeyond = "MMU: DataRead beyond end of packet x%X (point x%X)";
const char* const kWriteBeyond = "MMU: DataWrite beyond end of packet x%X (pointer x%X)";
const char* const kUsedPageInFreeList = "MMU: SelfCheck FAILED: Find used page in free packet list";
const char* const kPacketCount = "MMU: SelfCheck FAILED: Packet Count inconsistent";
const char* const kPageCount = "MMU: SelfCheck FAILED: Page Count inconsistent";

constexpr uint8_t kStatusReceive = 0x01;
constexpr uint8_t kStatusTransmit = 0x02;
constexpr uint8_t kStatusTransmitEmpty = 0x04;
constexpr uint8_t kStatusAllocate = 0x08;
constexpr uint8_t kStatusResetMask = 0x1F;

constexpr uint16_t kPointerReceive = 0x8000;
constexpr uint16_t kPointerAutoIncrement = 0x4000;
constexpr uint16_t kPointerOffset = 0x07FF;

constexpr uint32_t kStagingSize = MMU::kPageSize * MMU::kPagesPerPacket;

bool dumpChosen = false;
FILE* dumpStream = nullptr;
unsigned dumpCounter = 0;

void chooseDumpStream()
{
    if (dumpChosen)
        return;
    dumpChosen = true;
    std::string value;
    if (!QZEnvironmentVariables::try_get_env("KORROW_SMSC_DUMP", value, true))
        return;
    dumpStream = value == "stderr" ? stderr : stdout;
}

} // namespace

void MMU::setDumpStream(FILE* stream)
{
    dumpChosen = true;
    dumpStream = stream;
}

MMU::MMU(SMSC& owner, SMSCcore& core, uint32_t cacheSize)
    : owner_(owner), core_(core), memorySize_((cacheSize + 2047) / 2048 * 2048), pageCount_(memorySize_ / kPageSize),
      pageLinks_(pageCount_, kNone), memory_(memorySize_, 0xCC), staging_(kStagingSize, 0xAA)
{
    chooseDumpStream();
    for (Packet& packet : packets_)
        std::fill(std::begin(packet.pages), std::end(packet.pages), kNone);
}

void MMU::reset()
{
    std::fill(memory_.begin(), memory_.end(), 0xCC);
    for (uint32_t page = 0; page < pageCount_; ++page)
        pageLinks_[page] = page + 1 < pageCount_ ? page + 1 : kNone;
    freePages_ = pageCount_;
    freePageHead_ = pageCount_ > 0 ? 0 : kNone;
    for (uint32_t n = 0; n < kPackets; ++n) {
        packets_[n].nextFree = n + 1 < kPackets ? n + 1 : kNone;
        std::fill(std::begin(packets_[n].pages), std::end(packets_[n].pages), kNone);
    }
    freePacketHead_ = 0;
    pendingTransmit_.reset();
    transmitDone_.reset();
    receiveFifo_.reset();
    busy_ = 0;
    core_.clearStatusBits(kStatusResetMask);
}

void MMU::startCommand(uint8_t command)
{
    const uint32_t code = command >> 5;
    if (code == 0)
        return;
    switch (code) {
    case 1:
        core_.clearStatusBits(kStatusAllocate);
        busy_ = 20;
        break;
    case 2: busy_ = 100; break;
    case 3:
    case 4:
    case 5: busy_ = 8; break;
    default: busy_ = 10; break;
    }
    pendingCommand_ = code;
    owner_.completeMmuOperation();
}

void MMU::completeCommand()
{
    busy_ = 0;
    switch (pendingCommand_) {
    case 1: allocate(); break;
    case 2: reset(); break;
    case 3:
    case 4:
        if (receiveFifo_.empty())
            break;
        if (pendingCommand_ == 4)
            release(receiveFifo_.head());
        receiveFifo_.pop();
        owner_.receivePendingPackets();
        break;
    case 5: release(core_.registerByte(SMSCcore::kPacketNumber) & 0x3F); break;
    case 6: {
        const uint32_t packet = core_.registerByte(SMSCcore::kPacketNumber) & 0x3F;
        if ((core_.registerByte(SMSCcore::kTransmitControl) & 0x01) != 0) {
            transmit(packet);
        } else if (pendingTransmit_.full()) {
            owner_.debugMessage("%s", kPendingFull);
        } else {
            pendingTransmit_.push(packet);
        }
        break;
    }
    case 7:
        transmitDone_.reset();
        pendingTransmit_.reset();
        updateStatus();
        break;
    default: break;
    }
    pendingCommand_ = 0;
}

void MMU::allocate()
{
    if (freePages_ >= kPagesPerPacket && freePacketHead_ < kPackets) {
        const uint32_t packet = freePacketHead_;
        freePacketHead_ = packets_[packet].nextFree;
        packets_[packet].nextFree = kNone;
        for (uint32_t& page : packets_[packet].pages) {
            page = freePageHead_;
            freePageHead_ = pageLinks_[page];
            pageLinks_[page] = kNone;
            --freePages_;
        }
        core_.setRegisterByte(SMSCcore::kAllocationResult, static_cast<uint8_t>(packet));
    } else {
        core_.setRegisterByte(SMSCcore::kAllocationResult, kNoPacket);
    }
    core_.setStatusBits(kStatusAllocate);
}

void MMU::release(uint32_t packet)
{
    Packet& entry = packets_[packet];
    if (!validPage(entry.pages[0]))
        return;
    for (uint32_t& page : entry.pages) {
        if (!validPage(page))
            break;
        pageLinks_[page] = freePageHead_;
        freePageHead_ = page;
        page = kNone;
        ++freePages_;
    }
    entry.nextFree = freePacketHead_;
    freePacketHead_ = packet;
}

uint8_t* MMU::byteAt(uint32_t packet, uint32_t offset)
{
    const uint32_t page = packets_[packet].pages[(offset / kPageSize) % kPagesPerPacket];
    return validPage(page) ? &memory_[page * kPageSize + offset % kPageSize] : nullptr;
}

uint8_t MMU::dataRead()
{
    const uint16_t pointer = core_.registerWord(SMSCcore::kPointer);
    lastData_ = 0;
    uint32_t packet;
    if ((pointer & kPointerReceive) != 0) {
        if (receiveFifo_.empty())
            return 0;
        packet = receiveFifo_.head() & 0x3F;
    } else {
        packet = core_.registerByte(SMSCcore::kPacketNumber) & 0x3F;
    }
    if (!validPage(packets_[packet].pages[0])) {
        owner_.debugMessage(kReadUnallocated, packet);
        return 0;
    }
    const uint8_t* byte = byteAt(packet, pointer & kPointerOffset);
    if (byte == nullptr) {
        owner_.debugMessage(kReadBeyond, packet, pointer);
        return 0;
    }
    lastData_ = *byte;
    if ((pointer & kPointerAutoIncrement) != 0)
        core_.setRegisterWord(SMSCcore::kPointer,
                              static_cast<uint16_t>((pointer & ~kPointerOffset) | ((pointer + 1) & kPointerOffset)));
    return lastData_;
}

void MMU::dataWrite(uint8_t value)
{
    const uint16_t pointer = core_.registerWord(SMSCcore::kPointer);
    const uint32_t packet = core_.registerByte(SMSCcore::kPacketNumber) & 0x3F;
    if (!validPage(packets_[packet].pages[0])) {
        owner_.debugMessage(kWriteUnallocated, packet);
        return;
    }
    uint8_t* byte = byteAt(packet, pointer & kPointerOffset);
    if (byte == nullptr) {
        owner_.debugMessage(kWriteBeyond, packet, pointer);
        return;
    }
    *byte = value;
    if ((pointer & kPointerAutoIncrement) != 0)
        core_.setRegisterWord(SMSCcore::kPointer,
                              static_cast<uint16_t>((pointer & ~kPointerOffset) | ((pointer + 1) & kPointerOffset)));
}

bool MMU::canReceive(uint32_t length) const
{
    // A packet holds at most 8 pages: 2043 frame bytes when odd, 2042 when even.
    if (length > kStagingSize - 5 || (length % 2 == 0 && length > kStagingSize - 6))
        return false;
    return freePages_ >= (length + 261) / kPageSize + kPagesPerPacket && freePacketHead_ < kPackets;
}

void MMU::receive(uint32_t length, uint16_t channel, const uint8_t* frame)
{
    const uint32_t count = (length + 6) & ~1u;
    const uint32_t pagesNeeded = std::min((count + kPageSize - 1) / kPageSize, kPagesPerPacket);
    if (freePacketHead_ >= kPackets || freePages_ < pagesNeeded)
        return;
    const uint32_t packet = freePacketHead_;
    freePacketHead_ = packets_[packet].nextFree;
    packets_[packet].nextFree = kNone;
    for (uint32_t i = 0; i < pagesNeeded; ++i) {
        const uint32_t page = freePageHead_;
        freePageHead_ = pageLinks_[page];
        pageLinks_[page] = kNone;
        packets_[packet].pages[i] = page;
        --freePages_;
    }
    const uint16_t status = static_cast<uint16_t>(channel | (length % 2 != 0 ? 0x1000 : 0));
    const uint8_t header[4] = {uint8_t(status), uint8_t(status >> 8), uint8_t(count), uint8_t(count >> 8)};
    const uint32_t capacity = pagesNeeded * kPageSize;
    auto put = [&](uint32_t offset, uint8_t value) {
        if (offset < capacity)
            *byteAt(packet, offset) = value;
    };
    for (uint32_t i = 0; i < 4; ++i)
        put(i, header[i]);
    for (uint32_t i = 0; i < length && 4 + i < capacity; ++i)
        put(4 + i, frame[i]);
    if (length % 2 == 0) {
        put(4 + length, 0);
        put(5 + length, 0x40);
    } else {
        put(4 + length, 0x60);
    }
    dump("Recv Packet", frame, length);
    if (receiveFifo_.full())
        owner_.debugMessage("%s", kRxFifoFull);
    else
        receiveFifo_.push(packet);
    core_.setStatusBits(kStatusReceive);
}

void MMU::transmit(uint32_t packet)
{
    Packet& entry = packets_[packet];
    if (!validPage(entry.pages[0])) {
        owner_.debugMessage(kInvalidTx, packet);
        completeTransmit(packet);
        return;
    }
    std::fill(staging_.begin(), staging_.end(), 0xAA);
    const uint32_t count =
        (memory_[entry.pages[0] * kPageSize + 2] | memory_[entry.pages[0] * kPageSize + 3] << 8) & 0x7FF;
    const uint32_t pages = (count + kPageSize - 1) / kPageSize;
    for (uint32_t i = 0; i < pages; ++i) {
        if (!validPage(entry.pages[i])) {
            owner_.debugMessage(kInvalidTxLength, packet, count);
            completeTransmit(packet);
            return;
        }
        std::memcpy(&staging_[i * kPageSize], &memory_[entry.pages[i] * kPageSize], kPageSize);
    }
    // Below 6 bytes (5 with the odd bit) the control byte would lie inside the header or before the packet.
    const bool odd = count >= 6 && (staging_[count - 1] & 0x20) != 0;
    const int32_t length = count < 6 ? -1 : static_cast<int32_t>(count) - (odd ? 5 : 6);
    if (length < 0) {
        owner_.debugMessage(kInvalidTxLength, packet, count);
        completeTransmit(packet);
        return;
    }
    const bool sent = owner_.hostInterface().send(&staging_[4], static_cast<uint32_t>(length));
    dump("Send Packet", &staging_[4], static_cast<uint32_t>(length));
    if ((core_.registerWord(SMSCcore::kControl) & 0x0800) != 0 && sent) {
        release(packet);
        return;
    }
    completeTransmit(packet);
}

void MMU::completeTransmit(uint32_t packet)
{
    if (transmitDone_.full())
        owner_.debugMessage("%s", kTxFifoFull);
    else
        transmitDone_.push(packet);
    core_.setStatusBits(kStatusTransmit);
    core_.clearStatusBits(kStatusTransmitEmpty);
}

void MMU::transmitPending()
{
    while (!pendingTransmit_.empty()) {
        const uint32_t packet = pendingTransmit_.head();
        pendingTransmit_.pop();
        transmit(packet);
    }
}

void MMU::ackTransmit()
{
    if (transmitDone_.empty())
        return;
    transmitDone_.pop();
    if (transmitDone_.empty())
        core_.setStatusBits(kStatusTransmitEmpty);
}

void MMU::updateStatus()
{
    if (receiveFifo_.empty())
        core_.clearStatusBits(kStatusReceive);
    else
        core_.setStatusBits(kStatusReceive);
    if (transmitDone_.empty()) {
        core_.setStatusBits(kStatusTransmitEmpty);
        core_.clearStatusBits(kStatusTransmit);
    } else {
        core_.clearStatusBits(kStatusTransmitEmpty);
    }
}

void MMU::dump(const char* label, const uint8_t* frame, uint32_t length)
{
    if (dumpStream == nullptr)
        return;
    std::fprintf(dumpStream, "\n#%06u %s len=%04u\n", ++dumpCounter, label, length);
    for (uint32_t i = 0; i < length; ++i) {
        if (i % 16 == 0)
            std::fprintf(dumpStream, i == 0 ? "%04x " : "\n%04x ", i);
        std::fprintf(dumpStream, " %02x", frame[i]);
    }
    std::fprintf(dumpStream, "\n");
    std::fflush(dumpStream);
}

bool MMU::selfCheck()
{
    uint32_t listedPackets = 0;
    bool freeList[kPackets] = {};
    for (uint32_t packet = freePacketHead_; packet < kPackets && listedPackets <= kPackets;
         packet = packets_[packet].nextFree) {
        if (validPage(packets_[packet].pages[0])) {
            owner_.debugMessage("%s", kUsedPageInFreeList);
            return false;
        }
        if (freeList[packet])
            break;
        freeList[packet] = true;
        ++listedPackets;
    }
    uint32_t holdingPackets = 0;
    uint32_t heldPages = 0;
    for (const Packet& packet : packets_) {
        if (!validPage(packet.pages[0]))
            continue;
        ++holdingPackets;
        for (uint32_t page : packet.pages) {
            if (!validPage(page))
                break;
            ++heldPages;
        }
    }
    if (listedPackets + holdingPackets != kPackets) {
        owner_.debugMessage("%s", kPacketCount);
        return false;
    }
    uint32_t listedPages = 0;
    for (uint32_t page = freePageHead_; validPage(page) && listedPages <= pageCount_; page = pageLinks_[page])
        ++listedPages;
    if (listedPages != freePages_ || freePages_ + heldPages != pageCount_) {
        owner_.debugMessage("%s", kPageCount);
        return false;
    }
    return true;
}
