#include "net/usernet/IPv4.h"

#include "net/usernet/ArpLayer.h"
#include "net/usernet/DhcpServer.h"
#include "net/usernet/EthernetLayer.h"
#include "net/usernet/IcmpLayer.h"
#include "net/usernet/RealWorldInterface.h"
#include "net/usernet/TCP.h"
#include "net/usernet/UDP.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace UserNetProxy {

namespace {

constexpr uint16_t kMoreFragments = 0x2000;
constexpr uint16_t kFragmentBits = 0x3fff;
constexpr uint32_t kHeaderSize = 20;

uint32_t addSum(uint32_t sum, const uint8_t* data, uint32_t count)
{
    uint32_t i = 0;
    for (; i + 1 < count; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (i < count)
        sum += static_cast<uint32_t>(data[i]) << 8;
    // Fold often enough that 32 bits never overflow on long segments.
    return (sum & 0xffff) + (sum >> 16);
}

uint16_t finish(uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void storeChecksum(uint8_t* header)
{
    header[10] = 0;
    header[11] = 0;
    uint16_t sum = internetChecksum(header, kHeaderSize, kHeaderSize);
    header[10] = static_cast<uint8_t>(sum >> 8);
    header[11] = static_cast<uint8_t>(sum);
}

} // namespace

uint16_t internetChecksum(const uint8_t* data, uint32_t available, uint32_t count)
{
    if (count > available)
        throw DecodingFailure();
    uint32_t sum = 0;
    // Chunks keep the running sum within 32 bits.
    for (uint32_t done = 0; done < count;) {
        uint32_t chunk = std::min<uint32_t>(count - done, 65536);
        sum = addSum(sum, data + done, chunk);
        done += chunk;
    }
    return finish(sum);
}

uint32_t quotedDatagram::sourceAddress() const
{
    uint32_t address = 0;
    if (count >= 16)
        std::memcpy(&address, bytes + 12, 4);
    return address;
}

IPv4::IPv4(real_world_interface& world, const std::vector<std::string>* options)
    : world_(world), options_(options)
{
}

IPv4::~IPv4() = default;

void IPv4::attach(EthernetLayer* ethernet, ArpLayer* arp, TCP<IPv4>* tcp, UDP<IPv4>* udp, DhcpServer* dhcp,
                  IcmpLayer* icmp)
{
    ethernet_ = ethernet;
    arp_ = arp;
    tcp_ = tcp;
    udp_ = udp;
    dhcp_ = dhcp;
    icmp_ = icmp;
}

uint16_t IPv4::pseudoHeaderChecksum(uint32_t source, uint32_t destination, uint8_t protocol,
                                    const uint8_t* segment, uint32_t length)
{
    uint8_t pseudo[12];
    std::memcpy(pseudo, &source, 4);
    std::memcpy(pseudo + 4, &destination, 4);
    pseudo[8] = 0;
    pseudo[9] = protocol;
    pseudo[10] = static_cast<uint8_t>(length >> 8);
    pseudo[11] = static_cast<uint8_t>(length);
    uint32_t sum = addSum(0, pseudo, sizeof pseudo);
    for (uint32_t done = 0; done < length;) {
        uint32_t chunk = std::min<uint32_t>(length - done, 65536);
        sum = addSum(sum, segment + done, chunk);
        done += chunk;
    }
    return finish(sum);
}

void IPv4::setSubnet(uint32_t network, int prefix)
{
    if (prefix < 1)
        prefix = 24;
    if (prefix > 29)
        prefix = 29;
    uint32_t hostMask = 0xffffffffu >> prefix;
    netmask_ = ~hostMask;
    network_ = network & netmask_;
    broadcast_ = network_ | hostMask;
    size_ = broadcast_ - network_ + 1;
    gateway_ = htonl(broadcast_ - 1);
    hostAlias_ = htonl(broadcast_ - 2);
    nextVirtual_ = broadcast_ - 3;
    if (dhcp_ != nullptr)
        dhcp_->setPool(network_ + 1, size_ / 2 - 1);
}

void IPv4::addDnsServer(uint32_t hostAddress)
{
    dnsServers_.push_back(hostAddress);
    if (dnsVirtual_.empty()) {
        dnsVirtual_.push_back(gateway_);
    } else {
        dnsVirtual_.push_back(htonl(nextVirtual_));
        --nextVirtual_;
    }
}

int IPv4::classify(uint32_t address) const
{
    uint32_t host = ntohl(address);
    if (host == 0xffffffffu)
        return kBroadcast;
    if (host < network_ || host > network_ + (size_ - 1))
        return kOutside;
    if (host == broadcast_)
        return kBroadcast;
    if (host >= nextVirtual_)
        return kVirtualHost;
    return kSubnet;
}

bool IPv4::realDnsFor(uint32_t virtualAddress, uint32_t& hostAddress) const
{
    for (size_t i = 0; i < dnsVirtual_.size(); ++i) {
        if (dnsVirtual_[i] == virtualAddress) {
            hostAddress = dnsServers_[i];
            return true;
        }
    }
    return false;
}

bool IPv4::virtualDnsFor(uint32_t hostAddress, uint32_t& virtualAddress) const
{
    for (size_t i = 0; i < dnsServers_.size(); ++i) {
        if (dnsServers_[i] == hostAddress) {
            virtualAddress = dnsVirtual_[i];
            return true;
        }
    }
    return false;
}

bool IPv4::virtualDnsAt(size_t index, uint32_t& address) const
{
    if (index >= dnsVirtual_.size())
        return false;
    address = dnsVirtual_[index];
    return true;
}

void IPv4::receive(PacketReader& reader)
{
    const uint8_t* start = reader.data();
    uint32_t received = reader.remaining();
    uint8_t versionLength = reader.u8();
    reader.u8();
    uint16_t totalLength = reader.u16();
    uint16_t identification = reader.u16();
    uint16_t flagsOffset = reader.u16();
    uint8_t ttl = reader.u8();
    uint8_t protocol = reader.u8();
    reader.u16();
    uint32_t source = reader.raw32();
    uint32_t destination = reader.raw32();

    world_.dump(start, received, (flagsOffset & kFragmentBits) != 0 ? "ipv4fragin" : "ipv4in");
    uint32_t headerLength = (versionLength & 0x0f) * 4u;
    if ((versionLength >> 4) != 4 || headerLength < kHeaderSize)
        return;
    if (internetChecksum(start, received, headerLength) != 0)
        return;
    if (received < totalLength || totalLength < headerLength)
        return;
    reader.limit(totalLength - kHeaderSize);
    reader.skip(headerLength - kHeaderSize);

    quotedDatagram quoted;
    // What was received is quoted, the fill of a short frame after the datagram included.
    quoted.count = std::min<uint32_t>({received, headerLength + 64, quotedDatagram::kMaximum});
    std::memcpy(quoted.bytes, start, quoted.count);

    if (ttl == 0) {
        icmp_->sendError(IcmpLayer::kTimeExceeded, quoted, gateway_);
        return;
    }
    if ((flagsOffset & kFragmentBits) != 0) {
        std::vector<uint8_t> payload;
        if (!reassemble(FragmentKey(source, destination, identification), flagsOffset, ttl, start, headerLength,
                        reader, payload))
            return;
        PacketReader whole(payload.data(), static_cast<uint32_t>(payload.size()));
        dispatch(protocol, source, destination, whole, quoted);
        return;
    }
    dispatch(protocol, source, destination, reader, quoted);
}

void IPv4::dispatch(uint8_t protocol, uint32_t source, uint32_t destination, PacketReader& reader,
                    const quotedDatagram& quoted)
{
    switch (protocol) {
    case kIcmp:
        icmp_->receive(reader, source, destination, quoted);
        break;
    case kTcp:
        tcp_->receive(reader, source, destination, quoted);
        break;
    case kUdp:
        udp_->receive(reader, source, destination);
        break;
    default:
        icmp_->sendError(IcmpLayer::kProtocolUnreachable, quoted, gateway_);
        break;
    }
}

void IPv4::makeRoomForFragmentEntry()
{
    if (fragments_.size() < kMaxFragmentEntries)
        return;
    uint64_t now = world_.now();
    for (auto it = fragments_.begin(); it != fragments_.end();) {
        if (now >= it->second->expiry)
            it = fragments_.erase(it);
        else
            ++it;
    }
    while (fragments_.size() >= kMaxFragmentEntries) {
        auto oldest = fragments_.begin();
        for (auto it = fragments_.begin(); it != fragments_.end(); ++it) {
            if (it->second->created < oldest->second->created)
                oldest = it;
        }
        fragments_.erase(oldest);
    }
}

bool IPv4::reassemble(const FragmentKey& key, uint16_t flagsOffset, uint8_t ttl, const uint8_t* header,
                      uint32_t headerLength, PacketReader& reader, std::vector<uint8_t>& payload)
{
    uint64_t now = world_.now();
    auto it = fragments_.find(key);
    if (it != fragments_.end() && now >= it->second->expiry) {
        fragments_.erase(it);
        it = fragments_.end();
    }
    if (it == fragments_.end()) {
        makeRoomForFragmentEntry();
        auto entry = std::make_unique<FragmentBuffer>();
        entry->created = ++fragmentsCreated_;
        it = fragments_.emplace(key, std::move(entry)).first;
    }
    FragmentBuffer& buffer = *it->second;
    uint32_t offset = (flagsOffset & 0x1fffu) * 8;
    uint32_t length = reader.remaining();
    if (offset + length > FragmentBuffer::kSize)
        return false;
    std::memcpy(buffer.data.get() + offset, reader.data(), length);
    std::memset(buffer.received.get() + offset, 1, length);
    if ((flagsOffset & kMoreFragments) == 0)
        buffer.totalLength = offset + length;
    buffer.expiry = std::min<uint64_t>(buffer.expiry, now + ttl * 1000ull);
    if (buffer.totalLength == FragmentBuffer::kUnknownTotal ||
        std::memchr(buffer.received.get(), 0, buffer.totalLength) != nullptr)
        return false;

    payload.assign(buffer.data.get(), buffer.data.get() + buffer.totalLength);
    fragments_.erase(it);

    PacketBuffer whole(headerLength + static_cast<uint32_t>(payload.size()));
    whole.write(header, headerLength);
    uint32_t total = headerLength + static_cast<uint32_t>(payload.size());
    whole.put16(static_cast<uint16_t>(total), 2);
    whole.put16(0, 6);
    whole.put16(0, 10);
    uint16_t sum = internetChecksum(whole.data(), whole.length(), headerLength);
    whole.put16(sum, 10);
    whole.write(payload.data(), static_cast<uint32_t>(payload.size()));
    world_.dump(whole.data(), whole.length(), "ipv4in");
    return true;
}

void IPv4::send(uint32_t source, uint32_t destination, uint8_t protocol, const PacketBuffer& payload,
                bool fragmentationAllowed)
{
    PacketBuffer datagram(kHeaderSize + payload.length());
    uint32_t total = kHeaderSize + payload.length();
    datagram.put8(0x45);
    datagram.put8(0x10);
    datagram.put16(static_cast<uint16_t>(total));
    uint16_t identification = static_cast<uint16_t>(identification_);
    identification_ = (identification_ + 1) & 0xffff;
    datagram.put16(identification);
    datagram.put16(0);
    datagram.put8(64);
    datagram.put8(protocol);
    datagram.put16(0);
    datagram.putRaw32(source);
    datagram.putRaw32(destination);
    storeChecksum(datagram.data());
    datagram.write(payload.data(), payload.length());
    world_.dump(datagram.data(), datagram.length(), "ipv4out");

    std::vector<PacketBuffer> datagrams;
    uint32_t mtu = ethernet_->mtu();
    if (fragmentationAllowed && total > mtu) {
        uint32_t fragmentSize = (mtu - kHeaderSize) & ~7u;
        for (uint32_t at = 0; at < payload.length(); at += fragmentSize) {
            uint32_t count = std::min(fragmentSize, payload.length() - at);
            bool last = at + count >= payload.length();
            PacketBuffer fragment(kHeaderSize + count);
            fragment.write(datagram.data(), kHeaderSize);
            fragment.put16(static_cast<uint16_t>(kHeaderSize + count), 2);
            fragment.put16(static_cast<uint16_t>((at / 8) | (last ? 0 : kMoreFragments)), 6);
            storeChecksum(fragment.data());
            fragment.write(payload.data() + at, count);
            world_.dump(fragment.data(), fragment.length(), "ipv4fragout");
            datagrams.push_back(std::move(fragment));
        }
    } else {
        datagrams.push_back(std::move(datagram));
    }
    uint32_t sender = classify(source) != kOutside ? source : gateway_;
    arp_->sendDatagrams(sender, destination, kEtherType, datagrams);
}

} // namespace UserNetProxy
