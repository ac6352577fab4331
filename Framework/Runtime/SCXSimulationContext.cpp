/*
 * Builds the component registry on top of the interface registry and then enters it there, so
 * whoever holds the interface registry reaches both. The members' declaration order matters: the
 * interface registry has to come first.
 */
#include "Framework/Runtime/SCXSimulationContext.h"

namespace scx {

SimulationContext::SimulationContext(kl::ComponentBase* engine)
    : engine_(engine), interfaceRegistry_("scx::SimulationContext::m_interfaceRegistry", true),
      componentRegistry_(&interfaceRegistry_)
{
    eslapi::registerInterface<kl::ComponentRegistry>(&interfaceRegistry_, &componentRegistry_);
}

// Nothing registered in either registry is released or deleted.
SimulationContext::~SimulationContext() = default;

kl::ComponentBase* SimulationContext::getSimulationEngine()
{
    return engine_;
}

eslapi::CAInterface* SimulationContext::getInterfaceRegistry()
{
    return &interfaceRegistry_;
}

} // namespace scx
