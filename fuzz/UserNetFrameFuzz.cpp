// Frame sequences from the guest into the user-mode networking stack over a world double, with host
// events in between. Nothing may crash, no callback loop may spin, and every IPv4 frame the stack
// sends towards the guest carries correct checksums.
#include "tests/net/UserNetTestKit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace usernet_test;

namespace {

// Record kinds, from the low bits of each record's first byte.
enum Kind : uint8_t {
    kRawFrame = 0,      // the bytes are the whole frame
    kFixedDatagram = 1, // the bytes are an IPv4 datagram; its checksums are made right
    kHostEvent = 2,     // one event of the host side
    kArpPayload = 3,    // the bytes follow an Ethernet header to the router, type ARP
};

// Fills in the IPv4 header checksum and the transport checksum, where the bytes allow.
void fixChecksums(Bytes& datagram)
{
    if (datagram.size() < 20)
        return;
    size_t header = (datagram[0] & 0x0f) * 4u;
    if (header < 20 || header > datagram.size())
        return;
    datagram[10] = datagram[11] = 0;
    uint16_t sum = checksum(Bytes(datagram.begin(), datagram.begin() + static_cast<long>(header)));
    datagram[10] = static_cast<uint8_t>(sum >> 8);
    datagram[11] = static_cast<uint8_t>(sum);
    if ((get16(datagram, 6) & 0x3fff) != 0)
        return;
    Bytes transport(datagram.begin() + static_cast<long>(header), datagram.end());
    uint32_t source = getAddress(datagram, 12);
    uint32_t destination = getAddress(datagram, 16);
    size_t at;
    uint32_t start = 0;
    switch (datagram[9]) {
    case 1:
        at = 2;
        break;
    case 6:
        at = 16;
        start = pseudoSum(source, destination, 6, transport.size());
        break;
    case 17:
        at = 6;
        start = pseudoSum(source, destination, 17, transport.size());
        break;
    default:
        return;
    }
    if (transport.size() < at + 2)
        return;
    transport[at] = transport[at + 1] = 0;
    sum = checksum(transport, start);
    datagram[header + at] = static_cast<uint8_t>(sum >> 8);
    datagram[header + at + 1] = static_cast<uint8_t>(sum);
}

void hostEvent(TestStack& stack, const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    FakeTcpSocket* tcp = stack.world.lastTcp();
    FakeUdpSocket* udp = stack.world.lastUdp();
    switch (data[0] % 6) {
    case 0:
        if (tcp != nullptr && tcp->state() == UserNetProxy::host_tcp_socket::kConnecting)
            tcp->complete(data[1] % 6);
        break;
    case 1:
        if (tcp != nullptr)
            tcp->fromHost.insert(tcp->fromHost.end(), data + 2, data + size);
        break;
    case 2:
        if (tcp != nullptr)
            tcp->hostEnd = true;
        break;
    case 3:
        if (udp != nullptr)
            // A host datagram carries at most 65,507 bytes.
            udp->incoming.push_back(
                Datagram{ip("192.0.2.9"), 53, Bytes(data + 2, data + std::min<size_t>(size, 65509))});
        break;
    case 4:
        if (tcp != nullptr)
            tcp->sendRoom = data[1];
        break;
    default:
        stack.world.clock += static_cast<uint64_t>(data[1]) * 997;
        break;
    }
}

void checkFrames(TestStack& stack)
{
    for (const Bytes& frame : stack.world.frames) {
        if (frame.size() < 14)
            std::abort();
        if (get16(frame, 12) == 0x0800 && frame.size() >= 34) {
            if (!parse(frame).valid)
                std::abort();
        }
    }
    stack.world.frames.clear();
    stack.world.channels.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TestStack stack(size > 0 ? data[0] & 0x0f : 0);
    stack.ipv4.addDnsServer(ip("192.0.2.53"));
    Guest guest(stack);
    size_t at = 1;
    while (at + 3 <= size) {
        uint8_t kind = data[at] & 3;
        size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        const uint8_t* bytes = data + at + 3;
        at += 3 + length;
        switch (kind) {
        case kRawFrame:
            guest.frame(Bytes(bytes, bytes + length));
            break;
        case kFixedDatagram: {
            Bytes datagram(bytes, bytes + length);
            fixChecksums(datagram);
            guest.ethernet(0x0800, datagram);
            break;
        }
        case kHostEvent:
            hostEvent(stack, bytes, length);
            break;
        default:
            guest.ethernet(0x0806, Bytes(bytes, bytes + length));
            break;
        }
        if (!stack.world.pump())
            std::abort();
        checkFrames(stack);
    }
    if (!stack.world.runUntil(stack.world.clock + 400000))
        std::abort();
    checkFrames(stack);
    return 0;
}
