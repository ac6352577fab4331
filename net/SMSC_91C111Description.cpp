#include "net/SMSC_91C111Description.h"

const kl::ComponentDescription& smsc91C111Description()
{
    using eslapi::VEXI_PARAM_BOOL;
    using eslapi::VEXI_PARAM_INT;
    using eslapi::VEXI_PARAM_STRING;
    static const kl::ComponentDescription description(
        "SMSC_91C111", "Target", "SMSC 91C111 ethernet controller", "1.00",
        {
            {1, "enabled", VEXI_PARAM_BOOL, "Host interface connection enabled", 0, 0, 1, 0, ""},
            {2, "mac_address", VEXI_PARAM_STRING, "Host/model MAC address", 0, 0, 0, 0, kSMSC91C111DefaultMacAddress},
            {3, "promiscuous", VEXI_PARAM_BOOL, "Put host into promiscuous mode", 0, 0, 1, 1, ""},
            {4, "cache_size", VEXI_PARAM_INT, "Size of cache memory in SMSC MMU", 0, 8192, 131072, 65536, ""},
            {4, "not_lan911x", VEXI_PARAM_BOOL, "Gracefully fail SMSC LAN911x driver probe", 0, 0, 1, 0, ""},
        });
    return description;
}
