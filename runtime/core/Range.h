#pragma once

namespace kl {

// An inclusive range [low, high]; high below low is the empty range, written [1, 0].
template <class T>
struct range_t {
    T low = 1;
    T high = 0;

    bool empty() const { return high < low; }
    bool contains(T value) const { return low <= value && value <= high; }
    bool operator==(const range_t& other) const { return low == other.low && high == other.high; }
    bool operator!=(const range_t& other) const { return !(*this == other); }
};

} // namespace kl
