#pragma once

#include <cstdint>
#include <string>

namespace kl {

// "No position": as an end argument, the end of the text.
constexpr uint64_t kNoPosition = ~uint64_t(0);

// Result of the scanners: on success the end argument, else where parsing stopped.
struct ParseOutcome {
    bool ok;
    uint64_t position;
};

// identifier ("::" identifier)*
ParseOutcome scanScopedName(const std::string& text, uint64_t start, uint64_t end);
// identifier ("::" identifier)* "." identifier, e.g. a protocol identifier "TAV::kl.Signal".
ParseOutcome scanQualifiedName(const std::string& text, uint64_t start, uint64_t end);

} // namespace kl
