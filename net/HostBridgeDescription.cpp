#include "net/HostBridgeDescription.h"

const kl::ComponentDescription& hostBridgeDescription()
{
    using eslapi::VEXI_PARAM_BOOL;
    using eslapi::VEXI_PARAM_STRING;
    static const kl::ComponentDescription description(
        "HostBridge", "Peripheral", "Host Socket Interface Component", kl::kUnreleasedVersion,
        {
            {0, "interfaceName", VEXI_PARAM_STRING, "Host Interface", 0, 0, 0, 0, ""},
            {1, "userNetworking", VEXI_PARAM_BOOL, "Enable user-mode networking", 0, 0, 1, 0, ""},
            {2, "userNetSubnet", VEXI_PARAM_STRING, "Virtual subnet for user-mode networking", 0, 0, 0, 0,
             "172.20.51.0/24"},
            {3, "userNetPorts", VEXI_PARAM_STRING, "Listening ports to expose in user-mode networking", 0, 0, 0, 0, ""},
            {4, "userNetOptions", VEXI_PARAM_STRING,
             "Control options for UserNet TCP/IP (for internal use only, please do not use)", 0, 0, 0, 0, ""},
        });
    return description;
}
