#include "net/SMSC_91C111Description.h"

#include "net/HostMACAddresses.h"
#include "runtime/platform/Process.h"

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

void defaultStationAddress(uint8_t address[6], uint32_t process, uint32_t board)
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
    // The prefix's free bits, each source with bits of its own: the board's number in bits 2-7 of
    // byte 0 (bits 0 and 1 keep the address individual and locally administered), the process id's
    // low 16 bits in bytes 1 and 2.
    address[0] = static_cast<uint8_t>(address[0] | (board & 0x3Fu) << 2);
    address[1] = static_cast<uint8_t>(process >> 8);
    address[2] = static_cast<uint8_t>(process);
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

std::string processDefaultMacAddressText()
{
    uint8_t address[6];
    defaultStationAddress(address, kl::platform::processId(), 0);
    return stationAddressText(address);
}

void publishSMSC91C111DefaultMacAddress()
{
    description().setDefaultText("mac_address", processDefaultMacAddressText().c_str());
}
