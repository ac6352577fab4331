/*
 * Publishes the board's ports and connects them and the children, all within the constructor. The
 * wiring is driven by two tables: kAddressMap places children behind the decoder, and kLinks lists
 * the remaining connections.
 */
#include "gen/Halvane48Board.h"

#include "gen/ComponentTypesBoard.h"

#include "runtime/core/Port.h"

#include <string>

namespace IoT_Halvane_48_NMS {

using namespace gen::types::board;

namespace {

const char* const kDecoder = "busdecoder";
const char* const kDecoderInput = "pvbus_s";
const char* const kTargetBus = "pvbus";

} // namespace

Component__Halvane_48_board::Component__Halvane_48_board(const char* instanceName, kl::SimulationContext* context,
                                                         const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    // Publishing comes first, because end() finds the board's own ports by name through
    // lookupPort() while the links are made.
    publishPorts();
    wireChildren();
}

Component__Halvane_48_board::~Component__Halvane_48_board() = default;

kl::Port* Component__Halvane_48_board::end(const char* childName, const char* name)
{
    return childName != nullptr ? childPort(childName, name) : lookupPort(name);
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
    // All the interrupt ports share one name and differ only by index, 0 to 223.
    for (uint32_t i = 0; i < kInterruptCount; ++i)
        publishPeerPort("interrupts", &interrupts_[i], i);
    publishPeerPort("keyboard", &keyboard_);
    publishPeerPort("mouse", &mouse_);
}

void Component__Halvane_48_board::wireChildren()
{
    join(&soc_ext_pvbus_s_, childPort(kDecoder, kDecoderInput));
    // Called before any window is mapped. A window from 0x1000 to 0x1FFF, for example, reaches its
    // target as 0 to 0xFFF.
    openAddressMap();
    // Each window starts at the target's offset 0.
    for (const WindowRow& window : kAddressMap)
        mapRange(window.first, window.last, childPort(window.child, kTargetBus), 0, window.last - window.first);
    // A null child name in a row selects a port of the board itself, so one table covers links
    // between children and links to the outside.
    for (const LinkRow& link : kLinks)
        join(end(link.fromChild, link.fromPort), end(link.toChild, link.toPort));
}

} // namespace IoT_Halvane_48_NMS
