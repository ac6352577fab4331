/*
 * Wires the compute subsystem together and turns its two reset inputs into resets for the parts
 * inside. The constructor binds the handlers, publishes the ports and then joins the children, in
 * that order. After that the only work left here is reset handling: onLocalSysrsreq() and
 * onPoreset() pass the incoming level on to the processor lines and to internalReset_, which
 * wire() has joined to the children.
 */
#include "gen/Halvane48CSS.h"

#include "gen/ComponentTypesCSS.h"

#include "runtime/core/Port.h"

#include <string>

namespace IoT_Halvane_48_NMS {

using namespace gen::types::css;

namespace {

// Appended straight to the instance path, which is why it opens with a colon.
const char* const kSysrsreqText = ": 1: SW programmed SYSRSTREQ being asserted\n";

constexpr kl::Signal::State kSet = kl::Signal::Set;
constexpr kl::Signal::State kClear = kl::Signal::Clear;

} // namespace

Component__Halvane_48_CSS::Component__Halvane_48_CSS(const char* instanceName, kl::SimulationContext* context,
                                                     const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    // The handlers are bound before wire() joins anything to these ports, so a call that comes
    // through a join finds its handler in place.
    kl::bindMemberBehaviour<&Component__Halvane_48_CSS::onLocalSysrsreq>(localSysrsreq_.setValue, this);
    kl::bindMemberBehaviour<&Component__Halvane_48_CSS::onPoreset>(poreset_.setValue, this);
    publishPorts();
    wire();
}

Component__Halvane_48_CSS::~Component__Halvane_48_CSS() = default;

void Component__Halvane_48_CSS::publishPorts()
{
    publishPeerPort("sysrsreq", &sysrsreq_);
    publishPeerPort("localSysrsreq", &localSysrsreq_);
    publishPeerPort("poreset", &poreset_);
    for (uint32_t i = 0; i < kCoreCount; ++i)
        publishPeerPort("cpuPoreset", &cpuPoreset_[i], i);
    publishPeerPort("CPUCLK", &CPUCLK_);
    publishPeerPort("SYSCLK", &SYSCLK_);
    publishPeerPort("RTCCLK", &RTCCLK_);
    publishPeerPort("UARTCLK", &UARTCLK_);
    publishPeerPort("REFCLK", &REFCLK_);
    for (uint32_t i = 0; i < kInterruptCount; ++i)
        publishPeerPort("interrupts", &interrupts_[i], i);
    publishPeerPort("phy_mem_pvbus_m", &phy_mem_pvbus_m_);
    publishPeerPort("soc_ext_pvbus_m", &soc_ext_pvbus_m_);
    publishPeerPort("acp_s", &acp_s_);
    publishPeerPort("clusterFreq", &clusterFreq_);
    for (uint32_t i = 0; i < kCoreCount; ++i)
        publishPeerPort("clusterTicks", &clusterTicks_[i], i);
    // This port is not published, so its name and parent are set by hand.
    internalReset_.setName("internalReset");
    internalReset_.setParent(this);
}

void Component__Halvane_48_CSS::wire()
{
    // Clocks and counters.
    join(&CPUCLK_, childPort("cluster", "clk_in"));
    join(&REFCLK_, childPort("refCounter", "clk_in"));
    join(&CPUCLK_, childPort("periphClockDivider", "clk_in"));
    // The cluster's peripheral clock is the divided CPUCLK_, so both of its clock inputs follow
    // the same source.
    join(childPort("periphClockDivider", "clk_out"), childPort("cluster", "periphclk_in"));
    join(childPort("refCounter", "cntvalueb"), childPort("genericTimer_0", "cntvalueb"));
    join(childPort("refCounter", "cntvalueb"), childPort("genericWatchdog", "cntvalueb"));
    join(&RTCCLK_, childPort("rtc", "clock"));
    join(&REFCLK_, childPort("trng", "rng_clk"));
    join(&UARTCLK_, childPort("uart_0", "clk_in_ref"));
    join(&UARTCLK_, childPort("uart_1", "clk_in_ref"));
    for (uint32_t i = 0; i < kCoreCount; ++i)
        join(childPort("cluster", "ticks", static_cast<int>(i)), &clusterTicks_[i]);

    // Bus path, then the address map.
    join(childPort("cluster", "pvbus_m0"), childPort("exclusiveMonitor_0", "pvbus_s"));
    // Accesses leaving the cluster pass the exclusive monitor, then l2cc, then the decoder, where
    // the ranges below choose the target.
    join(childPort("exclusiveMonitor_0", "pvbus_m"), childPort("l2cc", "pvbus_s"));
    join(childPort("l2cc", "pvbus_m"), childPort("busdecoder", "pvbus_s"));
    join(childPort("cluster", "acp_s"), &acp_s_);
    openAddressMap();
    for (const RangeRow& range : kAddressMap) {
        // A row without a child names one of the subsystem's own ports. It is found by name, so
        // publishPorts() must have run, and the row's index is not used. The target range comes
        // from the row too, so it need not start at 0.
        kl::Port* target =
            range.child != nullptr ? childPort(range.child, range.port, range.index) : lookupPort(range.port);
        mapRange(range.first, range.last, target, range.targetFirst, range.targetLast);
    }

    // Terminals and the system control registers' lines.
    join(childPort("uart_0", "serial_out"), childPort("terminal_0", "serial"));
    join(childPort("uart_1", "serial_out"), childPort("terminal_1", "serial"));
    // Each pair of names is joined once per core, with the same index on both sides.
    for (const auto& [line, clusterLine] : kConfigurationLines)
        for (uint32_t i = 0; i < kCoreCount; ++i)
            join(childPort("sysCrtlRegs", line, static_cast<int>(i)),
                 childPort("cluster", clusterLine, static_cast<int>(i)));
    // Brings the register block's reset request back into this component, where onLocalSysrsreq()
    // handles it.
    join(childPort("sysCrtlRegs", "SYSRSTREQ"), &localSysrsreq_);
    join(childPort("genericWatchdog", "WS0"), childPort("sysCrtlRegs", "SYSWDIRQ"));

    // Interrupts and processor resets.
    for (uint32_t i = 0; i < kInterruptCount; ++i)
        join(&interrupts_[i], childPort("cluster", "ints", static_cast<int>(i)));
    // A device shares the port of its interrupt line with the outside, and the loop above has
    // already joined that port to the cluster. The line number is used directly as an index, so it
    // must stay below kInterruptCount.
    for (const InterruptRow& row : kDeviceInterrupts)
        join(childPort(row.child, row.port, row.index), &interrupts_[row.line]);
    for (uint32_t i = 0; i < kCoreCount; ++i)
        join(&cpuPoreset_[i], childPort("cluster", kClusterResetPort, static_cast<int>(i)));
    // The watchdog, the counter and the trng hang on this one line, so a single drive() reaches
    // all three.
    join(&internalReset_, childPort("genericWatchdog", "reset_in"));
    join(&internalReset_, childPort("refCounter", "counter_reset"));
    join(&internalReset_, childPort("trng", "rst_n"));

    // Kept apart from internalReset_: only onPoreset() pulses this line, so a software reset
    // request does not give the register block a power-on reset.
    join(&sysCrtlRegsPoreset_, childPort("sysCrtlRegs", "PORESETn"));
}

void Component__Halvane_48_CSS::onLocalSysrsreq(kl::Signal::State value)
{
    if (diagnostics() >= 2)
        message(getInstancePath() + kSysrsreqText, Info);
    // The level is passed on as it comes, so the processors stay in reset until a call with Clear
    // arrives.
    for (Signal_1F& line : cpuPoreset_)
        drive(line, value);
    drive(internalReset_, value);
    // The request goes outward as a complete pulse within this call, and is skipped when nothing
    // is bound to the port.
    if (!sysrsreq_.setValue.isUnbound()) {
        sysrsreq_.setValue(kSet);
        sysrsreq_.setValue(kClear);
    }
}

void Component__Halvane_48_CSS::onPoreset(kl::Signal::State value)
{
    if (diagnostics() >= 2)
        reportPowerOnResetButton(value);
    for (Signal_1F& line : cpuPoreset_)
        drive(line, value);
    // Only Set starts the pulse. When poreset goes to Set and later to Clear, the processor lines
    // see both levels, but the register block gets one pulse, at the Set. It comes after the
    // processor lines are driven and before internalReset_.
    if (value == kSet && !sysCrtlRegsPoreset_.setValue.isUnbound()) {
        sysCrtlRegsPoreset_.setValue(kSet);
        sysCrtlRegsPoreset_.setValue(kClear);
    }
    drive(internalReset_, value);
}

void Component__Halvane_48_CSS::modelReset(int32_t level)
{
    // The base class resets first; then the internal line is released, even if an earlier call had
    // left it at Set. The processor lines are not driven here.
    GeneratedComponentBase::modelReset(level);
    drive(internalReset_, kClear);
}

} // namespace IoT_Halvane_48_NMS
