#pragma once

#include "gen/GeneratedPorts.h"
#include "runtime/core/KLControlProtocol.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KilnMakeComponent;

namespace cp {
class SerializationInterface;
}

namespace kl {

class ComponentBase;
class Params;
class SimulationEngine;

// The control ports a generated component holds towards its children, one per child in
// declaration order, and the passing of a control call on to the children over them.
class ChildControlPorts {
public:
    using ControlPort = IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F;

    ChildControlPorts() = default;
    // The ports go last child first; each leaves its child's "$control" as it goes.
    ~ChildControlPorts();
    ChildControlPorts(const ChildControlPorts&) = delete;
    ChildControlPorts& operator=(const ChildControlPorts&) = delete;

    // Declares the next child in declaration order, with a port not yet connected.
    void add(const std::string& name, ComponentBase* child);
    // Connects each child's port to the child's "$control" (a child without one gets the null port).
    void connectChildControlPorts();

    size_t size() const { return children_.size(); }
    const std::string& name(size_t index) const { return children_[index].name; }
    ComponentBase* child(size_t index) const { return children_[index].component; }
    ControlPort& port(size_t index) { return *children_[index].port; }

    // Calls the behaviour on every child whose port has it bound, in declaration order, each
    // call returning before the next; a child without it is skipped silently. Results are dropped.
    template <class Connector, class... A>
    void forward(Connector ControlPort::*behaviour, const A&... args)
    {
        for (Child& entry : children_) {
            Connector& connector = (*entry.port).*behaviour;
            if (connector.isBound())
                connector(args...);
        }
    }
    // configure with each child's own entries of params, the child's name and a dot cut off.
    void forwardConfigure(const Params& params);

private:
    struct Child {
        std::string name;
        ComponentBase* component;
        std::unique_ptr<ControlPort> port;
    };
    std::vector<Child> children_;
};

// What the control handlers leave to the rest of the generated component: the model's part of
// init, reset and terminate (by default the children's call alone), the debug registration that
// ends configure, the debug-interface map and the release that ends terminate.
class GeneratedControlSteps {
public:
    // After the held-back messages are released.
    virtual void modelInit(ChildControlPorts& children);
    // After the prior-errors check; zeroes the model's reset registers, resets the children
    // with the level, then runs the model's own reset.
    virtual void modelReset(ChildControlPorts& children, int level);
    // Before the release.
    virtual void modelTerminate(ChildControlPorts& children);
    virtual void registerDebug() = 0;
    virtual void populateVEXIMap(CAInterfaceMap& map, const std::string& prefix) = 0;
    virtual void releaseDebug() = 0;

protected:
    ~GeneratedControlSteps() = default;
};

// The handlers of a generated component's own "$control" port. Bound by bindControlBehaviours,
// they live as long as the component that holds them.
class GeneratedControl {
public:
    GeneratedControl(KilnMakeComponent& owner, const std::map<std::string, std::string>& properties,
                     ChildControlPorts& children, GeneratedControlSteps& steps);
    GeneratedControl(const GeneratedControl&) = delete;
    GeneratedControl& operator=(const GeneratedControl&) = delete;

    // The constructor's binding step on the component's own control port: every handler bound,
    // master and peer ones included, the local ones marked, then the children's ports connected.
    void bindControlBehaviours(KLControlProtocol& control);

    void configure(const Params& params);
    void init();
    void interconnect();
    void reset(int level);
    void loadApplicationFile(const std::string& fileName);
    void serializeState(const char* name, cp::SerializationInterface* serializer);
    void disconnect();
    void terminate();
    void populateVEXIMap(CAInterfaceMap& map, const std::string& prefix);
    void step();
    std::string getProperty(const std::string& name);
    std::string bypass(const std::string& command);
    std::string callSimEngine(const std::string& request);
    void run();
    void stop();
    void idle();
    void quit();
    void setSimulationEngine(SimulationEngine* engine);
    void message(const std::string& text, int level);

private:
    KilnMakeComponent& owner_;
    const std::map<std::string, std::string>& properties_;
    ChildControlPorts& children_;
    GeneratedControlSteps& steps_;
};

} // namespace kl
