#pragma once

#include "runtime/core/Port.h"
#include "runtime/core/ProtocolTable.h"

#include <cstdint>

namespace pv {

// The address-map control of a decoder: one output port per mapped range (bus first and last, target
// first and last, all inclusive), one for unmapped addresses, and removal by output port.
#define PV_ADDRESSABLE_PORT_ROW_mapRange(X, c)                                                                         \
    X(c, mapRange, SlaveConnector, kl::Port*, (uint64_t, uint64_t, uint64_t, uint64_t))
#define PV_ADDRESSABLE_PORT_ROW_mapDefault(X, c) X(c, mapDefault, SlaveConnector, kl::Port*, ())
#define PV_ADDRESSABLE_PORT_ROW_unmapRange(X, c) X(c, unmapRange, SlaveConnector, void, (kl::Port*))
#define PV_ADDRESSABLE_PORT_ROWS(X, c)                                                                                 \
    PV_ADDRESSABLE_PORT_ROW_mapRange(X, c) PV_ADDRESSABLE_PORT_ROW_mapDefault(X, c)                                    \
        PV_ADDRESSABLE_PORT_ROW_unmapRange(X, c)
#define PV_ADDRESSABLE_PORT_ID "TAV::Builtin.AddressablePortProtocol"
#define PV_ADDRESSABLE_PORT_DEFAULTS TOLVEX_NO_DEFAULTS
// The decoder's own control port: its order, no identifier.
#define PV_ADDRESS_MAP_CONTROL_ROWS(X, c)                                                                              \
    PV_ADDRESSABLE_PORT_ROW_mapRange(X, c) PV_ADDRESSABLE_PORT_ROW_unmapRange(X, c)                                    \
        PV_ADDRESSABLE_PORT_ROW_mapDefault(X, c)

class AddressMapControl : public kl::Port {
public:
    AddressMapControl();
    ~AddressMapControl() override;

    PV_ADDRESS_MAP_CONTROL_ROWS(TOLVEX_PORT_MEMBER, _)
};

} // namespace pv
