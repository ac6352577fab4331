#include "bus/PVBusMapper.h"

namespace pv {

Tx_Result PVBusMapperCore::doReadAccess(int32_t port, DownstreamRequest<AccessRead>* request)
{
    if (busDiscovery(&busNode())) {
        discoverDownstreamBus();
        return Tx_Result(Tx_Result::OK);
    }
    return routeRead(uint32_t(port), *request);
}

Tx_Result PVBusMapperCore::doWriteAccess(int32_t port, DownstreamRequest<AccessWrite>* request)
{
    return routeWrite(uint32_t(port), *request);
}

Tx_Result PVBusMapperCore::routeRead(uint32_t port, DownstreamRequest<AccessRead>& request)
{
    return route(port, request);
}

Tx_Result PVBusMapperCore::routeWrite(uint32_t port, DownstreamRequest<AccessWrite>& request)
{
    return route(port, request);
}

template <class A>
Tx_Result PVBusMapperCore::route(uint32_t port, DownstreamRequest<A>& request)
{
    (void)port;
    if constexpr (Channel<A>::kRead)
        return downstreamPort(0).doReadAccess(&request);
    else
        return downstreamPort(0).doWriteAccess(&request);
}

Bus& PVBusMapperCore::selectDownstreamPort(RemapRequest& request)
{
    (void)request;
    return downstreamPort(0);
}

void PVBusMapperCore::busMapChanged(int32_t port, uint64_t base, uint64_t size)
{
    (void)port;
    (void)base;
    (void)size;
}

void PVBusMapperCore::allBusMapChanging() {}

void PVBusMapperCore::sendAllBusMapChangingToUpstreamPort(uint32_t port)
{
    (void)port;
}

void PVBusMapperCore::controlReset() {}

void PVBusMapperCore::setValue(kl::Signal::State state)
{
    (void)state;
}

void PVBusMapperCore::applyReset(bool asserted)
{
    (void)asserted;
}

void PVBusMapperCore::resetDuringAccess(bool intermediaryReset, bool interconnectReset, bool slaveReset)
{
    busDeadlockTrace.fire(intermediaryReset, interconnectReset, slaveReset);
}

} // namespace pv
