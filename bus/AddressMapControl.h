#pragma once

#include "runtime/core/Port.h"

#include <cstdint>

namespace pv {

// The control port of an address decoder: windows are added and removed through it.
// X(name, connector kind, signature), in protocol order.
#define PV_ADDRESS_MAP_CONTROL_BEHAVIOURS(X)                                                                           \
    X(mapRange, SlaveConnector, kl::Port*(uint64_t, uint64_t, uint64_t, uint64_t))                                     \
    X(unmapRange, SlaveConnector, void(kl::Port*))                                                                     \
    X(mapDefault, SlaveConnector, kl::Port*())

class AddressMapControl : public kl::Port {
public:
    AddressMapControl();
    ~AddressMapControl() override;

#define PV_ADDRESS_MAP_CONTROL_MEMBER(name, kind, signature) kl::kind<signature> name;
    PV_ADDRESS_MAP_CONTROL_BEHAVIOURS(PV_ADDRESS_MAP_CONTROL_MEMBER)
#undef PV_ADDRESS_MAP_CONTROL_MEMBER
};

} // namespace pv
