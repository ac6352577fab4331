#pragma once

#include "net/InternalPacket.h"
#include "net/PktInterface.h"
#include "net/Sock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// The packet interface to an outside network server over TCP: frames out as Data messages on channel
// 0, receiver settings out as ClientSetup messages, frames in (after the server's welcome) through a
// 128-slot ring filled by the receive thread.
class PktPipe : public PktInterface {
public:
    static constexpr uint16_t kDefaultPort = 4152;
    static constexpr const char* kDefaultHost = "127.0.0.1";
    static constexpr uint32_t kMinPort = 1024;
    static constexpr uint32_t kMaxPort = 65535;
    static constexpr uint32_t kSlots = 128;

    PktPipe(Listener* listener, MsgInterface* sink);
    ~PktPipe() override;

    // "[host:]port"; an empty host or port takes the default.
    bool open(const std::string& arguments, bool promiscuous) override;
    bool start() override;
    void stop() override;

    void setMacAddress(const uint8_t address[6]) override;
    void setAddressFilter(bool filter) override;
    void setReceiveEnable(bool enable) override;
    void setAllMulticast(bool all) override;
    void setMulticastTable(const uint8_t table[8]) override;
    void resetReceiver() override { setReceiveEnable(false); }
    bool send(const uint8_t* frame, uint32_t length) override;
    bool hasPacket() override;
    uint32_t nextPacketLength() override;
    PacketRecord* takePacket() override;
    void freePacket(PacketRecord* record) override;
    void idle() override {}

    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }
    bool receiving() const { return running_.load(std::memory_order_acquire); }
    // True once the receive thread has left its loop (stop message, bad message, closed connection).
    bool receiveEnded() const { return ended_.load(std::memory_order_acquire); }

private:
    void receiveThread();
    void sendSetup();
    void discardWaiting();

    std::unique_ptr<ClientSetupBlock> setup_;
    PacketRecord* ring_[kSlots] = {};
    std::atomic<uint32_t> readIndex_{0};
    std::atomic<uint32_t> writeIndex_{0};
    std::string host_ = kDefaultHost;
    uint16_t port_ = kDefaultPort;
    std::unique_ptr<ClientSock> socket_;
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};
