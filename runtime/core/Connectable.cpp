/*
 * Gives connectors a type name taken from their dynamic type, and prints protocol and call ids to
 * streams.
 */
#include "runtime/core/Connectable.h"

#include "runtime/core/CallId.h"
#include "runtime/platform/TypeName.h"

#include <typeinfo>

namespace kl {

Connectable::Connectable() : NodeImplWithBase<Node>("(unused connector)") {}

std::string Connectable::getTypeName() const
{
    return platform::typeName(typeid(*this));
}

std::ostream& printProtocolID(std::ostream& out, const std::string& protocolId)
{
    if (protocolId.empty())
        return out << "UnknownProtocol";
    return out << "Protocol[" << protocolId << "]";
}

// Prints origin, colon and sequence; a special id shows SPECIAL in place of its number.
std::ostream& operator<<(std::ostream& out, const CallId& id)
{
    out << id.origin << ":";
    if (id.isSpecial())
        return out << "SPECIAL";
    return out << id.sequence;
}

} // namespace kl
