#pragma once

#include "debug/VEXICallbackObj.h"

#include <cstdint>

namespace kl {

// What a debug target tells of the clients registered with it: a client that would show a callback
// itself where no debugger of its own does (the debug server printing application output) asks whether
// another client shows it. Published by kl::VEXIBase as "kl.VEXICallbackClients".
class VEXICallbackClients : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "kl.VEXICallbackClients"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // The registered clients that enable `kind`.
    virtual uint32_t clientsEnabling(eslapi::VEXICallbackKind_t kind) = 0;
};

} // namespace kl
