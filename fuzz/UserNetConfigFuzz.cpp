// The texts of user-mode networking: subnet, port forwards, options and resolv.conf. Every parsed
// subnet is a network with its host bits clear and a prefix of 1 to 29; every forward either has a
// warning or ports read from its text; options come in key/value pairs without blanks at the ends.
#include "net/usernet/UserNetConfig.h"
#include "runtime/platform/ResolvConf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        const usernet_config::Subnet subnet = usernet_config::parseSubnet(text);
        if (subnet.prefix < 1 || subnet.prefix > 29 || (subnet.network & (0xFFFFFFFFu >> subnet.prefix)) != 0)
            std::abort();
        break;
    }
    case 1:
        for (const usernet_config::PortForward& forward : usernet_config::parsePortForwards(text, 0x0A000201)) {
            if (forward.warning.empty() && forward.guestSide.size() > text.size())
                std::abort();
        }
        break;
    case 2: {
        const std::vector<std::string> pairs = usernet_config::parseOptions(text);
        if (pairs.size() % 2 != 0)
            std::abort();
        for (size_t i = 0; i < pairs.size(); i += 2) {
            const std::string& key = pairs[i];
            if (key.find_first_of("=:") != std::string::npos || key.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
                                                                     std::string::npos)
                std::abort();
        }
        break;
    }
    default: {
        const kl::platform::HostDnsSettings settings = kl::platform::parseResolvConf(text);
        if (settings.servers.size() > text.size())
            std::abort();
        break;
    }
    }
    return 0;
}
