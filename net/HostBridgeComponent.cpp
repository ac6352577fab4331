#include "net/HostBridgeComponent.h"

#include "net/HostBridgeDescription.h"

HostBridgeComponent::HostBridgeComponent(const std::string& instanceName, kl::SimulationContext* context,
                                         const kl::Params&)
    : kl::Component(instanceName, context)
{
    publishPeerPort("eth", &eth_);
    publishPeerPort("state", &state_);
}

HostBridgeComponent::~HostBridgeComponent() = default;

std::string HostBridgeComponent::getTypeName() const
{
    return hostBridgeDescription().targetInfo().targetName;
}

HostBridgeComponentFactory::HostBridgeComponentFactory()
{
    addComponentInfo(hostBridgeDescription().entry(), "");
}

kl::ComponentBase* HostBridgeComponentFactory::instantiate(const std::string& instanceName,
                                                           kl::SimulationContext* context, const kl::Params& params)
{
    return new HostBridgeComponent(instanceName, context, params);
}

kl::ComponentFactory* HostBridgeComponent_GetFactory()
{
    return new HostBridgeComponentFactory();
}
