#include "net/SMSC_91C111Description.h"

#include "net/HostMACAddresses.h"
#include "runtime/platform/Process.h"

#include <atomic>
#include <cstdio>

namespace {

constexpr uint8_t kPrefix[4] = {0x02, 0x00, 0x00, 0xEF};
constexpr const char* kBuiltInAddress = "02:00:00:ef:00:02";

kl::ComponentDescription& description()
{
    using eslapi::VEXI_PARAM_BOOL;
    using eslapi::VEXI_PARAM_INT;
    using eslapi::VEXI_PARAM_STRING;
    static kl::ComponentDescription table(
        "SMSC_91C111", "Target", "SMSC 91C111 ethernet controller", "1.00",
        {
            {1, "enabled", VEXI_PARAM_BOOL, "Host interface connection enabled", 0, 0, 1, 0, ""},
            {2, "mac_address", VEXI_PARAM_STRING, "Host/model MAC address", 0, 0, 0, 0, kBuiltInAddress},
            {3, "promiscuous", VEXI_PARAM_BOOL, "Put host into promiscuous mode", 0, 0, 1, 1, ""},
            {4, "cache_size", VEXI_PARAM_INT, "Size of cache memory in SMSC MMU", 0, 8192, 131072, 65536, ""},
            {5, "not_lan911x", VEXI_PARAM_BOOL, "Gracefully fail SMSC LAN911x driver probe", 0, 0, 1, 0, ""},
        });
    return table;
}

} // namespace

void defaultStationAddress(uint8_t address[6], uint32_t process, uint32_t instance)
{
    for (int i = 0; i < 4; ++i)
        address[i] = kPrefix[i];
    uint8_t host[1][6];
    if (getHostMACAddresses(host, 1)) {
        address[4] = host[0][4];
        address[5] = host[0][5];
    } else {
        address[4] = 0x00;
        address[5] = 0x02;
    }
    // Distinct processes (and instances of one process) give distinct low 16 bits.
    const uint32_t mix = process + instance * 40503u;
    address[4] ^= static_cast<uint8_t>(mix >> 8);
    address[5] ^= static_cast<uint8_t>(mix);
}

std::string stationAddressText(const uint8_t address[6])
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    return text;
}

const kl::ComponentDescription& smsc91C111Description()
{
    return description();
}

void publishSMSC91C111DefaultMacAddress()
{
    // The controllers of each simulation read the text its factory published.
    static std::atomic<uint32_t> factories{0};
    uint8_t address[6];
    defaultStationAddress(address, kl::platform::processId(), factories.fetch_add(1));
    description().setDefaultText("mac_address", stationAddressText(address).c_str());
}
