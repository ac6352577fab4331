#pragma once

#include "net/usernet/IPv4.h"
#include "net/usernet/RealWorldInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace UserNetProxy {

// The UDP layer: one host UDP socket (a flow) per guest address and source port; DNS queries to
// the virtual DNS addresses go to the host's servers, DHCP requests to the DHCP server.
template <>
class UDP<IPv4> {
public:
    static constexpr uint16_t kHeaderSize = 8;
    static constexpr uint64_t kFlowLifetime = 300000;

    // One flow; the world calls it back for its host socket.
    class connection : public socket_callback_receiver {
    public:
        connection(UDP& layer, uint32_t guestAddress, uint16_t guestPort, bool dns);
        ~connection() override;

        void onConnected() override {}
        void onReadable(bool urgent) override;
        void onWritable() override {}
        void onTimer() override;
        bool wantsRead() override { return true; }
        bool wantsWrite() override { return false; }
        bool nextDeadline(uint64_t& deadline) override;

        void sendTo(uint32_t address, uint16_t port, const uint8_t* data, uint32_t length);
        bool dns() const { return dns_; }

    private:
        UDP& layer_;
        uint32_t guestAddress_;
        uint16_t guestPort_;
        bool dns_;
        std::unique_ptr<host_udp_socket> socket_;
        uint64_t lastActivity_;
    };

    UDP(real_world_interface& world, bool flagB1, bool flagB3);
    ~UDP();
    UDP(const UDP&) = delete;
    UDP& operator=(const UDP&) = delete;
    void attach(IPv4* ipv4, DhcpServer* dhcp);

    void receive(PacketReader& reader, uint32_t source, uint32_t destination);
    void send(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
              const uint8_t* data, uint32_t length);

    size_t flowCount() const { return flows_.size(); }
    bool flagB1() const { return flagB1_; }
    connection* findFlow(uint32_t guestAddress, uint16_t guestPort) const;
    real_world_interface& world() { return world_; }
    IPv4& ipv4() { return *ipv4_; }

private:
    friend class connection;
    using FlowKey = std::pair<uint32_t, uint16_t>;

    real_world_interface& world_;
    IPv4* ipv4_ = nullptr;
    DhcpServer* dhcp_ = nullptr;
    bool flagB1_;
    bool noFragments_;
    std::map<FlowKey, connection*> flows_;
    // One datagram from a host socket at a time.
    std::vector<uint8_t> receiveBuffer_;
};

} // namespace UserNetProxy
