#pragma once

#include "bus/RemapRequest.h"
#include "runtime/core/Port.h"

#include <cstdint>

namespace pv {

// The control port of a bus mapper: the mapper asks `remap` which downstream port a new route takes.
// X(name, connector kind, signature), in protocol order.
#define PV_BUS_MAPPER_CONTROL_BEHAVIOURS(X) X(remap, SlaveConnector, uint32_t(pv::RemapRequest&))

class PVBusMapperControl : public kl::Port {
public:
    PVBusMapperControl();
    ~PVBusMapperControl() override;

#define PV_BUS_MAPPER_CONTROL_MEMBER(name, kind, signature) kl::kind<signature> name;
    PV_BUS_MAPPER_CONTROL_BEHAVIOURS(PV_BUS_MAPPER_CONTROL_MEMBER)
#undef PV_BUS_MAPPER_CONTROL_MEMBER
};

} // namespace pv
