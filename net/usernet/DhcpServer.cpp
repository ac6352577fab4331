#include "net/usernet/DhcpServer.h"

#include "net/usernet/RealWorldInterface.h"
#include "net/usernet/UDP.h"

#include <arpa/inet.h>

#include <cstring>

namespace UserNetProxy {

namespace {

constexpr uint32_t kFixedSize = 240;
constexpr uint8_t kCookie[4] = {99, 130, 83, 99};
constexpr uint32_t kBroadcastAddress = 0xffffffffu;
constexpr uint32_t kLeaseSeconds = 86400;

enum OptionCode : uint8_t {
    kPad = 0,
    kNetmask = 1,
    kRouter = 3,
    kDns = 6,
    kBroadcastOption = 28,
    kRequestedAddress = 50,
    kLeaseTime = 51,
    kMessageType = 53,
    kServerIdentifier = 54,
    kParameterList = 55,
    kSearchList = 119,
    kEnd = 255,
};

// The server's option table, in the order the options are sent; bit i stands for entry i.
constexpr uint8_t kOptionTable[] = {kNetmask, kRouter, kDns, kBroadcastOption, kSearchList};

void putOption(PacketBuffer& message, uint8_t code, const uint8_t* data, uint32_t length)
{
    message.put8(code);
    message.put8(static_cast<uint8_t>(length));
    message.write(data, length);
}

void putAddressOption(PacketBuffer& message, uint8_t code, uint32_t address)
{
    putOption(message, code, reinterpret_cast<const uint8_t*>(&address), 4);
}

} // namespace

DhcpServer::DhcpServer(real_world_interface& world, const std::vector<std::string>* searchDomains)
    : world_(world), searchDomains_(searchDomains)
{
}

void DhcpServer::attach(IPv4* ipv4, UDP<IPv4>* udp)
{
    ipv4_ = ipv4;
    udp_ = udp;
}

void DhcpServer::setPool(uint32_t first, uint32_t size)
{
    poolStart_ = first;
    poolSize_ = size;
}

void DhcpServer::receive(PacketReader& reader)
{
    world_.dump(reader.data(), reader.remaining(), "dhcpv4in");
    const uint8_t* fixed = reader.bytes(kFixedSize);
    if (fixed[1] != 1 || fixed[2] != 6 || std::memcmp(fixed + 236, kCookie, 4) != 0)
        return;
    uint32_t xid;
    uint32_t ciaddr;
    uint32_t giaddr;
    std::memcpy(&xid, fixed + 4, 4);
    std::memcpy(&ciaddr, fixed + 12, 4);
    std::memcpy(&giaddr, fixed + 24, 4);
    const uint8_t* hardware = fixed + 28;

    uint32_t requested = ciaddr;
    int type = -1;
    uint32_t wanted = 0;
    while (reader.remaining() > 0) {
        uint8_t code = reader.u8();
        if (code == kPad)
            continue;
        if (code == kEnd)
            break;
        uint32_t length = reader.u8();
        if (length > reader.remaining())
            length = reader.remaining();
        const uint8_t* data = reader.bytes(length);
        switch (code) {
        case kRequestedAddress:
            if (length < 4)
                return;
            std::memcpy(&requested, data, 4);
            break;
        case kMessageType:
            if (length < 1)
                return;
            type = data[0];
            break;
        case kServerIdentifier: {
            if (length < 4)
                return;
            uint32_t server;
            std::memcpy(&server, data, 4);
            if (server != ipv4_->gatewayAddress())
                return;
            break;
        }
        case kParameterList:
            for (uint32_t i = 0; i < length; ++i) {
                for (uint32_t bit = 0; bit < sizeof kOptionTable; ++bit) {
                    if (data[i] == kOptionTable[bit])
                        wanted |= 1u << bit;
                }
            }
            break;
        default:
            break;
        }
    }

    uint64_t now = world_.now();
    for (auto it = leases_.begin(); it != leases_.end();) {
        if (it->second.expiry < now)
            it = leases_.erase(it);
        else
            ++it;
    }

    switch (type) {
    case kDiscover: {
        uint32_t index = poolSize_;
        for (const auto& lease : leases_) {
            if (std::memcmp(lease.second.hardware.data(), hardware, 6) == 0) {
                index = lease.first;
                break;
            }
        }
        if (index == poolSize_) {
            for (uint32_t candidate = 0; candidate < poolSize_; ++candidate) {
                if (leases_.count(candidate) == 0) {
                    index = candidate;
                    break;
                }
            }
        }
        // A full pool has nothing to offer.
        if (index < poolSize_)
            reply(kOffer, xid, hardware, wanted, kBroadcastAddress, giaddr, htonl(poolStart_ + index));
        break;
    }
    case kRequest: {
        uint32_t index = ntohl(requested) - poolStart_;
        if (index >= poolSize_) {
            reply(kNak, xid, hardware, 0, kBroadcastAddress, giaddr, 0);
            break;
        }
        auto it = leases_.find(index);
        if (it == leases_.end()) {
            LeaseEntry entry;
            entry.address = requested;
            std::memcpy(entry.hardware.data(), hardware, 6);
            it = leases_.emplace(index, entry).first;
        } else if (std::memcmp(it->second.hardware.data(), hardware, 6) != 0) {
            reply(kNak, xid, hardware, 0, kBroadcastAddress, giaddr, 0);
            break;
        }
        it->second.expiry = now + kLeaseMilliseconds;
        reply(kAck, xid, hardware, wanted, kBroadcastAddress, giaddr, requested);
        break;
    }
    case kDecline: {
        uint32_t index = ntohl(requested) - poolStart_;
        if (index < poolSize_) {
            LeaseEntry& entry = leases_[index];
            entry.address = requested;
            entry.hardware = EthernetLayer::kBroadcast;
            entry.declined = true;
        }
        break;
    }
    case kRelease: {
        uint32_t index = ntohl(ciaddr) - poolStart_;
        if (index < poolSize_)
            leases_.erase(index);
        break;
    }
    case kInform:
        reply(kAck, xid, hardware, wanted, ciaddr, giaddr, 0);
        break;
    default:
        break;
    }
}

void DhcpServer::reply(uint8_t type, uint32_t xid, const uint8_t* hardware, uint32_t requestedOptions,
                       uint32_t destination, uint32_t giaddr, uint32_t yiaddr)
{
    uint32_t gateway = ipv4_->gatewayAddress();
    PacketBuffer message(kFixedSize + 64);
    message.put8(2);
    message.put8(1);
    message.put8(6);
    message.put8(0);
    message.putRaw32(xid);
    message.put16(0);
    message.put16(0);
    message.putRaw32(destination == kBroadcastAddress ? 0 : destination);
    message.putRaw32(yiaddr);
    message.putRaw32(gateway);
    message.putRaw32(giaddr);
    message.write(hardware, 6);
    std::memset(message.reserve(10 + 64 + 128), 0, 10 + 64 + 128);
    message.write(kCookie, 4);

    putOption(message, kMessageType, &type, 1);
    putAddressOption(message, kServerIdentifier, gateway);
    if (type != kNak) {
        if (yiaddr != 0) {
            uint32_t lease = htonl(kLeaseSeconds);
            putAddressOption(message, kLeaseTime, lease);
        }
        for (uint32_t bit = 0; bit < sizeof kOptionTable; ++bit) {
            if ((requestedOptions & (1u << bit)) == 0)
                continue;
            switch (kOptionTable[bit]) {
            case kNetmask:
                putAddressOption(message, kNetmask, htonl(ipv4_->netmask()));
                break;
            case kRouter:
                putAddressOption(message, kRouter, gateway);
                break;
            case kDns: {
                // Whole addresses only: as many as one option can carry.
                std::vector<uint8_t> data;
                uint32_t address;
                for (size_t i = 0; ipv4_->virtualDnsAt(i, address) && data.size() + 4 <= 255; ++i) {
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address);
                    data.insert(data.end(), bytes, bytes + 4);
                }
                putOption(message, kDns, data.data(), static_cast<uint32_t>(data.size()));
                break;
            }
            case kBroadcastOption:
                putAddressOption(message, kBroadcastOption, htonl(ipv4_->broadcastAddress()));
                break;
            case kSearchList: {
                std::vector<uint8_t> data =
                    searchDomains_ != nullptr ? encodeSearchList(*searchDomains_) : std::vector<uint8_t>();
                putOption(message, kSearchList, data.data(), static_cast<uint32_t>(data.size()));
                break;
            }
            default:
                break;
            }
        }
    }
    message.put8(kEnd);
    world_.dump(message.data(), message.length(), "dhcpv4out");
    udp_->send(gateway, destination, kServerPort, kClientPort, message.data(), message.length());
}

std::vector<uint8_t> DhcpServer::encodeSearchList(const std::vector<std::string>& domains)
{
    std::vector<uint8_t> out;
    // Names already written (labels joined by dots) and their offsets, for compression.
    std::vector<std::pair<std::string, uint32_t>> written;
    for (const std::string& domain : domains) {
        std::vector<std::string> labels;
        bool tooLong = false;
        size_t at = 0;
        while (at <= domain.size()) {
            size_t dot = domain.find('.', at);
            if (dot == std::string::npos)
                dot = domain.size();
            if (dot > at) {
                labels.push_back(domain.substr(at, dot - at));
                if (dot - at > 63)
                    tooLong = true;
            }
            at = dot + 1;
        }
        if (tooLong)
            continue;
        size_t before = out.size();
        size_t writtenBefore = written.size();
        size_t first = 0;
        bool pointed = false;
        while (first < labels.size()) {
            std::string rest;
            for (size_t i = first; i < labels.size(); ++i)
                rest += (i > first ? "." : "") + labels[i];
            uint32_t offset = 0;
            bool found = false;
            for (const auto& name : written) {
                if (name.first == rest) {
                    offset = name.second;
                    found = true;
                    break;
                }
            }
            if (found) {
                out.push_back(static_cast<uint8_t>(0xC0 | (offset >> 8)));
                out.push_back(static_cast<uint8_t>(offset));
                pointed = true;
                break;
            }
            written.emplace_back(rest, static_cast<uint32_t>(out.size()));
            out.push_back(static_cast<uint8_t>(labels[first].size()));
            out.insert(out.end(), labels[first].begin(), labels[first].end());
            ++first;
        }
        if (!pointed)
            out.push_back(0);
        if (out.size() > 255) {
            // One option carries 255 bytes: this domain and every later one are left out.
            out.resize(before);
            written.resize(writtenBefore);
            break;
        }
    }
    return out;
}

} // namespace UserNetProxy
