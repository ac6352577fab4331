#pragma once

#include "net/PktInterface.h"

#include <cstdint>
#include <memory>
#include <string>

class SMSC;

// The controller's host side: the one packet interface, plus the EPH loopback path in front of it.
class HSIF {
public:
    static constexpr uint32_t kLoopbackSlots = 128;

    explicit HSIF(SMSC& owner);
    virtual ~HSIF();
    HSIF(const HSIF&) = delete;
    HSIF& operator=(const HSIF&) = delete;

    // kind "pipe", "none" or "vep"; anything else is "none" with one line on standard error. A failed
    // open or start leaves "none" in place. Always true.
    bool createPacketInterface(const std::string& kind, const std::string& arguments, bool promiscuous);
    // Opens and starts an interface made elsewhere, with the same fall-back to "none".
    bool installPacketInterface(std::unique_ptr<PktInterface> chosen, const std::string& arguments, bool promiscuous,
                                bool dropWhenFull);
    MsgInterface* messageSink();

    void setMacAddress(const uint8_t address[6]);
    void setAddressFilter(bool filter);
    void setReceiveEnable(bool enable);
    void setAllMulticast(bool all);
    void setMulticastTable(const uint8_t table[8]);
    void resetReceiver();
    void stop();
    void idle();
    void setFullDuplex(bool) {}
    void setLoopback(bool on);

    bool hasPacket();
    uint32_t nextPacketLength();
    PacketRecord* takePacket();
    void freePacket(PacketRecord* record);
    bool send(const uint8_t* frame, uint32_t length);

    bool dropWhenFull() const { return dropWhenFull_; }
    bool loopback() const { return loopback_; }
    PktInterface* packetInterface() const { return interface_.get(); }

private:
    void clearLoopbackRing();

    SMSC& owner_;
    std::unique_ptr<MsgInterface> sink_;
    std::unique_ptr<PktInterface> interface_;
    bool receiveEnable_ = false;
    bool loopback_ = false;
    PacketRecord* ring_[kLoopbackSlots] = {};
    uint32_t readIndex_ = 0;
    uint32_t writeIndex_ = 0;
    bool dropWhenFull_ = false;
};
