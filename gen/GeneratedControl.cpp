#include "gen/GeneratedControl.h"

#include "gen/GeneratedControlRows.h"
#include "runtime/core/ComponentBase.h"
#include "runtime/core/KilnMakeComponent.h"
#include "runtime/core/Params.h"

namespace kl {

namespace {

const char* const kControlPortName = "$control";
const char* const kPriorErrorsText = "Shutting down due to prior errors.";

using ControlPort = ChildControlPorts::ControlPort;

} // namespace

ChildControlPorts::~ChildControlPorts()
{
    while (!children_.empty())
        children_.pop_back();
}

void ChildControlPorts::add(const std::string& name, ComponentBase* child)
{
    children_.push_back(Child{name, child, std::make_unique<ControlPort>()});
}

void ChildControlPorts::connectChildControlPorts()
{
    for (Child& entry : children_)
        entry.port->connect(entry.component->findPort(kControlPortName));
}

void ChildControlPorts::forwardConfigure(const Params& params)
{
    for (Child& entry : children_) {
        if (entry.port->configure.isBound())
            entry.port->configure(params.subParams(entry.name));
    }
}

void GeneratedControlSteps::modelInit(ChildControlPorts& children)
{
    children.forward(&ControlPort::init);
}

void GeneratedControlSteps::modelReset(ChildControlPorts& children, int level)
{
    children.forward(&ControlPort::reset, level);
}

void GeneratedControlSteps::modelTerminate(ChildControlPorts& children)
{
    children.forward(&ControlPort::terminate);
}

GeneratedControl::GeneratedControl(KilnMakeComponent& owner, const std::map<std::string, std::string>& properties,
                                   ChildControlPorts& children, GeneratedControlSteps& steps)
    : owner_(owner), properties_(properties), children_(children), steps_(steps)
{
}

void GeneratedControl::bindControlBehaviours(KLControlProtocol& control)
{
    TOLVEX_GENERATED_CONTROL_ROWS(TOLVEX_CONTROL_BIND, (GeneratedControl, this, control))
    TOLVEX_GENERATED_CONTROL_ROWS(TOLVEX_CONTROL_MARK, (GeneratedControl, this, control))
    children_.connectChildControlPorts();
}

void GeneratedControl::configure(const Params& params)
{
    children_.forwardConfigure(params);
    steps_.registerDebug();
}

void GeneratedControl::init()
{
    owner_.releaseMessages();
    steps_.modelInit(children_);
}

void GeneratedControl::interconnect()
{
    children_.forward(&ControlPort::interconnect);
}

void GeneratedControl::reset(int level)
{
    owner_.flushMessages(false);
    // While messages are still held back this does not return: the queue and the text are printed
    // and the process ends.
    if (owner_.hasPriorErrors())
        owner_.message(kPriorErrorsText, KilnMakeComponent::Fatal);
    steps_.modelReset(children_, level);
}

void GeneratedControl::loadApplicationFile(const std::string& fileName)
{
    children_.forward(&ControlPort::loadApplicationFile, fileName);
}

void GeneratedControl::serializeState(const char* name, cp::SerializationInterface* serializer)
{
    owner_.serialize(name, serializer);
}

void GeneratedControl::disconnect()
{
    children_.forward(&ControlPort::disconnect);
}

void GeneratedControl::terminate()
{
    steps_.modelTerminate(children_);
    steps_.releaseDebug();
}

void GeneratedControl::populateVEXIMap(CAInterfaceMap& map, const std::string& prefix)
{
    steps_.populateVEXIMap(map, prefix);
}

void GeneratedControl::step()
{
    children_.forward(&ControlPort::step);
}

std::string GeneratedControl::getProperty(const std::string& name)
{
    const auto found = properties_.find(name);
    return found != properties_.end() ? found->second : std::string();
}

std::string GeneratedControl::bypass(const std::string&)
{
    return std::string();
}

std::string GeneratedControl::callSimEngine(const std::string&)
{
    return std::string();
}

void GeneratedControl::run() {}

void GeneratedControl::stop() {}

void GeneratedControl::idle() {}

void GeneratedControl::quit() {}

void GeneratedControl::setSimulationEngine(SimulationEngine*) {}

void GeneratedControl::message(const std::string&, int) {}

} // namespace kl
