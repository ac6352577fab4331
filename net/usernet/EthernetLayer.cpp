#include "net/usernet/EthernetLayer.h"

#include "net/usernet/ArpLayer.h"
#include "net/usernet/IPv4.h"
#include "net/usernet/RealWorldInterface.h"

#include <cstring>

namespace UserNetProxy {

constexpr MacAddress EthernetLayer::kBroadcast;
constexpr MacAddress EthernetLayer::kRouterMac;

EthernetLayer::EthernetLayer(real_world_interface& world) : world_(world), frame_(1600) {}

void EthernetLayer::attach(ArpLayer* arp, IPv4* ipv4)
{
    arp_ = arp;
    ipv4_ = ipv4;
}

void EthernetLayer::receive(PacketReader& reader)
{
    try {
        world_.dump(reader.data(), reader.remaining(), "etherin");
        const uint8_t* destination = reader.bytes(6);
        reader.skip(6);
        uint16_t etherType = reader.u16();
        if (std::memcmp(destination, mac_.data(), 6) != 0 && std::memcmp(destination, kBroadcast.data(), 6) != 0)
            return;
        if (etherType == kTypeIPv4)
            ipv4_->receive(reader);
        else if (etherType == kTypeArp)
            arp_->receive(reader);
    } catch (const DecodingFailure&) {
        // A truncated field anywhere below ends this frame without an answer.
    }
}

void EthernetLayer::send(const MacAddress& source, const MacAddress& destination, uint16_t etherType,
                         const PacketBuffer& payload)
{
    frame_.clear();
    frame_.write(destination.data(), 6);
    frame_.write(source.data(), 6);
    frame_.put16(etherType);
    frame_.write(payload.data(), payload.length());
    world_.dump(frame_.data(), frame_.length(), "etherout");
    world_.sendToGuest(frame_.data(), frame_.length());
}

} // namespace UserNetProxy
