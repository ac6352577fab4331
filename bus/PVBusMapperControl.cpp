/*
 * Expands the runtime row table in the constructor, one TOLVEX_PORT_ADD for each behaviour.
 */
#include "bus/PVBusMapperControl.h"

#include "runtime/core/TypedConnector.h"

namespace pv {

PVBusMapperControl::PVBusMapperControl()
{
    PV_BUS_MAPPER_CONTROL_RUNTIME_ROWS(TOLVEX_PORT_ADD, _);
}

PVBusMapperControl::~PVBusMapperControl() = default;

} // namespace pv
