#include "gen/IoTHalvane48.h"

#include "runtime/core/Port.h"

#include <string>

namespace IoT_Halvane_48_NMS {

using namespace gen::types::top;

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
        reportPowerOnResetButton(value);
    drive(poreset_out_, value);
}

} // namespace IoT_Halvane_48_NMS
