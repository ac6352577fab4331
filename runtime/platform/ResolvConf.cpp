#include "runtime/platform/ResolvConf.h"

#include <arpa/inet.h>
#include <fstream>
#include <mutex>
#include <sstream>

namespace kl::platform {

namespace {

const char* const kDefaultPath = "/etc/resolv.conf";

std::mutex& pathMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& configuredPath()
{
    static std::string path = kDefaultPath;
    return path;
}

bool isIPv4(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

} // namespace

HostDnsSettings parseResolvConf(const std::string& text)
{
    HostDnsSettings settings;
    std::vector<std::string> search;
    std::vector<std::string> domain;
    bool haveSearch = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos)
            line.erase(comment);
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword))
            continue;
        std::vector<std::string> values;
        for (std::string value; words >> value;)
            values.push_back(value);
        if (keyword == "nameserver") {
            if (!values.empty() && isIPv4(values[0]))
                settings.servers.push_back(values[0]);
        } else if (keyword == "search") {
            search = values;
            haveSearch = true;
        } else if (keyword == "domain") {
            if (!values.empty())
                domain.assign(1, values[0]);
        }
    }
    settings.searchDomains = haveSearch ? search : domain;
    return settings;
}

HostDnsSettings readHostDnsSettings()
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(pathMutex());
        path = configuredPath();
    }
    std::ifstream file(path);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return parseResolvConf(text.str());
}

std::string setResolvConfPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(pathMutex());
    std::string previous = configuredPath();
    configuredPath() = path.empty() ? kDefaultPath : path;
    return previous;
}

} // namespace kl::platform
