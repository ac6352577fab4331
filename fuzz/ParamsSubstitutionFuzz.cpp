#include "runtime/core/Params.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Input: a start byte, an end byte (255: no end), then "name=value" lines, a NUL byte and the text.
namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t split = input.find('\0');
    const std::string assignments = split == std::string::npos ? std::string() : input.substr(0, split);
    const std::string text = split == std::string::npos ? input : input.substr(split + 1);
    const uint64_t start = data[0];
    const uint64_t end = data[1] == 255 ? kl::kNoPosition : data[1];

    kl::Params params;
    size_t lineStart = 0;
    while (lineStart <= assignments.size()) {
        size_t lineEnd = assignments.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = assignments.size();
        const std::string line = assignments.substr(lineStart, lineEnd - lineStart);
        if (params.parseAssignment(line))
            check(line.find('=') != std::string::npos);
        lineStart = lineEnd + 1;
    }

    std::vector<kl::Params::SubstitutionError> errors;
    const std::string result = params.substitute(text, errors, start, end);

    // Text before the start is never touched; without a "$" from there nothing changes.
    if (start <= text.size())
        check(result.compare(0, start, text, 0, start) == 0);
    if (start >= text.size() || text.find('$', start) == std::string::npos) {
        check(result == text);
        check(errors.empty());
    }
    // Each unresolved reference is named as it stands in the text, at its position there, in order.
    uint64_t previous = 0;
    for (const auto& error : errors) {
        check(error.position > start && error.position <= text.size());
        check(error.position >= previous);
        previous = error.position;
        check(text.compare(error.position, error.name.size(), error.name) == 0);
        // A known name is reported only where its closing brace is missing.
        std::string value;
        check(error.name.empty() || !params.getText(error.name, value) ||
              error.position + error.name.size() == text.size());
    }
    return 0;
}
