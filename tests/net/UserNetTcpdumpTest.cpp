// Frames of the user-mode networking stack read back by tcpdump: every one decodes, no checksum is
// bad, and the DHCP options read as the guest's client would read them.
#include "UserNetTestKit.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace usernet_test;

namespace {

const uint32_t kGateway = ip("172.20.51.254");
const char* const kTcpdump = "/usr/bin/tcpdump";

void put32le(std::ofstream& out, uint32_t value)
{
    char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                     static_cast<char>(value >> 24)};
    out.write(bytes, 4);
}

void writePcap(const std::string& path, const std::vector<Bytes>& frames)
{
    std::ofstream out(path, std::ios::binary);
    put32le(out, 0xa1b2c3d4);
    put32le(out, 0x00040002);
    put32le(out, 0);
    put32le(out, 0);
    put32le(out, 262144);
    put32le(out, 1);
    uint32_t second = 1;
    for (const Bytes& frame : frames) {
        put32le(out, second++);
        put32le(out, 0);
        put32le(out, static_cast<uint32_t>(frame.size()));
        put32le(out, static_cast<uint32_t>(frame.size()));
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
}

Bytes withChecksum(Bytes message, size_t at)
{
    uint16_t sum = checksum(message);
    message[at] = static_cast<uint8_t>(sum >> 8);
    message[at + 1] = static_cast<uint8_t>(sum);
    return message;
}

TEST(UserNetTcpdump, EveryFrameDecodesWithGoodChecksums)
{
    if (access(kTcpdump, X_OK) != 0)
        GTEST_SKIP() << "tcpdump is not installed";
    TestStack stack(0, {}, {"abc.example.com", "example.com"});
    stack.ipv4.addDnsServer(ip("192.0.2.53"));
    Guest guest(stack);
    std::vector<Bytes> frames;
    auto keep = [&] {
        frames.insert(frames.end(), stack.world.frames.begin(), stack.world.frames.end());
        stack.world.frames.clear();
    };

    guest.arp(1, guest.address, kGateway);
    keep();
    Bytes discover(240, 0);
    discover[0] = 1;
    discover[1] = 1;
    discover[2] = 6;
    std::copy(kGuestMac.begin(), kGuestMac.end(), discover.begin() + 28);
    discover[236] = 99;
    discover[237] = 130;
    discover[238] = 83;
    discover[239] = 99;
    discover.insert(discover.end(), {53, 1, 1, 55, 5, 1, 3, 6, 28, 119, 255});
    Bytes frame(UserNetProxy::EthernetLayer::kBroadcast.begin(), UserNetProxy::EthernetLayer::kBroadcast.end());
    frame.insert(frame.end(), kGuestMac.begin(), kGuestMac.end());
    put16(frame, 0x0800);
    Bytes datagram = ipv4Packet(0, 0xffffffffu, 17, udpPacket(0, 0xffffffffu, 68, 67, discover));
    frame.insert(frame.end(), datagram.begin(), datagram.end());
    guest.frame(frame);
    keep();

    Bytes echo = {8, 0, 0, 0, 0x12, 0x34, 0, 1, 'p', 'i', 'n', 'g'};
    guest.ipv4(kGateway, 1, withChecksum(echo, 2));
    guest.ipv4(ip("192.0.2.1"), 1, withChecksum(echo, 2));
    keep();

    TcpSegment syn;
    syn.sourcePort = 40000;
    syn.destinationPort = 80;
    syn.sequence = 100;
    syn.flags = 2;
    syn.options = {2, 4, 0x05, 0xb4};
    guest.tcp(ip("198.51.100.7"), syn);
    stack.world.lastTcp()->complete(UserNetProxy::host_tcp_socket::kConnected);
    ASSERT_TRUE(stack.world.pump());
    keep();
    Seen synAck = parse(frames.back());
    TcpSegment ack;
    ack.sourcePort = 40000;
    ack.destinationPort = 80;
    ack.sequence = 101;
    ack.acknowledgement = synAck.tcp.sequence + 1;
    ack.flags = 16;
    guest.tcp(ip("198.51.100.7"), ack);
    stack.world.lastTcp()->fromHost = Bytes(3000, 'x');
    ASSERT_TRUE(stack.world.pump());
    keep();
    syn.destinationPort = 81;
    guest.tcp(kGateway, syn);
    keep();

    guest.udp(ip("198.51.100.8"), 5000, 7, {'h', 'i'});
    stack.world.lastUdp()->incoming.push_back(Datagram{ip("198.51.100.8"), 7, Bytes(3000, 'y')});
    ASSERT_TRUE(stack.world.pump());
    keep();
    ASSERT_GE(frames.size(), 12u);

    std::string path = ::testing::TempDir() + "usernet-" + std::to_string(getpid()) + ".pcap";
    writePcap(path, frames);
    testsupport::ChildResult result = testsupport::runProgram(kTcpdump, {"-r", path, "-nn", "-vv", "-e"});
    std::remove(path.c_str());
    ASSERT_TRUE(result.exited);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string& text = result.out;
    size_t records = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ' && line[0] != '\t')
            ++records;
    }
    EXPECT_EQ(records, frames.size()) << text;
    for (const char* bad : {"bad cksum", "incorrect", "[|", "truncated", "malformed"})
        EXPECT_EQ(text.find(bad), std::string::npos) << bad << "\n" << text;
    for (const char* good : {"Reply 172.20.51.254 is-at 0a:4b:56:58:00:fe", "DHCP-Message (53), length 1: Offer",
                             "Server-ID (54), length 4: 172.20.51.254", "Lease-Time (51), length 4: 86400",
                             "Domain-Name-Server (6), length 4: 172.20.51.254", "BR (28), length 4: 172.20.51.255",
                             "[udp sum ok]", "echo reply", "192.0.2.1 protocol 1 unreachable",
                             "Flags [S.]", "options [mss 1460,wscale 0,eol]", "Flags [R.]", "seq 2485:3001",
                             "UDP, length 3000", "offset 1480, flags [+]", "offset 2960, flags [none]"})
        EXPECT_NE(text.find(good), std::string::npos) << good << "\n" << text;
}

} // namespace
