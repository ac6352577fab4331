#pragma once

#include "runtime/core/Range.h"

#include <algorithm>
#include <cstdint>

namespace pv {

using range = kl::range_t<uint64_t>;

constexpr uint64_t kAddressMax = ~uint64_t(0);

// A range plus the downstream address its low bound moves to.
struct RangeRestriction {
    uint64_t low = 1;
    uint64_t high = 0;
    uint64_t newBase = 0;
};

// [1, 0] when either is empty or they do not meet.
inline range intersectRanges(const range& a, const range& b)
{
    if (a.empty() || b.empty())
        return range();
    const range r{std::max(a.low, b.low), std::min(a.high, b.high)};
    return r.empty() ? range() : r;
}

// [base, base + size - 1]; [1, 0] when size is 0 or the end overflows.
inline range rangeFromBaseAndSize(uint64_t base, uint64_t size)
{
    if (size == 0 || base + (size - 1) < base)
        return range();
    return range{base, base + (size - 1)};
}

inline range wholeAddressSpace()
{
    return range{0, kAddressMax};
}

} // namespace pv
