#include "net/TelnetTerminalDescription.h"

const kl::ComponentDescription& telnetTerminalDescription()
{
    using eslapi::VEXI_PARAM_BOOL;
    using eslapi::VEXI_PARAM_INT;
    using eslapi::VEXI_PARAM_STRING;
    constexpr int64_t kMax32 = 4294967295;
    static const kl::ComponentDescription description(
        "TelnetTerminal", "Target", "Telnet terminal interface", kl::releaseVersion(),
        {
            {1, "mode", VEXI_PARAM_STRING, "Terminal initialisation mode", 0, 0, 0, 0, "telnet"},
            {1, "start_telnet", VEXI_PARAM_BOOL, "Start telnet if nothing connected", 0, 0, 1, 1, ""},
            {1, "start_port", VEXI_PARAM_INT, "Telnet TCP Port Number", 0, 0, kMax32, 5000, ""},
            {1, "quiet", VEXI_PARAM_BOOL, "Avoid output on stdout/stderr", 0, 0, kMax32, 0, ""},
            {1, "terminal_command", VEXI_PARAM_STRING,
             "Commandline to launch a terminal application and connect to the opened TCP port. Keywords %port and "
             "%title will be replaced with the opened port number and component name respectively. An empty string "
             "(default behaviour) will launch xterm (Linux) or telnet.exe (Windows)",
             0, 0, kMax32, 0, ""},
        });
    return description;
}
