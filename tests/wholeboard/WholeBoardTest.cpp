// The whole board built through the exported top factory on the SystemC kernel: its life cycle, the
// debug-interface map, the reset button's report and debug reads of the first core along the bus paths.
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/gen/SchedulerFixtures.h"
#include "tests/runtime/ClockFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

// The board on the kernel's scheduler, configured, initialised and reset; messages recorded.
class WholeBoard : public ::testing::Test {
protected:
    WholeBoard() { kl::bindMemberBehaviour<&WholeBoard::onMessage>(control.message, this); }
    ~WholeBoard() override
    {
        if (top == nullptr)
            return;
        if (started_)
            control.terminate();
        control.kl::Port::disconnect(top->findPort("$control"));
        top.reset();
    }

    void start(std::map<std::string, std::string> values = {})
    {
        values.emplace("disable_visualisation", "1");
        kl::Params params;
        for (const auto& [name, value] : values)
            params.setText(name, value);
        kl::ComponentFactory* factory = G::IoT_Halvane_48_GetFactory();
        ASSERT_NE(factory, nullptr);
        top.reset(static_cast<G::Component__IoT_Halvane_48*>(factory->instantiate("IoT_Halvane_48", &context, params)));
        factory->release();
        ASSERT_TRUE(control.connect(top->findPort("$control")));
        started_ = true;
        control.configure(params);
        control.init();
        control.reset(0);
        control.populateVEXIMap(map, "");
    }

    eslapi::VEXI* target(const std::string& name)
    {
        const auto found = map.find(name);
        if (found == map.end() || found->second == nullptr)
            return nullptr;
        return static_cast<eslapi::VEXI*>(found->second->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
    }

    // One 32-bit debug read of the first core, little-endian.
    eslapi::VEXIReturn_t read32(uint64_t address, uint32_t& value)
    {
        eslapi::VEXI* core = target("IoT_Halvane_48.css.cluster.cpu0");
        if (core == nullptr)
            return eslapi::VEXI_STATUS_GeneralError;
        eslapi::VEXIAddrComplete_t start{};
        start.location.addr = address;
        uint8_t bytes[4] = {};
        uint32_t done = 0;
        const eslapi::VEXIReturn_t status = core->VEXIMemRead(start, 1, 4, bytes, &done, 0);
        value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        return status;
    }

    void onMessage(const std::string& text, int level) { messages.push_back(std::to_string(level) + " " + text); }

    // Ahead of the board, which they outlive.
    bustest::BusMapFixture busMap;
    testsupport::RecordingReports reports;
    schedtest::AcknowledgingController controller{reports};
    scx::scheduler_mapping scheduler{&controller};
    clocktest::SchedulerContext context{&scheduler};

    kl::KLControlProtocol control;
    std::vector<std::string> messages;
    kl::CAInterfaceMap map;
    std::unique_ptr<G::Component__IoT_Halvane_48> top;

private:
    bool started_ = false;
};

TEST_F(WholeBoard, LifeCycleFromConfigureToDeleteWithEveryConnectionMade)
{
    start();
    EXPECT_EQ(top->unwiredConnections(), std::vector<std::string>{});
    std::vector<std::string> names;
    for (kl::ComponentBase* child : top->children())
        names.push_back(child != nullptr ? child->getName() : "<none>");
    EXPECT_EQ(names, (std::vector<std::string>{"css", "soc", "board", "visDashboard"}));
    control.reset(0);
}

TEST_F(WholeBoard, DebugMapNamesEveryComponentUnderTheTop)
{
    start();
    for (const char* name :
         {"IoT_Halvane_48", "IoT_Halvane_48.css", "IoT_Halvane_48.soc", "IoT_Halvane_48.board",
          "IoT_Halvane_48.visDashboard", "IoT_Halvane_48.css.cluster", "IoT_Halvane_48.css.cluster.cpu0",
          "IoT_Halvane_48.css.cluster.cpu3", "IoT_Halvane_48.css.trng", "IoT_Halvane_48.board.flash0",
          "IoT_Halvane_48.board.flash1", "IoT_Halvane_48.board.dram", "IoT_Halvane_48.board.sram",
          "IoT_Halvane_48.board.kmi0", "IoT_Halvane_48.soc.gpio_0", "IoT_Halvane_48.soc.msd_mmc"})
        EXPECT_NE(target(name), nullptr) << name;
}

TEST_F(WholeBoard, ResetButtonIsReportedByTheTopFromDiagnosticsTwo)
{
    start({{"diagnostics", "2"}});
    ASSERT_EQ(top->diagnostics(), 2u);
    messages.clear();
    kl::ComponentBase* visualisation = top->children()[3];
    ASSERT_NE(visualisation, nullptr);
    auto* button = static_cast<G::Signal_1F*>(visualisation->findPort("poreset"));
    ASSERT_NE(button, nullptr);
    button->setValue(kl::Signal::Set);
    button->setValue(kl::Signal::Clear);
    const std::vector<std::string> expected = {"1 IoT_Halvane_48: 1: Power-On Reset button Set\n\n",
                                               "1 IoT_Halvane_48: 1: Power-On Reset button Clear\n\n"};
    std::vector<std::string> fromTop;
    for (const std::string& message : messages)
        if (message.rfind("1 IoT_Halvane_48:", 0) == 0)
            fromTop.push_back(message);
    EXPECT_EQ(fromTop, expected);
}

TEST_F(WholeBoard, FirstCoreReadsFlashSramAndDramThroughTheBusPaths)
{
    start();
    struct Case {
        uint64_t address;
        const char* what;
        uint32_t value;
    };
    const Case cases[] = {
        {0x00008000, "flash0 unwritten", G::Component__IntelStrataFlashJ3::kFill1},
        {0x02000010, "sram fill1", 0xDFDFDFCF},
        {0x02000014, "sram fill2", 0xCFDFDFDF},
        {0x80000004, "dram fill2", 0xCFDFDFDF},
        {0x80000000, "dram fill1", 0xDFDFDFCF},
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(read32(c.address, value), eslapi::VEXI_STATUS_OK) << c.what;
        EXPECT_EQ(value, c.value) << c.what << std::hex << " at 0x" << c.address;
    }
}

TEST_F(WholeBoard, AddressTheSoCLeavesUnmappedFailsTheDebugRead)
{
    start();
    uint32_t value = 0;
    EXPECT_NE(read32(0x400C0000, value), eslapi::VEXI_STATUS_OK);
}

} // namespace
