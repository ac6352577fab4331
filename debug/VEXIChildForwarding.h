#pragma once

#include <cstdint>
#include <string>

namespace eslapi {
class VEXI;
}

namespace kl {

// Where a forwarded register group, register or memory space lives in a child's debug interface.
// Empty (no child) for the container's own entries.
struct VEXIForwardRecord {
    std::string prefix;
    uint32_t childIndex = 0;
    eslapi::VEXI* child = nullptr;
    uint32_t runLength = 0;
};

} // namespace kl
