#include "net/usernet/ArpLayer.h"

#include "net/usernet/IPv4.h"
#include "net/usernet/RealWorldInterface.h"

#include <cstring>

namespace UserNetProxy {

ArpLayer::ArpLayer(real_world_interface& world) : world_(world) {}

void ArpLayer::attach(EthernetLayer* ethernet, IPv4* ipv4)
{
    ethernet_ = ethernet;
    ipv4_ = ipv4;
}

void ArpLayer::receive(PacketReader& reader)
{
    world_.dump(reader.data(), reader.remaining(), "arpin");
    uint16_t hardwareType = reader.u16();
    uint16_t protocolType = reader.u16();
    uint8_t hardwareLength = reader.u8();
    uint8_t protocolLength = reader.u8();
    if (hardwareType != 1 || protocolType != IPv4::kEtherType || hardwareLength != 6 || protocolLength != 4)
        return;
    uint16_t opcode = reader.u16();
    MacAddress senderMac;
    std::memcpy(senderMac.data(), reader.bytes(6), 6);
    uint32_t sender = reader.raw32();
    reader.skip(6);
    uint32_t target = reader.raw32();

    table_[sender] = senderMac;
    if (opcode != kRequest)
        return;
    int kind = ipv4_->classify(target);
    if (kind == kOutside || kind == kVirtualHost)
        send(kReply, target, senderMac, sender);
}

void ArpLayer::send(uint16_t opcode, uint32_t sender, const MacAddress& targetMac, uint32_t target)
{
    PacketBuffer packet(28);
    packet.put16(1);
    packet.put16(IPv4::kEtherType);
    packet.put8(6);
    packet.put8(4);
    packet.put16(opcode);
    packet.write(ethernet_->macAddress().data(), 6);
    packet.putRaw32(sender);
    packet.write(targetMac.data(), 6);
    packet.putRaw32(target);
    world_.dump(packet.data(), packet.length(), "arpout");
    ethernet_->send(ethernet_->macAddress(), targetMac, EthernetLayer::kTypeArp, packet);
}

void ArpLayer::request(uint32_t sender, uint32_t target)
{
    send(kRequest, sender, EthernetLayer::kBroadcast, target);
}

bool ArpLayer::lookup(uint32_t address, MacAddress& mac) const
{
    auto it = table_.find(address);
    if (it == table_.end())
        return false;
    mac = it->second;
    return true;
}

void ArpLayer::sendDatagrams(uint32_t sender, uint32_t destination, uint16_t etherType,
                             const std::vector<PacketBuffer>& datagrams)
{
    MacAddress mac;
    if (ipv4_->classify(destination) == kBroadcast) {
        mac = EthernetLayer::kBroadcast;
    } else if (!lookup(destination, mac)) {
        request(sender, destination);
        return;
    }
    for (const PacketBuffer& datagram : datagrams)
        ethernet_->send(ethernet_->macAddress(), mac, etherType, datagram);
}

} // namespace UserNetProxy
