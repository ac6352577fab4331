#include "net/HostMACAddresses.h"

#include "net/PktInterface.h"

#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

namespace {

// Link-level entries only: one per interface, in the host's order.
bool hostAdapters(std::vector<HostAdapter>& adapters)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen < 6)
            continue;
        HostAdapter adapter;
        std::memcpy(adapter.address.data(), link->sll_addr, 6);
        adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0 || link->sll_hatype == ARPHRD_LOOPBACK;
        adapters.push_back(adapter);
    }
    freeifaddrs(list);
    return true;
}

std::mutex sourceMutex;
HostAdapterSource& currentSource()
{
    static HostAdapterSource source;
    return source;
}

} // namespace

HostAdapterSource setHostAdapterSource(HostAdapterSource source)
{
    std::lock_guard<std::mutex> lock(sourceMutex);
    HostAdapterSource previous = std::move(currentSource());
    currentSource() = std::move(source);
    return previous;
}

bool getHostMACAddresses(uint8_t (*addresses)[6], int maximum)
{
    std::vector<HostAdapter> adapters;
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        listed = currentSource() ? currentSource()(adapters) : hostAdapters(adapters);
    }
    if (!listed) {
        MsgInterface().message(0, "getHostMACAddresses(): getifaddrs() failed.");
        return false;
    }
    int stored = 0;
    for (const HostAdapter& adapter : adapters) {
        if (stored >= maximum)
            break;
        if (adapter.loopback)
            continue;
        std::memcpy(addresses[stored], adapter.address.data(), 6);
        ++stored;
    }
    return stored > 0;
}
