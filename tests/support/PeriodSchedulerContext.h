#pragma once

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"
#include "tests/support/PeriodScheduler.h"

namespace testsupport {

// A simulation context whose registry holds a period scheduler (1 ns ticks) as the component
// "scheduler", for components with clocked children.
class PeriodSchedulerContext : public kl::SimulationContext {
public:
    PeriodSchedulerContext()
    {
        eslapi::registerInterface<kl::ComponentRegistry>(&interfaces_, &components_);
        components_.registerComponent("scheduler", &scheduler_);
    }
    eslapi::CAInterface* getInterfaceRegistry() override { return &interfaces_; }

private:
    PeriodScheduler scheduler_{1e-9};
    eslapi::CAInterfaceRegistry interfaces_{"simulation", true};
    kl::SimpleComponentRegistry components_{&interfaces_};
};

} // namespace testsupport
