/*
 * Checks the text parsers that configure user-mode networking: subnets, port forwards, port
 * numbers and option lists. Each test runs a table of inputs against exact results, so the
 * tolerance for odd input is fixed as firmly as the normal case. Unusable text does not throw: it
 * yields a default, a zero or a warning string that the caller can show.
 */
#include "net/usernet/UserNetConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace usernet_config;

TEST(UserNetConfig, SubnetTexts)
{
    const struct {
        const char* text;
        // Address in host byte order with the host bits already cleared.
        uint32_t network;
        int prefix;
        bool parsed;
    } cases[] = {
        {"172.20.51.0/24", 0xAC143300, 24, true},
        {"10.0.2.0/24", 0x0A000200, 24, true},
        {"10.0.2.77/24", 0x0A000200, 24, true},
        {"10.1/16", 0x0A010000, 16, true},
        {"10.1.2/20", 0x0A010000, 20, true},
        {"10/8", 0x0A000000, 8, true},
        {"192.168.7.9/30", 0xC0A80708, 29, true},
        {"192.168.7.9/0", 0xC0A80700, 24, true},
        {"192.168.7.9/-3", 0xC0A80700, 24, true},
        {"266.1.1.1/8", 0x0A000000, 8, true}, // low 8 bits of each number
        {"10.0.2.0/24xyz", 0x0A000200, 24, true},
        {"abc", kDefaultNetwork, 24, false},
        {"", kDefaultNetwork, 24, false},
        {"10.0.2.0", kDefaultNetwork, 24, false},
    };
    for (const auto& c : cases) {
        const Subnet subnet = parseSubnet(c.text);
        EXPECT_EQ(subnet.network, c.network) << c.text;
        EXPECT_EQ(subnet.prefix, c.prefix) << c.text;
        EXPECT_EQ(subnet.parsed, c.parsed) << c.text;
    }
    EXPECT_EQ(subnetWarning("abc"), "Unable to parse subnet specifier 'abc', using default '172.20.51.0/24'.");
}

TEST(UserNetConfig, PortForwardItems)
{
    const uint32_t guest = 0x0A000201;
    const std::vector<PortForward> forwards =
        parsePortForwards("8080=80,127.0.0.1:2222=10.0.2.15:22,2222:22,,bad:1=2,3=1.2.3:4, 7x=  9,0.0.0.0:5=6,", guest);
    // An empty item between two commas still produces an entry with a warning, while the empty
    // rest after the final comma produces none.
    ASSERT_EQ(forwards.size(), 8u);
    const struct {
        uint32_t hostAddress, hostPort, guestAddress, guestPort;
        const char* guestSide;
        const char* warning;
    } expected[] = {
        {0, 8080, guest, 80, "80", ""},
        {0x7F000001, 2222, 0x0A00020F, 22, "10.0.2.15:22", ""},
        {0, 0, 0, 0, "", "Unable to find '=' in port specification '2222:22'"},
        {0, 0, 0, 0, "", "Unable to find '=' in port specification ''"},
        {0, 0, 0, 0, "2", "Unable to parse IP & Port specification 'bad:1'"},
        {0, 3, 0, 0, "1.2.3:4", "Unable to parse IP & Port specification '1.2.3:4'"},
        {0, 7, guest, 9, "  9", ""},
        {0, 5, guest, 6, "6", ""},
    };
    for (size_t i = 0; i < forwards.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(forwards[i].warning, expected[i].warning);
        // With a warning present the addresses and ports mean nothing, so they are not compared.
        if (!forwards[i].warning.empty())
            continue;
        EXPECT_EQ(forwards[i].hostAddress, expected[i].hostAddress);
        EXPECT_EQ(forwards[i].hostPort, expected[i].hostPort);
        EXPECT_EQ(forwards[i].guestAddress, expected[i].guestAddress);
        EXPECT_EQ(forwards[i].guestPort, expected[i].guestPort);
        // The guest side is kept as written, blanks included: "  9" stays while its port reads as
        // 9.
        EXPECT_EQ(forwards[i].guestSide, expected[i].guestSide);
    }
}

TEST(UserNetConfig, PortNumbers)
{
    EXPECT_EQ(parsePort("  22"), 22u);
    EXPECT_EQ(parsePort("22abc"), 22u);
    EXPECT_EQ(parsePort("abc"), 0u);
    EXPECT_EQ(parsePort(""), 0u);
    // Too large a number saturates at 32 bits, so a result can lie above 65535 and is not yet a
    // valid port.
    EXPECT_EQ(parsePort("99999999999999999999"), 0xFFFFFFFFu);
}

TEST(UserNetConfig, OptionItems)
{
    const struct {
        const char* text;
        // Keys and values alternate in one flat list, and a key without a value gets an empty
        // string. Text is lowercased and split at the first '=' or ':'. Blanks are trimmed at the
        // ends of an item but kept around the separator.
        std::vector<std::string> pairs;
    } cases[] = {
        {"TCP.DACK = Off", {"tcp.dack ", " off"}},
        {"tcp.recv_buffer:64K", {"tcp.recv_buffer", "64k"}},
        {" a=1 ,, b:2,\tflag\n", {"a", "1", "b", "2", "flag", ""}},
        {"x=y=z", {"x", "y=z"}},
        {"", {}},
        {" , ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseOptions(c.text), c.pairs) << c.text;
}

} // namespace
