// The TCP layer of user-mode networking and its proxied connections, over the world double and
// its test clock.
#include "UserNetTestKit.h"
#include "runtime/platform/HostClock.h"

#include <gtest/gtest.h>

using namespace usernet_test;
using Tcp = UserNetProxy::TCP<UserNetProxy::IPv4>;

namespace {

const uint32_t kGateway = ip("172.20.51.254");
const uint32_t kOutside = ip("93.184.216.34");
const uint32_t kHostDns = ip("192.0.2.53");
constexpr uint8_t FIN = 1, SYN = 2, RST = 4, PSH = 8, ACK = 16, URG = 32;

Bytes pattern(size_t size, uint8_t seed = 1)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 13 + i / 509);
    return out;
}

Bytes mssOption(uint16_t mss)
{
    return Bytes{2, 4, static_cast<uint8_t>(mss >> 8), static_cast<uint8_t>(mss)};
}

// One guest TCP connection: sends segments and keeps track of what the stack sent back.
struct GuestTcp {
    GuestTcp(Guest& guest, uint32_t remote, uint16_t remotePort, uint16_t localPort = 40001)
        : guest(guest), remote(remote), remotePort(remotePort), localPort(localPort)
    {
    }

    void segment(uint8_t flags, const Bytes& data = {}, Bytes options = {}, uint32_t sequence = 0, bool ownSequence = false)
    {
        TcpSegment s;
        s.sourcePort = localPort;
        s.destinationPort = remotePort;
        s.sequence = ownSequence ? sequence : sendNext;
        s.acknowledgement = (flags & ACK) ? receiveNext : 0;
        s.flags = flags;
        s.window = window;
        s.options = std::move(options);
        s.data = data;
        guest.tcp(remote, s);
        if (!ownSequence)
            sendNext += static_cast<uint32_t>(data.size()) + ((flags & (SYN | FIN)) ? 1 : 0);
    }
    void syn(Bytes options = mssOption(1460)) { segment(SYN, {}, std::move(options)); }
    void ack() { segment(ACK); }

    // Takes the frames towards the guest; segments of this connection are absorbed in order.
    std::vector<Seen> collect()
    {
        std::vector<Seen> mine;
        for (Seen& seen : guest.take()) {
            if (seen.protocol != 6 || seen.sourcePort != remotePort || seen.destinationPort != localPort) {
                other.push_back(seen);
                continue;
            }
            EXPECT_TRUE(seen.valid);
            const TcpSegment& t = seen.tcp;
            if (t.flags & SYN) {
                receiveNext = t.sequence + 1;
                isn = t.sequence;
            } else if (t.sequence == receiveNext) {
                received.insert(received.end(), t.data.begin(), t.data.end());
                receiveNext += static_cast<uint32_t>(t.data.size());
                if (t.flags & FIN) {
                    ++receiveNext;
                    finReceived = true;
                }
            }
            if (t.flags & ACK)
                acknowledged = t.acknowledgement;
            stackWindow = t.window;
            if (!t.data.empty())
                ++dataSegments;
            mine.push_back(seen);
        }
        return mine;
    }
    void handshake(TestWorld& world, Bytes options = mssOption(1460))
    {
        syn(std::move(options));
        world.lastTcp()->complete(UserNetProxy::host_tcp_socket::kConnected);
        ASSERT_TRUE(world.pump());
        std::vector<Seen> synAck = collect();
        ASSERT_EQ(synAck.size(), 1u);
        ASSERT_EQ(synAck[0].tcp.flags, SYN | ACK);
        ack();
    }

    Guest& guest;
    uint32_t remote;
    uint16_t remotePort;
    uint16_t localPort;
    uint32_t sendNext = 1000;
    uint32_t receiveNext = 0;
    uint32_t isn = 0;
    uint32_t acknowledged = 0;
    uint16_t window = 65535;
    uint16_t stackWindow = 0;
    Bytes received;
    size_t dataSegments = 0;
    bool finReceived = false;
    std::vector<Seen> other;
};

struct TcpFixture : ::testing::Test {
    explicit TcpFixture(uint32_t flags = 0, std::vector<std::string> options = {})
        : stack(flags, std::move(options)), guest(stack), tcp(guest, kOutside, 80)
    {
        stack.ipv4.addDnsServer(kHostDns);
        guest.announce();
    }
    Tcp::connection* connection() { return stack.tcp.find(guest.address, tcp.remote, tcp.localPort, tcp.remotePort); }
    FakeTcpSocket* socket() { return stack.world.lastTcp(); }

    TestStack stack;
    Guest guest;
    GuestTcp tcp;
};

TEST_F(TcpFixture, SynAckWaitsForTheHostConnect)
{
    tcp.window = 1000;
    tcp.syn(Bytes{2, 4, 0x05, 0xb4, 1, 3, 3, 2});
    ASSERT_NE(socket(), nullptr);
    EXPECT_EQ(socket()->address, kOutside);
    EXPECT_EQ(socket()->port, 80);
    EXPECT_EQ(socket()->bufferSize, 4000u) << "the SYN's window shifted by its scale";
    EXPECT_TRUE(tcp.collect().empty());
    tcp.segment(SYN, {}, mssOption(1460), 1000, true);
    EXPECT_TRUE(tcp.collect().empty()) << "a repeated SYN produces nothing";
    EXPECT_EQ(stack.world.tcpOpened, 1);

    socket()->complete(UserNetProxy::host_tcp_socket::kConnected);
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> synAck = tcp.collect();
    ASSERT_EQ(synAck.size(), 1u);
    const TcpSegment& s = synAck[0].tcp;
    EXPECT_EQ(synAck[0].source, kOutside);
    EXPECT_EQ(s.flags, SYN | ACK);
    EXPECT_EQ(s.acknowledgement, 1001u);
    EXPECT_EQ(s.options, (Bytes{2, 4, 0x05, 0xb4, 3, 3, 0, 0})) << "MSS 1460, own window scale 0, end of list";
    EXPECT_EQ(s.window, 32768);
    EXPECT_EQ(s.sequence, connection()->sendBase());
    tcp.ack();
    EXPECT_TRUE(tcp.collect().empty());
    EXPECT_TRUE(connection()->wantsRead()) << "synchronised";
    EXPECT_EQ(connection()->guestWindow(), 1000u * 4);
}

TEST_F(TcpFixture, InitialSequenceNumbersComeFromTheHostSeed)
{
    kl::HostSeedSource previous = kl::setHostSeed([] { return uint64_t{1234}; });
    uint32_t first;
    {
        TestStack a;
        Guest g(a);
        GuestTcp t(g, kOutside, 80);
        t.syn();
        first = a.tcp.find(g.address, kOutside, t.localPort, 80)->sendBase();
    }
    TestStack b;
    Guest g(b);
    GuestTcp t(g, kOutside, 80);
    t.syn();
    EXPECT_EQ(b.tcp.find(g.address, kOutside, t.localPort, 80)->sendBase(), first);
    kl::setHostSeed(std::move(previous));
}

TEST_F(TcpFixture, ResetsForRefusalsAndSegmentsOfNoConnection)
{
    struct Case {
        const char* name;
        uint32_t destination;
        uint16_t port;
        uint8_t flags;
        int32_t connectResult; // -1: no host socket is expected
        uint8_t expectFlags;
        bool expectAckOfSyn;
    };
    const Case cases[] = {
        {"closed port", kOutside, 81, SYN, UserNetProxy::host_tcp_socket::kRefused, RST | ACK, true},
        {"failed connect", kOutside, 82, SYN, UserNetProxy::host_tcp_socket::kFailed, RST | ACK, true},
        {"host alias", ip("172.20.51.253"), 22, SYN, -1, RST | ACK, true},
        {"gateway port 80", kGateway, 80, SYN, -1, RST | ACK, true},
        {"subnet address", ip("172.20.51.9"), 80, SYN, -1, RST | ACK, true},
        {"stray ACK", kOutside, 83, ACK, -1, RST, false},
        {"stray FIN", kOutside, 84, FIN, -1, RST, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestTcp t(guest, c.destination, c.port);
        t.receiveNext = 0x55667788;
        int opened = stack.world.tcpOpened;
        t.segment(c.flags);
        if (c.connectResult >= 0) {
            ASSERT_EQ(stack.world.tcpOpened, opened + 1);
            EXPECT_TRUE(t.collect().empty());
            socket()->complete(c.connectResult);
            ASSERT_TRUE(stack.world.pump());
        } else {
            EXPECT_EQ(stack.world.tcpOpened, opened);
        }
        std::vector<Seen> seen = t.collect();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].source, c.destination);
        EXPECT_EQ(seen[0].tcp.flags, c.expectFlags);
        EXPECT_EQ(seen[0].tcp.window, 0);
        EXPECT_EQ(seen[0].tcp.acknowledgement, c.expectAckOfSyn ? 1001u : 0u);
        EXPECT_EQ(seen[0].tcp.sequence, (c.flags & ACK) ? 0x55667788u : 0u);
        EXPECT_EQ(stack.tcp.connectionCount(), 0u);
        EXPECT_TRUE(stack.world.tcp.empty());
    }
    GuestTcp broadcast(guest, ip("172.20.51.255"), 80);
    broadcast.segment(ACK);
    EXPECT_TRUE(broadcast.collect().empty()) << "nothing answers a broadcast";
}

TEST_F(TcpFixture, ImmediateRefusalAnswersTheSynAtOnce)
{
    stack.world.openState = UserNetProxy::host_tcp_socket::kRefused;
    tcp.syn();
    std::vector<Seen> seen = tcp.collect();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tcp.flags, RST | ACK);
    EXPECT_EQ(seen[0].tcp.acknowledgement, 1001u);
    EXPECT_EQ(stack.tcp.connectionCount(), 0u);
}

TEST_F(TcpFixture, UnreachableGetsIcmpAndTimeoutNothing)
{
    tcp.syn();
    socket()->complete(UserNetProxy::host_tcp_socket::kUnreachable);
    ASSERT_TRUE(stack.world.pump());
    EXPECT_TRUE(tcp.collect().empty());
    ASSERT_EQ(tcp.other.size(), 1u);
    const Seen& error = tcp.other[0];
    EXPECT_TRUE(error.valid);
    EXPECT_EQ(error.source, kGateway);
    EXPECT_EQ(error.protocol, 1);
    EXPECT_EQ(error.ipPayload.at(0), 3);
    EXPECT_EQ(error.ipPayload.at(1), 1);
    EXPECT_EQ(getAddress(error.ipPayload, 8 + 16), kOutside) << "the guest's SYN is quoted";
    EXPECT_EQ(get16(error.ipPayload, 8 + 20 + 2), 80);
    EXPECT_EQ(stack.tcp.connectionCount(), 0u);

    GuestTcp late(guest, kOutside, 80, 40002);
    late.syn();
    socket()->complete(UserNetProxy::host_tcp_socket::kTimedOut);
    ASSERT_TRUE(stack.world.pump());
    EXPECT_TRUE(late.collect().empty());
    EXPECT_TRUE(late.other.empty());
    EXPECT_EQ(stack.tcp.connectionCount(), 0u);
}

TEST_F(TcpFixture, DnsOverTcpGoesToTheHostServerUnderTheVirtualAddress)
{
    GuestTcp dns(guest, kGateway, 53);
    dns.handshake(stack.world);
    EXPECT_EQ(socket()->address, kHostDns);
    EXPECT_EQ(socket()->port, 53);
    dns.segment(ACK | PSH, pattern(30));
    ASSERT_TRUE(stack.world.pump());
    EXPECT_EQ(socket()->toHost, pattern(30)) << "later segments find the connection";
    socket()->fromHost = pattern(50, 4);
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> seen = dns.collect();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].source, kGateway);
    EXPECT_EQ(dns.received, pattern(50, 4));
    EXPECT_TRUE(dns.other.empty()) << "no reset";
}

TEST_F(TcpFixture, OptionParsing)
{
    struct Case {
        const char* name;
        Bytes options;
        bool accepted;
        uint32_t mss;
    };
    const Case cases[] = {
        {"none", {}, true, 536},
        {"MSS 0 counts as absent", mssOption(0), true, 536},
        {"MSS 1024", {1, 1, 2, 4, 4, 0}, true, 1024},
        {"wrong length byte still 4 bytes", {2, 9, 2, 0}, true, 512},
        {"end of list first", {0, 2, 4, 4, 0}, true, 536},
        {"unknown kind skipped by its length", {8, 10, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 1, 0}, true, 256},
        {"MSS cut by the option area", {1, 1, 1, 2}, false, 0},
        {"unknown kind past the area", {1, 1, 9, 8}, false, 0},
    };
    uint16_t port = 41000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestTcp t(guest, kOutside, 80, port++);
        t.syn(c.options);
        Tcp::connection* made = stack.tcp.find(guest.address, kOutside, t.localPort, 80);
        ASSERT_EQ(made != nullptr, c.accepted);
        EXPECT_TRUE(t.collect().empty());
        if (made != nullptr) {
            EXPECT_EQ(made->guestMss(), c.mss);
        }
    }
}

TEST_F(TcpFixture, WindowScaleFrom15CountsAs14)
{
    tcp.handshake(stack.world, Bytes{2, 4, 5, 0xb4, 3, 3, 15, 0});
    tcp.window = 1;
    tcp.ack();
    EXPECT_EQ(connection()->guestWindow(), 1u << 14);
}

TEST_F(TcpFixture, Mss0GivesSegmentsOf536)
{
    tcp.handshake(stack.world, mssOption(0));
    socket()->fromHost = pattern(3000);
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> seen = tcp.collect();
    size_t inFlight = 0;
    for (const Seen& s : seen)
        inFlight += s.tcp.data.size();
    EXPECT_EQ(inFlight, 3u * 536) << "in flight: 3 x 536 before an acknowledgement";
    size_t largest = 0;
    for (int i = 0; i < 20 && tcp.received.size() < 3000; ++i) {
        for (const Seen& s : seen)
            largest = std::max(largest, s.tcp.data.size());
        tcp.ack();
        ASSERT_TRUE(stack.world.pump());
        seen = tcp.collect();
    }
    EXPECT_EQ(largest, 536u);
    EXPECT_EQ(tcp.received, pattern(3000));
}

// Moves `size` bytes each way at once through a connection, then closes both sides.
void transferBothWays(TcpFixture& f, size_t size)
{
    GuestTcp& tcp = f.tcp;
    TestWorld& world = f.stack.world;
    Bytes up = pattern(size, 3);
    Bytes down = pattern(size, 77);
    FakeTcpSocket* socket = f.socket();
    socket->fromHost = down;
    size_t sent = 0;
    size_t segmentsAcked = 0;
    for (int round = 0; round < 200000 && (tcp.received.size() < size || socket->toHost.size() < size); ++round) {
        uint32_t acked = tcp.acknowledged - (tcp.sendNext - static_cast<uint32_t>(sent));
        size_t windowEnd = acked + static_cast<size_t>(tcp.stackWindow);
        bool moved = false;
        while (sent < size && sent < windowEnd) {
            size_t count = std::min<size_t>({1460, size - sent, windowEnd - sent});
            tcp.segment(ACK | ((sent + count) % 8760 == 0 ? PSH : 0),
                        Bytes(up.begin() + static_cast<long>(sent), up.begin() + static_cast<long>(sent + count)));
            sent += count;
            moved = true;
        }
        ASSERT_TRUE(world.pump());
        tcp.collect();
        if (tcp.dataSegments != segmentsAcked) {
            segmentsAcked = tcp.dataSegments;
            tcp.ack();
            moved = true;
        }
        if (!moved) {
            ASSERT_TRUE(world.runUntil(world.clock + 20));
        }
        ASSERT_EQ(world.lastTcp(), socket) << "the connection lives on, round " << round << " sent " << sent
                                          << " received " << tcp.received.size() << " at " << world.clock;
    }
    ASSERT_EQ(socket->toHost.size(), size);
    EXPECT_TRUE(socket->toHost == up) << "guest to host intact";
    ASSERT_EQ(tcp.received.size(), size);
    EXPECT_TRUE(tcp.received == down) << "host to guest intact";
}

TEST_F(TcpFixture, OneMegabyteEachWayThenFinBothWaysAndLinger)
{
    tcp.handshake(stack.world);
    transferBothWays(*this, 1 << 20);
    FakeTcpSocket* host = socket();

    tcp.segment(ACK | FIN);
    ASSERT_TRUE(stack.world.pump());
    EXPECT_TRUE(host->shutDown);
    EXPECT_EQ(host->shutdownAt, size_t{1} << 20) << "after every byte before the FIN";
    tcp.collect();
    EXPECT_EQ(tcp.acknowledged, tcp.sendNext) << "the FIN is acknowledged";

    host->hostEnd = true;
    ASSERT_TRUE(stack.world.pump());
    tcp.collect();
    EXPECT_TRUE(tcp.finReceived);
    tcp.ack();
    uint64_t closed = stack.world.clock;
    ASSERT_TRUE(stack.world.runUntil(closed + 119999));
    EXPECT_EQ(stack.tcp.connectionCount(), 1u) << "lingers 120 s";
    ASSERT_TRUE(stack.world.runUntil(closed + 120000));
    EXPECT_EQ(stack.tcp.connectionCount(), 0u);
    EXPECT_TRUE(tcp.collect().empty()) << "the linger ends silently";
}

struct LargeSegmentFixture : TcpFixture {
    LargeSegmentFixture() : TcpFixture(5) {}
};

TEST_F(LargeSegmentFixture, OffloadMovesLargeUnfragmentedSegments)
{
    tcp.handshake(stack.world);
    EXPECT_EQ(connection()->segmentSize(), 65464u);
    EXPECT_EQ(connection()->toGuestLimit(), 262144u);
    EXPECT_EQ(connection()->toHostLimit(), 262144u);
    EXPECT_EQ(connection()->inFlightLimit(), 262144u);
    socket()->fromHost = pattern(300000, 8);
    size_t largest = 0;
    for (int i = 0; i < 100 && tcp.received.size() < 300000; ++i) {
        ASSERT_TRUE(stack.world.pump());
        for (const Seen& seen : tcp.collect()) {
            EXPECT_EQ(seen.flagsOffset, 0) << "never fragmented";
            largest = std::max(largest, seen.tcp.data.size());
        }
        tcp.ack();
    }
    EXPECT_EQ(tcp.received, pattern(300000, 8));
    EXPECT_EQ(largest, 65464u);
    tcp.received.clear();
    transferBothWays(*this, 300000);
}

TEST_F(TcpFixture, OutOfOrderDataAndFinAreOnlyAcknowledged)
{
    tcp.handshake(stack.world);
    uint32_t expected = tcp.sendNext;
    tcp.segment(ACK | PSH, pattern(10), {}, expected + 100, true);
    std::vector<Seen> seen = tcp.collect();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tcp.acknowledgement, expected) << "dropped and answered with the expected number";
    ASSERT_TRUE(stack.world.pump());
    EXPECT_TRUE(socket()->toHost.empty());

    tcp.segment(ACK | FIN, {}, {}, expected + 5, true);
    seen = tcp.collect();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tcp.acknowledgement, expected);
    ASSERT_TRUE(stack.world.pump());
    EXPECT_FALSE(socket()->shutDown) << "a FIN past the expected number does not count";

    tcp.segment(ACK | PSH, pattern(10));
    tcp.segment(ACK | PSH, pattern(10), {}, expected, true);
    ASSERT_TRUE(stack.world.runUntil(stack.world.clock + 20));
    EXPECT_EQ(socket()->toHost, pattern(10)) << "a repeated segment is not written twice";

    tcp.segment(ACK | FIN);
    ASSERT_TRUE(stack.world.pump());
    EXPECT_TRUE(socket()->shutDown);
    tcp.collect();
    EXPECT_EQ(tcp.acknowledged, tcp.sendNext);
}

TEST_F(TcpFixture, ResetsThatCountAndThatDoNot)
{
    tcp.handshake(stack.world);
    uint32_t expected = tcp.sendNext;
    tcp.segment(RST, {}, {}, expected + 70000, true);
    EXPECT_EQ(stack.tcp.connectionCount(), 1u) << "outside the window: ignored";
    tcp.segment(RST | ACK | PSH, pattern(4), {}, expected - 10, true);
    EXPECT_EQ(stack.tcp.connectionCount(), 1u);
    std::vector<Seen> seen = tcp.collect();
    ASSERT_EQ(seen.size(), 1u) << "the rest of the segment counts: old data is acknowledged";
    EXPECT_EQ(seen[0].tcp.acknowledgement, expected);
    tcp.segment(RST, {}, {}, expected, true);
    EXPECT_EQ(stack.tcp.connectionCount(), 0u);
    EXPECT_TRUE(stack.world.tcp.empty()) << "the host socket went with it";
    EXPECT_TRUE(tcp.collect().empty()) << "nothing answers a reset";
}

TEST_F(TcpFixture, ForwardedConnectionSendsItsSynAtOnce)
{
    auto hostSocket = std::make_unique<FakeTcpSocket>(stack.world, 0, 0, nullptr, 0,
                                                      UserNetProxy::host_tcp_socket::kConnected);
    FakeTcpSocket* raw = hostSocket.get();
    Tcp::connection* made = Tcp::acceptConnection(stack.tcp, stack.ipv4.hostAliasAddress(), guest.address, 50000,
                                                  22, std::move(hostSocket));
    ASSERT_NE(made, nullptr);
    raw->receiver = made;
    GuestTcp server(guest, stack.ipv4.hostAliasAddress(), 50000, 22);
    std::vector<Seen> seen = server.collect();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].source, ip("172.20.51.253"));
    EXPECT_EQ(seen[0].tcp.flags, SYN);
    EXPECT_EQ(seen[0].tcp.options, (Bytes{2, 4, 0x05, 0xb4, 3, 3, 0, 0}));

    server.window = 1000;
    server.segment(SYN | ACK, {}, Bytes{2, 4, 0x05, 0x78, 3, 3, 7, 0});
    EXPECT_EQ(made->guestWindow(), 1000u) << "the window of a SYN is not scaled";
    server.window = 65535;
    seen = server.collect();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tcp.flags, ACK);
    EXPECT_EQ(seen[0].tcp.acknowledgement, server.sendNext);
    EXPECT_TRUE(made->wantsRead());
    EXPECT_EQ(made->guestMss(), 1400u);

    server.ack();
    EXPECT_EQ(made->guestWindow(), 65535u << 7) << "later windows are";
    raw->fromHost = pattern(100);
    server.segment(ACK | PSH, pattern(20, 5));
    ASSERT_TRUE(stack.world.pump());
    server.collect();
    EXPECT_EQ(server.received, pattern(100));
    EXPECT_EQ(raw->toHost, pattern(20, 5));

    // A new client with the same key replaces the old connection and its socket.
    auto again = std::make_unique<FakeTcpSocket>(stack.world, 0, 0, nullptr, 0, UserNetProxy::host_tcp_socket::kConnected);
    Tcp::acceptConnection(stack.tcp, stack.ipv4.hostAliasAddress(), guest.address, 50000, 22, std::move(again));
    EXPECT_EQ(stack.tcp.connectionCount(), 1u);
    EXPECT_EQ(stack.world.tcp.size(), 1u);
}

// Handshakes whose segments the controller lost on the way: the guest says its SYN once more, or
// answers our repeated SYN with a bare acknowledgement, and the connection still gets established.
enum class Lost { OurAckOfTheSynAck, TheGuestsSynAck };

struct LostHandshakeCase {
    const char* name;
    Lost lost;
};

constexpr LostHandshakeCase kLostHandshakes[] = {
    {"our ACK of the guest's SYN-ACK lost: the guest repeats its SYN-ACK", Lost::OurAckOfTheSynAck},
    {"the guest's SYN-ACK lost: our SYN repeated, answered by a bare ACK, then the SYN-ACK", Lost::TheGuestsSynAck},
};

TEST(TcpForwardHandshake, LostSegmentsOfTheHandshakeAreMadeUp)
{
    for (const LostHandshakeCase& row : kLostHandshakes) {
        SCOPED_TRACE(row.name);
        TestStack stack(0, {});
        Guest guest(stack);
        guest.announce();
        auto hostSocket = std::make_unique<FakeTcpSocket>(stack.world, 0, 0, nullptr, 0,
                                                          UserNetProxy::host_tcp_socket::kConnected);
        FakeTcpSocket* raw = hostSocket.get();
        Tcp::connection* made = Tcp::acceptConnection(stack.tcp, stack.ipv4.hostAliasAddress(), guest.address,
                                                      50000, 80, std::move(hostSocket));
        ASSERT_NE(made, nullptr);
        raw->receiver = made;
        GuestTcp server(guest, stack.ipv4.hostAliasAddress(), 50000, 80);
        ASSERT_EQ(server.collect().size(), 1u) << "our SYN";
        const uint32_t guestIsn = server.sendNext;

        if (row.lost == Lost::TheGuestsSynAck) {
            // The SYN-ACK never arrives; our SYN goes again and the guest answers that with a bare ACK.
            server.sendNext += 1;
            ASSERT_TRUE(stack.world.runUntil(stack.world.clock + Tcp::kFirstRetransmission));
            std::vector<Seen> again = server.collect();
            ASSERT_EQ(again.size(), 1u);
            EXPECT_EQ(again[0].tcp.flags, SYN);
            server.ack();
            EXPECT_TRUE(server.collect().empty());
            EXPECT_FALSE(made->wantsRead()) << "not established without the guest's sequence";
            // The guest's own retransmission of its SYN-ACK.
            server.segment(SYN | ACK, {}, mssOption(1460), guestIsn, true);
        } else {
            server.segment(SYN | ACK, {}, mssOption(1460));
            ASSERT_EQ(server.collect().size(), 1u) << "our ACK, which the guest does not get";
            server.segment(SYN | ACK, {}, mssOption(1460), guestIsn, true);
        }
        std::vector<Seen> answer = server.collect();
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].tcp.flags, ACK);
        EXPECT_EQ(answer[0].tcp.acknowledgement, guestIsn + 1);
        EXPECT_EQ(answer[0].tcp.sequence, made->sendBase());
        ASSERT_TRUE(made->wantsRead());

        // The host's data reaches the guest.
        raw->fromHost = pattern(3000);
        ASSERT_TRUE(stack.world.pump());
        server.collect();
        EXPECT_EQ(server.received, pattern(3000));
    }
}

TEST_F(TcpFixture, RepeatedSynAfterTheHostConnectGetsTheSynAckAgainAtOnce)
{
    tcp.syn();
    socket()->complete(UserNetProxy::host_tcp_socket::kConnected);
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> first = tcp.collect();
    ASSERT_EQ(first.size(), 1u);
    tcp.segment(SYN, {}, mssOption(1460), 1000, true);
    std::vector<Seen> again = tcp.collect();
    ASSERT_EQ(again.size(), 1u) << "without waiting for the retransmission timer";
    EXPECT_EQ(again[0].tcp.flags, SYN | ACK);
    EXPECT_EQ(again[0].tcp.sequence, first[0].tcp.sequence);
    EXPECT_EQ(again[0].tcp.acknowledgement, 1001u);
}

TEST_F(TcpFixture, GuestUnreachableQuotingOurSegmentEndsTheConnection)
{
    tcp.handshake(stack.world);
    socket()->fromHost = pattern(10);
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> seen = tcp.collect();
    ASSERT_EQ(seen.size(), 1u);
    Bytes message = {3, 3, 0, 0, 0, 0, 0, 0};
    message.insert(message.end(), seen[0].payload.begin(), seen[0].payload.begin() + 28);
    uint16_t sum = checksum(message);
    message[2] = static_cast<uint8_t>(sum >> 8);
    message[3] = static_cast<uint8_t>(sum);
    guest.ipv4(kOutside, 1, message);
    EXPECT_EQ(stack.tcp.connectionCount(), 0u);
}

TEST_F(TcpFixture, HostSocketErrors)
{
    tcp.handshake(stack.world);
    socket()->failSends = true;
    tcp.segment(ACK | PSH, pattern(5));
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> seen = tcp.collect();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().tcp.flags, RST | ACK) << "a send error resets the guest";
    EXPECT_EQ(stack.tcp.connectionCount(), 0u);
}

TEST_F(TcpFixture, UrgentDataBothWays)
{
    tcp.handshake(stack.world);
    socket()->fromHost = pattern(9);
    socket()->urgentByte = {0xEE};
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> seen = tcp.collect();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tcp.flags & URG, URG);
    EXPECT_EQ(seen[0].tcp.urgentPointer, 10);
    EXPECT_EQ(tcp.received.back(), 0xEE);

    TcpSegment urgent;
    tcp.segment(ACK | URG | PSH, {'a', 'b', 'c'});
    (void)urgent;
    // The urgent pointer of the guest's segment above is 0: send one that marks 2 bytes.
    TcpSegment s;
    s.sourcePort = tcp.localPort;
    s.destinationPort = 80;
    s.sequence = tcp.sendNext;
    s.acknowledgement = tcp.receiveNext;
    s.flags = ACK | URG | PSH;
    s.urgentPointer = 2;
    s.data = {'x', 'y', 'z'};
    guest.tcp(kOutside, s);
    ASSERT_TRUE(stack.world.pump());
    EXPECT_EQ(socket()->urgentSent, (Bytes{'a', 'b', 'c', 'x', 'y'})) << "up to the urgent end, out of band";
    EXPECT_EQ(socket()->toHost, (Bytes{'a', 'b', 'c', 'x', 'y', 'z'}));
}

TEST_F(TcpFixture, DataOnASynStartsOnePastItsSequenceNumber)
{
    tcp.segment(SYN | PSH, {'a', 'b', 'c'}, mssOption(1460));
    socket()->complete(UserNetProxy::host_tcp_socket::kConnected);
    ASSERT_TRUE(stack.world.pump());
    std::vector<Seen> seen = tcp.collect();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tcp.flags, SYN | ACK);
    EXPECT_EQ(seen[0].tcp.acknowledgement, 1004u);
    EXPECT_EQ(socket()->toHost, (Bytes{'a', 'b', 'c'}));
}

} // namespace
