/*
 * Prints one number under temporary stream settings and then restores the caller's, so (42, 5)
 * gives three blanks and 42.
 */
#include "bus/PrintPadded.h"

#include <ostream>

namespace pv {

std::ostream& printPadded(std::ostream& out, const PaddedNumber& number)
{
    const std::ios_base::fmtflags flags = out.flags();
    const std::streamsize width = out.width();
    const char fill = out.fill();
    out.setf(std::ios_base::right, std::ios_base::adjustfield);
    out.setf(std::ios_base::dec, std::ios_base::basefield);
    out.fill(' ');
    // Width 0 leaves the width the caller had set in force for this number.
    if (number.second != 0)
        out.width(number.second);
    out << number.first;
    out.fill(fill);
    out.width(width);
    out.flags(flags);
    return out;
}

} // namespace pv
