#pragma once

#include "net/PacketFIFO.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class SMSC;
class SMSCcore;

// The controller's packet memory: 256-byte pages, packets of up to 8 pages, 64 packet numbers, the
// MMU commands, pointer-and-data access, transmission and reception.
class MMU {
public:
    static constexpr uint32_t kPageSize = 256;
    static constexpr uint32_t kPagesPerPacket = 8;
    static constexpr uint32_t kPackets = 64;
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    static constexpr uint8_t kNoPacket = 0x80;

    // cacheSize is raised to the next multiple of 2048.
    MMU(SMSC& owner, SMSCcore& core, uint32_t cacheSize);

    void startCommand(uint8_t command);
    void completeCommand();
    uint8_t dataRead();
    void dataWrite(uint8_t value);
    bool canReceive(uint32_t length) const;
    void receive(uint32_t length, uint16_t channel, const uint8_t* frame);
    void transmitPending();
    void ackTransmit();
    void updateStatus();
    void reset();
    // Consistency of the lists and page tables; failures go to the diagnostic hook.
    bool selfCheck();

    uint8_t memorySizeRegister() const { return static_cast<uint8_t>(memorySize_ / 2048); }
    uint8_t freeMemoryRegister() const { return static_cast<uint8_t>(freePages_ / 8); }
    uint8_t transmitDoneRegister() const
    {
        return transmitDone_.empty() ? kNoPacket : static_cast<uint8_t>(transmitDone_.head());
    }
    uint8_t receiveFifoRegister() const
    {
        return receiveFifo_.empty() ? kNoPacket : static_cast<uint8_t>(receiveFifo_.head());
    }
    bool busy() const { return busy_ != 0; }
    uint8_t lastDataByte() const { return lastData_; }
    uint32_t memorySize() const { return memorySize_; }
    uint32_t pageCount() const { return pageCount_; }
    uint32_t freePages() const { return freePages_; }

    // Dumps of sent and received frames: KORROW_SMSC_DUMP, looked up when the first MMU is made.
    static void setDumpStream(FILE* stream);

private:
    struct Packet {
        uint32_t nextFree = kNone;
        uint32_t pages[kPagesPerPacket];
    };

    bool validPage(uint32_t page) const { return page < pageCount_; }
    void allocate();
    void release(uint32_t packet);
    void transmit(uint32_t packet);
    void completeTransmit(uint32_t packet);
    uint8_t* byteAt(uint32_t packet, uint32_t offset);
    void dump(const char* label, const uint8_t* frame, uint32_t length);

    SMSC& owner_;
    SMSCcore& core_;
    uint32_t memorySize_;
    uint32_t pageCount_;
    std::vector<uint32_t> pageLinks_;
    std::vector<uint8_t> memory_;
    Packet packets_[kPackets];
    PacketFIFO pendingTransmit_;
    PacketFIFO transmitDone_;
    PacketFIFO receiveFifo_;
    uint32_t busy_ = 0;
    uint32_t pendingCommand_ = 0;
    uint32_t freePages_ = 0;
    uint32_t freePageHead_ = kNone;
    uint32_t freePacketHead_ = kNone;
    uint8_t lastData_ = 0;
    std::vector<uint8_t> staging_;
};
