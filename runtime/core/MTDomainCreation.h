#pragma once

#include "runtime/core/MTDomainConfig.h"

#include <string>

namespace kl {

class ComponentBase;
class ComponentFactory;
class Params;
class SimulationContext;

// What creating a component for a thread domain produced; both pointers are
// null when nothing was created.
struct MTDomainCreation {
    bool flag = false;
    ComponentBase* created = nullptr;
    ComponentBase* forwardTo = nullptr;
};

} // namespace kl

// Instantiates the component directly when the configuration has an error, the
// domain name is empty or the tool is "no_wrap"; any other tool creates nothing. A "tool" setting
// without an argument throws std::out_of_range.
kl::MTDomainCreation createComponentForThreadDomain(kl::ComponentFactory* factory, const kl::MTDomainConfig& config,
                                                    const std::string& threadDomainName,
                                                    const std::string& instanceName, kl::SimulationContext* context,
                                                    const kl::Params& params);
