#pragma once

#include <cstdint>
#include <iosfwd>

namespace HQX {

// A coherency snoop that a downstream slave sends upstream; the upstream side that answers it fills
// `responseFlags` (and the data when it transfers a line).
struct SnoopRequest {
    // `responseFlags` bits.
    enum : uint8_t {
        kDataTransfer = 1u << 0,
        kError = 1u << 1,
        kPassDirty = 1u << 2,
        kShared = 1u << 3,
        kWasUnique = 1u << 4,
    };
    // Bit 63 of an address: the snoop is non-secure.
    static constexpr uint64_t kNonSecure = uint64_t(1) << 63;

    // The snoop's operation code (21 "NoOperation" for none).
    uint32_t operation = 21;
    uint8_t* data = nullptr;
    // Inclusive; bit 63 is the non-secure flag, bits 62..0 the address.
    uint64_t firstAddress = 1;
    uint64_t lastAddress = 0;
    uint8_t responseFlags = 0;
    // 0 nsh, 1 ish, 2 osh, 3 sys.
    uint32_t domain = 0;
    // The downstream operation that caused the snoop.
    uint32_t downstreamOperation = 21;
};

// "PassDirty"/"PassClean", "-Shared"/"-Unique", then "-DataTransfer", "-WasUnique", "-Error" as set.
void printSnoopResponse(std::ostream& os, uint8_t responseFlags);

// "[ s-<first>,  s-<last>]-<operation>-<response>", or "<NoOperation>"; the stream's format is kept.
std::ostream& operator<<(std::ostream& os, const SnoopRequest& request);

} // namespace HQX
