#pragma once

#include "runtime/core/CAInterface.h"

namespace selk::r0master {
class SelkConnectionInterface;
}

namespace kl {

// The engine's access to the global JSON-RPC instance, published as "kl.CASelkInterface".
class CASelkInterface : public eslapi::CAInterface {
public:
    // The global instance's connection, or null when there is none.
    virtual selk::r0master::SelkConnectionInterface* getSelkInterface() = 0;

    static eslapi::if_name_t IFNAME() { return "kl.CASelkInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }
};

// The connection of the global instance reached through the registry's
// "kl.CASelkInterface"; null for a null registry or when it is not registered.
selk::r0master::SelkConnectionInterface* obtainSelkInterface(eslapi::CAInterface* interfaceRegistry);

} // namespace kl
