/*
 * Finds the connection in two steps, a lookup by interface name and a call on the result, giving
 * null if either fails.
 */
#include "runtime/core/CASelkInterface.h"

#include "runtime/core/CAInterfaceRegistry.h"

namespace kl {

selk::r0master::SelkConnectionInterface* obtainSelkInterface(eslapi::CAInterface* interfaceRegistry)
{
    if (interfaceRegistry == nullptr)
        return nullptr;
    auto* selkAccess = eslapi::obtainInterface<CASelkInterface>(interfaceRegistry);
    return selkAccess != nullptr ? selkAccess->getSelkInterface() : nullptr;
}

} // namespace kl
