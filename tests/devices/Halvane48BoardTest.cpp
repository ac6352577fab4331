// The board with its real children: the decoder's windows and gaps through a bus master on
// `soc_ext_pvbus_s`, the DRAM straight behind `phy_mem_pvbus_s`, the clock tree's rates, pinned child
// parameters and the debug map; with recording stand-ins: the control fan-out in child order, a child
// whose behaviours are unbound, and the teardown order.
#include "tests/devices/DeviceBench.h"
#include "tests/gen/SchedulerFixtures.h"
#include "tests/runtime/ClockFixtures.h"

#include "debug/ComponentDescription.h"
#include "devices/flash/IntelStrataFlashJ3.h"
#include "devices/ram/RamDevice.h"
#include "gen/GeneratedComponentTypes.h"
#include "gen/GeneratedFactory.h"
#include "gen/Halvane48Board.h"
#include "runtime/core/ClockSignal.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

using Board = G::Component__Halvane_48_board;

// The board on a scheduler, driven through its "$control".
class BoardRig {
public:
    explicit BoardRig(const kl::Params& params = kl::Params())
    {
        kl::ComponentFactory* factory = G::Halvane_48_board_GetFactory();
        board.reset(static_cast<Board*>(factory->instantiate("IoT_Halvane_48:board", &context_, params)));
        factory->release();
        EXPECT_TRUE(control.connect(board->findPort("$control")));
    }
    ~BoardRig()
    {
        control.terminate();
        control.kl::Port::disconnect(board->findPort("$control"));
        board.reset();
    }
    void configureAndInit()
    {
        control.configure(kl::Params());
        control.init();
    }
    template <class T>
    T& child(const char* name)
    {
        for (kl::ComponentBase* component : board->children())
            if (component != nullptr && component->getName() == name)
                return *static_cast<T*>(component);
        throw std::runtime_error(name);
    }
    double rate(const char* port)
    {
        G::ClockSignal_1F probe;
        EXPECT_TRUE(probe.connect(board->findPort(port))) << port;
        const double hz = probe.rateInHz();
        probe.kl::Port::disconnect(board->findPort(port));
        return hz;
    }

private:
    testsupport::RecordingReports reports_;
    schedtest::AcknowledgingController controller_{reports_};
    scx::scheduler_mapping scheduler_{&controller_};
    clocktest::SchedulerContext context_{&scheduler_};

public:
    kl::KLControlProtocol control;
    std::unique_ptr<Board> board;
};

eslapi::VEXIAddrComplete_t at(uint64_t address)
{
    eslapi::VEXIAddrComplete_t complete;
    complete.location.spaceId = 0;
    complete.location.addr = address;
    return complete;
}

uint32_t debugRead32(kl::VEXIBase& debug, uint64_t address)
{
    uint8_t bytes[4] = {};
    uint32_t done = 0;
    EXPECT_EQ(debug.VEXIMemRead(at(address), 4, 1, bytes, &done, 0), eslapi::VEXI_STATUS_OK);
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
}

void debugWrite32(kl::VEXIBase& debug, uint64_t address, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    uint32_t done = 0;
    EXPECT_EQ(debug.VEXIMemWrite(at(address), 4, 1, bytes, &done, 0), eslapi::VEXI_STATUS_OK);
}

TEST(Halvane48Board, EveryListedConnectionIsMade)
{
    BoardRig rig;
    EXPECT_EQ(rig.board->unwiredConnections(), std::vector<std::string>{});
    EXPECT_EQ(rig.board->childCount(), 18u);
}

TEST(Halvane48Board, DecoderWindowsReachFlashAndSramAndGapsAbort)
{
    BoardRig rig;
    rig.configureAndInit();
    devbench::BusBench bus(*rig.board->findPort("soc_ext_pvbus_s"), 0x100000000, 0);
    struct Case {
        uint64_t address;
        int32_t width;
        bool ok;
        uint64_t value;
    };
    const Case cases[] = {
        {0x00000000, 2, true, 0xE7FF0010}, {0x00008000, 2, true, 0xE7FF0010}, {0x00008004, 2, true, 0xE800E800},
        {0x0000FFFC, 2, true, 0xE800E800}, {0x02000000, 2, true, 0xDFDFDFCF}, {0x02000010, 2, true, 0xDFDFDFCF},
        {0x02000014, 2, true, 0xCFDFDFDF}, {0x021FFFFC, 2, true, 0xCFDFDFDF}, {0x08000000, 2, true, 0xE7FF0010},
        {0x0A7FFFFF, 0, true, 0xE8},       {0x00010000, 2, false, 0},         {0x0003FFFC, 2, false, 0},
        {0x01FFFFFC, 2, false, 0},         {0x02200000, 2, false, 0},         {0x03000000, 2, false, 0},
        {0x07FFFFFC, 2, false, 0},         {0x0A800000, 2, false, 0},         {0x80000000, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        const devbench::Outcome outcome = bus.read(c.address, c.width);
        EXPECT_EQ(outcome.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(outcome.value, c.value);
        }
    }

    // Each window hands its target the offset within it.
    ASSERT_TRUE(bus.write32(0x02000010, 0x5A5A0001));
    G::Component__RAMDevice& sram = rig.child<G::Component__RAMDevice>("sram");
    EXPECT_EQ(debugRead32(*sram.debugObject(), 0x10), 0x5A5A0001u);
    G::Component__IntelStrataFlashJ3& flash1 = rig.child<G::Component__IntelStrataFlashJ3>("flash1");
    debugWrite32(*flash1.debugObject(), 0x27FFFFC, 0x01020304);
    EXPECT_EQ(bus.read32(0x0A7FFFFC), 0x01020304u);
    G::Component__IntelStrataFlashJ3& flash0 = rig.child<G::Component__IntelStrataFlashJ3>("flash0");
    debugWrite32(*flash0.debugObject(), 0x8000, 0x0BADF00D);
    EXPECT_EQ(bus.read32(0x8000), 0x0BADF00Du);
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(Halvane48Board, ReleasedUnitsShowTheReleaseVersionAndTheirDocumentation)
{
    BoardRig rig;
    struct Case {
        const char* child;
        std::string version;
        std::string documentation;
    };
    const Case cases[] = {
        {"dram", kl::releaseVersion(), "README.md"},     {"sram", kl::releaseVersion(), "README.md"},
        {"kmi0", kl::releaseVersion(), "README.md"},     {"ps2keyboard", kl::releaseVersion(), "README.md"},
        {"ps2mouse", kl::releaseVersion(), "README.md"}, {"flash0", kl::kUnreleasedVersion, ""},
    };
    for (const Case& c : cases) {
        const auto& properties = rig.child<gen::GeneratedComponentBase>(c.child).properties();
        EXPECT_EQ(properties.at("version"), c.version) << c.child;
        EXPECT_EQ(properties.at("documentation_file"), c.documentation) << c.child;
    }
}

TEST(Halvane48Board, DramSitsStraightBehindThePhysicalMemoryPort)
{
    const long before = peakRssKiB();
    BoardRig rig;
    rig.configureAndInit();
    devbench::BusBench bus(*rig.board->findPort("phy_mem_pvbus_s"), 0x100000000, 0);
    EXPECT_EQ(bus.read32(0x0), 0xDFDFDFCFu);
    EXPECT_EQ(bus.read32(0x7FFFFFFC), 0xCFDFDFDFu);
    ASSERT_TRUE(bus.write32(0x7FFFFFF0, 0x600DCAFE));
    G::Component__RAMDevice& dram = rig.child<G::Component__RAMDevice>("dram");
    EXPECT_EQ(dram.size(), 0x80000000u);
    EXPECT_EQ(debugRead32(*dram.debugObject(), 0x7FFFFFF0), 0x600DCAFEu);
    // 2 GiB of DRAM and 42 MiB of flash cost only what was touched.
    EXPECT_LT(peakRssKiB() - before, 64 * 1024);
}

TEST(Halvane48Board, ClockOutputsRunAtTheirRates)
{
    BoardRig rig;
    const std::map<std::string, double> expected = {
        {"master_clock", 1},   {"RTCCLK", 1},          {"CPUCLK", 400000000}, {"SYSCLK", 200000000},
        {"REFCLK", 100000000}, {"UARTCLK", 100000000}, {"MMCCLK", 24000000},  {"VISCLK", 50},
    };
    for (const auto& [port, hz] : expected)
        EXPECT_DOUBLE_EQ(rig.rate(port.c_str()), hz) << port;
    // The PS/2 devices run on the 24 MHz clock.
    for (const char* device : {"ps2keyboard", "ps2mouse"}) {
        G::ClockSignal_1F probe;
        kl::Port* clkIn = rig.child<kl::ComponentBase>(device).findPort("clk_in");
        ASSERT_TRUE(probe.connect(clkIn)) << device;
        EXPECT_DOUBLE_EQ(probe.rateInHz(), 24000000) << device;
        probe.kl::Port::disconnect(clkIn);
    }
}

TEST(Halvane48Board, CpuClockFrequencyIsClampedAndDrivesOnlyCPUCLK)
{
    struct Case {
        const char* given;
        uint32_t kept;
    };
    const Case cases[] = {
        {"450000000", 450000000}, {"600000000", 500000000}, {"500000001", 500000000},
        {"399999999", 400000000}, {"0", 400000000},         {"500000000", 500000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        kl::Params params;
        params.setText("cpu_clk_frequency", c.given);
        // A user value for the divider itself is overridden by the board's.
        params.setText("clockCPU.mul", "7");
        params.setText("clockCPU.div", "3");
        BoardRig rig(params);
        EXPECT_EQ(rig.board->cpuClockFrequency(), c.kept);
        EXPECT_DOUBLE_EQ(rig.rate("CPUCLK"), c.kept);
        EXPECT_DOUBLE_EQ(rig.rate("SYSCLK"), 200000000);
        EXPECT_DOUBLE_EQ(rig.rate("REFCLK"), 100000000);
    }
}

TEST(Halvane48Board, PinnedChildParametersOverrideTheUsersValues)
{
    kl::Params params;
    params.setText("flash0.size", "0x800000");
    params.setText("flash1.size", "0x40000");
    params.setText("dram.size", "0x1000");
    params.setText("sram.size", "0x1000");
    params.setText("clock24MHz.mul", "5");
    params.setText("periphClockDivider.div", "8");
    params.setText("platform_name", "Halvane-48");
    BoardRig rig(params);
    rig.configureAndInit();
    EXPECT_EQ(rig.child<G::Component__IntelStrataFlashJ3>("flash0").latchedSize(), 0x40000u);
    EXPECT_EQ(rig.child<G::Component__IntelStrataFlashJ3>("flash1").latchedSize(), 0x2800000u);
    EXPECT_EQ(rig.child<G::Component__RAMDevice>("dram").size(), 0x80000000u);
    EXPECT_EQ(rig.child<G::Component__RAMDevice>("sram").size(), 0x200000u);
    EXPECT_DOUBLE_EQ(rig.rate("MMCCLK"), 24000000);
    EXPECT_DOUBLE_EQ(rig.rate("REFCLK"), 100000000);
    EXPECT_EQ(rig.board->platformName(), "Halvane-48");
    EXPECT_EQ(rig.child<G::Component__IntelStrataFlashJ3>("flash0").getInstancePath(), "board.flash0");
    EXPECT_EQ(rig.child<G::Component__RAMDevice>("dram").getInstancePath(), "board.dram");
}

TEST(Halvane48Board, FactoryListsOwnParametersAndHidesThePinnedOnes)
{
    kl::ComponentFactory* factory = G::Halvane_48_board_GetFactory();
    std::set<std::string> names;
    for (uint32_t i = 0; i < factory->getTargetInfoCount(); ++i) {
        const kl::ComponentInfoRecord* record = factory->getTargetInfo(i);
        const std::string prefix = record->instancePath.empty() ? "" : record->instancePath + ".";
        for (uint32_t p = 0; p < record->parameterCount; ++p)
            if (record->parameterInfos[p].name[0] != '\0')
                names.insert(prefix + record->parameterInfos[p].name);
    }
    factory->release();
    for (const char* present : {"diagnostics", "platform_name", "cpu_clk_frequency", "flashloader0.fname",
                                "flash0.trapwrite", "dram.fill1", "sram.fill2"})
        EXPECT_EQ(names.count(present), 1u) << present;
    for (const char* hidden :
         {"flash0.size", "flash1.size", "dram.size", "sram.size", "clockCPU.mul", "clockCPU.div", "clock200MHz.mul",
          "clock24MHz.mul", "clock50Hz.mul", "periphClockDivider.div", "dram.bus_slave.size", "flash0.mbs.size"})
        EXPECT_EQ(names.count(hidden), 0u) << hidden;
}

TEST(Halvane48Board, DebugMapHoldsTheChildrenAndProxiesTheFilteredOnes)
{
    BoardRig rig;
    rig.configureAndInit();
    kl::CAInterfaceMap map;
    rig.control.populateVEXIMap(map, "IoT_Halvane_48.");
    for (const char* name : {"IoT_Halvane_48.board", "IoT_Halvane_48.board.flash0", "IoT_Halvane_48.board.dram",
                             "IoT_Halvane_48.board.sram", "IoT_Halvane_48.board.kmi0", "IoT_Halvane_48.board.ps2mouse"})
        EXPECT_EQ(map.count(name), 1u) << name;
    const std::set<std::string> filtered = {
        "flash0",      "flash1",      "dram",       "sram",      "clockCPU",
        "clock200MHz", "clock100MHz", "clock24MHz", "clock50Hz", "periphClockDivider"};
    for (uint32_t i = 0; i < rig.board->childCount(); ++i) {
        const std::string name = rig.board->typeTable().children[i].name;
        const bool hasDebugObject = map.count("IoT_Halvane_48.board." + name) == 1;
        EXPECT_EQ(rig.board->parameterProxy(i) != nullptr, filtered.count(name) == 1 && hasDebugObject) << name;
    }
    // The memories have debug objects of their own, so they are proxied.
    for (uint32_t i : {1u, 3u, 5u, 6u})
        EXPECT_NE(rig.board->parameterProxy(i), nullptr) << i;
    std::string text;
    EXPECT_EQ(rig.board->GetProperty("component_name", text), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(text, "Halvane_48_board");
    EXPECT_EQ(rig.board->GetProperty("description", text), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(text, "Board element for the Halvane-48 platform model");
}

// ---- stand-in children ------------------------------------------------------------------------------

struct Journal {
    std::vector<std::string> events;
};

// A child that records its init and its deletion; one built as `kmi1` binds no behaviour at all.
class Recorder : public kl::ComponentWithPorts {
public:
    Recorder(const std::string& name, Journal& journal) : kl::ComponentWithPorts(name), journal_(journal)
    {
        if (name != "kmi1")
            kl::bindMemberBehaviour<&Recorder::onInit>(control_.init, this);
        publishPeerPort("$control", &control_);
    }
    ~Recorder() override
    {
        // The parent's control port is gone before any child is deleted.
        const bool linked = !control_.init.connectedTo().empty() || !control_.init.connectedFrom().empty();
        journal_.events.push_back("delete " + getName() + (linked ? " (still linked)" : ""));
    }
    void onInit() { journal_.events.push_back("init " + getName()); }

private:
    Journal& journal_;
    kl::KLControlProtocol control_;
};

class RecorderFactory : public kl::BasicComponentFactory {
public:
    explicit RecorderFactory(Journal& journal) : journal_(journal) {}
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*, const kl::Params&) override
    {
        return new Recorder(instanceName.substr(instanceName.rfind(':') + 1), journal_);
    }

private:
    Journal& journal_;
};

class StandInBoard : public ::testing::Test {
protected:
    StandInBoard()
        : override_([this](const std::string&) -> kl::ComponentFactory* { return new RecorderFactory(journal); })
    {
        kl::ComponentFactory* factory = G::Halvane_48_board_GetFactory();
        board.reset(static_cast<Board*>(factory->instantiate("IoT_Halvane_48:board", nullptr, kl::Params())));
        factory->release();
        EXPECT_TRUE(control.connect(board->findPort("$control")));
    }

    Journal journal;
    gen::ChildFactoryOverride override_;
    kl::KLControlProtocol control;
    std::unique_ptr<Board> board;
};

const std::vector<std::string> kChildOrder = {
    "busdecoder", "flash0",   "flashloader0", "flash1",      "flashloader1", "dram",      "sram",
    "clock",      "clockCPU", "clock200MHz",  "clock100MHz", "clock24MHz",   "clock50Hz", "periphClockDivider",
    "kmi0",       "kmi1",     "ps2mouse",     "ps2keyboard"};

TEST_F(StandInBoard, InitReachesTheChildrenInOrderAndSkipsOneWithoutBehaviours)
{
    control.init();
    std::vector<std::string> expected;
    for (const std::string& name : kChildOrder)
        if (name != "kmi1")
            expected.push_back("init " + name);
    EXPECT_EQ(journal.events, expected);
}

TEST_F(StandInBoard, AccessorsStoreDiagnosticsUnclampedAndThePlatformNameAsText)
{
    uint64_t value = 7;
    EXPECT_EQ(board->parameter_write_func(0x10000000, &value), eslapi::VEXI_STATUS_OK);
    value = 0;
    EXPECT_EQ(board->parameter_read_func(0x10000000, &value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(board->parameter_write_string_func(0x10000002, "Halvane-48"), eslapi::VEXI_STATUS_OK);
    std::string text;
    EXPECT_EQ(board->parameter_read_string_func(0x10000002, text), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(text, "Halvane-48");
    // The CPU clock frequency is an integer, not a text.
    EXPECT_EQ(board->parameter_read_string_func(0x10000008, text), 1u);
    EXPECT_EQ(board->parameter_read_func(0x10000008, nullptr), 3u);
}

TEST_F(StandInBoard, TeardownDeletesTheChildrenFirstToLastAfterTheBoardsOwnPorts)
{
    control.kl::Port::disconnect(board->findPort("$control"));
    board.reset();
    std::vector<std::string> expected;
    for (const std::string& name : kChildOrder)
        expected.push_back("delete " + name);
    EXPECT_EQ(journal.events, expected);
}

} // namespace

namespace {

TEST(Halvane48BoardCatalogue, ChildTypesOfTheBoardAreFoundByName)
{
    for (const char* type : {"Halvane_48_board", "RAMDevice", "MasterClock", "FlashLoader", "IntelStrataFlashJ3",
                             "KX203_KMI", "PS2Keyboard", "PS2Mouse", "ClockDivider", "PVBusDecoder"}) {
        kl::ComponentFactory* factory = gen::makeChildFactory(type);
        EXPECT_NE(factory, nullptr) << type;
        if (factory != nullptr)
            factory->release();
    }
    kl::ComponentFactory* ram = G::RAMDevice_GetFactory();
    const kl::ComponentInfoRecord* own = ram->findComponentInfo("");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->parameterCount, 3u);
    EXPECT_STREQ(own->parameterInfos[1].name, "fill1");
    EXPECT_EQ(own->parameterInfos[1].id, 0x1000000Cu);
    EXPECT_STREQ(own->parameterInfos[2].name, "fill2");
    EXPECT_EQ(own->parameterInfos[2].id, 0x1000000Du);
    ram->release();
}

} // namespace
