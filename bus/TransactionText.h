#pragma once

#include <cstdint>
#include <ostream>

namespace pv {

// The data and tags of one transaction over [first, last] for printing; either buffer may be null.
struct TransactionView {
    const uint8_t* data = nullptr;
    const uint8_t* tags = nullptr;
    uint64_t first = 1;
    uint64_t last = 0;

    uint64_t length() const { return last < first ? 0 : last - first + 1; }
};

// What an end point decided to do with an access.
enum class AccessDecision : uint8_t {
    DO_DATA_ACCESS = 0,
    DO_DOWNSTREAM_BUS_ACCESS = 1,
    ABORT_DATA_ACCESS = 2,
};

// How an access ended.
enum class AccessResult : uint8_t {
    UNUSED = 0,
    SUCCESS = 1,
    FAILURE = 2,
};

// Each printer leaves the stream's flags, width and fill as it found them.
std::ostream& printTransaction(std::ostream& os, const TransactionView& view);
// The tag value as one hex digit, then "-D" when written, else "-C".
std::ostream& printTag(std::ostream& os, uint8_t tag);
// Writes nothing for a value outside the enumeration.
std::ostream& printAccessDecision(std::ostream& os, AccessDecision value);
// "ERROR" for a value outside the enumeration.
std::ostream& printAccessResult(std::ostream& os, AccessResult value);

} // namespace pv
