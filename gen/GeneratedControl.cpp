// Control rows of generated components: the handlers of the own "$control" port, their binding in
// the constructor, the connection of the child control ports and the default model steps.
#include "gen/GeneratedControl.h"

#include "gen/GeneratedControlRows.h"
#include "runtime/core/Params.h"

namespace gen {

namespace {

const char* const kControlPortName = "$control";
const char* const kPriorErrorsText = "Shutting down due to prior errors.";

// The handlers, one per row of the control table; each is called with its component as context.
struct ControlHandlers {
    static GeneratedComponentBase& component(void* context) { return *static_cast<GeneratedComponentBase*>(context); }

    static void configure(void* context, const kl::Params& params)
    {
        GeneratedComponentBase& self = component(context);
        forwardConfigure(self, params);
        self.registerDebug();
    }
    static void init(void* context)
    {
        GeneratedComponentBase& self = component(context);
        self.releaseMessages();
        self.modelInit();
    }
    static void interconnect(void* context) { forwardToChildren(component(context), &ChildControlPort::interconnect); }
    static void reset(void* context, int level)
    {
        GeneratedComponentBase& self = component(context);
        self.flushMessages(false);
        // While messages are still held back this prints the queue and the text and ends the process.
        if (self.hasPriorErrors())
            self.message(kPriorErrorsText, KilnMakeComponent::Fatal);
        self.modelReset(level);
    }
    static void loadApplicationFile(void* context, const std::string& fileName)
    {
        component(context).loadApplicationFileHandler(fileName);
    }
    static void serializeState(void* context, const char* name, cp::SerializationInterface* serializer)
    {
        component(context).serialize(name, serializer);
    }
    static void disconnect(void* context) { forwardToChildren(component(context), &ChildControlPort::disconnect); }
    static void terminate(void* context)
    {
        GeneratedComponentBase& self = component(context);
        self.modelTerminate();
        self.releaseDebug();
    }
    static void populateVEXIMap(void* context, kl::CAInterfaceMap& map, const std::string& prefix)
    {
        component(context).populateVEXIMapHandler(map, prefix);
    }
    static void step(void* context) { forwardToChildren(component(context), &ChildControlPort::step); }
    static std::string getProperty(void* context, const std::string& name)
    {
        const std::map<std::string, std::string>& properties = component(context).properties();
        const auto found = properties.find(name);
        return found != properties.end() ? found->second : std::string();
    }
    static std::string bypass(void*, const std::string&) { return std::string(); }
    static void run(void*) {}
    static void stop(void*) {}
    static void idle(void*) {}
    static void quit(void*) {}
    static void setSimulationEngine(void*, kl::SimulationEngine*) {}
    static void message(void*, const std::string&, int) {}
    static std::string callSimEngine(void*, const std::string&) { return std::string(); }
};

} // namespace

void forwardConfigure(GeneratedComponentBase& component, const kl::Params& params)
{
    for (uint32_t i = 0; i < component.childCount(); ++i) {
        ChildControlPort& port = component.childControl(i);
        if (port.configure.isBound())
            port.configure(params.subParams(component.typeTable().children[i].name));
    }
}

// The binding step: every handler on the own "$control" (interrupt and setParameterAttribute stay
// unbound), the local ones marked, then the rows of the debug-interface port.
void GeneratedComponentBase::bindControlRows()
{
    TOLVEX_GENERATED_CONTROL_ROWS(TOLVEX_CONTROL_BIND, (ControlHandlers, this, control_))
    TOLVEX_GENERATED_CONTROL_ROWS(TOLVEX_CONTROL_MARK, (ControlHandlers, this, control_))
    bindDebugPortRows();
}

// A child that could not be made keeps an unconnected port, which every fan-out skips.
void GeneratedComponentBase::connectChildControlPorts()
{
    for (uint32_t i = 0; i < childCount(); ++i)
        if (children_[i] != nullptr)
            childControls_[i]->connect(children_[i]->findPort(kControlPortName));
}

void GeneratedComponentBase::modelInit()
{
    forwardToChildren(*this, &ChildControlPort::init);
}

void GeneratedComponentBase::modelReset(int32_t level)
{
    forwardToChildren(*this, &ChildControlPort::reset, level);
}

void GeneratedComponentBase::modelTerminate()
{
    forwardToChildren(*this, &ChildControlPort::terminate);
}

} // namespace gen
