#include "runtime/platform/ResolvConf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using kl::platform::HostDnsSettings;
using kl::platform::parseResolvConf;

TEST(ResolvConf, ServersAndSearchDomains)
{
    const struct {
        const char* text;
        std::vector<std::string> servers;
        std::vector<std::string> domains;
    } cases[] = {
        {"nameserver 10.0.0.1\nnameserver ::1\nnameserver 10.0.0.2 # second\nsearch abc.example.com example.com\n",
         {"10.0.0.1", "10.0.0.2"},
         {"abc.example.com", "example.com"}},
        {"domain corp.example\n", {}, {"corp.example"}},
        {"search a.example\ndomain b.example\n", {}, {"a.example"}},
        {"domain b.example\nsearch a.example c.example\nsearch d.example\n", {}, {"d.example"}},
        {"; comment\n#nameserver 1.2.3.4\nnameserver 1.2.3\noptions ndots:2\nnameserver\n", {}, {}},
        {"  nameserver\t127.0.0.53  \n", {"127.0.0.53"}, {}},
    };
    for (const auto& c : cases) {
        const HostDnsSettings settings = parseResolvConf(c.text);
        EXPECT_EQ(settings.servers, c.servers) << c.text;
        EXPECT_EQ(settings.searchDomains, c.domains) << c.text;
    }
}

TEST(ResolvConf, ReadsTheFileAtTheConfiguredPath)
{
    char path[] = "/tmp/resolvconf-test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(path) << "nameserver 192.0.2.53\nsearch test.example\n";
    const std::string previous = kl::platform::setResolvConfPath(path);
    HostDnsSettings settings = kl::platform::readHostDnsSettings();
    EXPECT_EQ(settings.servers, std::vector<std::string>{"192.0.2.53"});
    EXPECT_EQ(settings.searchDomains, std::vector<std::string>{"test.example"});
    std::remove(path);
    settings = kl::platform::readHostDnsSettings();
    EXPECT_TRUE(settings.servers.empty()) << "a missing file gives nothing";
    kl::platform::setResolvConfPath(previous);
}

} // namespace
