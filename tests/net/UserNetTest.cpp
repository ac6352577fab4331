// The user-mode networking back end on the real host bridge: frame limits, the guest ring while
// stopped, option parsing at configure, the subnet a build gives the stack, DNS servers and search
// domains from resolv.conf, forwards and their texts, and rebuilds at every start.
#include "net/HostBridgeComponent.h"
#include "net/usernet/UserNet.h"
#include "net/usernet/UserNetStack.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/platform/ResolvConf.h"
#include "runtime/platform/Socket.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string dotted(uint32_t networkOrder)
{
    char text[INET_ADDRSTRLEN];
    in_addr address{};
    address.s_addr = networkOrder;
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string dottedHost(uint32_t hostOrder)
{
    return dotted(htonl(hostOrder));
}

// The bridge with its own back end chosen by the parameters, and the parent that gets its messages.
struct UserNetRig {
    explicit UserNetRig(std::initializer_list<std::pair<const char*, std::string>> values)
        : params(makeParams(values)), bridge("top.soc.hostbridge", &context, params)
    {
        kl::bindMemberBehaviour<&UserNetRig::message>(control.message, this);
        EXPECT_TRUE(control.connect(bridge.findPort("$control")));
        control.configure(params);
        control.init();
    }
    ~UserNetRig() { control.terminate(); }

    static kl::Params makeParams(std::initializer_list<std::pair<const char*, std::string>> values)
    {
        kl::Params result;
        result["userNetworking"] = "1";
        for (const auto& [name, value] : values)
            result[name] = value;
        return result;
    }
    void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + " " + text); }
    UserNet& userNet() { return *static_cast<UserNet*>(bridge.backend()); }

    testsupport::PeriodSchedulerContext context;
    kl::Params params;
    HostBridgeComponent bridge;
    kl::KLControlProtocol control;
    std::vector<std::string> messages;
};

// Points the resolver file at a file of the test for its lifetime.
struct ResolvFile {
    explicit ResolvFile(const std::string& text)
    {
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        ::close(fd);
        std::ofstream(path) << text;
        previous = kl::platform::setResolvConfPath(path);
    }
    ~ResolvFile()
    {
        kl::platform::setResolvConfPath(previous);
        std::remove(path);
    }
    char path[64] = "/tmp/usernet-resolv-XXXXXX";
    std::string previous;
};

TEST(UserNet, BridgeBuildsItWhenUserNetworkingIsSet)
{
    UserNetRig rig({{"interfaceName", "tap9"}});
    ASSERT_NE(rig.bridge.backend(), nullptr);
    EXPECT_NE(dynamic_cast<UserNet*>(rig.bridge.backend()), nullptr) << "the interface name is ignored";
    EXPECT_EQ(rig.bridge.actualUserNetPorts(), "") << "no build before the first start";
}

TEST(UserNet, FrameLimitAndTheGuestRingWhileStopped)
{
    UserNetRig rig({});
    UserNet& net = rig.userNet();
    std::vector<uint8_t> frame(UserNet::kLargestFrame + 1, 0x5A);
    uint32_t taken = 0;
    EXPECT_TRUE(net.send(frame.data(), UserNet::kLargestFrame, &taken));
    EXPECT_EQ(taken, UserNet::kLargestFrame);
    EXPECT_FALSE(net.send(frame.data(), UserNet::kLargestFrame + 1, &taken));
    // The ring fills while no network thread runs, and the next start discards what it holds.
    int accepted = 1;
    while (net.send(frame.data(), 1500))
        ++accepted;
    EXPECT_GT(accepted, 1000);
    net.close();
    EXPECT_TRUE(net.send(frame.data(), 1500)) << "the rebuild emptied the ring";
}

TEST(UserNet, OptionsAreLaidOutAsPairsAtConfigure)
{
    UserNetRig rig({{"userNetOptions", "TCP.DACK = Off,,tcp.recv_buffer:64K, flag "}});
    EXPECT_EQ(rig.userNet().options(),
              (std::vector<std::string>{"tcp.dack ", " off", "tcp.recv_buffer", "64k", "flag", ""}));
}

TEST(UserNet, SubnetTable)
{
    const struct {
        const char* text;
        const char* network;
        const char* netmask;
        const char* broadcast;
        const char* gateway;
        const char* alias;
        uint32_t size;
        bool warning;
    } cases[] = {
        {"172.20.51.0/24", "172.20.51.0", "255.255.255.0", "172.20.51.255", "172.20.51.254", "172.20.51.253", 256,
         false},
        {"10.0.2.0/24", "10.0.2.0", "255.255.255.0", "10.0.2.255", "10.0.2.254", "10.0.2.253", 256, false},
        {"10.1/16", "10.1.0.0", "255.255.0.0", "10.1.255.255", "10.1.255.254", "10.1.255.253", 65536, false},
        {"192.168.7.9/30", "192.168.7.8", "255.255.255.248", "192.168.7.15", "192.168.7.14", "192.168.7.13", 8,
         false},
        {"192.168.7.9/0", "192.168.7.0", "255.255.255.0", "192.168.7.255", "192.168.7.254", "192.168.7.253", 256,
         false},
        {"abc", "172.20.51.0", "255.255.255.0", "172.20.51.255", "172.20.51.254", "172.20.51.253", 256, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UserNetRig rig({{"userNetSubnet", c.text}});
        rig.userNet().close();
        UserNetProxy::IPv4& ip = rig.userNet().stack()->ipv4();
        EXPECT_EQ(dottedHost(ip.networkAddress()), c.network);
        EXPECT_EQ(dottedHost(ip.netmask()), c.netmask);
        EXPECT_EQ(dottedHost(ip.broadcastAddress()), c.broadcast);
        EXPECT_EQ(dotted(ip.gatewayAddress()), c.gateway);
        EXPECT_EQ(dotted(ip.hostAliasAddress()), c.alias);
        EXPECT_EQ(ip.subnetSize(), c.size);
        const std::string warning = "0 soc.hostbridge: Unable to parse subnet specifier '" + std::string(c.text) +
                                    "', using default '172.20.51.0/24'.";
        EXPECT_EQ(rig.messages, c.warning ? std::vector<std::string>{warning} : std::vector<std::string>{});
    }
}

TEST(UserNet, DnsServersAndSearchDomainsFromTheResolverFile)
{
    ResolvFile file("nameserver 192.0.2.53\nnameserver fe80::1\nnameserver 198.51.100.7\nsearch a.example b.example\n");
    UserNetRig rig({});
    rig.userNet().close();
    UserNetStack& stack = *rig.userNet().stack();
    uint32_t alias = 0;
    ASSERT_TRUE(stack.ipv4().virtualDnsAt(0, alias));
    EXPECT_EQ(dotted(alias), "172.20.51.254") << "the first server is reached at the gateway";
    ASSERT_TRUE(stack.ipv4().virtualDnsAt(1, alias));
    EXPECT_EQ(dotted(alias), "172.20.51.252");
    EXPECT_FALSE(stack.ipv4().virtualDnsAt(2, alias)) << "the IPv6 server is left out";
    uint32_t server = 0;
    ASSERT_TRUE(stack.ipv4().realDnsFor(inet_addr("172.20.51.252"), server));
    EXPECT_EQ(dotted(server), "198.51.100.7");
    EXPECT_EQ(stack.searchDomains(), (std::vector<std::string>{"a.example", "b.example"}));
}

TEST(UserNet, ForwardsTheirTextsAndRebuildAtEveryStart)
{
    kl::platform::Socket busy = kl::platform::listenLoopback(0, 1);
    const uint16_t port = busy.localPort();
    kl::platform::Socket probe = kl::platform::listenLoopback(0, 1);
    const uint16_t other = probe.localPort();
    probe.close();
    UserNetRig rig({{"userNetPorts", std::to_string(port) + "=22,2222:22,bad:1=2," + std::to_string(other) +
                                         "=10.0.2.15:23"}});
    rig.userNet().close();
    const std::string actual = rig.bridge.actualUserNetPorts();
    const std::string expected = std::to_string(port + 1) + "=22," + std::to_string(other) + "=10.0.2.15:23";
    if (actual != expected && actual.find("=22,") != std::string::npos)
        GTEST_SKIP() << "a port next to the OS's was taken meanwhile: " << actual;
    EXPECT_EQ(actual, expected);
    const std::vector<std::string> messages = {
        "0 soc.hostbridge: Unable to bind to port '" + std::to_string(port) + "'",
        "1 soc.hostbridge: ...binding to port " + std::to_string(port + 1) + " instead",
        "0 soc.hostbridge: Unable to find '=' in port specification '2222:22'",
        "0 soc.hostbridge: Unable to parse IP & Port specification 'bad:1'",
    };
    EXPECT_EQ(rig.messages, messages);

    UserNetWorld* first = rig.userNet().world();
    ASSERT_EQ(first->listenerCount(), 2u);
    rig.messages.clear();
    rig.bridge.writeState(1);
    rig.bridge.writeState(2);
    rig.bridge.writeState(1);
    EXPECT_EQ(rig.bridge.readState(), 2u) << "the network thread runs";
    EXPECT_EQ(rig.bridge.actualUserNetPorts(), expected) << "the start bound the forwards again";
    EXPECT_EQ(rig.userNet().world()->listenerCount(), 2u);
    rig.bridge.writeState(1);
    rig.bridge.writeState(1);
}

} // namespace
