#include "bus/BusSlaveControl.h"

namespace pv {

BusSlaveControl::BusSlaveControl()
{
    PV_BUS_SLAVE_CONTROL_ROWS(TOLVEX_PORT_ADD, _);
}

// The connectors are members: each unlinks itself as it is destroyed.
BusSlaveControl::~BusSlaveControl() = default;

} // namespace pv
