#pragma once

#include "runtime/core/ComponentFactory.h"

#include <string>

namespace kl {

// The factory of a scheduler component built from an instance name and a simulation context alone; it
// ignores the parameters and describes no component.
template <class Component>
class SchedulerComponentFactory0 : public BasicComponentFactory {
public:
    void release() override { delete this; }
    ComponentBase* instantiate(const std::string& instanceName, SimulationContext* context, const Params&) override
    {
        return new Component(instanceName, context);
    }
};

// Each call returns a new factory; release deletes it.
ComponentFactory* createMasterClockFactory();
ComponentFactory* createClockDividerFactory();
ComponentFactory* createClockTimerFactory();
ComponentFactory* createClockTimer64Factory();
ComponentFactory* createAsyncSignalFactory();

} // namespace kl
