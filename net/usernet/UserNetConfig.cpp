#include "net/usernet/UserNetConfig.h"

#include "runtime/platform/IPv4Sockets.h"

#include <cctype>
#include <cstdio>

namespace usernet_config {

namespace {

// One side of a forward; false when an address is given and is not a dotted IPv4 address.
bool parseSide(const std::string& side, uint32_t defaultAddress, uint32_t& address, uint32_t& port)
{
    const size_t colon = side.rfind(':');
    if (colon == std::string::npos) {
        address = defaultAddress;
        port = parsePort(side);
        return true;
    }
    if (!kl::platform::parseDottedIPv4(side.substr(0, colon).c_str(), address))
        return false;
    port = parsePort(side.substr(colon + 1));
    return true;
}

std::string ipPortWarning(const std::string& side)
{
    return "Unable to parse IP & Port specification '" + side + "'";
}

} // namespace

Subnet parseSubnet(const std::string& text)
{
    static const struct {
        const char* format;
        int count;
    } patterns[] = {{"%d.%d.%d.%d/%d", 5}, {"%d.%d.%d/%d", 4}, {"%d.%d/%d", 3}, {"%d/%d", 2}};
    Subnet subnet;
    for (const auto& pattern : patterns) {
        int n[5] = {0, 0, 0, 0, 0};
        int got = 0;
        switch (pattern.count) {
        case 5: got = std::sscanf(text.c_str(), pattern.format, &n[0], &n[1], &n[2], &n[3], &n[4]); break;
        case 4: got = std::sscanf(text.c_str(), pattern.format, &n[0], &n[1], &n[2], &n[4]); break;
        case 3: got = std::sscanf(text.c_str(), pattern.format, &n[0], &n[1], &n[4]); break;
        default: got = std::sscanf(text.c_str(), pattern.format, &n[0], &n[4]); break;
        }
        if (got != pattern.count)
            continue;
        uint32_t address = 0;
        for (int i = 0; i < 4; ++i)
            address = address << 8 | (static_cast<uint32_t>(n[i]) & 0xFF);
        int prefix = n[4];
        if (prefix <= 0)
            prefix = kDefaultPrefix;
        if (prefix > 29)
            prefix = 29;
        const uint32_t hostMask = 0xFFFFFFFFu >> prefix;
        subnet.network = address & ~hostMask;
        subnet.prefix = prefix;
        subnet.parsed = true;
        return subnet;
    }
    return subnet;
}

std::string subnetWarning(const std::string& text)
{
    return "Unable to parse subnet specifier '" + text + "', using default '172.20.51.0/24'.";
}

uint32_t parsePort(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    uint64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > 0xFFFFFFFFu)
            value = 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

std::vector<PortForward> parsePortForwards(const std::string& text, uint32_t defaultGuest)
{
    std::vector<PortForward> forwards;
    size_t start = 0;
    while (start < text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? text.size() : comma + 1;
        PortForward forward;
        const size_t equals = item.find('=');
        if (equals == std::string::npos) {
            forward.warning = "Unable to find '=' in port specification '" + item + "'";
            forwards.push_back(forward);
            continue;
        }
        const std::string host = item.substr(0, equals);
        forward.guestSide = item.substr(equals + 1);
        forward.hostAddressGiven = host.find(':') != std::string::npos;
        if (!parseSide(host, 0, forward.hostAddress, forward.hostPort))
            forward.warning = ipPortWarning(host);
        else if (!parseSide(forward.guestSide, defaultGuest, forward.guestAddress, forward.guestPort))
            forward.warning = ipPortWarning(forward.guestSide);
        forwards.push_back(forward);
    }
    return forwards;
}

std::vector<std::string> parseOptions(const std::string& text)
{
    std::vector<std::string> pairs;
    static const char* const kBlanks = " \n\r\t";
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t first = item.find_first_not_of(kBlanks);
        if (first != std::string::npos) {
            item = item.substr(first, item.find_last_not_of(kBlanks) - first + 1);
            for (char& c : item)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            const size_t split = item.find_first_of("=:");
            if (split == std::string::npos) {
                pairs.push_back(item);
                pairs.emplace_back();
            } else {
                pairs.push_back(item.substr(0, split));
                pairs.push_back(item.substr(split + 1));
            }
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return pairs;
}

} // namespace usernet_config
