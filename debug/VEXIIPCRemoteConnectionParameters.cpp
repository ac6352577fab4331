#include "debug/VEXIIPCRemoteConnectionParameters.h"

namespace VEXIIPCRemoteConnection {

// Built at static initialisation, before any factory call.
const eslapi::VEXIParameterInfo_t parameterInfos[kParameterCount] = {
    {0, "enable_remote_vexi", eslapi::VEXI_PARAM_BOOL, "Allow connections from remote hosts", 0, 0, 1, 0, ""},
    {1, "listen_address", eslapi::VEXI_PARAM_STRING,
     "Network address the server should listen on if enable_remote_vexi is set (\"127.0.0.1\" by default)", 0, 0, 0, 0,
     "127.0.0.1"},
    {2, "port", eslapi::VEXI_PARAM_INT,
     "TCP port the server should listen on if enable_remote_vexi is set (31627 by default)", 0, 1, 65535, kDefaultPort,
     ""},
    {3, "range", eslapi::VEXI_PARAM_INT,
     "If requested port is not avaliable, search for next avaliable port in range: [port:port+range] (0 by default, "
     "only try specified port)",
     0, 0, 100, 0, ""},
};

} // namespace VEXIIPCRemoteConnection
