#include "gen/Halvane48Board.h"

#include "gen/ComponentTypesBoard.h"

#include "runtime/core/Port.h"

#include <cstring>
#include <string>

namespace IoT_Halvane_48_NMS {

using namespace gen::types::board;

namespace {

const char* const kAddressMapPortName = "tmp_addressmap_control";
const char* const kDecoder = "busdecoder";
const char* const kDecoderInput = "pvbus_s";
const char* const kDecoderRanges = "pvbus_m_range";
const char* const kTargetBus = "pvbus";

// The name of one end of a listed connection, for the record of unwired ones.
std::string endName(const char* child, const char* port, int index)
{
    std::string name = std::string(child) + "." + port;
    return index < 0 ? name : name + "[" + std::to_string(index) + "]";
}

} // namespace

Component__Halvane_48_board::Component__Halvane_48_board(const char* instanceName, kl::SimulationContext* context,
                                                         const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    publishPorts();
    wireChildren();
}

Component__Halvane_48_board::~Component__Halvane_48_board() = default;

kl::ComponentBase* Component__Halvane_48_board::child(const char* name) const
{
    const gen::Rows<gen::ChildRow>& rows = typeTable().children;
    for (uint32_t i = 0; i < rows.count && i < children().size(); ++i)
        if (std::strcmp(rows[i].name, name) == 0)
            return children()[i];
    return nullptr;
}

kl::Port* Component__Halvane_48_board::childPort(const char* childName, const char* name, int index)
{
    kl::ComponentBase* component = child(childName);
    kl::Port* port = nullptr;
    if (component != nullptr)
        port = index < 0 ? component->lookupPort(name) : component->lookupPort(name, index);
    if (port == nullptr)
        unwired_.push_back(endName(childName, name, index));
    return port;
}

kl::Port* Component__Halvane_48_board::end(const char* childName, const char* name)
{
    return childName != nullptr ? childPort(childName, name) : lookupPort(name);
}

void Component__Halvane_48_board::join(kl::Port* from, kl::Port* to)
{
    if (from != nullptr && to != nullptr && !from->connect(to))
        unwired_.push_back(from->getHierarchicalName() + " -> " + to->getHierarchicalName());
}

void Component__Halvane_48_board::publishPorts()
{
    publishPeerPort("reset_in", &reset_in_);
    publishPeerPort("soc_ext_pvbus_s", &soc_ext_pvbus_s_);
    publishPeerPort("phy_mem_pvbus_s", &phy_mem_pvbus_s_);
    publishPeerPort("master_clock", &master_clock_);
    publishPeerPort("CPUCLK", &CPUCLK_);
    publishPeerPort("SYSCLK", &SYSCLK_);
    publishPeerPort("RTCCLK", &RTCCLK_);
    publishPeerPort("UARTCLK", &UARTCLK_);
    publishPeerPort("REFCLK", &REFCLK_);
    publishPeerPort("VISCLK", &VISCLK_);
    publishPeerPort("MMCCLK", &MMCCLK_);
    for (uint32_t i = 0; i < kInterruptCount; ++i)
        publishPeerPort("interrupts", &interrupts_[i], i);
    publishPeerPort("keyboard", &keyboard_);
    publishPeerPort("mouse", &mouse_);
}

void Component__Halvane_48_board::mapRange(uint64_t first, uint64_t last, kl::Port* target)
{
    Builtin__AddressablePortProtocol_1F& control = *addressablePort();
    kl::Port* rangePort = childPort(kDecoder, kDecoderRanges);
    if (rangePort == nullptr)
        return;
    if (!control.connect(rangePort)) {
        unwired_.push_back(endName(kDecoder, kDecoderRanges, -1));
        return;
    }
    kl::Port* window = control.mapRange(first, last, 0, last - first);
    if (window == nullptr)
        unwired_.push_back(endName(kDecoder, kDecoderRanges, -1));
    join(window, target);
    control.disconnect(rangePort);
}

void Component__Halvane_48_board::wireChildren()
{
    join(&soc_ext_pvbus_s_, childPort(kDecoder, kDecoderInput));
    addressablePort()->setName(kAddressMapPortName);
    addressablePort()->setParent(this);
    for (const WindowRow& window : kAddressMap)
        mapRange(window.first, window.last, childPort(window.child, kTargetBus));
    for (const LinkRow& link : kLinks)
        join(end(link.fromChild, link.fromPort), end(link.toChild, link.toPort));
}

} // namespace IoT_Halvane_48_NMS
