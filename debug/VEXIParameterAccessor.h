#pragma once

#include "runtime/core/Delegate.h"

#include <cstdint>

namespace kl {

// How the debug interface reads and writes one parameter; each delegate
// returns an access result.
struct VEXIParameterAccessor {
    uint32_t id;
    Delegate getInt;    // (id, int64_t& out)
    Delegate getString; // (id, std::string& out)
    Delegate setInt;    // (id, const int64_t*)
    Delegate setString; // (id, const std::string&)
};

} // namespace kl
