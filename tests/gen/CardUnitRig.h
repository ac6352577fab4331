#pragma once

// A card or visualisation unit component from its getter, over recording stand-ins for every child,
// driven through a parent port on its "$control" that records the messages coming up.
#include "gen/GeneratedComponentTypes.h"
#include "tests/gen/GeneratedControlStandIns.h"

#include "debug/VEXIBase.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace cardtest {

using controltest::Events;

// A child stand-in: records its control calls, answers the map request with a debug object of its own
// (unless silent) and keeps the parameters it was made with.
class Child : public kl::ComponentWithPorts {
public:
    Child(const std::string& name, Events& events, bool silent)
        : kl::ComponentWithPorts(name), events_(events), debug_(name, nullptr)
    {
        kl::bindMemberBehaviour<&Child::configure>(control_.configure, this);
        kl::bindMemberBehaviour<&Child::init>(control_.init, this);
        kl::bindMemberBehaviour<&Child::reset>(control_.reset, this);
        kl::bindMemberBehaviour<&Child::terminate>(control_.terminate, this);
        if (!silent)
            kl::bindMemberBehaviour<&Child::populate>(control_.populateVEXIMap, this);
        publishPeerPort("$control", &control_);
    }

    eslapi::CAInterface* debugInterface() { return static_cast<eslapi::VEXI*>(&debug_); }

private:
    void configure(const kl::Params& params) { record("configure " + controltest::describe(params)); }
    void init() { record("init"); }
    void reset(int level) { record("reset " + std::to_string(level)); }
    void terminate() { record("terminate"); }
    void populate(kl::CAInterfaceMap& map, const std::string& prefix)
    {
        record("populateVEXIMap");
        map[prefix + getName()] = debugInterface();
        map[prefix + getName() + ".inner"] = debugInterface();
    }
    void record(const std::string& what) { events_.push_back(getName() + ": " + what); }

    Events& events_;
    kl::KLControlProtocol control_;
    kl::VEXIBase debug_;
};

struct Scene {
    Events events;
    // Children made, by name, with the parameters each was given.
    std::map<std::string, Child*> children;
    std::map<std::string, kl::Params> params;
    // Children that answer no map request.
    std::set<std::string> silent;
};

class ChildFactory : public kl::BasicComponentFactory {
public:
    explicit ChildFactory(Scene& scene) : scene_(scene) {}
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*,
                                   const kl::Params& params) override
    {
        const std::string name = instanceName.substr(instanceName.rfind(':') + 1);
        auto* child = new Child(name, scene_.events, scene_.silent.count(name) != 0);
        scene_.children[name] = child;
        scene_.params[name] = params;
        return child;
    }

private:
    Scene& scene_;
};

// The component of a getter, named `instanceName`, with stand-in children.
template <class Component>
struct Unit {
    Unit(kl::ComponentFactory* (*getter)(), const std::string& instanceName, const kl::Params& params = kl::Params(),
         std::set<std::string> silent = {}, bool connectParent = true)
        : parent(scene.events)
    {
        scene.silent = std::move(silent);
        {
            gen::ChildFactoryOverride standIns([this](const std::string&) { return new ChildFactory(scene); });
            kl::ComponentFactory* factory = getter();
            component.reset(static_cast<Component*>(factory->instantiate(instanceName, nullptr, params)));
            factory->release();
        }
        if (connectParent)
            parent.port.connect(component->findPort("$control"));
    }
    Events take()
    {
        Events taken;
        taken.swap(scene.events);
        return taken;
    }

    Scene scene;
    controltest::ParentPort parent;
    std::unique_ptr<Component> component;
};

} // namespace cardtest
