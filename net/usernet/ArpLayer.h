#pragma once

#include "net/usernet/EthernetLayer.h"

#include <cstdint>
#include <map>
#include <vector>

namespace UserNetProxy {

class IPv4;

// Answers the guest's ARP requests for the virtual hosts and for every address outside the subnet,
// and resolves the guest's hardware address for datagrams towards it.
class ArpLayer {
public:
    static constexpr uint16_t kRequest = 1;
    static constexpr uint16_t kReply = 2;

    explicit ArpLayer(real_world_interface& world);
    void attach(EthernetLayer* ethernet, IPv4* ipv4);

    void receive(PacketReader& reader);
    // Without a known hardware address for `destination` one request is sent and the datagrams
    // are dropped.
    void sendDatagrams(uint32_t sender, uint32_t destination, uint16_t etherType,
                       const std::vector<PacketBuffer>& datagrams);
    void send(uint16_t opcode, uint32_t sender, const MacAddress& targetMac, uint32_t target);
    void request(uint32_t sender, uint32_t target);

    bool lookup(uint32_t address, MacAddress& mac) const;

private:
    real_world_interface& world_;
    EthernetLayer* ethernet_ = nullptr;
    IPv4* ipv4_ = nullptr;
    std::map<uint32_t, MacAddress> table_;
};

} // namespace UserNetProxy
