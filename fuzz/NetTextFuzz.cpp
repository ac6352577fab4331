// Texts of the network parameters: the controller's "mac_address" and a terminal's terminal_command.
// A parsed address printed in the canonical form parses back to itself; a launch always has a program.
#include "net/SMSC.h"
#include "net/TelnetTerminal.h"
#include "runtime/core/Params.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

SMSC& controller()
{
    static testsupport::PeriodSchedulerContext* context = new testsupport::PeriodSchedulerContext();
    static SMSC* made = [] {
        kl::Params params;
        params.setText("enabled", "1");
        return new SMSC("fuzz.soc:smsc_91c111", context, params);
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        SMSC& smsc = controller();
        smsc.setMacAddress(text);
        uint8_t first[6];
        std::memcpy(first, smsc.macAddress(), 6);
        char canonical[18];
        std::snprintf(canonical, sizeof canonical, "%02x:%02x:%02x:%02x:%02x:%02x", first[0], first[1], first[2],
                      first[3], first[4], first[5]);
        smsc.setMacAddress(canonical);
        if (std::memcmp(first, smsc.macAddress(), 6) != 0)
            std::abort();
    } else {
        const std::vector<std::string> words = terminalLaunchWords(text, "5000", "terminal_0");
        if (words.empty())
            std::abort();
    }
    return 0;
}
