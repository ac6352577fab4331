/*
 * Applies the input as configuration text to a new, unconfigured bus master, then checks the
 * messages and the state left behind. Stream 2 carries nothing but errors, so an error there and
 * the failed flag must agree. The queries at the end run whether or not the configuration
 * succeeded.
 */
#include "bus/fastram/FastRAM.h"
#include "bus/fastram/FastRAMConfig.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Input: the text of a FastRAM.cfg file.
namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<FastRAM::Message> late;
    auto service = std::make_unique<FastRAM::BusMaster>(FastRAM::BusMaster::Unconfigured());
    const FastRAM::ConfigurationResult result =
        FastRAM::applyConfiguration(*service, reinterpret_cast<const char*>(data), size, "fuzz.cfg");

    bool error = false;
    for (const FastRAM::Message& m : result.messages) {
        check(m.stream == 1 || m.stream == 2);
        check(startsWith(m.text, "FastRAM: "));
        check(!m.text.empty() && m.text.back() == '\n');
        if (m.stream == 2) {
            check(startsWith(m.text, "FastRAM: ERROR"));
            error = true;
        }
    }
    // A failing line always says so, and the closing line comes last.
    check(error == result.failed);
    // The check above proved that a failed result holds at least one error message, so back() has
    // an element.
    if (result.failed)
        check(result.messages.back().text == "FastRAM: ERROR - exit because of configuration failure in 'fuzz.cfg'\n");
    check(service->configurationRead());
    check(service->masterIdCount() <= FastRAM::kMasterIds);

    service->collectOutput(&late);
    service->isMasterEnabled("board.cpu.bus_master");
    // Nothing outside the 40-bit space is ever served.
    uint8_t buffer[8] = {};
    // This range straddles the limit, with four bytes below it and four beyond.
    check(!service->covers(FastRAM::kAddressLimit - 4, 8));
    check(!service->covers(FastRAM::kAddressLimit, 0));
    // Address plus length wraps to exactly 0 here, so a plain comparison of the sum with the limit
    // would let it through.
    check(!service->read(~uint64_t(0) - 3, 4, buffer, nullptr));
    service.reset();
    return 0;
}
