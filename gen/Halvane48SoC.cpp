#include "gen/Halvane48SoC.h"

#include "runtime/core/Port.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace IoT_Halvane_48_NMS {

using namespace gen::types::soc;

namespace {

const char* const kResetTrace = "Halvane_48_SoC::reset()\n";
const char* const kMmcPresentText = ": mmc_present set to ";
const char* const kAddressMapPortName = "tmp_addressmap_control";
const char* const kCardPresencePortName = "mmc_present";
// Both traces need a diagnostics level above this.
constexpr uint32_t kTraceAbove = 3;

// The name of one end of a listed connection, for the record of unwired ones.
std::string endName(const char* child, const char* port, int index)
{
    std::string name = std::string(child) + "." + port;
    return index < 0 ? name : name + "[" + std::to_string(index) + "]";
}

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

kl::ComponentBase* Component__Halvane_48_SoC::child(const char* name) const
{
    const gen::Rows<gen::ChildRow>& rows = typeTable().children;
    for (uint32_t i = 0; i < rows.count && i < children().size(); ++i)
        if (std::strcmp(rows[i].name, name) == 0)
            return children()[i];
    return nullptr;
}

kl::Port* Component__Halvane_48_SoC::childPort(const char* childName, const char* name, int index)
{
    kl::ComponentBase* component = child(childName);
    kl::Port* port = nullptr;
    if (component != nullptr)
        port = index < 0 ? component->lookupPort(name) : component->lookupPort(name, index);
    if (port == nullptr)
        unwired_.push_back(endName(childName, name, index));
    return port;
}

void Component__Halvane_48_SoC::join(kl::Port* from, kl::Port* to)
{
    if (from != nullptr && to != nullptr && !from->connect(to))
        unwired_.push_back(from->getHierarchicalName() + " -> " + to->getHierarchicalName());
}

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

void Component__Halvane_48_SoC::mapRange(uint64_t first, uint64_t last, kl::Port* target, uint64_t targetFirst,
                                         uint64_t targetLast)
{
    Builtin__AddressablePortProtocol_1F& control = *addressablePort();
    kl::Port* rangePort = childPort("busdecoder", "pvbus_m_range");
    if (rangePort == nullptr)
        return;
    if (!control.connect(rangePort)) {
        unwired_.push_back(endName("busdecoder", "pvbus_m_range", -1));
        return;
    }
    kl::Port* window = control.mapRange(first, last, targetFirst, targetLast);
    if (window == nullptr)
        unwired_.push_back(endName("busdecoder", "pvbus_m_range", -1));
    join(window, target);
    control.disconnect(rangePort);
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
    addressablePort()->setName(kAddressMapPortName);
    addressablePort()->setParent(this);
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
