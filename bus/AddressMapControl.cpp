#include "bus/AddressMapControl.h"

namespace pv {

AddressMapControl::AddressMapControl()
{
#define PV_ADDRESS_MAP_CONTROL_ADD(name, kind, signature) addBehaviour(#name, &name);
    PV_ADDRESS_MAP_CONTROL_BEHAVIOURS(PV_ADDRESS_MAP_CONTROL_ADD)
#undef PV_ADDRESS_MAP_CONTROL_ADD
}

// The connectors are members: each unlinks itself as it is destroyed.
AddressMapControl::~AddressMapControl() = default;

} // namespace pv
