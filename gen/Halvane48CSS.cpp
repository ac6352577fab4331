#include "gen/Halvane48CSS.h"

#include "gen/ComponentTypesCSS.h"

#include "runtime/core/Port.h"

#include <cstring>

namespace IoT_Halvane_48_NMS {

using namespace gen::types::css;

namespace {

const char* const kSysrsreqText = ": 1: SW programmed SYSRSTREQ being asserted\n";
const char* const kPoresetText = ": 1: Power-On Reset button ";
const char* const kAddressMapPortName = "tmp_addressmap_control";

constexpr kl::Signal::State kSet = kl::Signal::Set;
constexpr kl::Signal::State kClear = kl::Signal::Clear;

// A child's port, or null where the child (still a shell) does not publish it.
kl::Port* portOf(kl::ComponentBase* component, const char* name, int index = -1)
{
    if (component == nullptr)
        return nullptr;
    return index < 0 ? component->lookupPort(name) : component->lookupPort(name, index);
}

void join(kl::Port* from, kl::Port* to)
{
    if (from != nullptr && to != nullptr)
        from->connect(to);
}

} // namespace

Component__Halvane_48_CSS::Component__Halvane_48_CSS(const char* instanceName, kl::SimulationContext* context,
                                                     const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    kl::bindMemberBehaviour<&Component__Halvane_48_CSS::onLocalSysrsreq>(localSysrsreq_.setValue, this);
    kl::bindMemberBehaviour<&Component__Halvane_48_CSS::onPoreset>(poreset_.setValue, this);
    publishPorts();
    wire();
}

Component__Halvane_48_CSS::~Component__Halvane_48_CSS() = default;

kl::ComponentBase* Component__Halvane_48_CSS::child(const char* name) const
{
    const gen::Rows<gen::ChildRow>& rows = typeTable().children;
    for (uint32_t i = 0; i < rows.count && i < children().size(); ++i)
        if (std::strcmp(rows[i].name, name) == 0)
            return children()[i];
    return nullptr;
}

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
    internalReset_.setName("internalReset");
    internalReset_.setParent(this);
}

void Component__Halvane_48_CSS::mapRange(uint64_t first, uint64_t last, kl::Port* target, uint64_t targetFirst,
                                         uint64_t targetLast)
{
    Builtin__AddressablePortProtocol_1F& control = *addressablePort();
    kl::Port* rangePort = portOf(child("busdecoder"), "pvbus_m_range");
    if (rangePort == nullptr || !control.connect(rangePort))
        return;
    kl::Port* window = control.mapRange(first, last, targetFirst, targetLast);
    join(window, target);
    control.disconnect(rangePort);
}

void Component__Halvane_48_CSS::wire()
{
    kl::ComponentBase* cluster = child("cluster");
    kl::ComponentBase* busdecoder = child("busdecoder");
    kl::ComponentBase* l2cc = child("l2cc");
    kl::ComponentBase* monitor = child("exclusiveMonitor_0");
    kl::ComponentBase* sysCrtlRegs = child("sysCrtlRegs");
    kl::ComponentBase* refCounter = child("refCounter");
    kl::ComponentBase* divider = child("periphClockDivider");
    kl::ComponentBase* watchdog = child("genericWatchdog");
    kl::ComponentBase* timer = child("genericTimer_0");
    kl::ComponentBase* trng = child("trng");

    // Clocks and counters.
    join(&CPUCLK_, portOf(cluster, "clk_in"));
    join(&REFCLK_, portOf(refCounter, "clk_in"));
    join(&CPUCLK_, portOf(divider, "clk_in"));
    join(portOf(divider, "clk_out"), portOf(cluster, "periphclk_in"));
    join(portOf(refCounter, "cntvalueb"), portOf(timer, "cntvalueb"));
    join(portOf(refCounter, "cntvalueb"), portOf(watchdog, "cntvalueb"));
    join(&RTCCLK_, portOf(child("rtc"), "clock"));
    join(&REFCLK_, portOf(trng, "rng_clk"));
    join(&UARTCLK_, portOf(child("uart_0"), "clk_in_ref"));
    join(&UARTCLK_, portOf(child("uart_1"), "clk_in_ref"));
    for (uint32_t i = 0; i < kCoreCount; ++i)
        join(portOf(cluster, "ticks", static_cast<int>(i)), &clusterTicks_[i]);

    // Bus path, then the address map.
    join(portOf(cluster, "pvbus_m0"), portOf(monitor, "pvbus_s"));
    join(portOf(monitor, "pvbus_m"), portOf(l2cc, "pvbus_s"));
    join(portOf(l2cc, "pvbus_m"), portOf(busdecoder, "pvbus_s"));
    join(portOf(cluster, "acp_s"), &acp_s_);
    addressablePort()->setName(kAddressMapPortName);
    addressablePort()->setParent(this);
    for (const RangeRow& range : kAddressMap) {
        kl::Port* target =
            range.child != nullptr ? portOf(child(range.child), range.port, range.index) : lookupPort(range.port);
        mapRange(range.first, range.last, target, range.targetFirst, range.targetLast);
    }

    // Terminals and the system control registers' lines.
    join(portOf(child("uart_0"), "serial_out"), portOf(child("terminal_0"), "serial"));
    join(portOf(child("uart_1"), "serial_out"), portOf(child("terminal_1"), "serial"));
    for (const auto& [line, clusterLine] : kConfigurationLines)
        for (uint32_t i = 0; i < kCoreCount; ++i)
            join(portOf(sysCrtlRegs, line, static_cast<int>(i)), portOf(cluster, clusterLine, static_cast<int>(i)));
    join(portOf(sysCrtlRegs, "SYSRSTREQ"), &localSysrsreq_);
    join(portOf(watchdog, "WS0"), portOf(sysCrtlRegs, "SYSWDIRQ"));

    // Interrupts and processor resets.
    for (uint32_t i = 0; i < kInterruptCount; ++i)
        join(&interrupts_[i], portOf(cluster, "ints", static_cast<int>(i)));
    for (const InterruptRow& row : kDeviceInterrupts)
        join(portOf(child(row.child), row.port, row.index), &interrupts_[row.line]);
    for (uint32_t i = 0; i < kCoreCount; ++i)
        join(&cpuPoreset_[i], portOf(cluster, kClusterResetPort, static_cast<int>(i)));
    join(&internalReset_, portOf(watchdog, "reset_in"));
    join(&internalReset_, portOf(refCounter, "counter_reset"));
    join(&internalReset_, portOf(trng, "rst_n"));

    join(&sysCrtlRegsPoreset_, portOf(sysCrtlRegs, "PORESETn"));
}

void Component__Halvane_48_CSS::drive(Signal_1F& line, kl::Signal::State value)
{
    if (!line.setValue.isUnbound())
        line.setValue(value);
}

void Component__Halvane_48_CSS::onLocalSysrsreq(kl::Signal::State value)
{
    if (diagnostics() >= 2)
        message(getInstancePath() + kSysrsreqText, Info);
    for (Signal_1F& line : cpuPoreset_)
        drive(line, value);
    drive(internalReset_, value);
    if (!sysrsreq_.setValue.isUnbound()) {
        sysrsreq_.setValue(kSet);
        sysrsreq_.setValue(kClear);
    }
}

void Component__Halvane_48_CSS::onPoreset(kl::Signal::State value)
{
    if (diagnostics() >= 2)
        message(getInstancePath() + kPoresetText + (value == kSet ? "Set" : "Clear") + "\n\n", Info);
    for (Signal_1F& line : cpuPoreset_)
        drive(line, value);
    if (value == kSet && !sysCrtlRegsPoreset_.setValue.isUnbound()) {
        sysCrtlRegsPoreset_.setValue(kSet);
        sysCrtlRegsPoreset_.setValue(kClear);
    }
    drive(internalReset_, value);
}

void Component__Halvane_48_CSS::modelReset(int32_t level)
{
    GeneratedComponentBase::modelReset(level);
    drive(internalReset_, kClear);
}

} // namespace IoT_Halvane_48_NMS
