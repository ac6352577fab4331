#pragma once

#include <cstdint>
#include <iosfwd>
#include <utility>

namespace pv {

// (value, field width); width 0 sets no width.
using PaddedNumber = std::pair<uint32_t, uint32_t>;

// Writes the value in decimal, right-justified and blank-filled to the width; the stream's format flags,
// width and fill come back as they were.
std::ostream& printPadded(std::ostream& out, const PaddedNumber& number);

} // namespace pv
