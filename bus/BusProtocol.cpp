#include "bus/BusProtocol.h"

#include <utility>

namespace pv {

Bus::Bus()
{
    setProtocol(kProtocolId);
    PV_BUS_ROWS(TOLVEX_PORT_ADD, _);
}

// The connectors are members: each unlinks itself as it is destroyed.
Bus::~Bus() = default;

void Bus::bindBehaviours(Bus& other, uint32_t mask)
{
    // Table order, except that the downstream DVM discovery comes before busMapChanged.
    const std::pair<uint32_t, kl::Connectable* (*)(Bus&)> order[] = {
        {kBindRead, [](Bus& b) -> kl::Connectable* { return &b.read; }},
        {kBindWrite, [](Bus& b) -> kl::Connectable* { return &b.write; }},
        {kBindDebugRead, [](Bus& b) -> kl::Connectable* { return &b.debugRead; }},
        {kBindDebugWrite, [](Bus& b) -> kl::Connectable* { return &b.debugWrite; }},
        {kBindDiscoverDownstreamChildDVMNodes,
         [](Bus& b) -> kl::Connectable* { return &b.discoverDownstreamChildDVMNodes; }},
        {kBindBusMapChanged, [](Bus& b) -> kl::Connectable* { return &b.busMapChanged; }},
        {kBindDiscoverUpstreamParentDVMNodes,
         [](Bus& b) -> kl::Connectable* { return &b.discoverUpstreamParentDVMNodes; }},
        {kBindHqxSnoopRequest, [](Bus& b) -> kl::Connectable* { return &b.hqxSnoopRequest; }},
        {kBindDebugHQXSnoopRequest, [](Bus& b) -> kl::Connectable* { return &b.debugHQXSnoopRequest; }},
        {kBindDoReadAccess, [](Bus& b) -> kl::Connectable* { return &b.doReadAccess; }},
        {kBindDoWriteAccess, [](Bus& b) -> kl::Connectable* { return &b.doWriteAccess; }},
    };
    for (const auto& [bit, connector] : order) {
        if ((mask & bit) != 0)
            connector(*this)->connect(connector(other));
    }
}

Device::Device()
{
    setProtocol(kProtocolId);
    PV_DEVICE_ROWS(TOLVEX_PORT_ADD, _);
    PV_DEVICE_EXTRA_ROWS(TOLVEX_PORT_ADD, _);
}

Device::~Device() = default;

} // namespace pv
