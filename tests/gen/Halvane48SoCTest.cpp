// The SoC on its real UARTs, GPIO blocks, terminals, reserved region, Ethernet controller and host
// bridge, with probes for the card interface and the card: its address map through a bus master, its
// interrupt lines, clocks, card presence and reset trace.
#include "gen/GeneratedComponentTypes.h"
#include "net/HostBridgeComponent.h"
#include "net/SMSC_91C111.h"
#include "net/VirtualEthernet.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/SimulationContext.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/devices/DeviceBench.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

using kl::Signal;

// The kinds of port a probe publishes.
enum class Kind { Slave, SignalOut, Card, StateOut, Clock, Ethernet, ValueState };

struct PortSpec {
    std::string name;
    Kind kind;
    int count = -1; // -1: a single port, else an array of that many
};

// A stand-in child (its name this file's alone: the member stubs that bind a behaviour are one per
// class name across the binary, so a class of the same name in another test file would take its
// place): records its resets, publishes the listed ports; bus slaves record the offsets
// they see.
class SoCProbe : public kl::ComponentWithPorts {
public:
    SoCProbe(const std::string& name, const std::vector<PortSpec>& ports, std::vector<std::string>& log)
        : kl::ComponentWithPorts(name), log_(log)
    {
        kl::bindMemberBehaviour<&SoCProbe::onReset>(control_.reset, this);
        publishPeerPort("$control", &control_);
        for (const PortSpec& spec : ports)
            for (int i = 0; i < std::max(spec.count, 1); ++i) {
                const std::string element = spec.count < 0 ? spec.name : spec.name + "[" + std::to_string(i) + "]";
                if (spec.kind == Kind::Slave) {
                    slaves_[element] = std::make_unique<bustest::TestNode>(5, name + "." + element, 0, 0x100000);
                    publishPeerPort(element, &slaves_[element]->in);
                    continue;
                }
                ports_[element] = make(spec.kind);
                if (spec.count < 0)
                    publishPeerPort(element, ports_[element].get());
                else
                    publishPeerPort(spec.name, ports_[element].get(), static_cast<unsigned>(i));
            }
    }
    void onReset(int)
    {
        log_.push_back("reset " + getName());
        // On the SoC's own output too, so that a case sees where its trace falls among them.
        if (echoChildResets) {
            std::fputs(("reset " + getName() + "\n").c_str(), stdout);
            std::fflush(stdout);
        }
    }
    static inline bool echoChildResets = false;
    kl::Port& port(const std::string& element) { return *ports_.at(element); }
    bustest::TestNode& slave(const std::string& element) { return *slaves_.at(element); }

private:
    static std::unique_ptr<kl::Port> make(Kind kind)
    {
        switch (kind) {
        case Kind::SignalOut: return std::make_unique<G::Signal_1F>();
        case Kind::Card: return std::make_unique<G::MMC_Protocol_1F>();
        case Kind::StateOut: return std::make_unique<G::StateSignal_1F>();
        case Kind::Clock: return std::make_unique<G::ClockSignal_1F>();
        case Kind::Ethernet: return std::make_unique<VirtualEthernet>();
        case Kind::ValueState: return std::make_unique<kl::ValueStatePort64>();
        case Kind::Slave: break;
        }
        return nullptr;
    }

    std::vector<std::string>& log_;
    kl::KLControlProtocol control_;
    std::map<std::string, std::unique_ptr<kl::Port>> ports_;
    std::map<std::string, std::unique_ptr<bustest::TestNode>> slaves_;
};

// The probes echo their resets while one of these lives.
struct SoCProbeChildEcho {
    SoCProbeChildEcho() { SoCProbe::echoChildResets = true; }
    ~SoCProbeChildEcho() { SoCProbe::echoChildResets = false; }
};

class SoCProbeFactory : public kl::BasicComponentFactory {
public:
    SoCProbeFactory(std::vector<PortSpec> ports, std::vector<std::string>& log) : ports_(std::move(ports)), log_(log) {}
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*, const kl::Params&) override
    {
        return new SoCProbe(instanceName.substr(instanceName.rfind(':') + 1), ports_, log_);
    }

private:
    std::vector<PortSpec> ports_;
    std::vector<std::string>& log_;
};

// The card interface and the card with the port names of their own components.
std::map<std::string, std::vector<PortSpec>> cardProbes()
{
    return {
        {"KX205_MCI", {{"pvbus", Kind::Slave}, {"mmc_m", Kind::Card}, {"MCIINTR", Kind::SignalOut, 2}}},
        {"MMC", {{"mmc", Kind::Card}, {"card_present", Kind::StateOut}, {"clk_in", Kind::Clock}}},
    };
}

// The Ethernet controller's ports with a recording bus slave, for following its window.
std::vector<PortSpec> ethernetProbe()
{
    return {{"pvbus", Kind::Slave},
            {"clock", Kind::Clock},
            {"intr", Kind::SignalOut},
            {"eth", Kind::Ethernet},
            {"state", Kind::ValueState}};
}

using Context = testsupport::PeriodSchedulerContext;

class SoCTest : public ::testing::Test {
protected:
    SoCTest()
        : override_([this](const std::string& type) -> kl::ComponentFactory* {
              auto found = probes_.find(type);
              if (found != probes_.end())
                  return new SoCProbeFactory(found->second, log);
              return probeEveryChild ? new SoCProbeFactory({}, log) : nullptr;
          })
    {
        kl::bindMemberBehaviour<&SoCTest::onMessage>(control.message, this);
    }
    ~SoCTest() override { destroy(); }

    // Builds the SoC as the top component names it, then configures and initialises it.
    void build(const kl::Params& params = kl::Params())
    {
        kl::ComponentFactory* factory = G::Halvane_48_SoC_GetFactory();
        soc.reset(
            static_cast<G::Component__Halvane_48_SoC*>(factory->instantiate("IoT_Halvane_48:soc", &context_, params)));
        factory->release();
        ASSERT_TRUE(control.connect(soc->findPort("$control")));
        control.configure(kl::Params());
        control.init();
    }
    void buildWithDiagnostics(int level)
    {
        kl::Params params;
        params.setText("diagnostics", std::to_string(level));
        build(params);
    }
    void destroy()
    {
        if (!soc)
            return;
        control.terminate();
        control.kl::Port::disconnect(soc->findPort("$control"));
        soc.reset();
    }
    void useEthernetProbe() { probes_["SMSC_91C111"] = ethernetProbe(); }

    kl::ComponentBase& child(const std::string& name)
    {
        for (kl::ComponentBase* component : soc->children())
            if (component->getName() == name)
                return *component;
        throw std::runtime_error(name);
    }
    SoCProbe& probe(const std::string& name) { return dynamic_cast<SoCProbe&>(child(name)); }

    // Ahead of the SoC, which they outlive.
    bustest::BusMapFixture busMap_;
    Context context_;

public:
    void onMessage(const std::string& text, int level) { messages.push_back(std::to_string(level) + " " + text); }

    std::vector<std::string> log;
    std::vector<std::string> messages;
    // Children of types without a probe of their own become probes without ports.
    bool probeEveryChild = false;
    kl::KLControlProtocol control;
    std::unique_ptr<G::Component__Halvane_48_SoC> soc;

private:
    std::map<std::string, std::vector<PortSpec>> probes_ = cardProbes();
    gen::ChildFactoryOverride override_;
};

TEST_F(SoCTest, EveryListedConnectionIsMade)
{
    build();
    EXPECT_EQ(soc->unwiredConnections(), std::vector<std::string>{});
    ASSERT_EQ(soc->childCount(), 29u);
    EXPECT_EQ(child("smsc_91c111").getTypeName(), "SMSC_91C111");
    EXPECT_EQ(child("hostbridge").getTypeName(), "HostBridge");
}

// The master's whole 4 GiB space is the SoC's bus input; the board side records what leaves.
class SoCBusTest : public SoCTest {
protected:
    void start()
    {
        useEthernetProbe();
        build();
        ASSERT_TRUE(soc->findPort("soc_ext_pvbus_m")->connect(&board.in));
        bench = std::make_unique<devbench::BusBench>(soc->findPort("soc_ext_pvbus_s"), 0x100000000, 0);
        control.reset(0);
    }

    bustest::TestNode board{5, "board", 0, 0x100000000};
    std::unique_ptr<devbench::BusBench> bench;
};

TEST_F(SoCBusTest, BoardWindowsLeaveWithTheirAddressesUnchanged)
{
    start();
    for (uint64_t address :
         {0x00000000ull, 0x0000FFFCull, 0x02000000ull, 0x021FFFFCull, 0x08000000ull, 0x0A7FFFFCull}) {
        SCOPED_TRACE(testing::Message() << std::hex << address);
        board.readEnd.addresses.clear();
        EXPECT_TRUE(bench->read(address, 2).ok);
        EXPECT_EQ(board.readEnd.addresses, std::vector<uint64_t>{address});
    }
}

TEST_F(SoCBusTest, EachDeviceAnswersAtItsWindowFromOffsetZero)
{
    start();
    struct Case {
        const char* name;
        uint64_t base;
        uint64_t scratch; // a read-write register, written with a value of this device's own
        uint32_t cellId3;
    };
    const Case cases[] = {
        {"uart_2", 0x40000000, 0x24, 0xB1},      {"uart_3", 0x40010000, 0x24, 0xB1},
        {"uart_4", 0x40020000, 0x24, 0xB1},      {"uart_5", 0x40030000, 0x24, 0xB1},
        {"gpio_0", 0x40040000, 0x400, 0xB1},     {"gpio_1", 0x40050000, 0x400, 0xB1},
        {"gpio_2", 0x40060000, 0x400, 0xB1},     {"gpio_3", 0x40070000, 0x400, 0xB1},
        {"gpio_4", 0x40080000, 0x400, 0xB1},     {"gpio_5", 0x40090000, 0x400, 0xB1},
        {"gpio_6", 0x400A0000, 0x400, 0xB1},     {"gpio_7", 0x400B0000, 0x400, 0xB1},
        {"i2s_gpio_0", 0x40100000, 0x400, 0xB1}, {"i2s_gpio_1", 0x40110000, 0x400, 0xB1},
        {"i2c_gpio_0", 0x40120000, 0x400, 0xB1}, {"i2c_gpio_1", 0x40130000, 0x400, 0xB1},
        {"i2c_gpio_2", 0x40140000, 0x400, 0xB1}, {"i2c_gpio_3", 0x40150000, 0x400, 0xB1},
        {"i2c_gpio_4", 0x40160000, 0x400, 0xB1},
    };
    uint32_t value = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bench->read32(c.base + 0xFFC), c.cellId3);
        EXPECT_TRUE(bench->write32(c.base + c.scratch, value++));
    }
    // Each window reaches the device of its name: read back on the device's own bus port.
    value = 1;
    for (const Case& c : cases) {
        devbench::BusBench own(child(c.name).findPort("pvbus"), 0x10000, 0x10000);
        EXPECT_EQ(own.read32(c.scratch), value++) << c.name;
    }
    EXPECT_TRUE(board.readEnd.addresses.empty());
}

TEST_F(SoCBusTest, CardInterfaceAndEthernetWindowsSeeOffsets)
{
    start();
    struct Case {
        uint64_t address;
        const char* child;
        uint64_t offset;
    };
    const Case cases[] = {
        {0x40400000, "msd_config", 0},
        {0x4040FFFC, "msd_config", 0xFFFC},
        {0x40200000, "smsc_91c111", 0},
        {0x402FFFFC, "smsc_91c111", 0xFFFFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        bustest::TestNode& slave = probe(c.child).slave("pvbus");
        slave.readEnd.addresses.clear();
        EXPECT_TRUE(bench->read(c.address, 2).ok);
        EXPECT_EQ(slave.readEnd.addresses, std::vector<uint64_t>{c.offset});
    }
}

TEST_F(SoCBusTest, ReservedRegionWarnsAndAborts)
{
    start();
    // The region's warnings come up the control path to the SoC's controller.
    messages.clear();
    EXPECT_FALSE(bench->read(0x60000000, 2).ok);
    EXPECT_FALSE(bench->write(0x7FFFFFFC, 2, 0x55));
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "0 Access to User Expansion Master Port reserved memory region: Read 4 bytes from 0x0. Aborting.\n",
                  "0 Access to User Expansion Master Port reserved memory region: Write 4 bytes 0x55 to 0x1ffffffc. "
                  "Aborting.\n"}));
}

TEST_F(SoCBusTest, GapsBetweenWindowsAreUnmapped)
{
    start();
    for (uint64_t address :
         {0x00010000ull, 0x01FFFFFCull, 0x0A800000ull, 0x3FFFFFFCull, 0x400C0000ull, 0x400FFFFCull, 0x40170000ull,
          0x401FFFFCull, 0x40300000ull, 0x403FFFFCull, 0x40410000ull, 0x5FFFFFFCull, 0x80000000ull, 0xFFFFFFFCull}) {
        SCOPED_TRACE(testing::Message() << std::hex << address);
        EXPECT_FALSE(bench->read(address, 2).ok);
    }
    EXPECT_TRUE(board.readEnd.addresses.empty());
    EXPECT_TRUE(probe("msd_config").slave("pvbus").readEnd.addresses.empty());
    EXPECT_TRUE(probe("smsc_91c111").slave("pvbus").readEnd.addresses.empty());
}

TEST_F(SoCTest, EachDeviceOutputDrivesItsInterruptLine)
{
    build();
    std::vector<std::unique_ptr<devbench::SignalRecorder>> lines;
    for (uint32_t i = 0; i < G::Component__Halvane_48_SoC::kInterruptCount; ++i) {
        lines.push_back(std::make_unique<devbench::SignalRecorder>());
        ASSERT_TRUE(lines.back()->attach(*soc->findPort("interrupts", i)));
    }
    struct Case {
        const char* child;
        const char* port;
        int index;
        int line; // -1: none
    };
    const Case cases[] = {
        {"uart_2", "intr", -1, 32},          {"uart_3", "intr", -1, 33},          {"uart_4", "intr", -1, 34},
        {"uart_5", "intr", -1, 35},          {"i2s_gpio_0", "GPIO_Intr", -1, 36}, {"i2s_gpio_1", "GPIO_Intr", -1, 37},
        {"smsc_91c111", "intr", -1, 43},     {"gpio_0", "GPIO_Intr", -1, 44},     {"gpio_1", "GPIO_Intr", -1, 45},
        {"gpio_2", "GPIO_Intr", -1, 46},     {"gpio_3", "GPIO_Intr", -1, 47},     {"gpio_4", "GPIO_Intr", -1, 48},
        {"gpio_5", "GPIO_Intr", -1, 49},     {"gpio_6", "GPIO_Intr", -1, 50},     {"gpio_7", "GPIO_Intr", -1, 51},
        {"msd_config", "MCIINTR", 0, 53},    {"msd_config", "MCIINTR", 1, 53},    {"i2c_gpio_0", "GPIO_Intr", -1, -1},
        {"i2c_gpio_1", "GPIO_Intr", -1, -1}, {"i2c_gpio_2", "GPIO_Intr", -1, -1}, {"i2c_gpio_3", "GPIO_Intr", -1, -1},
        {"i2c_gpio_4", "GPIO_Intr", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.child << "." << c.port << " " << c.index);
        for (auto& line : lines)
            line->states.clear();
        kl::Port* output = c.index < 0 ? child(c.child).findPort(c.port) : child(c.child).findPort(c.port, c.index);
        ASSERT_NE(output, nullptr);
        G::Signal_1F driver;
        ASSERT_TRUE(driver.connect(output));
        driver.setValue(Signal::Set);
        driver.setValue(Signal::Clear);
        for (uint32_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i]->states, static_cast<int>(i) == c.line
                                            ? (std::vector<int32_t>{Signal::Set, Signal::Clear})
                                            : std::vector<int32_t>{})
                << "interrupts[" << i << "]";
        driver.kl::Port::disconnect(output);
    }
}

TEST_F(SoCTest, BothCardInterfaceOutputsPassOnLine53AsTheyCome)
{
    build();
    devbench::SignalRecorder line;
    ASSERT_TRUE(line.attach(*soc->findPort("interrupts", 53)));
    G::Signal_1F first;
    G::Signal_1F second;
    ASSERT_TRUE(first.connect(child("msd_config").findPort("MCIINTR", 0)));
    ASSERT_TRUE(second.connect(child("msd_config").findPort("MCIINTR", 1)));
    first.setValue(Signal::Set);
    second.setValue(Signal::Clear);
    second.setValue(Signal::Set);
    first.setValue(Signal::Clear);
    EXPECT_EQ(line.states, (std::vector<int32_t>{Signal::Set, Signal::Clear, Signal::Set, Signal::Clear}));
}

TEST_F(SoCTest, ClocksPassThroughAndReachTheirChildren)
{
    build();
    struct Source {
        const char* port;
        double hz;
    };
    const Source sources[] = {{"CPUCLK", 1e9},   {"SYSCLK", 2e8}, {"RTCCLK", 32768},
                              {"UARTCLK", 24e6}, {"REFCLK", 1e8}, {"MMCCLK", 5e7}};
    struct Driver {
        G::ClockSignal_1F port;
        double hz = 0;
        double rate() { return hz; }
    };
    std::vector<std::unique_ptr<Driver>> drivers;
    for (const Source& source : sources) {
        drivers.push_back(std::make_unique<Driver>());
        drivers.back()->hz = source.hz;
        kl::bindMemberBehaviour<&Driver::rate>(drivers.back()->port.rateInHz, drivers.back().get());
        ASSERT_TRUE(drivers.back()->port.connect(soc->findPort(source.port)));
    }

    struct Case {
        const char* child; // null: an own port
        const char* port;
        double hz;
    };
    const Case cases[] = {
        {nullptr, "CPUCLK_OUT", 1e9},   {nullptr, "SYSCLK_OUT", 2e8}, {nullptr, "RTCCLK_OUT", 32768},
        {nullptr, "UARTCLK_OUT", 24e6}, {nullptr, "REFCLK_OUT", 1e8}, {"smsc_91c111", "clock", 1e8},
        {"msd_mmc", "clk_in", 5e7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        G::ClockSignal_1F far;
        kl::Port* end = c.child == nullptr ? soc->findPort(c.port) : child(c.child).findPort(c.port);
        ASSERT_TRUE(far.connect(end));
        EXPECT_EQ(far.rateInHz(), c.hz);
        far.kl::Port::disconnect(end);
    }
    // The UARTs take the UART clock as their reference.
    for (const char* uart : {"uart_2", "uart_3", "uart_4", "uart_5"}) {
        SCOPED_TRACE(uart);
        kl::Port* reference = child(uart).findPort("clk_in_ref");
        ASSERT_NE(reference, nullptr);
        G::ClockSignal_1F far;
        ASSERT_TRUE(far.connect(reference));
        EXPECT_EQ(far.rateInHz(), 24e6);
        far.kl::Port::disconnect(reference);
    }
}

TEST_F(SoCTest, CardPresenceIsTrackedAndReportedFromDiagnosticsFour)
{
    for (int level : {3, 4}) {
        SCOPED_TRACE(level);
        messages.clear();
        buildWithDiagnostics(level);
        auto& present = static_cast<G::StateSignal_1F&>(probe("msd_mmc").port("card_present"));
        EXPECT_FALSE(soc->mmcPresent());
        present.setValue(Signal::Set);
        EXPECT_TRUE(soc->mmcPresent());
        present.setValue(Signal::Clear);
        EXPECT_FALSE(soc->mmcPresent());
        const std::string path = soc->getInstancePath();
        const std::vector<std::string> reports = {"1 " + path + ": mmc_present set to 1\n",
                                                  "1 " + path + ": mmc_present set to 0\n"};
        EXPECT_EQ(messages, level == 4 ? reports : std::vector<std::string>{});
        destroy();
    }
}

TEST_F(SoCTest, ResetTraceOnlyAtDiagnosticsFourThenEveryChildReset)
{
    struct Case {
        int diagnostics;
        bool traced;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, true}, {9, true}};
    // Every child, each once, in child order.
    probeEveryChild = true;
    SoCProbeChildEcho echo;
    std::vector<std::string> everyChild;
    for (const gen::ChildRow& row : gen::types::kHalvane_48_SoC.children)
        everyChild.push_back(std::string("reset ") + row.name);
    ASSERT_EQ(everyChild.size(), 29u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diagnostics);
        {
            testsupport::OutputCapture wiring(1);
            buildWithDiagnostics(c.diagnostics);
        }
        log.clear();
        std::string expected = c.traced ? "Halvane_48_SoC::reset()\n" : "";
        for (const std::string& line : everyChild)
            expected += line + "\n";
        testsupport::OutputCapture out(1);
        control.reset(0);
        // The trace comes before the first child's reset.
        EXPECT_EQ(out.stop(), expected);
        EXPECT_EQ(log, everyChild);
        destroy();
    }
}

TEST_F(SoCTest, ResetRequestInputChangesNothing)
{
    build();
    G::Signal_1F request;
    ASSERT_TRUE(request.connect(soc->findPort("sysrsreq")));
    // Nothing inside takes the request: a sender finds the line unbound, as a guarded sender asks.
    EXPECT_TRUE(request.setValue.isUnbound());
    EXPECT_FALSE(soc->mmcPresent());
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(messages.empty());
}

TEST(SoCFactory, ListsTheEthernetAndBridgeParametersAndHidesTheReservedRegionsPinnedOnes)
{
    kl::ComponentFactory* factory = G::Halvane_48_SoC_GetFactory();
    std::set<std::string> names;
    for (uint32_t i = 0; i < factory->getTargetInfoCount(); ++i) {
        const kl::ComponentInfoRecord* record = factory->getTargetInfo(i);
        for (uint32_t p = 0; p < record->parameterCount; ++p)
            names.insert(record->instancePath.empty() ? std::string(record->parameterInfos[p].name)
                                                      : record->instancePath + "." + record->parameterInfos[p].name);
    }
    factory->release();
    for (const char* present : {"diagnostics", "smsc_91c111.enabled", "smsc_91c111.mac_address",
                                "smsc_91c111.cache_size", "hostbridge.interfaceName", "hostbridge.userNetSubnet",
                                "reservedMem.warn_on_reads", "reservedMem.warn_on_writes", "reservedMem.read_data"})
        EXPECT_EQ(names.count(present), 1u) << present;
    for (const char* hidden : {"reservedMem.warning", "reservedMem.abort_on_reads", "reservedMem.abort_on_writes"})
        EXPECT_EQ(names.count(hidden), 0u) << hidden;
}

TEST(VirtualEthernet, FramesCrossInBothDirectionsAndTheFrameViewSplitsTheHeader)
{
    struct End {
        VirtualEthernet port;
        std::vector<int32_t> lengths;
        void take(EthernetFrame* frame) { lengths.push_back(frame->length); }
    };
    End controller;
    End bridge;
    kl::bindMemberBehaviour<&End::take>(controller.port.sendToMaster, &controller);
    kl::bindMemberBehaviour<&End::take>(bridge.port.sendToSlave, &bridge);
    ASSERT_TRUE(controller.port.connect(&bridge.port));

    uint8_t bytes[64] = {};
    EthernetFrame frame(bytes, 60);
    controller.port.sendToSlave(&frame);
    EthernetFrame shortFrame(bytes, 14);
    bridge.port.sendToMaster(&shortFrame);
    EXPECT_EQ(bridge.lengths, std::vector<int32_t>{60});
    EXPECT_EQ(controller.lengths, std::vector<int32_t>{14});
    EXPECT_EQ(shortFrame.destination, bytes);
    EXPECT_EQ(shortFrame.source, bytes + 6);
    EXPECT_EQ(shortFrame.etherType, bytes + 12);
    EXPECT_EQ(shortFrame.trailer, bytes + 10);
}

TEST(NetworkShells, PublishTheirPortsAndListTheirParameters)
{
    struct Case {
        kl::ComponentFactory* (*getter)();
        const char* target;
        std::vector<std::string> ports;
        uint32_t parameters;
    };
    const Case cases[] = {
        {&SMSC_91C111_GetFactory, "SMSC_91C111", {"pvbus", "clock", "intr", "eth", "state"}, 5},
        {&HostBridgeComponent_GetFactory, "HostBridge", {"eth", "state"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        kl::ComponentFactory* factory = c.getter();
        ASSERT_EQ(factory->getTargetInfoCount(), 1u);
        const kl::ComponentInfoRecord* record = factory->getTargetInfo(0);
        EXPECT_STREQ(record->targetInfo->targetName, c.target);
        EXPECT_EQ(record->parameterCount, c.parameters);
        std::unique_ptr<kl::ComponentBase> component(factory->instantiate("top:soc:shell", nullptr, kl::Params()));
        factory->release();
        EXPECT_EQ(component->getName(), "shell");
        for (const std::string& port : c.ports)
            EXPECT_NE(component->findPort(port), nullptr) << port;
        EXPECT_NE(component->findPort("$control"), nullptr);
    }
}

} // namespace

namespace {

TEST_F(SoCTest, ParameterAccessByIdAnswersDiagnosticsOnly)
{
    buildWithDiagnostics(2);
    enum Function { Read, ReadString, Write, WriteString };
    struct Case {
        Function function;
        uint32_t id;
        bool nullValue;
        eslapi::VEXIReturn_t status;
        const char* printed; // the function's name in the undefined-id text, or null
    };
    const Case cases[] = {
        {Read, 0x10000000, false, eslapi::VEXI_STATUS_OK, nullptr},
        {Read, 0x10000000, true, eslapi::VEXI_STATUS_IllegalArgument, nullptr},
        {Write, 0x10000000, true, eslapi::VEXI_STATUS_IllegalArgument, nullptr},
        {Read, 0x10000001, false, eslapi::VEXI_STATUS_GeneralError, "parameter_read_func"},
        {Write, 0x1000004D, false, eslapi::VEXI_STATUS_GeneralError, "parameter_write_func"},
        {ReadString, 0x10000000, false, eslapi::VEXI_STATUS_GeneralError, "parameter_read_string_func"},
        {WriteString, 0x10000000, false, eslapi::VEXI_STATUS_GeneralError, "parameter_write_string_func"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " " << std::hex << c.id);
        uint64_t value = 0;
        std::string text = "x";
        testsupport::OutputCapture out(1);
        eslapi::VEXIReturn_t status = eslapi::VEXI_STATUS_OK;
        switch (c.function) {
        case Read: status = soc->parameter_read_func(c.id, c.nullValue ? nullptr : &value); break;
        case Write: status = soc->parameter_write_func(c.id, c.nullValue ? nullptr : &value); break;
        case ReadString: status = soc->parameter_read_string_func(c.id, text); break;
        case WriteString: status = soc->parameter_write_string_func(c.id, text); break;
        }
        EXPECT_EQ(status, c.status);
        char line[128] = "";
        if (c.printed != nullptr)
            std::snprintf(line, sizeof line, "error: Component__Halvane_48_SoC::%s: undefined parameter id '0x%08x'\n",
                          c.printed, c.id);
        EXPECT_EQ(out.stop(), line);
    }
    uint64_t value = 0;
    EXPECT_EQ(soc->parameter_read_func(0x10000000, &value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(value, 2u);
    // No clamping by id: the write keeps the low 32 bits.
    value = 0x100000007;
    EXPECT_EQ(soc->parameter_write_func(0x10000000, &value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(soc->diagnostics(), 7u);
}

} // namespace
