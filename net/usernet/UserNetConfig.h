#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The texts that configure user-mode networking: subnet, port forwards and options.
namespace usernet_config {

constexpr uint32_t kDefaultNetwork = 0xAC143300; // 172.20.51.0
constexpr int kDefaultPrefix = 24;

struct Subnet {
    uint32_t network = kDefaultNetwork; // host byte order, host bits clear
    int prefix = kDefaultPrefix;        // 1 to 29
    bool parsed = false;                // false: the default is used
};
// "a.b.c.d/p", "a.b.c/p", "a.b/p" or "a/p"; missing octets are 0.
Subnet parseSubnet(const std::string& text);
std::string subnetWarning(const std::string& text);

struct PortForward {
    uint32_t hostAddress = 0; // host byte order, 0 = any
    bool hostAddressGiven = false;
    uint32_t hostPort = 0;
    uint32_t guestAddress = 0; // host byte order
    uint32_t guestPort = 0;
    std::string guestSide;     // as written
    std::string warning;       // not empty: the item is bad and is left out
};
// Items "host=guest", each side "port" or "a.b.c.d:port", separated by ","; a guest side without an
// address goes to `defaultGuest`. Every item in text order, bad ones with their warning.
std::vector<PortForward> parsePortForwards(const std::string& text, uint32_t defaultGuest);
// Leading blanks skipped, digits up to the first other character; none give 0.
uint32_t parsePort(const std::string& text);

// Items separated by ",", trimmed of " \n\r\t", lower case, split at the first "=" or ":" into key
// and value (an item without either is a key with an empty value); laid out key, value, ...
std::vector<std::string> parseOptions(const std::string& text);

} // namespace usernet_config
