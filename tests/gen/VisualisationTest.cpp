// The visualisation without a window: the status entries set up at init from the connected tick
// ports, the warning when a window is wanted, its ports, the teardown order of its status entries,
// and the event recorder's and the card interface's parameters and ports.
#include "tests/gen/CardUnitRig.h"
#include "tests/vis/RecordingRegion.h"
#include "vis/CoreStateDisplay.h"
#include "vis/Widgets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace G = IoT_Halvane_48_NMS;
using cardtest::Events;
using Window = cardtest::Unit<G::Component__Visualisation>;

// A core's instruction counter as the compute subsystem offers it.
class TickSource {
public:
    // The port is bound to this object's address, so a TickSource must stay where it was built for
    // as long as the port is connected.
    TickSource() { kl::bindMemberBehaviour<&TickSource::count>(port.getValue, this); }
    uint64_t count() { return 0; }
    G::InstructionCount_1F port;
};

// Parameters travel as text, so the flag becomes "1" or "0" and the count goes through to_string.
// The tests vary just these two settings; the rest describe one fixed board.
kl::Params boardSettings(bool disabled, int numCps)
{
    kl::Params params;
    params.setText("disable_visualisation", disabled ? "1" : "0");
    params.setText("css_spec", "Halvane-48");
    params.setText("cluster0_name", "Pellix-K2");
    params.setText("scp_name", "No SCP");
    params.setText("num_cps", std::to_string(numCps));
    params.setText("display_poreset_button", "1");
    return params;
}

TEST(Visualisation, InitSetsUpAnEntryPerClusterWithConnectedTicksTheScpAndTheMcpOnlyWithTwoControlProcessors)
{
    // The first two members are the input, the last two the core counts expected after init.
    struct Row {
        int ticks;
        int numCps;
        uint32_t clusterCores;
        uint32_t mcpCores;
    };
    // The middle row connects four ticks with two control processors and expects a four-core
    // cluster plus a one-core MCP entry. The last row connects none, so the cluster must stay
    // empty.
    const Row rows[] = {{3, 1, 3, 0}, {4, 2, 4, 1}, {0, 1, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.ticks) + " ticks, " + std::to_string(row.numCps) + " control processors");
        Window window(&G::Visualisation_GetFactory, "IoT_Halvane_48:visDashboard", boardSettings(true, row.numCps));
        // Held by pointer so that growth of the vector does not move a source whose port is
        // already connected.
        std::vector<std::unique_ptr<TickSource>> sources;
        for (int i = 0; i < row.ticks; ++i) {
            sources.push_back(std::make_unique<TickSource>());
            // Connecting has to come before init, because init sizes the cluster entry from the
            // ports connected by then.
            ASSERT_TRUE(sources.back()->port.connect(window.component->lookupPort("cluster0_ticks", i)));
        }
        window.parent.port.init();
        EXPECT_EQ(window.take(), (Events{"idler: init", "timer: init", "recorder: init"}));

        ClusterState& cluster0 = window.component->statusEntry(G::Component__Visualisation::kClusterEntry0);
        EXPECT_EQ(cluster0.numCores, row.clusterCores);
        // The SCP and MCP entries do not count as clusters: the row with two control processors
        // fills both and still expects 1.
        EXPECT_EQ(window.component->activeClusters(), row.clusterCores != 0 ? 1u : 0u);
        if (row.clusterCores != 0) {
            EXPECT_STREQ(cluster0.name, "Pellix-K2");
        }
        // Nothing is connected to cluster1_ticks in these rows, so its entry must stay at zero
        // cores.
        EXPECT_EQ(window.component->statusEntry(G::Component__Visualisation::kClusterEntry1).numCores, 0u);
        ClusterState& scp = window.component->statusEntry(G::Component__Visualisation::kScpEntry);
        // Unlike a cluster, the SCP gets its one core although scp_ticks is left unconnected here.
        EXPECT_EQ(scp.numCores, 1u);
        EXPECT_STREQ(scp.name, "No SCP");
        ClusterState& mcp = window.component->statusEntry(G::Component__Visualisation::kMcpEntry);
        EXPECT_EQ(mcp.numCores, row.mcpCores);
        if (row.mcpCores != 0) {
            EXPECT_STREQ(mcp.name, "MCP: Pellix-R6");
        }
        // A window that was disabled on purpose is not a failed one.
        EXPECT_FALSE(window.component->windowFailed());
    }
}

// A host without a window system.
class NoWindowSystem : public Visualisation {
public:
    void configureWindow(int, int, int) override {}
    // The creators answer null and hasWindow answers false, so the component receives an object
    // from the maker but nothing it could draw with.
    VisRaster* createRaster(uint32_t, uint32_t, const uint32_t[]) override { return nullptr; }
    VisRaster* loadImage(const char*) override { return nullptr; }
    VisRaster* loadImageWithColourKey(const char*, uint8_t, uint8_t, uint8_t) override { return nullptr; }
    VisRaster* createSubRaster(const VisRaster*, int, int, int, int) override { return nullptr; }
    void releaseRaster(VisRaster*) override {}
    void setBackground(const VisRaster*, int, int) override {}
    VisRenderRegion* createRenderRegion() override { return nullptr; }
    VisPushButtonRegion* createPushButtonRegion() override { return nullptr; }
    bool poll(VisEvent*) override { return false; }
    bool lockMouse(VisRegion*) override { return false; }
    void unlockMouse() override {}
    bool isQuitRequested() override { return false; }
    bool hasWindow() override { return false; }
};

TEST(Visualisation, AWantedWindowThatCannotOpenIsReportedAndTheModelRunsWithout)
{
    // The maker is shared by the whole process, so the one it replaces is kept and put back at the
    // end. The replacement must be in place before init runs.
    VisualisationMaker previous = setVisualisationMaker([](const char*, const char*) { return new NoWindowSystem; });
    Window window(&G::Visualisation_GetFactory, "IoT_Halvane_48:visDashboard", boardSettings(false, 1));
    window.parent.port.init();
    // The children finish their init first and the warning comes last, so a missing window does
    // not stop the rest of the setup.
    EXPECT_EQ(window.take(),
              (Events{"idler: init", "timer: init", "recorder: init",
                      "message 0 visDashboard:: Visualisation setup failed - the model will run with the "
                      "Visualisation window disabled\n"}));
    EXPECT_TRUE(window.component->windowFailed());
    // A reset after the failure must still reach the same three children in the same order. The
    // list holds no init entries because take() has already handed those over.
    window.parent.port.reset(0);
    EXPECT_EQ(window.take(), (Events{"idler: reset 0", "timer: reset 0", "recorder: reset 0"}));
    // The checks above are EXPECTs, which carry on after a failure, so this line is still reached.
    // An ASSERT there would return early and leave the windowless maker installed for later tests.
    setVisualisationMaker(std::move(previous));
}

TEST(Visualisation, PortsThePanelAndTheBoardUse)
{
    Window window(&G::Visualisation_GetFactory, "IoT_Halvane_48:visDashboard", boardSettings(true, 1));
    for (const char* name :
         {"clock_50Hz", "touch_screen", "lcd_layout", "lcd", "scp_ticks", "mcp_ticks", "poreset", "keyboard", "mouse"})
        EXPECT_NE(window.component->lookupPort(name), nullptr) << name;
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(window.component->lookupPort("cluster0_ticks", i), nullptr) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(window.component->lookupPort("cluster1_ticks", i), nullptr) << i;
    // One past the last index gives null, which pins the port counts at eight and four.
    EXPECT_EQ(window.component->lookupPort("cluster0_ticks", 8), nullptr);
    EXPECT_EQ(window.component->lookupPort("cluster1_ticks", 4), nullptr);
    // The poller's period is the filter's default unless given.
    EXPECT_EQ(controltest::describe(window.scene.params.at("idler")), "delay_ms=50");
}

// A widget that says when it goes.
template <typename Base>
class Logged : public Base {
public:
    // The arguments are deduced by value, so a literal 0 arrives as an int and no longer converts
    // to a pointer. Callers pass nullptr where Base takes a pointer.
    template <typename... Args>
    Logged(std::vector<std::string>& log, std::string name, Args... args)
        : Base(args...), log_(log), name_(std::move(name))
    {
    }
    // This body runs before Base's destructor, so the log shows the order in which deletions
    // start. The override compiles only if Base's destructor is virtual, which is also what brings
    // a delete through a Base pointer here.
    ~Logged() override { log_.push_back(name_); }

private:
    // A reference, so the log must outlive the widgets that write to it.
    std::vector<std::string>& log_;
    std::string name_;
};

// The widgets are allocated here and handed to the entry, whose owner deletes them. numCores is
// left alone, so the deletions expected later do not rest on a count set here.
void fill(ClusterState& entry, std::vector<std::string>& log, const std::string& tag, uint32_t cores,
          RecordingRegion& region)
{
    entry.nameLabel = new Logged<Clabel>(log, tag + " name", &region, 4, 0, 0);
    entry.totalsLabel = new Logged<Clabel>(log, tag + " totals", &region, 4, 0, 0);
    entry.totalCount = new Logged<Cicount>(log, tag + " count", &region, 0, 0, 15);
    for (uint32_t core = 0; core < cores; ++core) {
        const std::string prefix = tag + " core" + std::to_string(core);
        entry.coreLabel[core] = new Logged<Clabel>(log, prefix + " label", &region, 4, 0, 0);
        entry.coreCount[core] = new Logged<Cicount>(log, prefix + " count", &region, 0, 0, 15);
        entry.coreDisplay[core] =
            new Logged<CoreStateDisplay>(log, prefix + " icon", &region, 0, 0, nullptr, static_cast<int32_t>(0));
    }
}

TEST(Visualisation, DestructionDeletesTheStatusEntriesMcpFirstEachWholeThenCoreByCore)
{
    // The log and the region are declared outside the inner block because the widgets still use
    // the log while the window is being destroyed.
    std::vector<std::string> log;
    RecordingRegion region(10, 10);
    {
        Window window(&G::Visualisation_GetFactory, "IoT_Halvane_48:visDashboard", boardSettings(true, 2));
        // Cluster 0 is filled before the MCP, yet the MCP must go first, so the expected order
        // cannot come from the order of filling.
        fill(window.component->statusEntry(G::Component__Visualisation::kClusterEntry0), log, "cluster0", 2, region);
        fill(window.component->statusEntry(G::Component__Visualisation::kMcpEntry), log, "mcp", 1, region);
    }
    EXPECT_EQ(log,
              (std::vector<std::string>{"mcp name", "mcp totals", "mcp count", "mcp core0 label", "mcp core0 count",
                                        "mcp core0 icon", "cluster0 name", "cluster0 totals", "cluster0 count",
                                        "cluster0 core0 label", "cluster0 core0 count", "cluster0 core0 icon",
                                        "cluster0 core1 label", "cluster0 core1 count", "cluster0 core1 icon"}));
}

TEST(Visualisation, ClusterStateInitTracesAtDiagnosticsFourOnly)
{
    // 3 is the value just below the threshold. The entry must be set up alike in both rounds,
    // traced or not.
    for (int32_t diagnostics : {3, 4}) {
        ClusterState entry;
        testing::internal::CaptureStdout();
        entry.init(1, 4, "Pellix-K2", diagnostics);
        // Capture ends before the checks, so their own output does not mix with the trace.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, diagnostics == 4 ? "ClusterState::init(index=1, name=Pellix-K2, num_cores=4)\n" : "");
        EXPECT_EQ(entry.numCores, 4u);
        EXPECT_EQ(entry.index, 1);
    }
}

TEST(VisEventRecorder, TheDividersTakeTheirFixedMultipliersOverTheUsers)
{
    kl::Params params;
    params.setText("recordingTimeBase", "5000");
    // The user's 9 and 7 must both lose: playback ends at mul=1, and recording takes its mul from
    // recordingTimeBase, 5000. The user's div of 3 survives because nothing fixed replaces it.
    params.setText("playbackDivider.mul", "9");
    params.setText("recordingDivider.mul", "7");
    params.setText("recordingDivider.div", "3");
    cardtest::Unit<G::Component__VisEventRecorder> recorder(&G::VisEventRecorder_GetFactory,
                                                            "IoT_Halvane_48.visDashboard:recorder", params);
    EXPECT_EQ(controltest::describe(recorder.scene.params.at("playbackDivider")), "mul=1");
    EXPECT_EQ(controltest::describe(recorder.scene.params.at("recordingDivider")), "div=3,mul=5000");
    for (const char* name : {"ticks", "control"})
        EXPECT_NE(recorder.component->lookupPort(name), nullptr) << name;
    EXPECT_EQ(recorder.component->childCount(), 5u);
}

TEST(KX205_MCI, FifoDepthIsClampedToItsRangeAndTheInterruptsArePublished)
{
    struct Row {
        const char* given; // null: absent
        uint32_t depth;
    };
    // 8 is raised to the minimum of 16 and 1000 lowered to the maximum of 512. An absent value
    // gives 16, and "0x100" shows that hexadecimal text is read, as 256.
    for (const Row& row : {Row{"8", 16}, Row{"1000", 512}, Row{nullptr, 16}, Row{"0x100", 256}}) {
        kl::Params params;
        if (row.given != nullptr)
            params.setText("kx205_fifo_depth", row.given);
        // The depth is checked right after construction, without an init, so it must be settled by
        // then.
        cardtest::Unit<G::Component__KX205_MCI> mci(&G::KX205_MCI_GetFactory, "board.soc:msd_config", params);
        EXPECT_EQ(mci.component->fifoDepth(), row.depth) << (row.given != nullptr ? row.given : "absent");
        // The register window keeps its size whatever depth was given.
        EXPECT_EQ(controltest::describe(mci.scene.params.at("busslave")), "size=4096");
    }
    cardtest::Unit<G::Component__KX205_MCI> mci(&G::KX205_MCI_GetFactory, "board.soc:msd_config");
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(mci.component->lookupPort("MCIINTR", i), nullptr) << i;
    EXPECT_EQ(mci.component->lookupPort("MCIINTR", 2), nullptr);
    EXPECT_NE(mci.component->lookupPort("mmc_m"), nullptr);
    EXPECT_NE(mci.component->lookupPort("pvbus"), nullptr);
}

} // namespace
