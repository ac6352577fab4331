#pragma once

#include "net/usernet/PacketBuffer.h"
#include "net/usernet/PacketReader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace UserNetProxy {

class real_world_interface;
class EthernetLayer;
class ArpLayer;
class IcmpLayer;
class DhcpServer;
class IPv4;
template <class Network>
class TCP;
template <class Network>
class UDP;

// Ones' complement sum of `count` bytes as big-endian words; DecodingFailure when `count` is
// beyond the `available` bytes.
uint16_t internetChecksum(const uint8_t* data, uint32_t available, uint32_t count);

// The head of a received datagram, quoted by ICMP errors.
struct quotedDatagram {
    static constexpr uint32_t kMaximum = 124;
    uint8_t bytes[kMaximum] = {};
    uint32_t count = 0;

    uint32_t sourceAddress() const;
};

// One datagram being reassembled.
struct FragmentBuffer {
    static constexpr uint32_t kSize = 65536;
    static constexpr uint32_t kUnknownTotal = kSize + 1;

    std::unique_ptr<uint8_t[]> data{new uint8_t[kSize]};
    std::unique_ptr<uint8_t[]> received{new uint8_t[kSize]()};
    uint32_t totalLength = kUnknownTotal;
    uint64_t expiry = UINT64_MAX;
    uint64_t created = 0;
};

// Address kinds of the virtual subnet.
enum AddressKind : int {
    kOutside = 0,
    kBroadcast = 1,
    kVirtualHost = 2,
    kSubnet = 3,
};

// The IPv4 layer towards the guest: header checks, reassembly, dispatch by protocol, and datagrams
// (fragmented when allowed) back. Addresses in network byte order unless said.
class IPv4 {
public:
    static constexpr uint8_t kIcmp = 1;
    static constexpr uint8_t kTcp = 6;
    static constexpr uint8_t kUdp = 17;
    static constexpr uint16_t kEtherType = 0x0800;
    // Reassembly entries kept at once; expired ones, then the oldest, make room.
    static constexpr size_t kMaxFragmentEntries = 64;

    IPv4(real_world_interface& world, const std::vector<std::string>* options);
    ~IPv4();
    IPv4(const IPv4&) = delete;
    IPv4& operator=(const IPv4&) = delete;

    void attach(EthernetLayer* ethernet, ArpLayer* arp, TCP<IPv4>* tcp, UDP<IPv4>* udp, DhcpServer* dhcp,
                IcmpLayer* icmp);

    void receive(PacketReader& reader);
    void send(uint32_t source, uint32_t destination, uint8_t protocol, const PacketBuffer& payload,
              bool fragmentationAllowed);

    // Network in host byte order.
    void setSubnet(uint32_t network, int prefix);
    void addDnsServer(uint32_t hostAddress);
    int classify(uint32_t address) const;
    uint32_t gatewayAddress() const { return gateway_; }
    uint32_t hostAliasAddress() const { return hostAlias_; }
    bool realDnsFor(uint32_t virtualAddress, uint32_t& hostAddress) const;
    bool virtualDnsFor(uint32_t hostAddress, uint32_t& virtualAddress) const;
    bool virtualDnsAt(size_t index, uint32_t& address) const;

    // Host byte order.
    uint32_t networkAddress() const { return network_; }
    uint32_t broadcastAddress() const { return broadcast_; }
    uint32_t netmask() const { return netmask_; }
    uint32_t subnetSize() const { return size_; }

    static uint16_t pseudoHeaderChecksum(uint32_t source, uint32_t destination, uint8_t protocol,
                                         const uint8_t* segment, uint32_t length);

    const std::vector<std::string>* options() const { return options_; }
    real_world_interface& world() { return world_; }
    EthernetLayer& ethernet() { return *ethernet_; }
    size_t fragmentEntries() const { return fragments_.size(); }

private:
    using FragmentKey = std::tuple<uint32_t, uint32_t, uint16_t>;

    // True when the datagram is complete; its payload then stands in `payload`.
    bool reassemble(const FragmentKey& key, uint16_t flagsOffset, uint8_t ttl, const uint8_t* header,
                    uint32_t headerLength, PacketReader& reader, std::vector<uint8_t>& payload);
    void makeRoomForFragmentEntry();
    void dispatch(uint8_t protocol, uint32_t source, uint32_t destination, PacketReader& reader,
                  const quotedDatagram& quoted);

    real_world_interface& world_;
    const std::vector<std::string>* options_;
    EthernetLayer* ethernet_ = nullptr;
    ArpLayer* arp_ = nullptr;
    TCP<IPv4>* tcp_ = nullptr;
    UDP<IPv4>* udp_ = nullptr;
    DhcpServer* dhcp_ = nullptr;
    IcmpLayer* icmp_ = nullptr;

    uint32_t identification_ = 0;
    std::map<FragmentKey, std::unique_ptr<FragmentBuffer>> fragments_;
    uint64_t fragmentsCreated_ = 0;

    uint32_t network_ = 0;
    uint32_t broadcast_ = 0;
    uint32_t size_ = 0;
    uint32_t netmask_ = 0;
    uint32_t nextVirtual_ = 0;
    uint32_t gateway_ = 0;
    uint32_t hostAlias_ = 0;
    std::vector<uint32_t> dnsServers_;
    std::vector<uint32_t> dnsVirtual_;
};

} // namespace UserNetProxy
