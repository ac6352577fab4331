#pragma once

#include "net/usernet/PacketBuffer.h"
#include "net/usernet/PacketReader.h"

#include <array>
#include <cstdint>

namespace UserNetProxy {

class real_world_interface;
class ArpLayer;
class IPv4;

using MacAddress = std::array<uint8_t, 6>;

// The bottom of the guest-facing stack: frames from the guest go up by EtherType, frames towards
// the guest leave through the world. Frames are not padded to the Ethernet minimum.
class EthernetLayer {
public:
    static constexpr uint32_t kHeaderSize = 14;
    static constexpr uint16_t kTypeIPv4 = 0x0800;
    static constexpr uint16_t kTypeArp = 0x0806;
    static constexpr MacAddress kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // The one address every virtual host of the subnet answers with (locally administered).
    static constexpr MacAddress kRouterMac = {0x0a, 0x4b, 0x56, 0x58, 0x00, 0xfe};

    explicit EthernetLayer(real_world_interface& world);
    void attach(ArpLayer* arp, IPv4* ipv4);

    // One frame from the guest, without frame check sequence. Never throws: a truncated frame is
    // dropped.
    void receive(PacketReader& reader);
    void send(const MacAddress& source, const MacAddress& destination, uint16_t etherType,
              const PacketBuffer& payload);

    const MacAddress& macAddress() const { return mac_; }
    void setMacAddress(const MacAddress& mac) { mac_ = mac; }
    uint32_t mtu() const { return mtu_; }

private:
    real_world_interface& world_;
    ArpLayer* arp_ = nullptr;
    IPv4* ipv4_ = nullptr;
    MacAddress mac_{};
    uint32_t mtu_ = 1500;
    PacketBuffer frame_;
};

} // namespace UserNetProxy
