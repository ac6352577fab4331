#include "gen/Halvane48SoC.h"

#include "runtime/core/Port.h"

#include <cstdio>
#include <string>

namespace IoT_Halvane_48_NMS {

using namespace gen::types::soc;

namespace {

const char* const kResetTrace = "Halvane_48_SoC::reset()\n";
const char* const kMmcPresentText = ": mmc_present set to ";
const char* const kCardPresencePortName = "mmc_present";
// Both traces need a diagnostics level above this.
constexpr uint32_t kTraceAbove = 3;

} // namespace

Component__Halvane_48_SoC::Component__Halvane_48_SoC(const char* instanceName, kl::SimulationContext* context,
                                                     const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    kl::bindMemberBehaviour<&Component__Halvane_48_SoC::onCardPresent>(cardPresence_.setValue, this);
    publishPorts();
    wire();
}

Component__Halvane_48_SoC::~Component__Halvane_48_SoC() = default;

void Component__Halvane_48_SoC::publishPorts()
{
    publishPeerPort("CPUCLK", &CPUCLK_);
    publishPeerPort("SYSCLK", &SYSCLK_);
    publishPeerPort("RTCCLK", &RTCCLK_);
    publishPeerPort("UARTCLK", &UARTCLK_);
    publishPeerPort("REFCLK", &REFCLK_);
    publishPeerPort("MMCCLK", &MMCCLK_);
    publishPeerPort("CPUCLK_OUT", &CPUCLK_OUT_);
    publishPeerPort("SYSCLK_OUT", &SYSCLK_OUT_);
    publishPeerPort("RTCCLK_OUT", &RTCCLK_OUT_);
    publishPeerPort("UARTCLK_OUT", &UARTCLK_OUT_);
    publishPeerPort("REFCLK_OUT", &REFCLK_OUT_);
    publishPeerPort("soc_ext_pvbus_m", &soc_ext_pvbus_m_);
    publishPeerPort("soc_ext_pvbus_s", &soc_ext_pvbus_s_);
    for (uint32_t i = 0; i < kInterruptCount; ++i)
        publishPeerPort("interrupts", &interrupts_[i], i);
    publishPeerPort("sysrsreq", &sysrsreq_);
    cardPresence_.setName(kCardPresencePortName);
    cardPresence_.setParent(this);
}

void Component__Halvane_48_SoC::wireCardPath()
{
    join(childPort(kCardLink.fromChild, kCardLink.fromPort), childPort(kCardLink.toChild, kCardLink.toPort));
    join(childPort(kCardChild, kCardPresencePort), &cardPresence_);
}

void Component__Halvane_48_SoC::wire()
{
    join(&soc_ext_pvbus_s_, childPort("busdecoder", "pvbus_s"));

    // The address map; the card path goes in between the card interface's window and the reserved region.
    openAddressMap();
    uint32_t row = 0;
    for (const RangeRow& range : kAddressMap) {
        if (row++ == kRowsBeforeCardPath)
            wireCardPath();
        kl::Port* target =
            range.child != nullptr ? childPort(range.child, range.port, range.index) : lookupPort(range.port);
        mapRange(range.first, range.last, target, range.targetFirst, range.targetLast);
    }

    for (const auto& [source, destination] : kClockPassThrough)
        join(lookupPort(source), lookupPort(destination));
    for (const ChildClockRow& clock : kChildClocks)
        join(lookupPort(clock.source), childPort(clock.child, clock.port));

    for (const LinkRow& link : kPeerLinks)
        join(childPort(link.fromChild, link.fromPort), childPort(link.toChild, link.toPort));

    for (const InterruptRow& line : kInterrupts)
        join(childPort(line.child, line.port, line.index), &interrupts_[line.line]);
}

void Component__Halvane_48_SoC::onCardPresent(kl::Signal::State state)
{
    mmc_present_ = state == kl::Signal::Set;
    if (diagnostics() > kTraceAbove)
        message(getInstancePath() + kMmcPresentText + (mmc_present_ ? "1" : "0") + "\n", Info);
}

void Component__Halvane_48_SoC::modelReset(int32_t level)
{
    if (diagnostics() > kTraceAbove) {
        std::fputs(kResetTrace, stdout);
        std::fflush(stdout);
    }
    GeneratedComponentBase::modelReset(level);
}

} // namespace IoT_Halvane_48_NMS
