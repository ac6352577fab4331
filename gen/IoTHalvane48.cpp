#include "gen/IoTHalvane48.h"

#include "runtime/core/Port.h"

#include <cstring>
#include <string>

namespace IoT_Halvane_48_NMS {

using namespace gen::types::top;

namespace {

const char* const kPoresetText = ": 1: Power-On Reset button ";

std::string endName(const char* child, const char* port, int index)
{
    std::string name = std::string(child) + "." + port;
    return index < 0 ? name : name + "[" + std::to_string(index) + "]";
}

} // namespace

Component__IoT_Halvane_48::Component__IoT_Halvane_48(const char* instanceName, kl::SimulationContext* context,
                                                     const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    kl::bindMemberBehaviour<&Component__IoT_Halvane_48::onPoresetIn>(poreset_in_.setValue, this);
    poreset_out_.setName("poreset_out");
    poreset_out_.setParent(this);
    poreset_in_.setName("poreset_in");
    poreset_in_.setParent(this);
    wire();
}

Component__IoT_Halvane_48::~Component__IoT_Halvane_48() = default;

kl::ComponentBase* Component__IoT_Halvane_48::child(const char* name) const
{
    const gen::Rows<gen::ChildRow>& rows = typeTable().children;
    for (uint32_t i = 0; i < rows.count && i < children().size(); ++i)
        if (std::strcmp(rows[i].name, name) == 0)
            return children()[i];
    return nullptr;
}

kl::Port* Component__IoT_Halvane_48::childPort(const char* childName, const char* name, int index)
{
    kl::ComponentBase* component = child(childName);
    kl::Port* port = nullptr;
    if (component != nullptr)
        port = index < 0 ? component->lookupPort(name) : component->lookupPort(name, index);
    if (port == nullptr)
        unwired_.push_back(endName(childName, name, index));
    return port;
}

void Component__IoT_Halvane_48::join(kl::Port* from, kl::Port* to)
{
    if (from != nullptr && to != nullptr && !from->connect(to))
        unwired_.push_back(from->getHierarchicalName() + " -> " + to->getHierarchicalName());
}

void Component__IoT_Halvane_48::link(const LinkRow& row, int index)
{
    join(childPort(row.fromChild, row.fromPort, index), childPort(row.toChild, row.toPort, index));
}

void Component__IoT_Halvane_48::wire()
{
    for (const LinkRow& row : kClockAndInputLinks)
        link(row);
    for (const char* source : kInterruptSources)
        for (uint32_t i = 0; i < kInterruptCount; ++i)
            link({source, kInterruptPort, kResetChild, kInterruptPort}, static_cast<int>(i));
    for (const LinkRow& row : kBusAndDisplayLinks)
        link(row);
    for (uint32_t i = 0; i < kTickCount; ++i)
        link(kTicks, static_cast<int>(i));
    join(childPort(kButtonChild, kButtonPort), &poreset_in_);
    join(&poreset_out_, childPort(kResetChild, kResetPort));
    link(kSysrsreq);
}

void Component__IoT_Halvane_48::onPoresetIn(kl::Signal::State value)
{
    if (diagnostics() >= 2)
        message(getInstancePath() + kPoresetText + (value == kl::Signal::Set ? "Set" : "Clear") + "\n\n", Info);
    if (!poreset_out_.setValue.isUnbound())
        poreset_out_.setValue(value);
}

} // namespace IoT_Halvane_48_NMS
