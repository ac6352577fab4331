#pragma once

#include "net/usernet/EthernetLayer.h"
#include "net/usernet/IPv4.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace UserNetProxy {

// Hands the guest an address from the pool of the virtual subnet, with the options it asks for.
class DhcpServer {
public:
    static constexpr uint16_t kServerPort = 67;
    static constexpr uint16_t kClientPort = 68;
    static constexpr uint64_t kLeaseMilliseconds = 86400000;

    enum MessageType : uint8_t {
        kDiscover = 1,
        kOffer = 2,
        kRequest = 3,
        kDecline = 4,
        kAck = 5,
        kNak = 6,
        kRelease = 7,
        kInform = 8,
    };

    struct LeaseEntry {
        uint32_t address = 0; // network byte order
        MacAddress hardware{};
        bool declined = false;
        uint64_t expiry = 0;
    };

    // `searchDomains` is the stack's list, read afresh for every reply.
    DhcpServer(real_world_interface& world, const std::vector<std::string>* searchDomains);
    void attach(IPv4* ipv4, UDP<IPv4>* udp);

    // First address in host byte order.
    void setPool(uint32_t first, uint32_t size);
    void receive(PacketReader& reader);
    void reply(uint8_t type, uint32_t xid, const uint8_t* hardware, uint32_t requestedOptions, uint32_t destination,
               uint32_t giaddr, uint32_t yiaddr);

    // The search list as option 119 data; whole trailing domains are left out past 255 bytes.
    static std::vector<uint8_t> encodeSearchList(const std::vector<std::string>& domains);

    const std::map<uint32_t, LeaseEntry>& leases() const { return leases_; }
    uint32_t poolStart() const { return poolStart_; }
    uint32_t poolSize() const { return poolSize_; }

private:
    real_world_interface& world_;
    const std::vector<std::string>* searchDomains_;
    IPv4* ipv4_ = nullptr;
    UDP<IPv4>* udp_ = nullptr;
    uint32_t poolStart_ = 0;
    uint32_t poolSize_ = 0;
    std::map<uint32_t, LeaseEntry> leases_;
};

} // namespace UserNetProxy
