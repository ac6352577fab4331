#pragma once

#include <cstdint>
#include <iosfwd>

namespace kl {

// A thread-domain number, printed as "MTDomain:3".
struct MTDomain {
    uint8_t number = 0;

    void print(std::ostream& out) const;
};

std::ostream& operator<<(std::ostream& out, const MTDomain& domain);

} // namespace kl
