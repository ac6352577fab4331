#pragma once

#include "net/PktInterface.h"

struct EthernetFrame;

// Frames through the controller's own "eth" port, to the host bridge in the same simulation. Delivery
// is synchronous: a frame is valid only during the call that brings it.
class PktVirtualEthernet : public PktInterface {
public:
    PktVirtualEthernet(Listener* listener, MsgInterface* sink);
    ~PktVirtualEthernet() override;

    void setMacAddress(const uint8_t address[6]) override;
    void setAddressFilter(bool filter) override { addressFilter_ = filter; }
    void setReceiveEnable(bool enable) override { receiveEnable_ = enable; }
    void setAllMulticast(bool) override {}
    void setMulticastTable(const uint8_t[8]) override {}
    bool open(const std::string&, bool) override { return true; }
    void resetReceiver() override {}
    bool start() override { return true; }
    void stop() override {}
    bool send(const uint8_t* frame, uint32_t length) override;
    bool hasPacket() override { return current_ != nullptr; }
    uint32_t nextPacketLength() override;
    PacketRecord* takePacket() override;
    void freePacket(PacketRecord*) override { current_ = nullptr; }
    void idle() override {}

private:
    void frameArrived(EthernetFrame* frame);

    VirtualEthernet& port_;
    uint8_t address_[6] = {};
    bool addressFilter_ = false;
    bool receiveEnable_ = false;
    PacketRecord record_;
    EthernetFrame* current_ = nullptr;
};
