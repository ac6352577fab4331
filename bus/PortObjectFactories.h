#pragma once

#include "bus/PortObjectDVMNode.h"
#include "runtime/core/ComponentFactory.h"

namespace pv {

// Where the port objects get what the mapper, logger and DVM modules provide: a factory each, null while no
// module has registered one.
struct PortObjectFactories {
    // The 1-to-64 bus mapper behind a slave port object that asks for a router.
    kl::ComponentFactory* (*mapper)() = nullptr;
    // The bus logger between a master port object and its bus master.
    kl::ComponentFactory* (*logger)() = nullptr;
    // The DVM node of a port object whose owner gave a DVM handler; owned by the port object.
    PortObjectDVMNode* (*dvmNode)(dvm_if* handler, int portIndex) = nullptr;
};

PortObjectFactories& portObjectFactories();

} // namespace pv
