// Proxied TCP connections on the test clock: options, timers, probes and the waits between the
// two sides.
#include "UserNetTestKit.h"

#include <gtest/gtest.h>

using namespace usernet_test;
using Tcp = UserNetProxy::TCP<UserNetProxy::IPv4>;

namespace {

const uint32_t kOutside = ip("93.184.216.34");
constexpr uint8_t FIN = 1, SYN = 2, PSH = 8, ACK = 16;

Bytes pattern(size_t size, uint8_t seed = 1)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 11);
    return out;
}

// A guest connection driven segment by segment.
struct Peer {
    Peer(TestStack& stack, uint16_t port = 40001) : stack(stack), guest(stack), port(port) { guest.announce(); }

    void send(uint8_t flags, const Bytes& data = {}, uint16_t window = 65535, Bytes options = {})
    {
        TcpSegment s;
        s.sourcePort = port;
        s.destinationPort = 80;
        s.sequence = sequence;
        s.acknowledgement = (flags & ACK) ? next : 0;
        s.flags = flags;
        s.window = window;
        s.options = std::move(options);
        s.data = data;
        guest.tcp(kOutside, s);
        sequence += static_cast<uint32_t>(data.size()) + ((flags & (SYN | FIN)) ? 1 : 0);
    }
    // SYN, host connect, SYN-ACK, ACK.
    void open()
    {
        send(SYN, {}, 65535, Bytes{2, 4, 0x05, 0xb4});
        socket()->complete(UserNetProxy::host_tcp_socket::kConnected);
        ASSERT_TRUE(stack.world.pump());
        std::vector<Seen> seen = take();
        ASSERT_EQ(seen.size(), 1u);
        synAck = seen[0].tcp;
        send(ACK);
    }
    std::vector<Seen> take()
    {
        std::vector<Seen> out = guest.take();
        for (const Seen& s : out) {
            if (s.tcp.flags & SYN)
                next = s.tcp.sequence + 1;
            else if (s.tcp.sequence == next)
                next += static_cast<uint32_t>(s.tcp.data.size()) + ((s.tcp.flags & FIN) ? 1 : 0);
        }
        return out;
    }
    Tcp::connection* connection() { return stack.tcp.find(guest.address, kOutside, port, 80); }
    FakeTcpSocket* socket() { return stack.world.lastTcp(); }

    TestStack& stack;
    Guest guest;
    uint16_t port;
    uint32_t sequence = 5000;
    uint32_t next = 0;
    TcpSegment synAck;
};

TEST(UserNetTcpOptions, SizeTexts)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"100", 100},     {"64k", 65536},   {"3m", 3 << 20}, {"1g", 1 << 30}, {" 7", 7},  {"12abc", 12},
        {"", 0},          {"k", 0},         {"0", 0},        {"-5", 0},       {"2g", 0},  {"8g", 0},
        {"2147483647", 2147483647}, {"2147483648", 0}, {"abc", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tcp::connection::parseSize(c.first), c.second) << '"' << c.first << '"';
}

TEST(UserNetTcpOptions, OptionsAndFlagsSetTheConnection)
{
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<std::string> options;
        uint32_t toGuest;
        uint32_t toHost;
        uint32_t scale;
        bool dack;
        uint32_t dackDelay;
        uint32_t forwardWait;
        uint32_t inFlight; // after the guest's SYN with MSS 1460
    };
    const Case cases[] = {
        {"defaults", 0, {}, 32768, 32768, 0, true, 18, 8, 4380},
        {"recv_buffer 100", 0, {"tcp.recv_buffer", "100"}, 256, 32768, 0, true, 18, 8, 4380},
        {"recv_buffer 0", 0, {"tcp.recv_buffer", "0"}, 32768, 32768, 0, true, 18, 8, 4380},
        {"recv_buffer 1g", 0, {"tcp.recv_buffer", "1g"}, 536870912, 32768, 0, true, 18, 8, 4380},
        {"recv_buffer 8g", 0, {"tcp.recv_buffer", "8g"}, 32768, 32768, 0, true, 18, 8, 4380},
        {"send_buffer 256k", 0, {"tcp.send_buffer", "256k"}, 32768, 262144, 3, true, 18, 8, 4380},
        {"send_buffer 65535", 0, {"tcp.send_buffer", "65535"}, 32768, 65535, 0, true, 18, 8, 4380},
        {"send_buffer 65536", 0, {"tcp.send_buffer", "65536"}, 32768, 65536, 1, true, 18, 8, 4380},
        {"dack off", 0, {"tcp.dack", "off"}, 32768, 32768, 0, false, 18, 8, 4380},
        {"dack 25", 0, {"tcp.dack", "25"}, 32768, 32768, 0, true, 25, 8, 4380},
        {"dack -1", 0, {"tcp.dack", "-1"}, 32768, 32768, 0, true, 18, 8, 4380},
        {"dack f then on", 0, {"tcp.dack", "f", "tcp.dack", "on"}, 32768, 32768, 0, true, 18, 8, 4380},
        {"dack 40 then t", 0, {"tcp.dack", "40", "tcp.dack", "t"}, 32768, 32768, 0, true, 18, 8, 4380},
        {"a key with a blank", 0, {"tcp.dack ", " off"}, 32768, 32768, 0, true, 18, 8, 4380},
        {"forward_wait 20", 0, {"tcp.forward_wait", "20"}, 32768, 32768, 0, true, 18, 20, 4380},
        {"forward_wait 0", 0, {"tcp.forward_wait", "0"}, 32768, 32768, 0, true, 18, 8, 4380},
        {"recv_limit 100 is raised", 0, {"tcp.recv_limit", "100"}, 32768, 32768, 0, true, 18, 8, 1660},
        {"recv_limit 9000", 0, {"tcp.recv_limit", "9000"}, 32768, 32768, 0, true, 18, 8, 9000},
        {"offload bit 0", 1, {}, 32768, 262144, 3, true, 18, 8, 4380},
        {"offload bit 2", 4, {}, 262144, 32768, 0, true, 18, 8, 262144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStack stack(c.flags, c.options);
        Peer peer(stack);
        peer.send(SYN, {}, 65535, Bytes{2, 4, 0x05, 0xb4});
        Tcp::connection* connection = peer.connection();
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->toGuestLimit(), c.toGuest);
        EXPECT_EQ(connection->toHostLimit(), c.toHost);
        EXPECT_EQ(connection->ownWindowScale(), c.scale);
        EXPECT_EQ(connection->delayedAckEnabled(), c.dack);
        EXPECT_EQ(connection->delayedAckDelay(), c.dackDelay);
        EXPECT_EQ(connection->forwardWait(), c.forwardWait);
        EXPECT_EQ(connection->inFlightLimit(), c.inFlight);
    }
}

TEST(UserNetTcpClock, OwnWindowScaleInTheSynAck)
{
    TestStack stack(0, {"tcp.send_buffer", "262144", "tcp.forward_wait", "50"});
    Peer peer(stack);
    peer.open();
    EXPECT_EQ(peer.synAck.options, (Bytes{2, 4, 0x05, 0xb4, 3, 3, 3, 0}));
    EXPECT_EQ(peer.synAck.window, 32768) << "262,144 >> 3";
    peer.send(ACK, pattern(800));
    ASSERT_TRUE(stack.world.runUntil(18));
    std::vector<Seen> seen = peer.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tcp.window, (262144 - 800) >> 3) << "800 bytes still wait for the host";
}

TEST(UserNetTcpClock, RetransmissionsFrom3To96SecondsThenDeletion)
{
    TestStack stack;
    Peer peer(stack);
    peer.open();
    peer.socket()->fromHost = pattern(100);
    ASSERT_TRUE(stack.world.pump());
    ASSERT_EQ(peer.take().size(), 1u);
    uint64_t at = 0;
    for (uint64_t gap : {3000, 6000, 12000, 24000, 48000, 96000}) {
        SCOPED_TRACE(gap);
        ASSERT_TRUE(stack.world.runUntil(at + gap - 1));
        EXPECT_TRUE(peer.take().empty());
        ASSERT_TRUE(stack.world.runUntil(at + gap));
        std::vector<Seen> seen = peer.take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].tcp.sequence, peer.synAck.sequence + 1) << "from the send base";
        EXPECT_EQ(seen[0].tcp.data, pattern(100));
        at += gap;
    }
    ASSERT_TRUE(stack.world.runUntil(at + 192000 - 1));
    EXPECT_EQ(stack.tcp.connectionCount(), 1u);
    ASSERT_TRUE(stack.world.runUntil(at + 192000));
    EXPECT_EQ(stack.tcp.connectionCount(), 0u);
    EXPECT_TRUE(peer.take().empty()) << "deleted without a segment";
    EXPECT_TRUE(stack.world.tcp.empty());
}

TEST(UserNetTcpClock, ARetransmissionResendsAtMostMssPlus200AndADuplicateAckEndsTheRecovery)
{
    TestStack stack;
    Peer peer(stack);
    peer.open();
    peer.socket()->fromHost = pattern(4000);
    ASSERT_TRUE(stack.world.pump());
    size_t first = 0;
    for (const Seen& s : peer.take())
        first += s.tcp.data.size();
    ASSERT_EQ(first, 4000u) << "within 3 x 1460 in flight";
    uint32_t base = peer.synAck.sequence + 1;
    ASSERT_TRUE(stack.world.runUntil(3000));
    std::vector<Seen> resent = peer.take();
    size_t again = 0;
    for (const Seen& s : resent) {
        EXPECT_EQ(s.tcp.sequence, base + again);
        again += s.tcp.data.size();
    }
    EXPECT_EQ(again, 1460u + 200) << "one MSS and 200 bytes";

    peer.socket()->fromHost = pattern(100, 5);
    ASSERT_TRUE(stack.world.pump());
    EXPECT_TRUE(peer.take().empty()) << "nothing new while recovering";
    peer.next = base;
    peer.send(ACK);
    std::vector<Seen> rest = peer.take();
    ASSERT_FALSE(rest.empty()) << "the duplicate acknowledgement ends the recovery";
    EXPECT_EQ(rest[0].tcp.sequence, base + 1660);
}

TEST(UserNetTcpClock, SynAckIsRetransmittedToo)
{
    TestStack stack;
    Peer peer(stack);
    peer.send(SYN, {}, 65535, Bytes{2, 4, 0x05, 0xb4});
    peer.socket()->complete(UserNetProxy::host_tcp_socket::kConnected);
    ASSERT_TRUE(stack.world.pump());
    ASSERT_EQ(peer.take().size(), 1u);
    ASSERT_TRUE(stack.world.runUntil(3000));
    std::vector<Seen> seen = peer.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tcp.flags, SYN | ACK);
}

TEST(UserNetTcpClock, ZeroWindowProbesEvery100Ms)
{
    TestStack stack;
    Peer peer(stack);
    peer.open();
    peer.socket()->fromHost = pattern(1000);
    ASSERT_TRUE(stack.world.pump());
    ASSERT_FALSE(peer.take().empty());
    ASSERT_EQ(peer.next, peer.synAck.sequence + 1001);
    stack.world.clock = 1000;
    peer.send(ACK, {}, 0);
    uint32_t base = peer.connection()->sendBase();
    EXPECT_EQ(base, peer.synAck.sequence + 1001);
    peer.socket()->fromHost = pattern(2000, 9);
    ASSERT_TRUE(stack.world.pump());
    EXPECT_TRUE(peer.take().empty()) << "nothing into a closed window";
    for (uint64_t t : {1100, 1200, 1300}) {
        ASSERT_TRUE(stack.world.runUntil(t - 1));
        EXPECT_TRUE(peer.take().empty());
        ASSERT_TRUE(stack.world.runUntil(t));
        std::vector<Seen> seen = peer.take();
        ASSERT_EQ(seen.size(), 1u) << t;
        EXPECT_EQ(seen[0].tcp.data.size(), 1u);
        EXPECT_EQ(seen[0].tcp.sequence, base - 1) << "one byte below the send base";
    }
    peer.send(ACK, {}, 65535);
    ASSERT_TRUE(stack.world.pump());
    size_t carried = 0;
    for (const Seen& s : peer.take())
        carried += s.tcp.data.size();
    EXPECT_EQ(carried, 2000u) << "the open window takes the data";
    EXPECT_EQ(peer.next, base + 2000);
}

TEST(UserNetTcpClock, ClosedWindowWithDataInFlightIsProbedNotDropped)
{
    TestStack stack;
    Peer peer(stack);
    peer.open();
    peer.socket()->fromHost = pattern(200);
    ASSERT_TRUE(stack.world.pump());
    ASSERT_EQ(peer.take().size(), 1u);
    // The guest takes half of it and closes its window.
    peer.next -= 100;
    peer.send(ACK, {}, 0);
    peer.next += 100;
    ASSERT_TRUE(stack.world.runUntil(2950));
    peer.take();
    ASSERT_TRUE(stack.world.runUntil(4000));
    EXPECT_EQ(stack.tcp.connectionCount(), 1u);
    ASSERT_TRUE(stack.world.runUntil(400000));
    EXPECT_EQ(stack.tcp.connectionCount(), 1u) << "the probes keep it";
    EXPECT_FALSE(peer.take().empty());
}

TEST(UserNetTcpClock, DataBeforeTheHostConnectSettles)
{
    TestStack stack;
    Peer peer(stack);
    peer.send(SYN, {}, 65535, Bytes{2, 4, 0x05, 0xb4});
    peer.send(ACK, pattern(10));
    ASSERT_TRUE(stack.world.runUntil(100)) << "the delayed acknowledgement of a connecting socket does not spin";
    EXPECT_TRUE(peer.take().empty());
    peer.socket()->complete(UserNetProxy::host_tcp_socket::kConnected);
    ASSERT_TRUE(stack.world.runUntil(200));
    std::vector<Seen> seen = peer.take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].tcp.flags, SYN | ACK);
    EXPECT_EQ(seen[0].tcp.acknowledgement, 5011u) << "the SYN-ACK acknowledges the early data";
}

TEST(UserNetTcpClock, DelayedAcknowledgement)
{
    const std::tuple<const char*, std::vector<std::string>, uint64_t> cases[] = {
        {"default", {}, 18},
        {"off", {"tcp.dack", "off"}, 0},
        {"25 ms", {"tcp.dack", "25"}, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        TestStack stack(0, std::get<1>(c));
        Peer peer(stack);
        peer.open();
        stack.world.clock = 1000;
        peer.send(ACK | PSH, pattern(10));
        uint64_t delay = std::get<2>(c);
        if (delay > 0) {
            EXPECT_TRUE(peer.take().empty());
            ASSERT_TRUE(stack.world.runUntil(1000 + delay - 1));
            EXPECT_TRUE(peer.take().empty());
            ASSERT_TRUE(stack.world.runUntil(1000 + delay));
        }
        std::vector<Seen> seen = peer.take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].tcp.flags, ACK);
        EXPECT_EQ(seen[0].tcp.acknowledgement, 5011u);
    }
}

TEST(UserNetTcpClock, ForwardWait)
{
    const std::tuple<const char*, std::vector<std::string>, uint8_t, uint64_t> cases[] = {
        {"PSH writes at once", {}, PSH, 0},
        {"without PSH after 8 ms", {}, 0, 8},
        {"forward_wait 20", {"tcp.forward_wait", "20"}, 0, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        TestStack stack(0, std::get<1>(c));
        Peer peer(stack);
        peer.open();
        stack.world.clock = 500;
        peer.send(ACK | std::get<2>(c), pattern(10));
        uint64_t wait = std::get<3>(c);
        if (wait > 0) {
            ASSERT_TRUE(stack.world.runUntil(500 + wait - 1));
            EXPECT_TRUE(peer.socket()->toHost.empty());
        }
        ASSERT_TRUE(stack.world.runUntil(500 + wait));
        EXPECT_EQ(peer.socket()->toHost, pattern(10));
    }
}

TEST(UserNetTcpClock, PshClearsThePendingForwardDeadline)
{
    TestStack stack;
    Peer peer(stack);
    peer.open();
    peer.send(ACK, pattern(5));
    peer.send(ACK | PSH, pattern(5, 3));
    ASSERT_TRUE(stack.world.pump());
    EXPECT_EQ(peer.socket()->toHost.size(), 10u);
    uint64_t deadline = 0;
    peer.connection()->nextDeadline(deadline);
    EXPECT_NE(deadline, 8u) << "no forward deadline is left";
}

TEST(UserNetTcpClock, BlockedHostWritesWaitAndTheFinFollowsTheData)
{
    TestStack stack;
    Peer peer(stack);
    peer.open();
    peer.socket()->sendRoom = 4;
    peer.send(ACK | PSH, pattern(10));
    peer.send(ACK | FIN);
    ASSERT_TRUE(stack.world.pump());
    EXPECT_EQ(peer.socket()->toHost, pattern(4));
    EXPECT_FALSE(peer.socket()->shutDown) << "data is still buffered";
    peer.socket()->unblock();
    ASSERT_TRUE(stack.world.pump());
    EXPECT_EQ(peer.socket()->toHost, pattern(10));
    EXPECT_TRUE(peer.socket()->shutDown);
    EXPECT_EQ(peer.socket()->shutdownAt, 10u);
    std::vector<Seen> seen = peer.take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().tcp.acknowledgement, peer.sequence) << "data and FIN acknowledged";
}

TEST(UserNetTcpClock, LingerAfterBothFins)
{
    TestStack stack;
    Peer peer(stack);
    peer.open();
    peer.socket()->hostEnd = true;
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> seen = peer.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tcp.flags, ACK | FIN);
    stack.world.clock = 50;
    peer.send(ACK | FIN);
    ASSERT_TRUE(stack.world.runUntil(50 + 119999));
    EXPECT_EQ(stack.tcp.connectionCount(), 1u);
    ASSERT_TRUE(stack.world.runUntil(50 + 120000));
    EXPECT_EQ(stack.tcp.connectionCount(), 0u);
}

} // namespace
