#include "net/SMSC_91C111.h"

#include "net/SMSC_91C111Description.h"

SMSC_91C111::SMSC_91C111(const std::string& instanceName, kl::SimulationContext* context, const kl::Params&)
    : kl::Component(instanceName, context)
{
    publishPeerPort("pvbus", &pvbus_);
    publishPeerPort("clock", &clock_);
    publishPeerPort("intr", &intr_);
    publishPeerPort("eth", &eth_);
    publishPeerPort("state", &state_);
}

SMSC_91C111::~SMSC_91C111() = default;

std::string SMSC_91C111::getTypeName() const
{
    return smsc91C111Description().targetInfo().targetName;
}

SMSC_Factory::SMSC_Factory()
{
    addComponentInfo(smsc91C111Description().entry(), "");
}

kl::ComponentBase* SMSC_Factory::instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                             const kl::Params& params)
{
    return new SMSC_91C111(instanceName, context, params);
}

kl::ComponentFactory* SMSC_91C111_GetFactory()
{
    return new SMSC_Factory();
}
