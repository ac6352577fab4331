#pragma once

#include "runtime/core/ComponentFactory.h"

namespace pv {

// Where the port objects get the components that the mapper and logger modules provide: a factory getter
// each, null while no module has registered one.
struct PortObjectFactories {
    // The 1-to-64 bus mapper behind a slave port object that asks for a router.
    kl::ComponentFactory* (*mapper)() = nullptr;
    // The bus logger between a master port object and its bus master.
    kl::ComponentFactory* (*logger)() = nullptr;
};

PortObjectFactories& portObjectFactories();

} // namespace pv
