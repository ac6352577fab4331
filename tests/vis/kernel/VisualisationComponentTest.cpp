// The board's window component on a fake window: the status panel's layout and switches, host input
// to the board's keyboard, mouse and touch screen, the trap key, QUIT, the rate limiter on an
// injected host clock, LCD resizing, reset, teardown and the no-window paths.
#include "tests/vis/RecordingRegion.h"

#include "gen/GeneratedComponentTypes.h"
#include "gen/GeneratedFactory.h"
#include "runtime/core/Params.h"
#include "runtime/platform/HostMilliseconds.h"
#include "vis/Visualisation.h"
#include "vis/Widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace G = IoT_Halvane_48_NMS;
using Calls = std::vector<std::string>;

// A region that also logs its placement and visibility into the window's log.
class FakeRegion : public RecordingRegion {
public:
    // Two logs are in play: placement, visibility and deletion go to the log shared by the whole
    // scene, while drawing calls stay in the region's own record, read with its take(). That lets
    // a test check the panel's drawing apart from the traffic with the board.
    FakeRegion(Calls& log, std::string name) : RecordingRegion(963, 600), log_(log), name_(std::move(name)) {}
    ~FakeRegion() override { log_.push_back("delete " + name_); }
    void setVisible(bool visible) override { log_.push_back("visible " + name_ + " " + std::to_string(visible)); }
    void setArea(int x, int y, int width, int height) override
    {
        log_.push_back("area " + name_ + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                       std::to_string(width) + "x" + std::to_string(height));
    }

private:
    Calls& log_;
    std::string name_;
};

struct Surface : VisSurface {};

// A window that hands out recording regions and plays queued events.
class FakeWindow : public Visualisation {
public:
    // The log and the event queue are references to objects of the Dashboard, so both outlive the
    // window and can be read after the component has deleted it.
    FakeWindow(Calls& log, std::deque<VisEvent>& events, bool works) : log_(log), events_(events), works_(works) {}
    // The count goes up in createRaster and down in releaseRaster. "0 rasters left" therefore
    // shows that the component gave back its icons before it deleted the window.
    ~FakeWindow() override { log_.push_back("delete window (" + std::to_string(rasters_) + " rasters left)"); }

    void configureWindow(int width, int height, int depth) override
    {
        log_.push_back("configure " + std::to_string(width) + "x" + std::to_string(height) + " " +
                       std::to_string(depth));
    }
    VisRaster* createRaster(uint32_t width, uint32_t height, const uint32_t[]) override
    {
        ++rasters_;
        return new VisRaster(new Surface, static_cast<int32_t>(width), static_cast<int32_t>(height));
    }
    VisRaster* loadImage(const char*) override { return nullptr; }
    VisRaster* loadImageWithColourKey(const char*, uint8_t, uint8_t, uint8_t) override { return nullptr; }
    VisRaster* createSubRaster(const VisRaster*, int, int, int, int) override { return nullptr; }
    void releaseRaster(VisRaster* raster) override
    {
        --rasters_;
        delete raster;
    }
    void setBackground(const VisRaster*, int, int) override {}
    VisRenderRegion* createRenderRegion() override
    {
        // Names follow the order of creation: the first region is the LCD and the next one the
        // status panel. `at`, `status` and `lockMouse` rely on the same order through the index in
        // `regions`.
        auto* region = new FakeRegion(log_, regions.empty() ? "lcd" : "status");
        regions.push_back(region);
        return region;
    }
    VisPushButtonRegion* createPushButtonRegion() override { return nullptr; }
    bool poll(VisEvent* event) override
    {
        // The false on an empty queue is what ends the component's loop, so one poll handles all
        // queued events.
        if (events_.empty())
            return false;
        *event = events_.front();
        events_.pop_front();
        return true;
    }
    bool lockMouse(VisRegion* region) override
    {
        // A lock on anything but the LCD region is logged with "?", which no expected log
        // contains.
        log_.push_back(std::string("lock mouse to ") + (region == regions.at(0) ? "lcd" : "?"));
        return true;
    }
    void unlockMouse() override { log_.push_back("unlock mouse"); }
    bool isQuitRequested() override { return false; }
    // The component asks this after making the window; false makes it report the failure, delete
    // the window and run without one.
    bool hasWindow() override { return works_; }

    // The pointers are not owned. They are valid as long as the component keeps its window, so
    // tests do not touch them after terminate.
    std::vector<FakeRegion*> regions;

private:
    Calls& log_;
    std::deque<VisEvent>& events_;
    bool works_;
    int rasters_ = 0;
};

// The children the component wires to: the poller's callback, the timer's callback and control, the
// recorder's control port.
class FakeChild : public kl::ComponentWithPorts {
public:
    // One class stands for all three children, and the instance name decides which ports are
    // published. Init, reset and terminate are bound to empty handlers, so calls on the children's
    // control ports leave no trace in the expected logs.
    FakeChild(const std::string& name, Calls& log, std::deque<VisEvent>& playback)
        : kl::ComponentWithPorts(name), log_(log), playback_(playback)
    {
        kl::bindMemberBehaviour<&FakeChild::nothing>(control.init, this);
        kl::bindMemberBehaviour<&FakeChild::nothingAt>(control.reset, this);
        kl::bindMemberBehaviour<&FakeChild::nothing>(control.terminate, this);
        publishPeerPort("$control", &control);
        if (name == "idler") {
            publishPeerPort("gui_callback", &guiPoll);
        } else if (name == "timer") {
            kl::bindMemberBehaviour<&FakeChild::cancel>(timerControl.cancel, this);
            kl::bindMemberBehaviour<&FakeChild::set>(timerControl.set, this);
            publishPeerPort("timer_callback", &timerCallback);
            publishPeerPort("timer_control", &timerControl);
        } else if (name == "recorder") {
            kl::bindMemberBehaviour<&FakeChild::getEvent>(recorder.getEvent, this);
            kl::bindMemberBehaviour<&FakeChild::putEvent>(recorder.putEvent, this);
            kl::bindMemberBehaviour<&FakeChild::registerVisRegion>(recorder.registerVisRegion, this);
            publishPeerPort("control", &recorder);
        }
    }

    kl::KLControlProtocol control;
    G::GUIPollCallback_1F guiPoll;
    G::TimerCallback_1F timerCallback;
    G::TimerControl_1F timerControl;
    G::VisEventRecorderProtocol_1F recorder;

private:
    void nothing() {}
    void nothingAt(int) {}
    void cancel() { log_.push_back("timer cancel"); }
    void set(uint32_t ticks) { log_.push_back("timer set " + std::to_string(ticks)); }
    bool getEvent(VisEvent* event)
    {
        // Serves the scene's playback queue, separate from the window's queue, so a test can tell
        // input from a recording apart from host input.
        if (playback_.empty())
            return false;
        *event = playback_.front();
        playback_.pop_front();
        return true;
    }
    void putEvent(const VisEvent* event)
    {
        const char* name = VisEvent::typeName(event->eventType);
        // typeName gives null for a type it does not know, and a null pointer must not reach the
        // string. Such an event is logged by number, as in "recorded 99".
        log_.push_back(std::string("recorded ") + (name != nullptr ? name : std::to_string(event->eventType)));
    }
    void registerVisRegion(VisRegion*, const char* name) { log_.push_back(std::string("region ") + name); }

    Calls& log_;
    std::deque<VisEvent>& playback_;
};

// What the children share with the test. The children are entered here by name as plain pointers,
// through which a test plays the poller, the timer or the recorder.
struct Scene {
    Calls log;
    std::deque<VisEvent> playback;
    std::map<std::string, FakeChild*> children;
};

class FakeChildFactory : public kl::BasicComponentFactory {
public:
    explicit FakeChildFactory(Scene& scene) : scene_(scene) {}
    // The factory lives on the heap and ends itself on release, so whoever obtained it must not
    // use it afterwards.
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*, const kl::Params&) override
    {
        // Takes the part after the last colon: a name ending in ":timer" gives "timer". Without a
        // colon rfind returns npos, npos + 1 wraps to 0, and the whole name is used.
        const std::string name = instanceName.substr(instanceName.rfind(':') + 1);
        auto* child = new FakeChild(name, scene_.log, scene_.playback);
        scene_.children[name] = child;
        return child;
    }

private:
    Scene& scene_;
};

// A core's counter: counts up on every read while running.
struct TickSource {
    TickSource()
    {
        kl::bindMemberBehaviour<&TickSource::value>(port.getValue, this);
        kl::bindMemberBehaviour<&TickSource::runState>(port.getRunState, this);
    }
    // The step is added before the value is returned: with the default step the reads give 1000,
    // 2000 and so on. `count` thus also tells how many reads there were, which the refresh test
    // uses. Once stopped, reads keep returning the last value.
    uint64_t value() { return running ? count += step : count; }
    uint32_t runState() { return state; }
    G::InstructionCount_1F port;
    uint64_t count = 0;
    uint64_t step = 1000;
    bool running = true;
    // Stays 1 in all tests, even after stopCores, so the component has to notice a standstill from
    // counts that no longer move.
    uint32_t state = 1;
};

// The board's side: what the window sends to the keyboard, mouse, touch screen, reset line and
// parent control port.
struct Board {
    // Mouse and touch screen use the same protocol, so they are bound to different handlers: the
    // log then tells the relative steps sent to the mouse from the positions sent to the touch
    // screen.
    Board(Calls& log) : log(log)
    {
        kl::bindMemberBehaviour<&Board::keyDown>(keyboard.keyDown, this);
        kl::bindMemberBehaviour<&Board::keyUp>(keyboard.keyUp, this);
        kl::bindMemberBehaviour<&Board::mouseMove>(mouse.mouseMove, this);
        kl::bindMemberBehaviour<&Board::mouseButton>(mouse.mouseButton, this);
        kl::bindMemberBehaviour<&Board::touchMove>(touch.mouseMove, this);
        kl::bindMemberBehaviour<&Board::touchButton>(touch.mouseButton, this);
        kl::bindMemberBehaviour<&Board::reset>(poreset.setValue, this);
        kl::bindMemberBehaviour<&Board::message>(parent.message, this);
        kl::bindMemberBehaviour<&Board::quit>(parent.quit, this);
        kl::bindMemberBehaviour<&Board::layout>(lcdLayout.setLayoutInfo, this);
    }
    void keyDown(ATKeyCode code) { log.push_back("keyDown " + std::to_string(code)); }
    void keyUp(ATKeyCode code) { log.push_back("keyUp " + std::to_string(code)); }
    void mouseMove(int dx, int dy) { log.push_back("mouseMove " + std::to_string(dx) + "," + std::to_string(dy)); }
    void mouseButton(uint8_t button, bool down)
    {
        log.push_back("mouseButton " + std::to_string(button) + " " + std::to_string(down));
    }
    void touchMove(int x, int y) { log.push_back("touchMove " + std::to_string(x) + "," + std::to_string(y)); }
    void touchButton(uint8_t button, bool down)
    {
        log.push_back("touchButton " + std::to_string(button) + " " + std::to_string(down));
    }
    void reset(kl::Signal::State state) { log.push_back(state == kl::Signal::Set ? "poreset Set" : "poreset Clear"); }
    void message(const std::string& text, int level) { log.push_back("message " + std::to_string(level) + " " + text); }
    void quit() { log.push_back("quit"); }
    void layout(int x, int y, uint32_t width, uint32_t height)
    {
        log.push_back("layout " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                      std::to_string(height));
    }

    Calls& log;
    G::KeyboardStatus_1F keyboard;
    G::MouseStatus_1F mouse;
    G::MouseStatus_1F touch;
    G::Signal_1F poreset;
    G::Builtin__ControlProtocol_1F parent;
    G::LCDLayoutInfo_1F lcdLayout;
};

// The defaults describe the usual board: four cores, one control processor, mouse and touch screen
// connected. `disabled` means that no window is asked for at all, while `windowWorks` = false
// means that one is made and turns out unusable.
struct Options {
    bool disabled = false;
    bool windowWorks = true;
    int numCps = 1;
    int tickSources = 4;
    bool mouse = true;
    bool touch = true;
    bool layout = false;
};

// The component as the board makes it, on a fake window, with the host clock under the test's control.
class Dashboard {
public:
    explicit Dashboard(const Options& options = Options())
        : board(scene.log), clock([this] { return now; },
                                  [this](uint32_t ms) {
                                      // Sleeping costs no real time: the length is noted and the
                                      // test's clock moves on by it, so the rate limiter finds
                                      // that its sleep took exactly as long as it asked.
                                      sleeps.push_back(ms);
                                      now += ms;
                                  }),
          maker(setVisualisationMaker([this, options](const char* cpu, const char* title) -> Visualisation* {
              scene.log.push_back("window " + windowTitle(cpu, title));
              // The component owns the window and deletes it; the test keeps the pointer to reach
              // the regions.
              window = new FakeWindow(scene.log, events, options.windowWorks);
              return window;
          }))
    {
        kl::Params params;
        params.setText("disable_visualisation", options.disabled ? "1" : "0");
        params.setText("css_spec", "Halvane-48");
        params.setText("cluster0_name", "Pellix-K2");
        params.setText("scp_name", "No SCP");
        params.setText("num_cps", std::to_string(options.numCps));
        params.setText("display_poreset_button", "1");
        {
            // The override holds for this block only, so the component gets its fake children
            // while it is instantiated and later code finds the usual factories.
            gen::ChildFactoryOverride fakes([this](const std::string&) { return new FakeChildFactory(scene); });
            kl::ComponentFactory* factory = G::Visualisation_GetFactory();
            component.reset(static_cast<G::Component__Visualisation*>(
                factory->instantiate("IoT_Halvane_48:visDashboard", nullptr, params)));
            factory->release();
        }
        EXPECT_TRUE(board.parent.connect(component->findPort("$control")));
        EXPECT_TRUE(component->lookupPort("keyboard")->connect(&board.keyboard));
        EXPECT_TRUE(board.poreset.connect(component->lookupPort("poreset")));
        // An unconnected mouse or touch screen is a supported set-up, so these connections are
        // left out on request.
        if (options.mouse) {
            EXPECT_TRUE(component->lookupPort("mouse")->connect(&board.mouse));
        }
        if (options.touch) {
            EXPECT_TRUE(component->lookupPort("touch_screen")->connect(&board.touch));
        }
        for (int i = 0; i < options.tickSources; ++i) {
            // Each source sits in its own allocation because its port is bound to its address,
            // which must not change when the vector grows.
            ticks.push_back(std::make_unique<TickSource>());
            EXPECT_TRUE(ticks.back()->port.connect(component->lookupPort("cluster0_ticks", i)));
        }
        EXPECT_TRUE(scp.port.connect(component->lookupPort("scp_ticks")));
        EXPECT_TRUE(lcd.connect(component->lookupPort("lcd")));
        if (options.layout) {
            EXPECT_TRUE(component->lookupPort("lcd_layout")->connect(&board.lcdLayout));
        }
        // Init comes after all the connections, since it opens the window, registers the regions
        // and draws the panel. Its calls are already in the log when a test starts, which is why
        // many tests begin with take().
        board.parent.init();
    }
    ~Dashboard()
    {
        // The component goes first, as its teardown still writes to the log and deletes the
        // window. After that the maker that was in force before this object is put back, so that
        // the next Dashboard starts from the original state.
        component.reset();
        setVisualisationMaker(std::move(maker));
    }

    Calls take()
    {
        Calls taken;
        // Empties the log by swapping its contents: the log object itself must stay, because the
        // window, the children and the board hold references to it. Two calls in a row return
        // separate stretches of the run.
        taken.swap(scene.log);
        return taken;
    }
    RecordingRegion& status() { return *window->regions.at(1); }
    // Advances the host clock and polls often enough for a value refresh.
    void refreshAfter(uint32_t milliseconds)
    {
        now += milliseconds;
        // Values are refreshed on every fourth poll. Four polls contain exactly one such poll
        // wherever the component's counter stands, so the caller need not know how many went
        // before.
        for (int i = 0; i < 4; ++i)
            poll();
    }
    void stopCores()
    {
        for (auto& tick : ticks)
            tick->running = false;
        scp.running = false;
    }
    void click(int x, int y, bool release = false)
    {
        // A click is just the press unless `release` is set, so tests can look at the state while
        // a button is held.
        send(at(release ? VisEvent::MOUSEBUTTONUP : VisEvent::MOUSEBUTTONDOWN, x, y, true, 1));
    }
    void poll() { scene.children.at("idler")->guiPoll.gui_callback(); }
    // Plays one expiry of the timer and returns what the component answers: the ticks until the
    // next one.
    uint32_t timerTick() { return scene.children.at("timer")->timerCallback.signal(); }
    // One event through the window's queue and one poll.
    void send(VisEvent event)
    {
        events.push_back(event);
        poll();
    }
    // Builds an event on the LCD region, or on the panel with `onStatus`. It reads the region from
    // the window, so it cannot be used on a Dashboard without one; key() can.
    VisEvent at(uint32_t type, int x, int y, bool onStatus = false, uint32_t button = 0)
    {
        VisEvent event;
        event.eventType = type;
        event.abs_x = x;
        event.abs_y = y;
        event.button = button;
        event.region = window->regions.at(onStatus ? 1 : 0);
        return event;
    }
    static VisEvent key(uint32_t type, uint32_t keysym)
    {
        VisEvent event;
        event.eventType = type;
        event.keysym = keysym;
        return event;
    }

    Scene scene;
    Board board;
    // Host time in milliseconds, changed by the tests and by sleeps. It is declared before
    // `clock`, whose functions read and change it.
    uint32_t now = 1000000;
    std::vector<uint32_t> sleeps;
    kl::ScopedHostMilliseconds clock;
    VisualisationMaker maker;
    std::deque<VisEvent> events;
    FakeWindow* window = nullptr;
    std::vector<std::unique_ptr<TickSource>> ticks;
    TickSource scp;
    G::LCD_1F lcd;
    std::unique_ptr<G::Component__Visualisation> component;
};

TEST(VisualisationWindow, InitOpensTheWindowWithTwoRegisteredRegionsAndResetArmsTheTimer)
{
    Dashboard dash;
    // The window is 163 + 800 = 963 wide: the panel on the left, then the LCD. Both regions are
    // registered with the recorder before they are placed and shown.
    Calls log = dash.take();
    // The panel's own drawing is checked elsewhere.
    EXPECT_EQ(log, (Calls{"window Tessaline - Halvane-48 VDISP", "region render_lcd", "region render_status",
                          "configure 963x600 24", "area lcd 163,0 800x600", "area status 0,0 163x600", "visible lcd 1",
                          "visible status 1"}));
    EXPECT_TRUE(dash.component->hasWindow());
    dash.board.parent.reset(0);
    // The timer is cancelled before it is set, so a reset during a run leaves one pending expiry.
    // The callback answers with the same 5 ticks, which keeps the period constant.
    EXPECT_EQ(dash.take(), (Calls{"poreset Clear", "timer cancel", "timer set 5"}));
    EXPECT_EQ(dash.timerTick(), 5u);
}

// The board's settings: the reset button shown, cluster 0 with four cores, the SCP, no MCP. The
// texts, icons, buttons and the separator, in drawing order (each label clears its box first).
TEST(VisualisationWindow, PanelLayoutWithTheBoardsSettings)
{
    Dashboard dash;
    const Calls calls = dash.status().take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "fill 000000 0,0 163x600");
    Calls drawn;
    // Leaves out the black fills that clear a label's box and the updates, so what remains is
    // texts, icons, the separator and the dark red button faces. rfind with position 0 tests for a
    // prefix.
    for (const std::string& call : calls)
        if (call.rfind("fill 000000", 0) != 0 && call.rfind("update", 0) != 0)
            drawn.push_back(call);
    // Text rows lie 16 pixels apart at y = 16 * row - 15: the cluster title in row 6 is at 81,
    // "Core 0" in row 8 at 113 and the SCP in row 16 at 241. The empty texts are labels drawn
    // before they have a value; the captions follow once the layout is complete.
    EXPECT_EQ(drawn, (Calls{"text \"\" 6,3 0x0",
                            "text \"Power-On Reset\" 6,18 0x0",
                            "text \"\" 6,33 0x0",
                            "text \"  LeftCtrl+LeftAlt\" 6,48 0x0",
                            "text \"\" 6,63 0x0",
                            "text \"\" 84,63 0x0",
                            "text \"Pellix-K2\" 6,81 0x0",
                            "text \"\" 66,81 0x0",
                            "text \"\" 6,97 0x0",
                            "text \"Core 0\" 24,113 0x0",
                            "text \"\" 6,129 0x0",
                            "text \"Core 1\" 24,145 0x0",
                            "text \"\" 6,161 0x0",
                            "text \"Core 2\" 24,177 0x0",
                            "text \"\" 6,193 0x0",
                            "text \"Core 3\" 24,209 0x0",
                            "text \"\" 6,225 0x0",
                            "text \"No SCP\" 6,241 0x0",
                            "text \"\" 6,257 0x0",
                            "text \"\" 6,273 0x0",
                            "fill FFFFFF 160,0 2x600",
                            "text \"Total Instr:\" 66,81 0x0",
                            "text \"Total Instr:\" 6,257 0x0",
                            "text \"Total Time: \" 6,63 0x0",
                            "text \"Rate Limit OFF\" 6,3 0x0",
                            "text \"Grab mouse:\" 6,33 0x0",
                            "fill 3F0000 133,3 11x11",
                            "fill 3F0000 133,18 11x11",
                            "text \"0\" 132,97 0x0",
                            "blit 128,112 11x11",
                            "blit 128,144 11x11",
                            "blit 128,176 11x11",
                            "blit 128,208 11x11",
                            "text \"0\" 132,273 0x0",
                            "blit 128,240 11x11",
                            "text \"0s\" 84,63 0x0"}));
}

// Sections of other boards: a one-core cluster has its icon beside the title and its totals label
// on the next line; a second control processor adds the MCP one row below the SCP's section.
TEST(VisualisationWindow, OneCoreClusterAndMcpSections)
{
    Options options;
    options.tickSources = 1;
    options.numCps = 2;
    Dashboard dash(options);
    Calls texts;
    for (const std::string& call : dash.status().take())
        if (call.rfind("text \"", 0) == 0 && call.rfind("text \"\"", 0) != 0 && call.find("Total") == std::string::npos)
            texts.push_back(call);
    ClusterState& cluster = dash.component->statusEntry(G::Component__Visualisation::kClusterEntry0);
    // Checked before it is used, since a core without an icon would leave this pointer null.
    ASSERT_NE(cluster.coreDisplay[0], nullptr);
    EXPECT_EQ(cluster.coreDisplay[0]->x, 126);
    EXPECT_EQ(cluster.coreDisplay[0]->y, 76);
    EXPECT_EQ(cluster.totalsLabel->y, 97);
    ClusterState& mcp = dash.component->statusEntry(G::Component__Visualisation::kMcpEntry);
    ASSERT_NE(mcp.nameLabel, nullptr);
    // Cluster 0 ends at row 9, the SCP at row 12; the MCP starts at row 13.
    EXPECT_EQ(mcp.nameLabel->y, 16 * 13 - 15);
    EXPECT_EQ(texts,
              (Calls{"text \"Power-On Reset\" 6,18 0x0", "text \"  LeftCtrl+LeftAlt\" 6,48 0x0",
                     "text \"Pellix-K2\" 6,81 0x0", "text \"No SCP\" 6,129 0x0", "text \"MCP: Pellix-R6\" 6,193 0x0",
                     "text \"Rate Limit OFF\" 6,3 0x0", "text \"Grab mouse:\" 6,33 0x0", "text \"0\" 132,113 0x0",
                     "text \"0\" 132,161 0x0", "text \"0\" 132,225 0x0", "text \"0s\" 84,63 0x0"}));
}

TEST(VisualisationWindow, ElapsedTimeTexts)
{
    struct Row {
        uint32_t seconds;
        const char* text;
    };
    // Each row needs a new Dashboard because the elapsed time adds up. The last one is 86400 +
    // 3661 seconds, a day, an hour, a minute and a second; with days in front the parts lose their
    // leading zeros, unlike the row of 3661.
    for (const Row& row : {Row{59, "59s"}, Row{61, "1m 01s"}, Row{3661, " 1:01:01"}, Row{90061, "1d, 1:1:1"}}) {
        Dashboard dash;
        dash.refreshAfter(row.seconds * 1000);
        EXPECT_STREQ(dash.component->timeText(), row.text) << row.seconds;
    }
}

TEST(VisualisationWindow, TheTimeStandsStillAndTheSpeedIsZeroWhileNoCoreRuns)
{
    Dashboard dash;
    dash.refreshAfter(61000);
    EXPECT_STREQ(dash.component->timeText(), "1m 01s");
    dash.stopCores();
    // 100 seconds of host time pass with unchanged counts. The text must stay at "1m 01s" and not
    // go on to 2m 41s.
    dash.refreshAfter(100000);
    EXPECT_STREQ(dash.component->timeText(), "1m 01s");
    // A click on the time line switches from elapsed time to the performance index. Its single
    // poll is the ninth, not a refreshing fourth one, so the new text has to be drawn by the click
    // itself.
    dash.click(6, 63);
    EXPECT_STREQ(dash.component->timeText(), "0.00");
}

// Simulated 100 ms per timer callback against 50 ms of host time.
TEST(VisualisationWindow, PerformanceIndexIsSimulatedOverHostTime)
{
    Dashboard dash;
    dash.click(84, 63);
    EXPECT_FALSE(dash.component->showTotalTime());
    // Ten callbacks stand for 10 * 100 = 1000 ms of simulated time and the clock moves 10 * 50 =
    // 500 ms, hence 2.00. Those 500 ms also make the refresh below due without any further wait.
    for (int i = 0; i < 10; ++i) {
        dash.now += 50;
        dash.timerTick();
    }
    dash.refreshAfter(0);
    EXPECT_STREQ(dash.component->timeText(), "2.00");
}

TEST(VisualisationWindow, RateIsTheIncreaseOverTheHostTimeBetweenRefreshes)
{
    Dashboard dash;
    dash.scp.step = 1200;
    // The SCP's totals label switches its count to the rate and refreshes at once.
    dash.status().take();
    dash.click(6, 257);
    EXPECT_FALSE(dash.component->showTotals(G::Component__Visualisation::kScpEntry));
    Calls calls = dash.status().take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "text \"Instr / sec:\" 6,257 0x0"), calls.end());
    // The click has read the counter once. This refresh reads it again 600 ms later and 1200
    // higher: 1200 * 1000 / 600 = 2000 per second.
    dash.refreshAfter(600);
    EXPECT_EQ(dash.component->statusEntry(G::Component__Visualisation::kScpEntry).instructionsPerSecond, 2000u);
    calls = dash.status().take();
    // Numbers are set flush right: five characters of 6 pixels from x = 108 end at 138, as does
    // the single "0" drawn at 132.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "text \"2,000\" 108,273 0x0"), calls.end());
}

// Refreshes come on every fourth poll and at most every 500 ms.
TEST(VisualisationWindow, ValuesAreReadOnEveryFourthPollAndNoSoonerThan500Ms)
{
    Dashboard dash;
    dash.now += 1000;
    for (int i = 0; i < 3; ++i)
        dash.poll();
    // The clock is a full second ahead, yet three polls read nothing: the time alone does not
    // trigger a refresh.
    EXPECT_EQ(dash.scp.count, 0u);
    dash.poll();
    EXPECT_EQ(dash.scp.count, 1000u);
    // Four polls at 499 ms include a fourth one that comes too early and reads nothing. One more
    // millisecond and another four polls bring the read.
    dash.refreshAfter(499);
    EXPECT_EQ(dash.scp.count, 1000u);
    dash.refreshAfter(1);
    EXPECT_EQ(dash.scp.count, 2000u);
}

// The right and bottom edges of a widget count as inside; one pixel beyond does not.
TEST(VisualisationWindow, PanelClicksHitWidgetsUpToTheirEdges)
{
    struct Row {
        int x;
        int y;
        const char* state; // rate limit, reset held, total time, cluster totals, SCP totals
    };
    // The rate button is 11 pixels wide from 133, so x = 144 still hits it and 145 does not; the
    // same holds for y = 14 and 15. Rate, time and totals change at the press, while the reset
    // button is merely held.
    const Row rows[] = {
        {133, 3, "rate=1 reset=0 time=1 cluster=1 scp=1"},  {144, 14, "rate=1 reset=0 time=1 cluster=1 scp=1"},
        {145, 14, "rate=0 reset=0 time=1 cluster=1 scp=1"}, {144, 15, "rate=0 reset=0 time=1 cluster=1 scp=1"},
        {144, 29, "rate=0 reset=1 time=1 cluster=1 scp=1"}, {78, 77, "rate=0 reset=0 time=0 cluster=1 scp=1"},
        {144, 77, "rate=0 reset=0 time=0 cluster=1 scp=1"}, {144, 95, "rate=0 reset=0 time=1 cluster=0 scp=1"},
        {145, 95, "rate=0 reset=0 time=1 cluster=1 scp=1"}, {84, 271, "rate=0 reset=0 time=1 cluster=1 scp=0"},
        {85, 271, "rate=0 reset=0 time=1 cluster=1 scp=1"},
    };
    for (const Row& row : rows) {
        // A click toggles state that would carry over, so each row gets a new Dashboard.
        Dashboard dash;
        dash.click(row.x, row.y);
        const G::Component__Visualisation& c = *dash.component;
        const std::string state =
            "rate=" + std::to_string(c.rateLimitOn()) + " reset=" + std::to_string(c.resetPressed()) +
            " time=" + std::to_string(c.showTotalTime()) + " cluster=" + std::to_string(c.showTotals(0)) +
            " scp=" + std::to_string(c.showTotals(2));
        EXPECT_EQ(state, row.state) << row.x << "," << row.y;
    }
}

TEST(VisualisationWindow, TheResetButtonPulsesOnReleaseInsideOnly)
{
    Dashboard dash;
    dash.click(133, 18);
    dash.status().take();
    dash.take();
    // Released one pixel to the right of the button: it stays held, nothing is redrawn and the
    // reset line does not move. The second release, on the button's corner, then finds it still
    // held and sends the pulse, Set followed by Clear.
    dash.click(145, 18, true);
    EXPECT_TRUE(dash.component->resetPressed());
    EXPECT_EQ(dash.take(), (Calls{"recorded MOUSEBUTTONUP"}));
    EXPECT_TRUE(dash.status().take().empty());
    dash.click(144, 29, true);
    EXPECT_FALSE(dash.component->resetPressed());
    EXPECT_EQ(dash.take(), (Calls{"recorded MOUSEBUTTONUP", "poreset Set", "poreset Clear"}));
    EXPECT_EQ(dash.status().take(), (Calls{"fill 3F0000 133,18 11x11", "update 133,18 11x11"}));
}

TEST(VisualisationWindow, MotionOnTheLcdReachesTheMouseInStepsOfAtMost100AndTheTouchScreenOnce)
{
    Dashboard dash;
    dash.take();
    dash.send(dash.at(VisEvent::MOUSEMOTION, 10, 10));
    EXPECT_EQ(dash.take(), (Calls{"recorded MOUSEMOTION", "mouseMove 10,10", "touchMove 10,10"}));
    // The mouse gets the way from the last position, 250 across and 30 down, split into 100, 100
    // and 50; the 30 fits into the first step. The touch screen gets the final position once.
    dash.send(dash.at(VisEvent::MOUSEMOTION, 260, 40));
    EXPECT_EQ(dash.take(), (Calls{"recorded MOUSEMOTION", "mouseMove 100,30", "mouseMove 100,0", "mouseMove 50,0",
                                  "touchMove 260,40"}));
    dash.send(dash.at(VisEvent::MOUSEBUTTONDOWN, 250, 40, false, 1));
    dash.send(dash.at(VisEvent::MOUSEBUTTONUP, 250, 40, false, 1));
    // A button event first brings the position up to date. The press moves the mouse by -10; the
    // release at the same spot sends it no step, but the touch screen is told its position again
    // before the button.
    EXPECT_EQ(dash.take(), (Calls{"recorded MOUSEBUTTONDOWN", "mouseMove -10,0", "touchMove 250,40", "mouseButton 1 1",
                                  "touchButton 1 1", "recorded MOUSEBUTTONUP", "touchMove 250,40", "mouseButton 1 0",
                                  "touchButton 1 0"}));
    // Motion over the panel and events of no known type are recorded and otherwise ignored.
    VisEvent unknown = dash.at(99, 5, 5);
    dash.send(dash.at(VisEvent::MOUSEMOTION, 20, 20, true));
    dash.send(unknown);
    EXPECT_EQ(dash.take(), (Calls{"recorded MOUSEMOTION", "recorded 99"}));
}

TEST(VisualisationWindow, MotionWithNeitherMouseNorTouchScreenStillTracksThePosition)
{
    Options options;
    options.mouse = false;
    options.touch = false;
    Dashboard dash(options);
    dash.take();
    dash.send(dash.at(VisEvent::MOUSEMOTION, 30, 40));
    EXPECT_EQ(dash.take(), (Calls{"recorded MOUSEMOTION"}));
    EXPECT_EQ(dash.component->lastMouseX(), 30);
    EXPECT_EQ(dash.component->lastMouseY(), 40);
}

TEST(VisualisationWindow, TrapKeyWithLeftCtrlTogglesTheMouseLock)
{
    struct Row {
        std::vector<std::pair<uint32_t, uint32_t>> keys; // event type, keysym
        Calls expected;
        bool locked;
    };
    const uint32_t down = VisEvent::KEYDOWN;
    const uint32_t up = VisEvent::KEYUP;
    // The trap key is 74 and LeftCtrl is 48. The lock changes only while 48 is held: a second
    // press of 74 releases it, and letting go of 48 first leaves 74 an ordinary key. The board
    // receives both keys in all cases, before the lock is touched.
    const Row rows[] = {
        {{{down, 74}}, {"recorded KEYDOWN", "keyDown 74"}, false},
        {{{down, 48}, {down, 74}},
         {"recorded KEYDOWN", "keyDown 48", "recorded KEYDOWN", "keyDown 74", "lock mouse to lcd"},
         true},
        {{{down, 48}, {down, 74}, {up, 74}, {down, 74}},
         {"recorded KEYDOWN", "keyDown 48", "recorded KEYDOWN", "keyDown 74", "lock mouse to lcd", "recorded KEYUP",
          "keyUp 74", "recorded KEYDOWN", "keyDown 74", "unlock mouse"},
         false},
        {{{down, 48}, {up, 48}, {down, 74}},
         {"recorded KEYDOWN", "keyDown 48", "recorded KEYUP", "keyUp 48", "recorded KEYDOWN", "keyDown 74"},
         false},
    };
    for (const Row& row : rows) {
        Dashboard dash;
        dash.take();
        dash.status().take();
        // The whole sequence is queued and handled in one poll, so the Ctrl state must be followed
        // from event to event within that loop.
        for (const auto& [type, keysym] : row.keys)
            dash.events.push_back(Dashboard::key(type, keysym));
        dash.poll();
        EXPECT_EQ(dash.take(), row.expected);
        EXPECT_EQ(dash.component->mouseLocked(), row.locked);
        // The mouse line shows the lock's state last drawn (nothing drawn: "Grab mouse:" from init).
        std::string mouseLine = "text \"Grab mouse:\" 6,33 0x0";
        for (const std::string& call : dash.status().take())
            if (call.find(" 6,33 ") != std::string::npos && call.rfind("text", 0) == 0)
                mouseLine = call;
        EXPECT_EQ(mouseLine, row.locked ? "text \"Release mouse:\" 6,33 0x0" : "text \"Grab mouse:\" 6,33 0x0");
    }
}

TEST(VisualisationWindow, EveryQuitEventAsksTheSimulationToQuitAndLaterEventsAreStillHandled)
{
    Dashboard dash;
    dash.take();
    dash.events.push_back(Dashboard::key(VisEvent::QUIT, 0));
    dash.events.push_back(Dashboard::key(VisEvent::QUIT, 0));
    dash.events.push_back(Dashboard::key(VisEvent::KEYDOWN, 30));
    dash.poll();
    EXPECT_EQ(dash.take(), (Calls{"recorded QUIT", "quit", "recorded QUIT", "quit", "recorded KEYDOWN", "keyDown 30"}));
}

TEST(VisualisationWindow, RateLimiterSleepsTheHostsSpareTimeAndRunsFreeWhileInDebt)
{
    struct Row {
        uint32_t hostMs; // host time per 100 ms of simulated time
        std::vector<uint32_t> sleeps;
        std::vector<int32_t> credits;
    };
    // A callback is worth 100 ms. With 20 ms of host time 80 are left to sleep; next time 80 + 20
    // = 100 ms have passed, so the credit stays at 80. With 300 ms the debt grows by 200 per
    // callback and stops at -1000, and nothing is slept.
    const Row rows[] = {
        {20, {80, 80, 80}, {80, 80, 80}},
        {300, {}, {-200, -400, -600, -800, -1000, -1000}},
        {0, {100, 100}, {100, 100}},
    };
    for (const Row& row : rows) {
        Dashboard dash;
        dash.board.parent.reset(0);
        // Host time spent before the limiter is switched on must not count: the first credit is 80
        // and not a debt from these five seconds.
        dash.now += 5000;
        dash.click(140, 10);
        ASSERT_TRUE(dash.component->rateLimitOn());
        std::vector<int32_t> credits;
        for (size_t i = 0; i < row.credits.size(); ++i) {
            dash.now += row.hostMs;
            EXPECT_EQ(dash.timerTick(), 5u);
            credits.push_back(dash.component->sleepCredit());
        }
        EXPECT_EQ(dash.sleeps, row.sleeps) << row.hostMs;
        EXPECT_EQ(credits, row.credits) << row.hostMs;
    }
}

TEST(VisualisationWindow, WithoutRateLimitingTheTimerNeverSleeps)
{
    Dashboard dash;
    for (int i = 0; i < 3; ++i)
        dash.timerTick();
    // The host clock stands still here, which would leave the most time to spare, and still no
    // sleep is asked for and no credit is kept.
    EXPECT_TRUE(dash.sleeps.empty());
    EXPECT_EQ(dash.component->sleepCredit(), 0);
}

TEST(VisualisationWindow, ANewLcdSizeRebuildsTheWindowAtTheNextPoll)
{
    Dashboard dash;
    dash.take();
    // The size already in use: the next poll must not configure the window again, even though the
    // depth given differs from the window's.
    dash.lcd.setPreferredLayout(800, 600, 16);
    dash.poll();
    EXPECT_EQ(dash.take(), Calls{});
    dash.lcd.setPreferredLayout(640, 480, 16);
    // The new size is noted and nothing happens until a poll, so a display controller can ask for
    // it without the window changing inside its call.
    EXPECT_EQ(dash.take(), Calls{});
    dash.status().take();
    dash.poll();
    // The width becomes 163 + 640 = 803. The existing regions are placed anew and no region is
    // registered again, so the pointers in `regions` remain valid.
    EXPECT_EQ(dash.take(), (Calls{"configure 803x480 24", "area lcd 163,0 640x480", "area status 0,0 163x480"}));
    const Calls drawn = dash.status().take();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), "fill 000000 0,0 163x480");
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "fill FFFFFF 160,0 2x480"), drawn.end());
    EXPECT_EQ(dash.component->panelHeight(), 480);
}

TEST(VisualisationWindow, TerminateDeletesTheIconsBeforeTheRegionsAndTheWindow)
{
    Dashboard dash;
    dash.take();
    dash.board.parent.terminate();
    EXPECT_EQ(dash.take(), (Calls{"delete status", "delete lcd", "delete window (0 rasters left)"}));
    EXPECT_FALSE(dash.component->hasWindow());
}

TEST(VisualisationWindow, WithoutAWindowTheLcdLocksAStandInAndThePollIsIdle)
{
    struct Row {
        bool disabled;
        Calls atInit;
    };
    // When disabled, the maker is not called and the log stays empty. Otherwise a window is made,
    // found unusable, reported at level 0 and deleted again. Both rows must behave alike from
    // there on.
    const Row rows[] = {
        {true, {}},
        {false,
         {"window Tessaline - Halvane-48 VDISP",
          "message 0 visDashboard:: Visualisation setup failed - the model will run with the Visualisation window "
          "disabled\n",
          "delete window (0 rasters left)"}},
    };
    for (const Row& row : rows) {
        Options options;
        options.disabled = row.disabled;
        options.windowWorks = false;
        Dashboard dash(options);
        EXPECT_EQ(dash.take(), row.atInit);
        const VisRasterLayout* layout = dash.lcd.lock();
        // The LCD still gets a layout to look at, with null pixels, width 0 and `noWindow` set, so
        // its user must check that flag before drawing.
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->pixels, nullptr);
        EXPECT_EQ(layout->width, 0);
        EXPECT_FALSE(layout->changed);
        EXPECT_TRUE(layout->noWindow);
        dash.lcd.update(0, 0, 10, 10);
        dash.lcd.setPreferredLayout(640, 480, 16);
        dash.poll();
        dash.board.parent.reset(0);
        // The update, the new size, the poll and the reset leave no entry: without a window the
        // reset neither touches the reset line nor arms the timer.
        EXPECT_EQ(dash.take(), Calls{});
        EXPECT_FALSE(dash.component->hasWindow());
    }
}

// Played back without a window, keys reach the keyboard and mouse events go nowhere.
TEST(VisualisationWindow, PlaybackWithoutAWindowPassesKeysOnly)
{
    Options options;
    options.disabled = true;
    Dashboard dash(options);
    dash.take();
    // Built by hand, because at() would need a window's region.
    VisEvent motion;
    motion.eventType = VisEvent::MOUSEMOTION;
    motion.abs_x = 50;
    VisEvent press = motion;
    press.eventType = VisEvent::MOUSEBUTTONDOWN;
    dash.scene.playback = {Dashboard::key(VisEvent::KEYDOWN, 48), Dashboard::key(VisEvent::KEYDOWN, 74), motion, press};
    // Takes the recorder's part when events fall due; the component then fetches them until the
    // queue is empty. They pass through putEvent like host input, hence the "recorded" entries,
    // and 48 with 74 locks no mouse.
    dash.scene.children.at("recorder")->recorder.processEvents();
    EXPECT_EQ(dash.take(), (Calls{"recorded KEYDOWN", "keyDown 48", "recorded KEYDOWN", "keyDown 74",
                                  "recorded MOUSEMOTION", "recorded MOUSEBUTTONDOWN"}));
    EXPECT_FALSE(dash.component->mouseLocked());
    EXPECT_EQ(dash.component->lastMouseX(), 0);
}

// A display controller's updates reach the layout port (when connected) and then the LCD region.
TEST(VisualisationWindow, LcdUpdatesGoToTheLayoutPortAndTheLcdRegion)
{
    for (bool layout : {false, true}) {
        Options options;
        options.layout = layout;
        Dashboard dash(options);
        dash.take();
        dash.window->regions.at(0)->take();
        dash.lcd.update(3, 4, 50, 60);
        // The layout call lands in the shared log and the update in the region's own record, so
        // each is read from its own place. With nothing connected to the layout port the update
        // must still reach the region.
        EXPECT_EQ(dash.take(), layout ? Calls{"layout 3,4 50x60"} : Calls{});
        EXPECT_EQ(dash.window->regions.at(0)->take(), Calls{"update 3,4 50x60"});
    }
}

} // namespace
