#include "bus/PVBusMapperControl.h"

#include "runtime/core/TypedConnector.h"

namespace pv {

PVBusMapperControl::PVBusMapperControl()
{
#define PV_BUS_MAPPER_CONTROL_ADD(name, kind, signature) addBehaviour(#name, &name);
    PV_BUS_MAPPER_CONTROL_BEHAVIOURS(PV_BUS_MAPPER_CONTROL_ADD)
#undef PV_BUS_MAPPER_CONTROL_ADD
}

PVBusMapperControl::~PVBusMapperControl() = default;

} // namespace pv
