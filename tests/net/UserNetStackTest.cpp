// The guest-side stack of user-mode networking below TCP: packets, addressing, ARP, DHCP, IPv4 with
// fragments, ICMP and UDP flows, over the world double.
#include "UserNetTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>

using namespace usernet_test;
using UserNetProxy::DecodingFailure;
using UserNetProxy::PacketBuffer;
using UserNetProxy::PacketReader;

namespace {

// ip() yields network byte order, as the packets carry it. Wherever the stack works in host order
// the tests wrap it in ntohl().
const uint32_t kGateway = ip("172.20.51.254");
const uint32_t kHostDns = ip("192.0.2.53");

// The i / 251 term breaks the 256-byte cycle that i * 7 alone would have: with seed 1, byte 0 is 1
// but byte 256 is 2. Data placed at a wrong offset therefore fails the comparison.
Bytes pattern(size_t size, uint8_t seed = 1)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return out;
}

TEST(UserNetPackets, ReaderChecksEveryLengthBeforeUse)
{
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    PacketReader reader(data, sizeof data);
    EXPECT_EQ(reader.u16(), 0x0102);
    EXPECT_EQ(reader.u8(), 3);
    // Three bytes are left and four are asked for. The reader has to throw before moving its
    // position.
    EXPECT_THROW(reader.u32(), DecodingFailure);
    EXPECT_EQ(reader.remaining(), 3u) << "a failed read takes nothing";
    EXPECT_THROW(reader.limit(4), DecodingFailure);
    // Narrows the view to bytes 4 and 5, so the sixth byte becomes unreachable although it exists
    // in the array.
    reader.limit(2);
    EXPECT_THROW(reader.skip(3), DecodingFailure);
    // Reading 0x0405 also proves that the failed skip above did not move the position.
    EXPECT_EQ(reader.u16(), 0x0405);
    EXPECT_THROW(reader.u8(), DecodingFailure);
}

TEST(UserNetPackets, BufferGrowsByTheRuleAndWritesNetworkOrder)
{
    PacketBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 0u);
    buffer.put16(0x1234);
    // Growth reserves a quarter more than needed plus 1600 bytes. In integer arithmetic 2 * 5 / 4
    // is 2, so the capacity is 1602.
    EXPECT_EQ(buffer.capacity(), 2u * 5 / 4 + 1600);
    // The second argument is an absolute offset: bytes 10 to 13 are written and bytes 2 to 9
    // become the gap.
    buffer.put32(0xA1B2C3D4, 10);
    ASSERT_EQ(buffer.length(), 14u);
    EXPECT_EQ(buffer.data()[0], 0x12);
    EXPECT_EQ(buffer.data()[2], 0) << "the gap is zero-filled";
    EXPECT_EQ(buffer.data()[10], 0xA1);
    EXPECT_EQ(buffer.data()[13], 0xD4);
    buffer.put16(0xBEEF, 0);
    EXPECT_EQ(buffer.length(), 14u) << "a write inside the used bytes keeps the length";
    Bytes big(5000, 0x33);
    // Without an offset the data is appended, here at 14. The new length of 5014 exceeds the old
    // capacity and forces a second growth to 6267 + 1600 = 7867.
    buffer.write(big.data(), 5000);
    EXPECT_EQ(buffer.capacity(), 5014u * 5 / 4 + 1600);
    // The first byte still holds the value overwritten before the growth, so the old content was
    // carried over.
    EXPECT_EQ(buffer.data()[0], 0xBE);
    EXPECT_EQ(buffer.data()[5013], 0x33);
}

TEST(UserNetPackets, InternetChecksum)
{
    const uint8_t sample[8] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // The four words add up to 0x2DDF0; folding the carry gives 0xDDF2, and its complement is
    // 0x220D.
    EXPECT_EQ(UserNetProxy::internetChecksum(sample, 8, 8), 0x220d);
    const uint8_t odd[3] = {0x01, 0x02, 0x03};
    // An odd last byte counts as the high half of a word: 0x0102 + 0x0300 = 0x0402, whose
    // complement is 0xFBFD.
    EXPECT_EQ(UserNetProxy::internetChecksum(odd, 3, 3), static_cast<uint16_t>(~(0x0102 + 0x0300)));
    EXPECT_THROW(UserNetProxy::internetChecksum(sample, 8, 9), DecodingFailure);
    // These are 35000 words of 0xFFFF, whose sum needs nearly all of 32 bits. It folds back to
    // 0xFFFF, and the complement is 0.
    Bytes large(70000, 0xff);
    EXPECT_EQ(UserNetProxy::internetChecksum(large.data(), 70000, 70000), 0) << "carries fold on long data";
}

// One input subnet and what must follow from it. Addresses are kept as text, so each check can
// convert them to the byte order its getter uses.
struct SubnetCase {
    const char* network;
    int prefix;
    const char* expectNetwork;
    const char* gateway;
    const char* alias;
    const char* broadcast;
    const char* poolFirst;
    uint32_t poolSize;
};

TEST(UserNetAddressing, SubnetValues)
{
    // Counted down from the top of the subnet come the broadcast address, the gateway and the host
    // alias. The pool starts one above the network address and has half the subnet's size less
    // one: 256 / 2 - 1 = 127 for a /24. A prefix of 30 is treated as 29, and 0 as 24.
    const SubnetCase cases[] = {
        {"172.20.51.0", 24, "172.20.51.0", "172.20.51.254", "172.20.51.253", "172.20.51.255", "172.20.51.1", 127},
        {"10.0.2.0", 24, "10.0.2.0", "10.0.2.254", "10.0.2.253", "10.0.2.255", "10.0.2.1", 127},
        {"10.1.0.0", 16, "10.1.0.0", "10.1.255.254", "10.1.255.253", "10.1.255.255", "10.1.0.1", 32767},
        {"192.168.7.9", 30, "192.168.7.8", "192.168.7.14", "192.168.7.13", "192.168.7.15", "192.168.7.9", 3},
        {"192.168.7.9", 0, "192.168.7.0", "192.168.7.254", "192.168.7.253", "192.168.7.255", "192.168.7.1", 127},
        {"10.0.0.0", 29, "10.0.0.0", "10.0.0.6", "10.0.0.5", "10.0.0.7", "10.0.0.1", 3},
    };
    for (const SubnetCase& c : cases) {
        SCOPED_TRACE(std::string(c.network) + "/" + std::to_string(c.prefix));
        TestStack stack;
        stack.ipv4.setSubnet(ntohl(ip(c.network)), c.prefix);
        // Byte orders differ between the getters: network, broadcast and pool start are in host
        // order, while gateway and host alias are in network order. Mixing them up gives a wrong
        // address without any compile error.
        EXPECT_EQ(stack.ipv4.networkAddress(), ntohl(ip(c.expectNetwork)));
        EXPECT_EQ(stack.ipv4.gatewayAddress(), ip(c.gateway));
        EXPECT_EQ(stack.ipv4.hostAliasAddress(), ip(c.alias));
        EXPECT_EQ(stack.ipv4.broadcastAddress(), ntohl(ip(c.broadcast)));
        EXPECT_EQ(stack.dhcp.poolStart(), ntohl(ip(c.poolFirst)));
        EXPECT_EQ(stack.dhcp.poolSize(), c.poolSize);
    }
}

TEST(UserNetAddressing, ClassifyAndDnsAliases)
{
    TestStack stack;
    // The numbers stand for 0 outside, 1 broadcast, 2 virtual host and 3 another address in the
    // subnet. The address .252 is already 2 before a DNS server exists, since it is the next alias
    // to be handed out.
    const std::pair<const char*, int> kinds[] = {
        {"255.255.255.255", 1}, {"172.20.51.255", 1}, {"8.8.8.8", 0},       {"127.0.0.1", 0},
        {"172.20.52.1", 0},     {"172.20.51.254", 2}, {"172.20.51.253", 2}, {"172.20.51.252", 2},
        {"172.20.51.251", 3},   {"172.20.51.0", 3},   {"172.20.51.7", 3},
    };
    for (const auto& kind : kinds)
        EXPECT_EQ(stack.ipv4.classify(ip(kind.first)), kind.second) << kind.first;

    stack.ipv4.addDnsServer(ip("192.0.2.1"));
    stack.ipv4.addDnsServer(ip("192.0.2.2"));
    stack.ipv4.addDnsServer(ip("192.0.2.3"));
    // The first server is reached at the gateway's own address. Later ones count down from .252,
    // because .253 is taken by the host alias.
    const char* aliases[] = {"172.20.51.254", "172.20.51.252", "172.20.51.251"};
    for (size_t i = 0; i < 3; ++i) {
        uint32_t address = 0;
        ASSERT_TRUE(stack.ipv4.virtualDnsAt(i, address));
        EXPECT_EQ(address, ip(aliases[i]));
        uint32_t host = 0;
        ASSERT_TRUE(stack.ipv4.realDnsFor(address, host));
        EXPECT_EQ(host, ip(("192.0.2." + std::to_string(i + 1)).c_str()));
        uint32_t back = 0;
        ASSERT_TRUE(stack.ipv4.virtualDnsFor(host, back));
        EXPECT_EQ(back, address);
    }
    uint32_t none = 0;
    EXPECT_FALSE(stack.ipv4.virtualDnsAt(3, none));
    // The host alias is a virtual host but not a DNS alias, so the lookup must refuse it.
    EXPECT_FALSE(stack.ipv4.realDnsFor(ip("172.20.51.253"), none));
    EXPECT_EQ(stack.ipv4.classify(ip("172.20.51.250")), 2) << "the next alias counts as a virtual host";
}

TEST(UserNetArp, AnswersVirtualHostsAndOutsideOnly)
{
    // Outside addresses are answered too, so a guest that asks for them directly still sends its
    // frames to the router. Other addresses in the subnet stay silent, as they may belong to the
    // guest itself.
    const std::pair<const char*, bool> targets[] = {
        {"172.20.51.254", true}, {"172.20.51.253", true}, {"8.8.8.8", true},          {"127.0.0.1", true},
        {"172.20.51.7", false},  {"172.20.51.255", false}, {"255.255.255.255", false},
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.first);
        // A new stack per target keeps what was learned in one round from influencing the next.
        TestStack stack;
        Guest guest(stack);
        guest.arp(1, guest.address, ip(target.first));
        std::vector<Seen> seen = guest.take();
        if (!target.second) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        const Seen& reply = seen[0];
        EXPECT_EQ(reply.destinationMac, kGuestMac);
        EXPECT_EQ(reply.sourceMac, UserNetProxy::EthernetLayer::kRouterMac);
        EXPECT_EQ(reply.etherType, 0x0806);
        ASSERT_EQ(reply.payload.size(), 28u) << "frames are not padded";
        // Offsets in an ARP packet for IPv4 over Ethernet: operation at 6, sender MAC at 8, sender
        // address at 14, target MAC at 18 and target address at 24. Operation 2 is a reply.
        EXPECT_EQ(get16(reply.payload, 6), 2);
        EXPECT_EQ(Bytes(reply.payload.begin() + 8, reply.payload.begin() + 14),
                  Bytes(UserNetProxy::EthernetLayer::kRouterMac.begin(), UserNetProxy::EthernetLayer::kRouterMac.end()));
        // The reply claims the address that was asked for, always with the router's MAC, so one
        // MAC stands for all of the answered hosts.
        EXPECT_EQ(getAddress(reply.payload, 14), ip(target.first));
        EXPECT_EQ(Bytes(reply.payload.begin() + 18, reply.payload.begin() + 24), Bytes(kGuestMac.begin(), kGuestMac.end()));
        EXPECT_EQ(getAddress(reply.payload, 24), guest.address);
    }
}

TEST(UserNetArp, IgnoresOtherMacsBadHeadersAndShortFrames)
{
    TestStack stack;
    Guest guest(stack);
    guest.arp(1, guest.address, kGateway, MacAddress{0x02, 0, 0, 0, 0, 0x99});
    EXPECT_TRUE(guest.take().empty()) << "a frame to another MAC is ignored";

    Bytes badType;
    // Hardware type 6 instead of 1 is the deviation under test; protocol type and address lengths
    // are the normal ones.
    put16(badType, 6);
    put16(badType, 0x0800);
    badType.push_back(6);
    badType.push_back(4);
    badType.resize(28);
    guest.ethernet(0x0806, badType);
    // Ends after two bytes of the sender MAC, so the addresses cannot be read.
    Bytes cut = {0, 1, 8, 0, 6, 4, 0, 1, 2, 0};
    guest.ethernet(0x0806, cut);
    // One byte less than the 14 bytes of an Ethernet header.
    guest.frame(Bytes(13, 0xff));
    EXPECT_TRUE(guest.take().empty());
}

TEST(UserNetArp, UnknownGuestIsAskedForAndTheDatagramDropped)
{
    TestStack stack;
    Guest guest(stack);
    Bytes ping = {8, 0, 0, 0, 0, 1, 0, 1};
    // Computed while the checksum field is still zero, then stored high byte first.
    uint16_t sum = checksum(ping);
    ping[2] = static_cast<uint8_t>(sum >> 8);
    ping[3] = static_cast<uint8_t>(sum);
    guest.ipv4(kGateway, 1, ping);
    std::vector<Seen> seen = guest.take();
    // The guest has not been announced, so the echo reply has no destination MAC. The one frame
    // that comes out is a question for that MAC, and the reply itself is gone.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].etherType, 0x0806);
    EXPECT_EQ(seen[0].destinationMac, UserNetProxy::EthernetLayer::kBroadcast);
    EXPECT_EQ(get16(seen[0].payload, 6), 1);
    EXPECT_EQ(getAddress(seen[0].payload, 14), kGateway) << "asked with the datagram's source";
    EXPECT_EQ(getAddress(seen[0].payload, 24), guest.address);

    // An ARP reply from the guest teaches the stack its MAC and draws no answer of its own.
    guest.arp(2, guest.address, kGateway, UserNetProxy::EthernetLayer::kRouterMac);
    guest.ipv4(kGateway, 1, ping);
    seen = guest.take();
    // Exactly one frame: the answer to the second ping. The first reply was not queued, or there
    // would be two.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].destinationMac, kGuestMac);
    EXPECT_EQ(seen[0].protocol, 1);
}

// DHCP as the guest's client sends it.
Bytes dhcpMessage(uint8_t type, uint32_t xid, const MacAddress& mac, const Bytes& wanted, uint32_t requested = 0,
                  uint32_t server = 0, uint32_t ciaddr = 0)
{
    // 236 bytes of fixed fields followed by the four-byte cookie; options start at 240.
    Bytes out(240, 0);
    out[0] = 1;
    out[1] = 1;
    out[2] = 6;
    out[4] = static_cast<uint8_t>(xid >> 24);
    out[5] = static_cast<uint8_t>(xid >> 16);
    out[6] = static_cast<uint8_t>(xid >> 8);
    out[7] = static_cast<uint8_t>(xid);
    // The address is in network order already, so its bytes are copied unchanged. The transaction
    // id above is a plain number and has to be taken apart high byte first.
    std::memcpy(&out[12], &ciaddr, 4);
    std::copy(mac.begin(), mac.end(), out.begin() + 28);
    out[236] = 99;
    out[237] = 130;
    out[238] = 83;
    out[239] = 99;
    out.insert(out.end(), {53, 1, type});
    if (!wanted.empty()) {
        out.push_back(55);
        out.push_back(static_cast<uint8_t>(wanted.size()));
        out.insert(out.end(), wanted.begin(), wanted.end());
    }
    // Zero means that the option is left out. The same holds for the server below, which lets one
    // helper build all the message types.
    if (requested != 0) {
        out.insert(out.end(), {50, 4});
        putAddress(out, requested);
    }
    if (server != 0) {
        out.insert(out.end(), {54, 4});
        putAddress(out, server);
    }
    // A padding byte before the end mark: it has no length byte, so the server's parser must step
    // over it singly.
    out.push_back(0);
    out.push_back(255);
    return out;
}

struct DhcpReply {
    uint8_t type = 0;
    uint32_t yiaddr = 0;
    uint32_t siaddr = 0;
    // Option codes in the order they were sent. The map below sorts by code and would lose that
    // order.
    std::vector<uint8_t> order;
    std::map<uint8_t, Bytes> options;
};

std::vector<DhcpReply> dhcpReplies(Guest& guest)
{
    std::vector<DhcpReply> out;
    // take() hands over the frames seen so far, so each call deals with the replies since the last
    // one.
    for (const Seen& seen : guest.take()) {
        EXPECT_TRUE(seen.valid);
        EXPECT_EQ(seen.sourcePort, 67);
        EXPECT_EQ(seen.destinationPort, 68);
        EXPECT_EQ(seen.source, guest.stack.ipv4.gatewayAddress());
        const Bytes& m = seen.data;
        DhcpReply reply;
        EXPECT_EQ(m.at(0), 2);
        reply.yiaddr = getAddress(m, 16);
        reply.siaddr = getAddress(m, 20);
        EXPECT_EQ(Bytes(m.begin() + 236, m.begin() + 240), (Bytes{99, 130, 83, 99}));
        size_t at = 240;
        // Each option is a code, a length and the value, so the next one starts 2 + length further
        // on. Replies are expected to contain no padding, which this walk would misread as an
        // option.
        while (at < m.size() && m[at] != 255) {
            uint8_t code = m[at];
            uint8_t length = m.at(at + 1);
            reply.order.push_back(code);
            reply.options[code] = Bytes(m.begin() + static_cast<long>(at + 2), m.begin() + static_cast<long>(at + 2 + length));
            at += 2u + length;
        }
        EXPECT_LT(at, m.size()) << "the option list ends with 255";
        // Without option 53 the value is empty and at(0) throws, so a reply of unknown type cannot
        // slip through as type 0.
        reply.type = reply.options[53].at(0);
        out.push_back(reply);
    }
    return out;
}

struct DhcpClient {
    DhcpClient(TestStack& stack, MacAddress mac) : guest(stack, 0), mac(mac) {}
    std::vector<DhcpReply> send(const Bytes& message, uint32_t to = 0xffffffffu)
    {
        // The Ethernet header is put together here so that the source MAC is this client's. Port
        // 68 to port 67 is the client-to-server direction of DHCP.
        Bytes frame(UserNetProxy::EthernetLayer::kBroadcast.begin(), UserNetProxy::EthernetLayer::kBroadcast.end());
        frame.insert(frame.end(), mac.begin(), mac.end());
        put16(frame, 0x0800);
        Bytes datagram = ipv4Packet(0, to, 17, udpPacket(0, to, 68, 67, message));
        frame.insert(frame.end(), datagram.begin(), datagram.end());
        guest.frame(frame);
        return dhcpReplies(guest);
    }
    Guest guest;
    MacAddress mac;
};

TEST(UserNetDhcp, OfferCarriesExactlyTheRequestedOptions)
{
    // Each pair is the list the client asks for and the codes expected back. 53, 54 and 51 lead,
    // then the requested ones follow in a fixed order: {119, 6} still gives 6 before 119. Code 15
    // is asked for but gets no answer.
    const std::pair<Bytes, std::vector<uint8_t>> cases[] = {
        {{1, 3, 6, 15, 28, 119}, {53, 54, 51, 1, 3, 6, 28, 119}},
        {{119, 6}, {53, 54, 51, 6, 119}},
        {{3}, {53, 54, 51, 3}},
        {{}, {53, 54, 51}},
    };
    for (const auto& c : cases) {
        TestStack stack(0, {}, {"abc.example.com", "example.com"});
        stack.ipv4.addDnsServer(kHostDns);
        stack.ipv4.addDnsServer(ip("192.0.2.54"));
        DhcpClient client(stack, kGuestMac);
        std::vector<DhcpReply> replies = client.send(dhcpMessage(1, 0x1234, kGuestMac, c.first));
        ASSERT_EQ(replies.size(), 1u);
        const DhcpReply& offer = replies[0];
        EXPECT_EQ(offer.type, 2);
        // The first address of the pool, as no lease exists in the new stack.
        EXPECT_EQ(offer.yiaddr, ip("172.20.51.1"));
        EXPECT_EQ(offer.siaddr, kGateway);
        EXPECT_EQ(offer.order, c.second);
        EXPECT_EQ(offer.options.at(54), (Bytes{172, 20, 51, 254}));
        EXPECT_EQ(offer.options.at(51), (Bytes{0, 1, 0x51, 0x80})) << "86400 s";
        // Guards the lookup, because at() throws for an option that this case did not request.
        if (offer.options.count(1)) {
            EXPECT_EQ(offer.options.at(1), (Bytes{255, 255, 255, 0}));
        }
        if (offer.options.count(3)) {
            EXPECT_EQ(offer.options.at(3), (Bytes{172, 20, 51, 254}));
        }
        if (offer.options.count(6)) {
            EXPECT_EQ(offer.options.at(6), (Bytes{172, 20, 51, 254, 172, 20, 51, 252}));
        }
        if (offer.options.count(28)) {
            EXPECT_EQ(offer.options.at(28), (Bytes{172, 20, 51, 255}));
        }
        if (offer.options.count(119)) {
            // The second domain is a two-byte pointer, marked by 0xC0, to offset 4. The label
            // "abc" takes bytes 0 to 3, so "example" begins there.
            EXPECT_EQ(offer.options.at(119), (Bytes{3, 'a', 'b', 'c', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o',
                                                    'm', 0, 0xC0, 0x04}));
        }
        EXPECT_TRUE(stack.dhcp.leases().empty()) << "an offer keeps nothing";
    }
}

TEST(UserNetDhcp, RequestAckSecondClientNakAndOutsidePool)
{
    TestStack stack;
    const MacAddress other = {0x02, 0, 0, 0, 0, 0x02};
    DhcpClient first(stack, kGuestMac);
    DhcpClient second(stack, other);
    ASSERT_EQ(first.send(dhcpMessage(1, 1, kGuestMac, {1})).at(0).yiaddr, ip("172.20.51.1"));
    ASSERT_EQ(second.send(dhcpMessage(1, 2, other, {1})).at(0).yiaddr, ip("172.20.51.1"))
        << "both are offered the same before either requests";

    // A clock other than zero shows that the expiry below is counted from the time of the request.
    // Times are in milliseconds, so a day is 86400000.
    stack.world.clock = 5000;
    std::vector<DhcpReply> ack = first.send(dhcpMessage(3, 1, kGuestMac, {1, 3}, ip("172.20.51.1"), kGateway));
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].type, 5);
    EXPECT_EQ(ack[0].yiaddr, ip("172.20.51.1"));
    EXPECT_EQ(ack[0].order, (std::vector<uint8_t>{53, 54, 51, 1, 3}));
    ASSERT_EQ(stack.dhcp.leases().size(), 1u);
    EXPECT_EQ(stack.dhcp.leases().begin()->second.expiry, 5000u + 86400000u);

    // The address now belongs to the first client. The second was offered it too, but an offer
    // gives no claim.
    std::vector<DhcpReply> nak = second.send(dhcpMessage(3, 2, other, {1, 3}, ip("172.20.51.1")));
    ASSERT_EQ(nak.size(), 1u);
    EXPECT_EQ(nak[0].type, 6);
    EXPECT_EQ(nak[0].yiaddr, 0u);
    EXPECT_EQ(nak[0].order, (std::vector<uint8_t>{53, 54})) << "a NAK carries 53 and 54 only";

    ASSERT_EQ(second.send(dhcpMessage(1, 3, other, {})).at(0).yiaddr, ip("172.20.51.2"));
    // The pool ends at .127, so .200 is refused although it lies inside the subnet and nobody
    // holds it.
    nak = second.send(dhcpMessage(3, 2, other, {1}, ip("172.20.51.200")));
    ASSERT_EQ(nak.size(), 1u);
    EXPECT_EQ(nak[0].type, 6);
    EXPECT_EQ(nak[0].order, (std::vector<uint8_t>{53, 54}));

    // Renewal from ciaddr without option 50 extends the lease.
    stack.world.clock = 100000;
    // The address is given in ciaddr alone, which is how a client renews a lease it already uses.
    std::vector<DhcpReply> renew = first.send(dhcpMessage(3, 4, kGuestMac, {}, 0, 0, ip("172.20.51.1")));
    ASSERT_EQ(renew.size(), 1u);
    EXPECT_EQ(renew[0].type, 5);
    EXPECT_EQ(stack.dhcp.leases().begin()->second.expiry, 100000u + 86400000u);
    // The holder's next DISCOVER is offered its own address.
    EXPECT_EQ(first.send(dhcpMessage(1, 5, kGuestMac, {})).at(0).yiaddr, ip("172.20.51.1"));

    // RELEASE frees it for anybody.
    EXPECT_TRUE(first.send(dhcpMessage(7, 6, kGuestMac, {}, 0, 0, ip("172.20.51.1"))).empty());
    EXPECT_TRUE(stack.dhcp.leases().empty());
}

TEST(UserNetDhcp, ForeignServerTruncatedAndFullPoolGetNothing)
{
    TestStack stack;
    stack.ipv4.setSubnet(ntohl(ip("10.0.0.0")), 29);
    DhcpClient client(stack, kGuestMac);
    EXPECT_TRUE(client.send(dhcpMessage(1, 1, kGuestMac, {}, 0, ip("10.0.0.99"))).empty());
    // The same message with this server's own address is answered, so the silence above is due to
    // the foreign address alone.
    EXPECT_EQ(client.send(dhcpMessage(1, 1, kGuestMac, {}, 0, ip("10.0.0.6"))).size(), 1u);
    Bytes cut = dhcpMessage(1, 1, kGuestMac, {});
    // Removes the options and the last byte of the cookie.
    cut.resize(239);
    EXPECT_TRUE(client.send(cut).empty());
    Bytes badCookie = dhcpMessage(1, 1, kGuestMac, {});
    badCookie[239] = 0;
    EXPECT_TRUE(client.send(badCookie).empty());
    Bytes shortType = dhcpMessage(1, 1, kGuestMac, {});
    // Byte 240 holds the code and byte 241 its length. With length 0 the message has no type.
    shortType[241] = 0; // option 53 of length 0
    EXPECT_TRUE(client.send(shortType).empty());

    // The pool of a /29 holds three addresses; with all leased no OFFER names one outside it.
    for (uint8_t i = 1; i <= 3; ++i) {
        // A different MAC per round, since a lease belongs to its client. The REQUEST comes
        // without an earlier DISCOVER and is still granted.
        MacAddress mac = {0x02, 0, 0, 0, 1, i};
        DhcpClient holder(stack, mac);
        std::vector<DhcpReply> ack =
            holder.send(dhcpMessage(3, i, mac, {}, ip(("10.0.0." + std::to_string(i)).c_str())));
        ASSERT_EQ(ack.size(), 1u);
        EXPECT_EQ(ack[0].type, 5);
    }
    EXPECT_TRUE(client.send(dhcpMessage(1, 9, kGuestMac, {})).empty());
}

TEST(UserNetDhcp, DnsOptionCarriesWholeAddressesOnly)
{
    TestStack stack;
    stack.ipv4.setSubnet(ntohl(ip("10.1.0.0")), 16);
    for (int i = 0; i < 70; ++i)
        stack.ipv4.addDnsServer(ip(("192.0.2." + std::to_string(i + 1)).c_str()));
    DhcpClient client(stack, kGuestMac);
    std::vector<DhcpReply> offer = client.send(dhcpMessage(1, 1, kGuestMac, {6}));
    ASSERT_EQ(offer.size(), 1u);
    const Bytes& dns = offer[0].options.at(6);
    // An option's length is a single byte, so at most 255 bytes fit. That is 63 whole addresses,
    // or 252 bytes; the rest of the 70 servers are left out and no address is cut in half.
    ASSERT_EQ(dns.size(), 252u) << "63 addresses of 4 bytes fit one option";
    EXPECT_EQ(Bytes(dns.begin(), dns.begin() + 8), (Bytes{10, 1, 255, 254, 10, 1, 255, 252}));
}

TEST(UserNetDhcp, SearchListEncoding)
{
    using UserNetProxy::DhcpServer;
    EXPECT_EQ(DhcpServer::encodeSearchList({"abc.example.com", "example.com"}),
              (Bytes{3, 'a', 'b', 'c', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0xC0, 4}));
    // The labels are "a" and "b", so "b" starts at offset 2 and the second name can point there
    // after its own "x".
    EXPECT_EQ(DhcpServer::encodeSearchList({"a..b.", "x.b"}), (Bytes{1, 'a', 1, 'b', 0, 1, 'x', 0xC0, 2}))
        << "empty labels are ignored";
    EXPECT_EQ(DhcpServer::encodeSearchList({std::string(64, 'q') + ".com", "com"}), (Bytes{3, 'c', 'o', 'm', 0}))
        << "a domain with a label over 63 bytes is left out";

    // Past 255 bytes whole trailing domains are left out, so every name stays complete.
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i)
        many.push_back("host" + std::to_string(i) + ".zone" + std::to_string(i) + ".example");
    Bytes encoded = DhcpServer::encodeSearchList(many);
    // The lower limit matters as much as the upper one: it shows that the list is filled close to
    // the limit and not cut off early.
    EXPECT_LE(encoded.size(), 255u);
    EXPECT_GT(encoded.size(), 200u);
    size_t at = 0;
    int names = 0;
    while (at < encoded.size()) {
        // A name ends either with a two-byte pointer or with a zero byte. Any other value is the
        // length of a label, which is skipped along with its length byte.
        if ((encoded[at] & 0xC0) == 0xC0) {
            at += 2;
            ++names;
        } else if (encoded[at] == 0) {
            ++at;
            ++names;
        } else {
            at += 1u + encoded[at];
        }
    }
    // A name cut in the middle would make the walk overshoot the end, so equality proves that the
    // last one is complete.
    EXPECT_EQ(at, encoded.size()) << "the data ends with a whole name";
    EXPECT_GT(names, 5);
    EXPECT_LT(names, 30);
}

// The type can be changed to build an echo reply (0) or an error message (3) of the same shape.
// The checksum is taken over the finished message with its own field still zero.
Bytes echoRequest(uint16_t identifier, uint16_t sequence, const Bytes& data, uint8_t type = 8)
{
    Bytes out = {type, 0, 0, 0};
    put16(out, identifier);
    put16(out, sequence);
    out.insert(out.end(), data.begin(), data.end());
    uint16_t sum = checksum(out);
    out[2] = static_cast<uint8_t>(sum >> 8);
    out[3] = static_cast<uint8_t>(sum);
    return out;
}

// Starts with a DNS server set and the guest's MAC known. Without announce() an answer would turn
// into an ARP question, as the ARP tests show.
struct IpFixture : ::testing::Test {
    IpFixture() : guest(stack)
    {
        stack.ipv4.addDnsServer(kHostDns);
        guest.announce();
    }
    TestStack stack;
    Guest guest;
};

TEST_F(IpFixture, PingToTheGatewayIsEchoedWithEveryDumpPoint)
{
    Bytes request = echoRequest(0x4242, 7, pattern(56));
    // Drops the channels recorded during announce(), so that the list below covers this one ping.
    stack.world.channels.clear();
    guest.ipv4(kGateway, 1, request);
    std::vector<Seen> seen = guest.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].valid);
    EXPECT_EQ(seen[0].source, kGateway);
    EXPECT_EQ(seen[0].destination, guest.address);
    EXPECT_EQ(seen[0].ttl, 64);
    ASSERT_EQ(seen[0].ipPayload.size(), request.size());
    EXPECT_EQ(seen[0].ipPayload[0], 0);
    // From byte 4 on the reply equals the request. Type and checksum before that differ, as 8 has
    // become 0.
    EXPECT_EQ(Bytes(seen[0].ipPayload.begin() + 4, seen[0].ipPayload.end()), Bytes(request.begin() + 4, request.end()));
    EXPECT_EQ(stack.world.channels,
              (std::vector<std::string>{"etherin", "ipv4in", "icmpv4in", "icmpv4out", "ipv4out", "etherout"}));
}

TEST_F(IpFixture, ErrorsFromTheGateway)
{
    struct Case {
        const char* name;
        uint32_t destination;
        uint8_t protocol;
        uint8_t ttl;
        Bytes payload;
        int type; // -1: nothing comes back
        int code;
        size_t fill = 0; // bytes after the datagram, as a short frame's padding
    };
    Bytes udp = udpPacket(guest.address, ip("192.0.2.9"), 1000, 2000, pattern(10));
    // Type 3 with code 2 reports an unreachable protocol, and type 11 an expired TTL. With TTL 0
    // an echo request is reported, but an echo reply or an ICMP error is not, so errors never
    // answer errors here.
    const Case cases[] = {
        {"ping outside", ip("192.0.2.1"), 1, 64, echoRequest(1, 1, pattern(8)), 3, 2},
        {"ping other subnet address", ip("172.20.51.9"), 1, 64, echoRequest(1, 1, pattern(8)), -1, 0},
        {"ping broadcast", ip("172.20.51.255"), 1, 64, echoRequest(1, 1, pattern(8)), -1, 0},
        {"TTL 0", ip("192.0.2.9"), 17, 0, udp, 11, 0},
        {"protocol 2", ip("192.0.2.9"), 2, 64, pattern(20), 3, 2},
        {"TTL 0 echo request", ip("192.0.2.9"), 1, 0, echoRequest(1, 1, pattern(8)), 11, 0},
        {"TTL 0 echo reply", ip("192.0.2.9"), 1, 0, echoRequest(1, 1, pattern(8), 0), -1, 0},
        {"TTL 0 ICMP error", ip("192.0.2.9"), 1, 0, echoRequest(1, 1, pattern(28), 3), -1, 0},
        {"TTL 0 short datagram in a padded frame", ip("192.0.2.9"), 17, 0,
         udpPacket(guest.address, ip("192.0.2.9"), 1000, 2000, pattern(2)), 11, 0, 16},
        {"protocol 2 with a fill beyond the quote", ip("192.0.2.9"), 2, 64, pattern(60), 3, 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IpOptions options;
        options.ttl = c.ttl;
        // The quote is taken from what was received, the fill after the datagram included.
        Bytes datagram = ipv4Packet(guest.address, c.destination, c.protocol, c.payload, options);
        datagram.insert(datagram.end(), c.fill, 0xE5);
        guest.ethernet(0x0800, datagram);
        std::vector<Seen> seen = guest.take();
        if (c.type < 0) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].valid);
        EXPECT_EQ(seen[0].source, kGateway);
        EXPECT_EQ(seen[0].destination, guest.address);
        const Bytes& icmp = seen[0].ipPayload;
        EXPECT_EQ(icmp.at(0), c.type);
        EXPECT_EQ(icmp.at(1), c.code);
        EXPECT_EQ(get32(icmp, 4), 0u);
        // The quote holds at most 84 bytes, a 20-byte header and 64 more. The 60-byte payload with
        // 10 bytes of fill makes 90, so four fill bytes are still quoted; the short datagram of 30
        // + 16 bytes is quoted whole.
        size_t quoted = std::min<size_t>(datagram.size(), 20 + 64);
        EXPECT_EQ(Bytes(icmp.begin() + 8, icmp.end()), Bytes(datagram.begin(), datagram.begin() + static_cast<long>(quoted)));
    }
    // Checked after all the cases, so neither a refused ping nor an expired UDP datagram has
    // opened a host socket.
    EXPECT_EQ(stack.world.tcpOpened, 0);
    EXPECT_TRUE(stack.world.udp.empty()) << "nothing left the stack";
}

TEST_F(IpFixture, TTL1IsCarried)
{
    IpOptions options;
    // The lowest TTL that still passes: the datagram goes out to the host and no error comes back,
    // unlike with TTL 0.
    options.ttl = 1;
    guest.ipv4(ip("192.0.2.9"), 17, udpPacket(guest.address, ip("192.0.2.9"), 1000, 2000, pattern(10)), options);
    EXPECT_TRUE(guest.take().empty());
    ASSERT_NE(stack.world.lastUdp(), nullptr);
    EXPECT_EQ(stack.world.lastUdp()->sent.size(), 1u);
}

TEST_F(IpFixture, MalformedDatagramsAreDropped)
{
    // The valid datagram that the broken ones are made from: 20 bytes of IPv4 header, 8 of UDP and
    // 4 of data, 32 in all.
    Bytes good = ipv4Packet(guest.address, ip("192.0.2.9"), 17, udpPacket(guest.address, ip("192.0.2.9"), 1, 2, pattern(4)));
    std::vector<std::pair<const char*, Bytes>> bad;
    bad.emplace_back("cut header", Bytes(good.begin(), good.begin() + 19));
    Bytes version = good;
    version[0] = 0x65;
    bad.emplace_back("version 6", version);
    Bytes shortHeader = good;
    // The low half counts 32-bit words: 4 means 16 bytes, less than the fixed header of 20.
    shortHeader[0] = 0x44;
    bad.emplace_back("header length 4", shortHeader);
    Bytes longHeader = good;
    // 15 words are 60 bytes, more than the 32 that are present.
    longHeader[0] = 0x4f;
    bad.emplace_back("header past the frame", longHeader);
    Bytes sum = good;
    sum[10] ^= 1;
    bad.emplace_back("checksum", sum);
    IpOptions tooLong;
    // Claims 33 bytes where 32 were received. ipv4Packet() builds the header with this value in
    // place of the real length.
    tooLong.totalLength = static_cast<uint16_t>(good.size() + 1);
    bad.emplace_back("total past the frame", ipv4Packet(guest.address, ip("192.0.2.9"), 17, Bytes(good.begin() + 20, good.end()), tooLong));
    IpOptions tooShort;
    tooShort.totalLength = 12;
    bad.emplace_back("total below the header", ipv4Packet(guest.address, ip("192.0.2.9"), 17, Bytes(good.begin() + 20, good.end()), tooShort));
    Bytes udpLength = good;
    // The low byte of the UDP length field; 7 is less than the UDP header itself.
    udpLength[25] = 7;
    // A zero checksum means that none was sent, so the bad length is the reason for the drop and
    // not a mismatched sum.
    udpLength[26] = udpLength[27] = 0;
    bad.emplace_back("UDP length 7", udpLength);
    Bytes udpSum = good;
    udpSum[26] ^= 0x10;
    bad.emplace_back("UDP checksum", udpSum);
    for (const auto& b : bad) {
        SCOPED_TRACE(b.first);
        guest.ethernet(0x0800, b.second);
        EXPECT_TRUE(guest.take().empty());
        EXPECT_TRUE(stack.world.udp.empty());
    }
    // Ethernet fill after the total length is ignored.
    Bytes padded = good;
    // The last case must pass: with 18 bytes of fill the flow still carries the original four
    // bytes of data.
    padded.resize(good.size() + 18, 0);
    guest.ethernet(0x0800, padded);
    ASSERT_NE(stack.world.lastUdp(), nullptr);
    EXPECT_EQ(stack.world.lastUdp()->sent.at(0).data, pattern(4));
}

TEST_F(IpFixture, UdpFlowCarriesBothWaysAndFragmentsALargeAnswer)
{
    const uint32_t server = ip("127.0.0.1");
    // The last argument leaves the UDP checksum at zero.
    guest.udp(server, 5000, 7, pattern(100), false);
    FakeUdpSocket* flow = stack.world.lastUdp();
    ASSERT_NE(flow, nullptr) << "checksum 0 is accepted";
    ASSERT_EQ(flow->sent.size(), 1u);
    EXPECT_EQ(flow->sent[0].address, server);
    EXPECT_EQ(flow->sent[0].port, 7);
    EXPECT_EQ(flow->sent[0].data, pattern(100));

    flow->incoming.push_back(Datagram{server, 7, pattern(3000, 9)});
    stack.world.channels.clear();
    // Lets the stack handle the datagram waiting on the fake socket, so its frames exist before
    // take().
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> seen = guest.take();
    ASSERT_EQ(seen.size(), 3u);
    // The high bit 0x2000 says that more fragments follow, and the low bits give the offset in
    // units of 8 bytes: 1480 / 8 = 185 and 2960 / 8 = 370. The 3000 bytes plus the 8-byte UDP
    // header make 1480 + 1480 + 48.
    const uint16_t expectFlags[] = {0x2000, 0x2000 | 185, 370};
    const size_t expectSize[] = {1480, 1480, 48};
    Bytes joined;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(seen[i].valid);
        EXPECT_EQ(seen[i].flagsOffset, expectFlags[i]);
        EXPECT_EQ(seen[i].ipPayload.size(), expectSize[i]);
        EXPECT_EQ(seen[i].identification, seen[0].identification);
        joined.insert(joined.end(), seen[i].ipPayload.begin(), seen[i].ipPayload.end());
    }
    EXPECT_EQ(std::count(stack.world.channels.begin(), stack.world.channels.end(), "ipv4fragout"), 3);
    EXPECT_EQ(get16(joined, 0), 7);
    EXPECT_EQ(get16(joined, 2), 5000);
    EXPECT_EQ(Bytes(joined.begin() + 8, joined.end()), pattern(3000, 9));
    // The UDP checksum covers the whole datagram with its pseudo header, so it can be verified
    // only after joining. A correct one sums to zero.
    EXPECT_EQ(checksum(joined, pseudoSum(server, guest.address, 17, joined.size())), 0);

    // Same guest port, other destination port: the existing socket is used again.
    guest.udp(server, 5000, 9, pattern(5));
    EXPECT_EQ(stack.world.udp.size(), 1u) << "one flow per guest source port";
    EXPECT_EQ(flow->sent.size(), 2u);
}

TEST(UserNetUdp, UnfragmentedFlagSendsTheAnswerWhole)
{
    // The first argument carries the flag that turns fragmenting off, so the answer leaves as one
    // IPv4 packet of 3028 bytes.
    TestStack stack(8);
    Guest guest(stack);
    guest.announce();
    guest.udp(ip("127.0.0.1"), 5000, 7, pattern(4));
    stack.world.lastUdp()->incoming.push_back(Datagram{ip("127.0.0.1"), 7, pattern(3000)});
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> seen = guest.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].payload.size(), 20u + 8 + 3000);
    EXPECT_EQ(seen[0].data, pattern(3000));
}

TEST_F(IpFixture, DnsGoesToTheHostServerAndOnlyItsAnswersReturn)
{
    guest.udp(kGateway, 5000, 53, pattern(30));
    FakeUdpSocket* flow = stack.world.lastUdp();
    ASSERT_NE(flow, nullptr);
    // The guest wrote to the gateway's port 53, and the host's real DNS server gets the datagram
    // instead.
    EXPECT_EQ(flow->sent.at(0).address, kHostDns);
    EXPECT_EQ(flow->sent.at(0).port, 53);

    // Sent from the same guest port, so it shares the DNS flow and opens no second socket.
    guest.udp(ip("192.0.2.99"), 5000, 80, pattern(3));
    EXPECT_EQ(stack.world.udp.size(), 1u);
    EXPECT_EQ(flow->sent.at(1).address, ip("192.0.2.99"));

    flow->incoming.push_back(Datagram{ip("192.0.2.99"), 80, pattern(5)});
    flow->incoming.push_back(Datagram{kHostDns, 53, pattern(40, 3)});
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> seen = guest.take();
    ASSERT_EQ(seen.size(), 1u) << "the outside answer is dropped on a DNS flow";
    // The answer came from the host's server but must seem to come from the gateway, the address
    // the guest asked.
    EXPECT_EQ(seen[0].source, kGateway);
    EXPECT_EQ(seen[0].sourcePort, 53);
    EXPECT_EQ(seen[0].destinationPort, 5000);
    EXPECT_EQ(seen[0].data, pattern(40, 3));

    // Other inside destinations and broadcasts never leave.
    guest.udp(ip("172.20.51.253"), 6000, 53, pattern(3));
    guest.udp(kGateway, 6000, 54, pattern(3));
    guest.udp(ip("255.255.255.255"), 6000, 67, pattern(3));
    guest.udp(ip("172.20.51.9"), 6000, 9, pattern(3));
    // Port 53 on the host alias, another port on the gateway, a broadcast and an unused subnet
    // address: after all four the count is still the one DNS flow.
    EXPECT_EQ(stack.world.udp.size(), 1u);
}

TEST_F(IpFixture, FlowsExpireAfter300Seconds)
{
    guest.udp(ip("192.0.2.9"), 5000, 7, pattern(4));
    uint16_t firstPort = stack.world.lastUdp()->localPort;
    stack.world.clock = 100000;
    // Sent at 100000 ms, so the flow lasts until 100000 + 300000 = 400000. One millisecond earlier
    // it must still exist.
    guest.udp(ip("192.0.2.9"), 5000, 7, pattern(4));
    ASSERT_TRUE(stack.world.runUntil(399999));
    EXPECT_EQ(stack.udp.flowCount(), 1u) << "the last datagram restarted the 300 s";
    ASSERT_TRUE(stack.world.runUntil(400000));
    EXPECT_EQ(stack.udp.flowCount(), 0u);
    EXPECT_TRUE(stack.world.udp.empty());
    guest.udp(ip("192.0.2.9"), 5000, 7, pattern(4));
    ASSERT_NE(stack.world.lastUdp(), nullptr);
    EXPECT_NE(stack.world.lastUdp()->localPort, firstPort) << "a new host socket";
}

// Fragments of one UDP datagram from the guest; offsets in bytes.
struct FragmentSender {
    // The size includes the 8-byte UDP header, so the data is 8 bytes shorter: 3000 gives
    // pattern(2992). The whole datagram is built once, and send() cuts pieces from it.
    FragmentSender(Guest& guest, uint16_t identification, size_t size)
        : guest(guest), identification(identification),
          datagram(udpPacket(guest.address, ip("192.0.2.9"), 4000, 4001, pattern(size - 8)))
    {
    }
    void send(size_t offset, size_t count, bool more, uint8_t ttl = 30)
    {
        IpOptions options;
        options.identification = identification;
        options.ttl = ttl;
        // Offsets are sent in units of 8 bytes, so they must be multiples of 8: offset 1480
        // becomes 185, with 0x2000 added while more fragments follow.
        options.flagsOffset = static_cast<uint16_t>(offset / 8 | (more ? 0x2000 : 0));
        Bytes slice(datagram.begin() + static_cast<long>(offset), datagram.begin() + static_cast<long>(offset + count));
        guest.ipv4(ip("192.0.2.9"), 17, slice, options);
    }
    Guest& guest;
    uint16_t identification;
    Bytes datagram;
};

// Counts datagrams over all host sockets, which tells whether a reassembly was completed without
// regard to which flow it used.
size_t carried(TestStack& stack)
{
    size_t count = 0;
    for (FakeUdpSocket* socket : stack.world.udp)
        count += socket->sent.size();
    return count;
}

TEST_F(IpFixture, ReassemblyInReverseOrder)
{
    FragmentSender sender(guest, 77, 3000);
    stack.world.channels.clear();
    // The last piece comes first. It fixes the total at 3000 bytes, but nothing may be passed on
    // until the first piece has arrived.
    sender.send(1480, 1520, false);
    sender.send(0, 1480, true);
    ASSERT_EQ(carried(stack), 1u);
    EXPECT_EQ(stack.world.lastUdp()->sent[0].data, pattern(2992));
    EXPECT_EQ(stack.ipv4.fragmentEntries(), 0u);
    // Channel 0 is the Ethernet frame, so the fragment is dumped directly after it.
    EXPECT_EQ(stack.world.channels.at(1), "ipv4fragin");
    EXPECT_NE(std::find(stack.world.channels.begin(), stack.world.channels.end(), "ipv4in"), stack.world.channels.end())
        << "the whole datagram is dumped";
}

TEST_F(IpFixture, ReassemblyBeyond64KiBExpiryAndCap)
{
    FragmentSender sender(guest, 5, 3000);
    sender.send(0, 1480, true);
    IpOptions beyond;
    beyond.identification = 5;
    beyond.flagsOffset = 8190; // 65,520 + 24 bytes passes 65,536
    // Same identification, addresses and protocol as the datagram in progress, so it meets that
    // entry instead of opening another. It must be refused without spoiling the pieces already
    // held.
    guest.ipv4(ip("192.0.2.9"), 17, pattern(24), beyond);
    EXPECT_EQ(stack.ipv4.fragmentEntries(), 1u) << "the entry stays";
    sender.send(1480, 1520, false);
    EXPECT_EQ(carried(stack), 1u);

    // Not complete within the smallest TTL: the late fragment starts afresh.
    FragmentSender slow(guest, 6, 3000);
    slow.send(0, 1480, true, 10);
    // The TTL counts as seconds: 10 gives 10000 ms, and an entry counts as expired exactly at that
    // moment.
    stack.world.clock = 10000;
    slow.send(1480, 1520, false, 10);
    EXPECT_EQ(carried(stack), 1u);
    // One entry, not two: the expired first half is gone, and the late second half now waits for a
    // new first half.
    EXPECT_EQ(stack.ipv4.fragmentEntries(), 1u);
    slow.send(0, 1480, true, 10);
    EXPECT_EQ(carried(stack), 2u) << "the new datagram completes";

    // At most 64 entries: the oldest goes first.
    for (uint16_t id = 100; id < 170; ++id)
        FragmentSender(guest, id, 3000).send(0, 1480, true, 200);
    // Of the 70 identifications 100 to 169 the first six have been pushed out, which leaves 106 to
    // 169.
    EXPECT_EQ(stack.ipv4.fragmentEntries(), 64u);
    FragmentSender(guest, 100, 3000).send(1480, 1520, false, 200);
    EXPECT_EQ(carried(stack), 2u) << "the oldest entry was dropped";
    EXPECT_EQ(stack.ipv4.fragmentEntries(), 64u) << "100 took the place of 106";
    // The newest entry is still there and completes, which also frees one place for the next step.
    FragmentSender(guest, 169, 3000).send(1480, 1520, false, 200);
    EXPECT_EQ(carried(stack), 3u);

    // Expired entries go before the oldest live one.
    stack.world.clock = 20000;
    // Fills the free place with an entry that lives one second, up to 21000 ms. It is the
    // youngest, so going by age alone would spare it.
    FragmentSender(guest, 300, 3000).send(0, 1480, true, 1);
    EXPECT_EQ(stack.ipv4.fragmentEntries(), 64u);
    stack.world.clock = 30000;
    FragmentSender(guest, 400, 3000).send(0, 1480, true, 200);
    // 107 is now the oldest live entry. It completes only if 400 took the expired entry's place
    // instead of pushing 107 out.
    FragmentSender(guest, 107, 3000).send(1480, 1520, false, 200);
    EXPECT_EQ(carried(stack), 4u) << "entry 107 outlived the expired one";
}

TEST(UserNetDump, EveryLayerDumpsOnItsChannels)
{
    struct Case {
        const char* name;
        std::function<void(Guest&)> send;
        std::vector<std::string> channels;
    };
    // Channels are listed in the order the layers are passed, inward and then outward. The plain
    // UDP case ends at udpin, as its datagram leaves through a host socket and not back to the
    // guest.
    const Case cases[] = {
        {"ARP", [](Guest& g) { g.arp(1, g.address, kGateway); },
         {"etherin", "arpin", "arpout", "etherout"}},
        {"DHCP",
         [](Guest& g) {
             // Uses a guest of its own on the same stack, so its frames are recorded in the same
             // channel list.
             DhcpClient client(g.stack, kGuestMac);
             client.send(dhcpMessage(1, 1, kGuestMac, {1}));
         },
         {"etherin", "ipv4in", "udpin", "dhcpv4in", "dhcpv4out", "udpout", "ipv4out", "etherout"}},
        {"UDP out", [](Guest& g) { g.udp(ip("192.0.2.9"), 1, 2, pattern(3)); }, {"etherin", "ipv4in", "udpin"}},
        {"TCP reset",
         [](Guest& g) {
             TcpSegment syn;
             syn.sourcePort = 1000;
             syn.destinationPort = 80;
             // Flag value 2 is SYN alone, an attempt to open a connection to the gateway, which is
             // answered at once with one TCP segment.
             syn.flags = 2;
             g.tcp(kGateway, syn);
         },
         {"etherin", "ipv4in", "tcpin", "tcpout", "ipv4out", "etherout"}},
        {"fragments",
         [](Guest& g) {
             FragmentSender sender(g, 3, 100);
             // 48 is a multiple of 8, as a fragment offset requires. Both fragments are dumped
             // singly, and just the second one completes the datagram and leads on to ipv4in and
             // udpin.
             sender.send(0, 48, true);
             sender.send(48, 52, false);
         },
         {"etherin", "ipv4fragin", "etherin", "ipv4fragin", "ipv4in", "udpin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStack stack;
        Guest guest(stack);
        guest.announce();
        // announce() has left channels of its own, which would otherwise stand at the front of
        // each list.
        stack.world.channels.clear();
        c.send(guest);
        EXPECT_EQ(stack.world.channels, c.channels);
    }
}

} // namespace
