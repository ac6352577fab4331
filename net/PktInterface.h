#pragma once

#include <cstdint>
#include <string>

class VirtualEthernet;
class PktInterface;

// One queued frame; made and freed by the interface that queued it.
struct PacketRecord {
    uint32_t length = 0;
    uint8_t* data = nullptr;
    uint16_t channel = 0;
};

// Where packet interfaces report; this base discards everything.
class MsgInterface {
public:
    virtual ~MsgInterface() = default;
    // Level 0 for failures, 2 for lost packets.
    virtual void message(int level, const std::string& text);
};

// Frames between the controller and whatever lies outside it.
class PktInterface {
public:
    // The controller side of an interface.
    class Listener {
    public:
        virtual ~Listener() = default;
        // An interface has queued a packet; may come from any thread.
        virtual void packetReceived(PktInterface* from);
        virtual VirtualEthernet& ethernetPort() = 0;
    };

    PktInterface(Listener* listener, MsgInterface* sink) : listener_(listener), sink_(sink) {}
    virtual ~PktInterface() = default;
    PktInterface(const PktInterface&) = delete;
    PktInterface& operator=(const PktInterface&) = delete;

    virtual void setMacAddress(const uint8_t address[6]) = 0;
    // true: only frames for this station and multicast.
    virtual void setAddressFilter(bool filter) = 0;
    virtual void setReceiveEnable(bool enable) = 0;
    virtual void setAllMulticast(bool all) = 0;
    virtual void setMulticastTable(const uint8_t table[8]) = 0;
    virtual bool open(const std::string& arguments, bool promiscuous) = 0;
    virtual void resetReceiver() = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool send(const uint8_t* frame, uint32_t length) = 0;
    virtual bool hasPacket() = 0;
    virtual uint32_t nextPacketLength() = 0;
    // The caller knows a packet is there.
    virtual PacketRecord* takePacket() = 0;
    virtual void freePacket(PacketRecord* record) = 0;
    virtual void idle() = 0;

protected:
    Listener* listener_;
    MsgInterface* sink_;
};

// No network: frames sent vanish, nothing arrives.
class PktNone : public PktInterface {
public:
    using PktInterface::PktInterface;
    void setMacAddress(const uint8_t[6]) override {}
    void setAddressFilter(bool) override {}
    void setReceiveEnable(bool) override {}
    void setAllMulticast(bool) override {}
    void setMulticastTable(const uint8_t[8]) override {}
    bool open(const std::string&, bool) override { return true; }
    void resetReceiver() override {}
    bool start() override { return true; }
    void stop() override {}
    bool send(const uint8_t*, uint32_t) override { return true; }
    bool hasPacket() override { return false; }
    uint32_t nextPacketLength() override { return 0; }
    PacketRecord* takePacket() override { return nullptr; }
    void freePacket(PacketRecord*) override {}
    void idle() override {}
};
