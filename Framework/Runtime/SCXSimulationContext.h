#pragma once

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"

namespace scx {

// The context the engine hands to component factories: its interface registry,
// in which the component registry is entered as "kl.ComponentRegistry".
class SimulationContext : public kl::SimulationContext {
public:
    // The engine is not owned; null until the engine sets itself.
    explicit SimulationContext(kl::ComponentBase* engine);
    ~SimulationContext() override;
    SimulationContext(const SimulationContext&) = delete;
    SimulationContext& operator=(const SimulationContext&) = delete;

    kl::ComponentBase* getSimulationEngine() override;
    eslapi::CAInterface* getInterfaceRegistry() override;

    // Set once by the engine while it is constructed.
    void setEngine(kl::ComponentBase* engine) { engine_ = engine; }
    eslapi::CAInterfaceRegistry& interfaceRegistry() { return interfaceRegistry_; }
    kl::SimpleComponentRegistry& componentRegistry() { return componentRegistry_; }

private:
    kl::ComponentBase* engine_;
    eslapi::CAInterfaceRegistry interfaceRegistry_;
    kl::SimpleComponentRegistry componentRegistry_;
};

} // namespace scx
