#pragma once

#include <cstdint>
#include <ostream>

namespace kl {

// Identifies one call made through a connector. Sequence -1 marks the special
// id an intercepted invocation hands to the connectors it calls.
struct CallId {
    static constexpr int64_t kSpecial = -1;

    const void* origin;
    int64_t sequence;

    bool isSpecial() const { return sequence == kSpecial; }
    bool operator==(const CallId& other) const { return origin == other.origin && sequence == other.sequence; }
    bool operator!=(const CallId& other) const { return !(*this == other); }
};

std::ostream& operator<<(std::ostream& out, const CallId& id);

} // namespace kl
