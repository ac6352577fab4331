#include "bus/BusProtocol.h"

namespace pv {

Bus::Bus()
{
    setProtocol(kProtocolId);
#define PV_BUS_ADD(name, kind, signature) addBehaviour(#name, &name);
    PV_BUS_BEHAVIOURS(PV_BUS_ADD)
#undef PV_BUS_ADD
}

// The connectors are members: each unlinks itself as it is destroyed.
Bus::~Bus() = default;

Device::Device()
{
    setProtocol(kProtocolId);
#define PV_DEVICE_ADD(name, kind, signature) addBehaviour(#name, &name);
    PV_DEVICE_BEHAVIOURS(PV_DEVICE_ADD)
#undef PV_DEVICE_ADD
}

Device::~Device() = default;

} // namespace pv
