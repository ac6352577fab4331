#include "net/usernet/IcmpLayer.h"

#include "net/usernet/RealWorldInterface.h"
#include "net/usernet/TCP.h"

#include <cstring>

namespace UserNetProxy {

namespace {

constexpr uint8_t kTypeEchoReply = 0;
constexpr uint8_t kTypeUnreachable = 3;
constexpr uint8_t kTypeEchoRequest = 8;
constexpr uint8_t kTypeTimeExceeded = 11;

} // namespace

IcmpLayer::IcmpLayer(real_world_interface& world) : world_(world) {}

void IcmpLayer::attach(IPv4* ipv4, TCP<IPv4>* tcp)
{
    ipv4_ = ipv4;
    tcp_ = tcp;
}

void IcmpLayer::receive(PacketReader& reader, uint32_t source, uint32_t destination, const quotedDatagram& quoted)
{
    const uint8_t* message = reader.data();
    uint32_t length = reader.remaining();
    world_.dump(message, length, "icmpv4in");
    if (internetChecksum(message, length, length) != 0)
        return;
    uint8_t type = reader.u8();
    reader.u8();
    reader.u16();
    if (type == kTypeEchoRequest) {
        int kind = ipv4_->classify(destination);
        if (kind == kVirtualHost) {
            PacketBuffer reply(length);
            reply.put8(kTypeEchoReply);
            reply.put8(0);
            reply.put16(0);
            reply.write(reader.data(), reader.remaining());
            send(reply, destination, source);
        } else if (kind == kOutside) {
            sendError(kProtocolUnreachable, quoted, ipv4_->gatewayAddress());
        }
    } else if (type == kTypeUnreachable) {
        // The quote is of a segment the stack sent: remote address and port first.
        reader.skip(4);
        uint32_t quotedLength = reader.remaining();
        const uint8_t* inner = reader.data();
        if (quotedLength < 20 || (inner[0] >> 4) != 4 || inner[9] != IPv4::kTcp)
            return;
        uint32_t headerLength = (inner[0] & 0x0f) * 4u;
        if (headerLength < 20 || quotedLength < headerLength + 4)
            return;
        uint32_t from;
        uint32_t to;
        std::memcpy(&from, inner + 12, 4);
        std::memcpy(&to, inner + 16, 4);
        const uint8_t* ports = inner + headerLength;
        uint16_t fromPort = static_cast<uint16_t>(ports[0] << 8 | ports[1]);
        uint16_t toPort = static_cast<uint16_t>(ports[2] << 8 | ports[3]);
        tcp_->abortConnection(to, from, toPort, fromPort);
    }
}

void IcmpLayer::sendError(int kind, const quotedDatagram& quoted, uint32_t source)
{
    uint8_t type;
    uint8_t code;
    switch (kind) {
    case kTimeExceeded:
        type = kTypeTimeExceeded;
        code = 0;
        break;
    case kHostUnreachable:
        type = kTypeUnreachable;
        code = 1;
        break;
    case kProtocolUnreachable:
        type = kTypeUnreachable;
        code = 2;
        break;
    default:
        return;
    }
    if (quoted.count > 9 && quoted.bytes[9] == IPv4::kIcmp) {
        uint32_t typeAt = (quoted.bytes[0] & 0x0f) * 4u;
        if (typeAt >= quoted.count || quoted.bytes[typeAt] != kTypeEchoRequest)
            return;
    }
    if (quoted.count < 16)
        return;
    PacketBuffer message(8 + quoted.count);
    message.put8(type);
    message.put8(code);
    message.put16(0);
    message.put32(0);
    message.write(quoted.bytes, quoted.count);
    send(message, source, quoted.sourceAddress());
}

void IcmpLayer::send(PacketBuffer& message, uint32_t source, uint32_t destination)
{
    message.put16(0, 2);
    message.put16(internetChecksum(message.data(), message.length(), message.length()), 2);
    world_.dump(message.data(), message.length(), "icmpv4out");
    ipv4_->send(source, destination, IPv4::kIcmp, message, true);
}

} // namespace UserNetProxy
