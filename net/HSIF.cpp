#include "net/HSIF.h"

#include "net/PktPipe.h"
#include "net/PktVirtualEthernet.h"
#include "net/SMSC.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kOpenFailed = "Unable to initialise packet interface";
const char* const kStartFailed = "Unable to start packet interface";

} // namespace

HSIF::HSIF(SMSC& owner) : owner_(owner)
{
}

HSIF::~HSIF()
{
    interface_.reset();
    clearLoopbackRing();
}

MsgInterface* HSIF::messageSink()
{
    if (!sink_)
        sink_ = std::make_unique<MsgInterface>();
    return sink_.get();
}

bool HSIF::createPacketInterface(const std::string& kind, const std::string& arguments, bool promiscuous)
{
    interface_.reset();
    if (kind == "vep")
        return installPacketInterface(std::make_unique<PktVirtualEthernet>(&owner_, messageSink()), arguments,
                                      promiscuous, true);
    if (kind == "pipe")
        return installPacketInterface(std::make_unique<PktPipe>(&owner_, messageSink()), arguments, promiscuous, false);
    if (kind != "none")
        std::fprintf(stderr, "Unknown Ethernet interface kind '%s', using 'none'\n", kind.c_str());
    return installPacketInterface(std::make_unique<PktNone>(&owner_, messageSink()), arguments, promiscuous, false);
}

bool HSIF::installPacketInterface(std::unique_ptr<PktInterface> chosen, const std::string& arguments, bool promiscuous,
                                  bool dropWhenFull)
{
    interface_ = std::move(chosen);
    dropWhenFull_ = dropWhenFull;
    if (!interface_->open(arguments, promiscuous)) {
        owner_.debugMessage("%s", kOpenFailed);
    } else if (!interface_->start()) {
        owner_.debugMessage("%s", kStartFailed);
    } else {
        return true;
    }
    interface_ = std::make_unique<PktNone>(&owner_, messageSink());
    interface_->open(arguments, promiscuous);
    return interface_->start();
}

void HSIF::setMacAddress(const uint8_t address[6])
{
    if (interface_)
        interface_->setMacAddress(address);
}

void HSIF::setAddressFilter(bool filter)
{
    if (interface_)
        interface_->setAddressFilter(filter);
}

void HSIF::setReceiveEnable(bool enable)
{
    receiveEnable_ = enable;
    if (interface_)
        interface_->setReceiveEnable(enable);
}

void HSIF::setAllMulticast(bool all)
{
    if (interface_)
        interface_->setAllMulticast(all);
}

void HSIF::setMulticastTable(const uint8_t table[8])
{
    if (interface_)
        interface_->setMulticastTable(table);
}

void HSIF::resetReceiver()
{
    receiveEnable_ = false;
    loopback_ = false;
    if (interface_)
        interface_->resetReceiver();
}

void HSIF::stop()
{
    if (interface_)
        interface_->stop();
}

void HSIF::idle()
{
    if (interface_)
        interface_->idle();
}

void HSIF::setLoopback(bool on)
{
    if (on == loopback_)
        return;
    loopback_ = on;
    if (on && interface_)
        interface_->setReceiveEnable(false);
    clearLoopbackRing();
    while (interface_ && interface_->hasPacket())
        interface_->freePacket(interface_->takePacket());
    if (!on && interface_)
        interface_->setReceiveEnable(receiveEnable_);
}

void HSIF::clearLoopbackRing()
{
    while (readIndex_ != writeIndex_) {
        PacketRecord* record = ring_[readIndex_];
        ring_[readIndex_] = nullptr;
        readIndex_ = (readIndex_ + 1) % kLoopbackSlots;
        delete[] record->data;
        delete record;
    }
}

bool HSIF::hasPacket()
{
    if (loopback_)
        return readIndex_ != writeIndex_;
    return interface_ && interface_->hasPacket();
}

uint32_t HSIF::nextPacketLength()
{
    if (loopback_)
        return readIndex_ != writeIndex_ ? ring_[readIndex_]->length : 0;
    return interface_ ? interface_->nextPacketLength() : 0;
}

PacketRecord* HSIF::takePacket()
{
    if (loopback_) {
        if (readIndex_ == writeIndex_)
            return nullptr;
        PacketRecord* record = ring_[readIndex_];
        ring_[readIndex_] = nullptr;
        readIndex_ = (readIndex_ + 1) % kLoopbackSlots;
        return record;
    }
    return interface_ ? interface_->takePacket() : nullptr;
}

void HSIF::freePacket(PacketRecord* record)
{
    if (record == nullptr)
        return;
    if (loopback_) {
        delete[] record->data;
        delete record;
        return;
    }
    if (interface_)
        interface_->freePacket(record);
}

bool HSIF::send(const uint8_t* frame, uint32_t length)
{
    if (!loopback_)
        return interface_ ? interface_->send(frame, length) : false;
    // While 127 frames wait the ring is full: the new frame is dropped rather than the queued ones.
    const uint32_t next = (writeIndex_ + 1) % kLoopbackSlots;
    if (next == readIndex_)
        return true;
    auto* record = new PacketRecord;
    record->length = length;
    record->data = new uint8_t[length > 0 ? length : 1];
    if (length > 0)
        std::memcpy(record->data, frame, length);
    record->channel = 0;
    ring_[writeIndex_] = record;
    writeIndex_ = next;
    return true;
}
