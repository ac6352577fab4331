#pragma once

// Recording stand-ins around a generated component's control port: hand-written children whose
// "$control" behaviours write what they receive into one shared event list, and a parent port
// that drives the component and records its messages.
#include "gen/GeneratedFactory.h"
#include "gen/GeneratedPorts.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace controltest {

using Events = std::vector<std::string>;

// "name=value" entries, in key order, joined by commas.
inline std::string describe(const kl::Params& params)
{
    std::string text;
    for (const auto& [name, value] : params)
        text += (text.empty() ? "" : ",") + name + "=" + value;
    return text;
}

// Which control behaviours a stand-in child binds; all of them unless told otherwise.
enum class Bound {
    configure,
    init,
    interconnect,
    reset,
    loadApplicationFile,
    serializeState,
    disconnect,
    terminate,
    step,
    interrupt
};

class StandInChild : public kl::ComponentWithPorts {
public:
    StandInChild(const std::string& name, Events& events, std::set<Bound> unbound = {})
        : kl::ComponentWithPorts(name), events_(events)
    {
        auto wanted = [&unbound](Bound b) { return unbound.count(b) == 0; };
        if (wanted(Bound::configure))
            kl::bindMemberBehaviour<&StandInChild::configure>(control.configure, this);
        if (wanted(Bound::init))
            kl::bindMemberBehaviour<&StandInChild::init>(control.init, this);
        if (wanted(Bound::interconnect))
            kl::bindMemberBehaviour<&StandInChild::interconnect>(control.interconnect, this);
        if (wanted(Bound::reset))
            kl::bindMemberBehaviour<&StandInChild::reset>(control.reset, this);
        if (wanted(Bound::loadApplicationFile))
            kl::bindMemberBehaviour<&StandInChild::loadApplicationFile>(control.loadApplicationFile, this);
        if (wanted(Bound::serializeState))
            kl::bindMemberBehaviour<&StandInChild::serializeState>(control.serializeState, this);
        if (wanted(Bound::disconnect))
            kl::bindMemberBehaviour<&StandInChild::disconnect>(control.disconnect, this);
        if (wanted(Bound::terminate))
            kl::bindMemberBehaviour<&StandInChild::terminate>(control.terminate, this);
        if (wanted(Bound::step))
            kl::bindMemberBehaviour<&StandInChild::step>(control.step, this);
        // Only on request: the generated parent leaves interrupt to the port links.
        if (!wanted(Bound::interrupt))
            kl::bindMemberBehaviour<&StandInChild::interrupt>(control.interrupt, this);
        publishPeerPort("$control", &control);
        // Where a register device's model meets its bus-slave child.
        publishPeerPort("device", &device);
    }

    void configure(const kl::Params& params) { record("configure " + describe(params) + (note ? note() : "")); }
    void init() { record("init"); }
    void interconnect() { record("interconnect"); }
    void reset(int level) { record("reset " + std::to_string(level)); }
    void loadApplicationFile(const std::string& file) { record("loadApplicationFile " + file); }
    void serializeState(const char*, cp::SerializationInterface*) { record("serializeState"); }
    void disconnect() { record("disconnect"); }
    void terminate() { record("terminate"); }
    void step() { record("step"); }
    void interrupt() { record("interrupt"); }

    kl::KLControlProtocol control;
    IoT_Halvane_48_NMS::PVDevice_1F device;
    // Appended to what configure records.
    std::function<std::string()> note;

private:
    void record(const std::string& what) { events_.push_back(getName() + ": " + what); }
    Events& events_;
};

// A child whose configure fails.
class ThrowingChild : public StandInChild {
public:
    ThrowingChild(const std::string& name, Events& events) : StandInChild(name, events, {Bound::configure})
    {
        kl::bindMemberBehaviour<&ThrowingChild::fail>(control.configure, this);
    }
    void fail(const kl::Params&) { throw std::runtime_error("child configure failed"); }
};

// Makes every child of a generated component a recording stand-in, while it lives: by child name,
// some lack behaviours, some have no "$control" port, some fail their configure, some are never made.
struct StandInChildren {
    explicit StandInChildren(Events& events)
        : events(events), override_([this](const std::string&) -> kl::ComponentFactory* { return new Factory(*this); })
    {
    }

    Events& events;
    std::map<std::string, std::set<Bound>> unbound;
    std::set<std::string> portless;
    std::set<std::string> throwing;
    std::set<std::string> missing;
    std::function<std::string()> configureNote;

private:
    class Factory : public kl::BasicComponentFactory {
    public:
        explicit Factory(StandInChildren& owner) : owner_(owner) {}
        void release() override { delete this; }
        kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*,
                                       const kl::Params&) override
        {
            const std::string name = instanceName.substr(instanceName.rfind(':') + 1);
            if (owner_.missing.count(name) != 0)
                return nullptr;
            if (owner_.portless.count(name) != 0)
                return new kl::ComponentWithPorts(name);
            if (owner_.throwing.count(name) != 0)
                return new ThrowingChild(name, owner_.events);
            auto* child = new StandInChild(name, owner_.events, owner_.unbound[name]);
            child->note = owner_.configureNote;
            return child;
        }

    private:
        StandInChildren& owner_;
    };

    gen::ChildFactoryOverride override_;
};

// The caller of a component's "$control": drives it and records the messages and engine calls
// that come up through it.
class ParentPort {
public:
    explicit ParentPort(Events& events) : events_(events)
    {
        kl::bindMemberBehaviour<&ParentPort::message>(port.message, this);
        kl::bindMemberBehaviour<&ParentPort::callSimEngine>(port.callSimEngine, this);
    }
    void message(const std::string& text, int level)
    {
        events_.push_back("message " + std::to_string(level) + " " + text);
    }
    std::string callSimEngine(const std::string& request) { return "engine answers " + request; }

    IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F port;

private:
    Events& events_;
};

} // namespace controltest
