#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// One host network adapter as the address routine sees it.
struct HostAdapter {
    std::array<uint8_t, 6> address{};
    bool loopback = false;
};

// Where the adapter list comes from; the default asks the host (getifaddrs). Tests put their own.
using HostAdapterSource = std::function<bool(std::vector<HostAdapter>&)>;
// Installs a source; an empty one restores the host's. Answers the one it replaces.
HostAdapterSource setHostAdapterSource(HostAdapterSource source);

// Fills up to `maximum` entries with the addresses of the host's adapters, loopback adapters skipped,
// in the host's order; true when at least one was stored.
bool getHostMACAddresses(uint8_t (*addresses)[6], int maximum);
