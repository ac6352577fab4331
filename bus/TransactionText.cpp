/*
 * Writes transactions, tags, access decisions and access results to a stream as readable text.
 * Each public printer first saves the stream's format in a StreamState and then sets the width to
 * zero, so a width left by the caller does not pad the first piece of text. Hex digits come from a
 * table rather than stream manipulators, so the stream's number base has no effect on them.
 */
#include "bus/TransactionText.h"

#include "bus/TagWindow.h"

#include <ios>

namespace pv {
namespace {

// Restores flags, width and fill on the way out.
class StreamState {
public:
    explicit StreamState(std::ostream& os) : os_(os), flags_(os.flags()), width_(os.width()), fill_(os.fill()) {}
    ~StreamState()
    {
        os_.flags(flags_);
        os_.width(width_);
        os_.fill(fill_);
    }
    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;

private:
    std::ostream& os_;
    std::ios_base::fmtflags flags_;
    std::streamsize width_;
    char fill_;
};

const char kHexDigits[] = "0123456789abcdef";

void writeTag(std::ostream& os, uint8_t tag)
{
    os << kHexDigits[tag & kTagValueMask] << ((tag & kTagWrittenBit) != 0 ? "-D" : "-C");
}

} // namespace

std::ostream& printTransaction(std::ostream& os, const TransactionView& view)
{
    StreamState state(os);
    os.width(0);
    char address[17];
    // Sixteen digits, highest first: the shift runs from 60 down to 0, so 0x1234 prints as
    // 0000000000001234.
    for (int i = 0; i < 16; ++i)
        address[i] = kHexDigits[(view.first >> (60 - 4 * i)) & 0xF];
    address[16] = '\0';
    os << "begin address: 0x" << address << "\n(data:0x";
    // A view whose last is below its first has length 0, so the loops print no bytes and no tags.
    const uint64_t length = view.length();
    if (view.data != nullptr) {
        for (uint64_t i = 0; i < length; ++i) {
            const uint8_t byte = view.data[i];
            const char text[] = {' ', kHexDigits[byte >> 4], kHexDigits[byte & 0xF], '\0'};
            os << text;
        }
    } else {
        os << "null";
    }
    if (view.tags != nullptr) {
        os << ",\nmetadata:0x";
        // Tags are indexed by granule, counted from the one that holds `first`. With 16-byte
        // granules and a first of 0x1C, start is 12: bytes 0 to 3 use tags[0] and byte 4 is the
        // first to use tags[1].
        const uint64_t start = view.first % kTagGranule;
        for (uint64_t i = 0; i < length; ++i) {
            os << ' ';
            writeTag(os, view.tags[(start + i) / kTagGranule]);
        }
    }
    os << ')';
    return os;
}

std::ostream& printTag(std::ostream& os, uint8_t tag)
{
    StreamState state(os);
    os.width(0);
    writeTag(os, tag);
    return os;
}

std::ostream& printAccessDecision(std::ostream& os, AccessDecision value)
{
    StreamState state(os);
    os.width(0);
    switch (value) {
    case AccessDecision::DO_DATA_ACCESS: os << "DO_DATA_ACCESS"; break;
    case AccessDecision::DO_DOWNSTREAM_BUS_ACCESS: os << "DO_DOWNSTREAM_BUS_ACCESS"; break;
    case AccessDecision::ABORT_DATA_ACCESS: os << "ABORT_DATA_ACCESS"; break;
    }
    return os;
}

std::ostream& printAccessResult(std::ostream& os, AccessResult value)
{
    StreamState state(os);
    os.width(0);
    switch (value) {
    case AccessResult::UNUSED: os << "UNUSED"; break;
    case AccessResult::SUCCESS: os << "SUCCESS"; break;
    case AccessResult::FAILURE: os << "FAILURE"; break;
    default: os << "ERROR"; break;
    }
    return os;
}

} // namespace pv
