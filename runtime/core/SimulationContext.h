#pragma once

#include "runtime/core/CAInterface.h"

namespace kl {

class ComponentBase;

// What component factories hand their components: the engine and the
// simulation's interface registry. The base class offers neither.
class SimulationContext {
public:
    virtual ~SimulationContext() {}
    virtual ComponentBase* getSimulationEngine() { return nullptr; }
    virtual eslapi::CAInterface* getInterfaceRegistry() { return nullptr; }
};

} // namespace kl
