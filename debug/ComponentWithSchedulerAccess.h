#pragma once

#include "runtime/core/Component.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"

#include <string>

namespace kl {

class SimulationContext;

// A hand-written component that finds the simulation's scheduler while it is constructed, so that
// derived classes (clocks, timers) can create timers, threads and callbacks. When the look-up fails
// the reason is printed and the scheduler stays null; the component is built all the same.
class ComponentWithSchedulerAccess : public Component {
public:
    ComponentWithSchedulerAccess(const std::string& name, SimulationContext* context);
    ~ComponentWithSchedulerAccess() override;

    v1_scheduler::SchedulerInterfaceForComponents* getScheduler() const { return scheduler_; }

protected:
    // Obtained from the simulation's component registry; not owned.
    v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
};

// The same look-up for code that is not such a component; the messages name the caller and the
// instance. Null after printing why when a step fails.
v1_scheduler::SchedulerInterfaceForComponents*
lookupSchedulerInterface(SimulationContext* context, const char* callerName, const std::string& instanceName);

} // namespace kl
