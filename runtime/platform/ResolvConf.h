#pragma once

#include <string>
#include <vector>

namespace kl::platform {

// The host's DNS servers and search domains as the resolver configuration gives them.
struct HostDnsSettings {
    std::vector<std::string> servers;       // dotted IPv4 addresses, in file order
    std::vector<std::string> searchDomains; // the last "search" line, else the last "domain"
};

// Reads the file at the configured path; a missing or unreadable file gives nothing.
HostDnsSettings readHostDnsSettings();
// The file's words: "nameserver" with an IPv4 address, "search" and "domain"; the rest is ignored.
HostDnsSettings parseResolvConf(const std::string& text);

// The file read, /etc/resolv.conf unless a test put another in place; answers the one replaced.
std::string setResolvConfPath(const std::string& path);

} // namespace kl::platform
