#include "bus/AddressMapControl.h"

namespace pv {

AddressMapControl::AddressMapControl()
{
    PV_ADDRESS_MAP_CONTROL_ROWS(TOLVEX_PORT_ADD, _);
}

// The connectors are members: each unlinks itself as it is destroyed.
AddressMapControl::~AddressMapControl() = default;

} // namespace pv
