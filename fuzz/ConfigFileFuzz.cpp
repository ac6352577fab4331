#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Framework/Runtime/SCXConfigurationFile.h"

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// Whatever the file holds: names are trimmed, hold no "=" and no "#", values hold no
// "#", fault lines are counted in order and never beyond the lines of the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    if (!text.empty() && text.back() != '\n')
        ++lines;

    std::istringstream in(text);
    uint32_t assignments = 0;
    uint32_t lastFault = 0;
    const bool faulty = scx::readConfigurationStream(
        in,
        [&](const std::string& name, const std::string& value) {
            if (name.empty() || isSpace(name.front()) || isSpace(name.back()) ||
                name.find_first_of("=#") != std::string::npos || value.find('#') != std::string::npos)
                std::abort();
            return ++assignments % 3 != 0;
        },
        [&](const scx::ConfigurationFault& fault) {
            if (fault.line == 0 || fault.line <= lastFault || fault.line > lines)
                std::abort();
            lastFault = fault.line;
        });
    if (faulty != (lastFault != 0))
        std::abort();
    return 0;
}
