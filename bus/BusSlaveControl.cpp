#include "bus/BusSlaveControl.h"

namespace pv {

BusSlaveControl::BusSlaveControl()
{
#define PV_BUS_SLAVE_CONTROL_ADD(name, kind, signature) addBehaviour(#name, &name);
    PV_BUS_SLAVE_CONTROL_BEHAVIOURS(PV_BUS_SLAVE_CONTROL_ADD)
#undef PV_BUS_SLAVE_CONTROL_ADD
}

// The connectors are members: each unlinks itself as it is destroyed.
BusSlaveControl::~BusSlaveControl() = default;

} // namespace pv
