#pragma once

#include "debug/VEXIRecords.h"

#include <cstddef>
#include <cstdint>

namespace kl {

// A breakpoint as the debug object keeps it; id and request lie as in a breakpoint description.
struct VEXIBreakpoint {
    uint32_t id = 0;
    eslapi::VEXIBptRequest_t request;
    uint32_t accessSize = 0; // memory breakpoints: bytes read for the current value
    uint32_t bitWidth = 0;
    uint32_t hitCount = 0;
    uint64_t currentValue = 0;
};

static_assert(offsetof(VEXIBreakpoint, request) == offsetof(eslapi::VEXIBptDescription_t, bptInfo),
              "a breakpoint starts like its description");

} // namespace kl
