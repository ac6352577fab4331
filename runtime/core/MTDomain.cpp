#include "runtime/core/MTDomain.h"

#include <ostream>

namespace kl {

void MTDomain::print(std::ostream& out) const
{
    out << "MTDomain:" << static_cast<unsigned>(number);
}

std::ostream& operator<<(std::ostream& out, const MTDomain& domain)
{
    domain.print(out);
    return out;
}

} // namespace kl
