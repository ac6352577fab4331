#include "net/SMSC_91C111.h"

#include "debug/AnalyticsPort.h"
#include "net/SMSC.h"
#include "net/SMSC_91C111Description.h"
#include "runtime/core/SimulationContext.h"

SMSC_91C111::SMSC_91C111(const std::string& instanceName, kl::SimulationContext* context)
    : kl::Component(instanceName, context)
{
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
    if (context != nullptr) {
        if (kl::ComponentBase* engine = context->getSimulationEngine())
            kl::trackAnalytics(*engine, "TavIP", "SMSC_91C111");
    }
    return new SMSC(instanceName, context, params);
}

kl::ComponentFactory* SMSC_91C111_GetFactory()
{
    publishSMSC91C111DefaultMacAddress();
    return new SMSC_Factory();
}
