// Real input on a real window: keys and clicks that xdotool makes on an Xvfb display the test starts
// come out of the SDL2 window as the board's events, which the PS/2 keyboard and mouse turn into
// make and break codes and mouse packets that target software reads from the two keyboard/mouse
// interfaces. Skipped without Xvfb, xdotool or SDL2.
#include "tests/devices/KmiLinkBench.h"
#include "tests/support/ChildProcess.h"
#include "tests/vis/XvfbServer.h"

#include "gen/GeneratedComponentTypes.h"
#include "runtime/services/HostLibraries.h"
#include "vis/SDLVisualisation.h"
#include "vis/Visualisation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = devbench::KmiLinkBench::Bytes;
const char* const kTitle = "Window to PS/2";
const char* const kXdotool = "/usr/bin/xdotool";
const char* const kTimeout = "/usr/bin/timeout";
// Bound of one xdotool run (its --sync waits included), far beyond a loaded host's: only so that a
// window that never comes fails the case instead of holding it.
const char* const kXdotoolBound = "20";

class WindowToPs2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!xvfb.reason.empty())
            GTEST_SKIP() << xvfb.reason;
        if (access(kXdotool, X_OK) != 0)
            GTEST_SKIP() << "xdotool is not installed";
        if (access(kTimeout, X_OK) != 0)
            GTEST_SKIP() << "timeout is not installed";
        kl::LibraryHandle probe = kl::loadLibrary(kSDLLibraryName);
        if (probe == nullptr)
            GTEST_SKIP() << kSDLLibraryName << " is not installed";
        kl::freeLibrary(probe);
        setenv("DISPLAY", xvfb.display.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
        // SDL backs the window's surface with an OpenGL texture by default; the host's GL driver it
        // loads for that leaks and is unloaded before the leak report can name it.
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
#endif
        unsetenv("SDL_VIDEODRIVER");
        window = std::make_unique<SDLVisualisation>(kTitle);
        ASSERT_TRUE(window->hasWindow());
        window->configureWindow(200, 100, 24);
        lcd.reset(window->createRenderRegion());
        lcd->setArea(0, 0, 200, 100);
        lcd->setVisible(true);
        VisEvent event;
        window->poll(&event);
        windowId = findWindow({"--name", std::string("^") + kTitle + "$"});
        ASSERT_FALSE(windowId.empty());
        ASSERT_EQ(xdotool({"windowfocus", "--sync", windowId}).exitStatus, 0);
    }

    void TearDown() override
    {
        lcd.reset();
        window.reset();
    }

    // Runs xdotool on the test's display; a run over its bound is killed and ends with status 124.
    testsupport::ChildResult xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> bounded{kXdotoolBound, kXdotool};
        bounded.insert(bounded.end(), args.begin(), args.end());
        return testsupport::runProgram(kTimeout, bounded, {"DISPLAY=" + xvfb.display});
    }

    // The id of the first window the search finds once it is there; empty, with a failure, when none
    // comes within the bound.
    std::string findWindow(const std::vector<std::string>& search)
    {
        std::vector<std::string> args{"search", "--sync"};
        args.insert(args.end(), search.begin(), search.end());
        const testsupport::ChildResult found = xdotool(args);
        EXPECT_EQ(found.exitStatus, 0) << "no such window within " << kXdotoolBound << " s: " << found.err;
        return found.exitStatus == 0 ? found.out.substr(0, found.out.find('\n')) : std::string();
    }

    // Polls the window (bounded) until `count` events of the board have come, handing each to the
    // board's keyboard and mouse as the visualisation does; with keysOnly, pointer events are left out.
    std::vector<VisEvent> take(size_t count, bool keysOnly = false)
    {
        std::vector<VisEvent> taken;
        for (int attempt = 0; attempt < 1000 && taken.size() < count; ++attempt) {
            VisEvent event;
            bool any = false;
            while (window->poll(&event)) {
                any = true;
                if (keysOnly && event.eventType != VisEvent::KEYDOWN && event.eventType != VisEvent::KEYUP)
                    continue;
                switch (event.eventType) {
                case VisEvent::KEYDOWN: bench.input.keyDown(static_cast<int>(event.keysym)); break;
                case VisEvent::KEYUP: bench.input.keyUp(static_cast<int>(event.keysym)); break;
                case VisEvent::MOUSEBUTTONDOWN:
                case VisEvent::MOUSEBUTTONUP:
                    bench.input.button(static_cast<uint8_t>(event.button),
                                       event.eventType == VisEvent::MOUSEBUTTONDOWN);
                    break;
                case VisEvent::MOUSEMOTION: bench.input.move(event.rel_x, event.rel_y); break;
                default: continue;
                }
                taken.push_back(event);
            }
            if (!any)
                usleep(10000);
        }
        return taken;
    }

    vistest::XvfbServer xvfb;
    devbench::KmiLinkBench bench;
    std::unique_ptr<SDLVisualisation> window;
    std::unique_ptr<VisRenderRegion> lcd;
    std::string windowId;
};

TEST_F(WindowToPs2, TypedKeysReachTheKeyboardInterfaceAsSetTwoMakeAndBreakCodes)
{
    // xdotool lets go of Shift before the key it modifies.
    ASSERT_EQ(xdotool({"key", "--delay", "20", "a", "Escape", "Left", "Control_L", "shift+1"}).exitStatus, 0);
    const std::vector<VisEvent> events = take(12, true);
    std::vector<std::string> seen;
    for (const VisEvent& event : events)
        seen.push_back(std::string(VisEvent::typeName(event.eventType)) + " " + std::to_string(event.keysym));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"KEYDOWN 49", "KEYUP 49", "KEYDOWN 1", "KEYUP 1", "KEYDOWN 85", "KEYUP 85",
                                        "KEYDOWN 48", "KEYUP 48", "KEYDOWN 61", "KEYDOWN 21", "KEYUP 61", "KEYUP 21"}));
    EXPECT_EQ(bench.keyboardBytes(), (Bytes{0x1C, 0xF0, 0x1C, 0x76, 0xF0, 0x76, 0xE0, 0x6B, 0xE0, 0xF0,
                                            0x6B, 0x14, 0xF0, 0x14, 0x12, 0x16, 0xF0, 0x12, 0xF0, 0x16}));
}

TEST_F(WindowToPs2, ClicksAndMovesInTheWindowGiveMousePacketsWithTheirButtonBits)
{
    ASSERT_EQ(bench.mouseCommand({0xF4}), Bytes{0xFA});
    ASSERT_EQ(xdotool({"mousemove", "--window", windowId, "100", "50"}).exitStatus, 0);
    take(1);
    bench.mouseBytes();

    ASSERT_EQ(xdotool({"click", "1", "click", "3", "click", "2"}).exitStatus, 0);
    take(6);
    EXPECT_EQ(bench.mouseBytes(), (Bytes{0x09, 0, 0, 0x08, 0, 0, 0x0A, 0, 0, 0x08, 0, 0, 0x0C, 0, 0, 0x08, 0, 0}));

    // Right and down: a positive x, and y negative on the link (bit 5 its sign).
    ASSERT_EQ(xdotool({"mousemove_relative", "--sync", "--", "12", "7"}).exitStatus, 0);
    take(1);
    const Bytes packets = bench.mouseBytes();
    ASSERT_FALSE(packets.empty());
    ASSERT_EQ(packets.size() % 3, 0u);
    int dx = 0;
    int dy = 0;
    for (size_t i = 0; i < packets.size(); i += 3) {
        EXPECT_EQ(packets[i] & 0x0F, 0x08) << i;
        dx += (packets[i] & 0x10) != 0 ? packets[i + 1] - 256 : packets[i + 1];
        dy += (packets[i] & 0x20) != 0 ? packets[i + 2] - 256 : packets[i + 2];
    }
    EXPECT_EQ(dx, 12);
    EXPECT_EQ(dy, -7);
}

// The board's window component itself, with its own children and a window of its own: keys typed and
// clicks made on it reach the two interfaces while the kernel runs and the poller calls back.
TEST_F(WindowToPs2, TheBoardsWindowComponentPassesKeysAndClicksToTheKeyboardAndMouse)
{
    lcd.reset();
    window.reset();
    namespace G = IoT_Halvane_48_NMS;
    kl::Params params;
    params.setText("css_spec", "Halvane-48");
    params.setText("display_poreset_button", "1");
    kl::ComponentFactory* factory = G::Visualisation_GetFactory();
    std::unique_ptr<G::Component__Visualisation> component(static_cast<G::Component__Visualisation*>(
        factory->instantiate("IoT_Halvane_48:visDashboard", bench.clock.context(), params)));
    factory->release();
    G::Builtin__ControlProtocol_1F parent;
    ASSERT_TRUE(parent.connect(component->findPort("$control")));
    struct ResetLine {
        ResetLine() { kl::bindMemberBehaviour<&ResetLine::setValue>(port.setValue, this); }
        void setValue(kl::Signal::State) {}
        G::Signal_1F port;
    } resetLine;
    ASSERT_TRUE(resetLine.port.connect(component->lookupPort("poreset")));
    ASSERT_TRUE(component->lookupPort("keyboard")->connect(bench.keyboard.findPort("keyboard")));
    ASSERT_TRUE(component->lookupPort("mouse")->connect(bench.mouse.findPort("mouse")));
    parent.configure(params);
    parent.init();
    parent.reset(0);

    const std::string id = findWindow({"--onlyvisible", "--name", "^Tessaline - Halvane-48 VDISP$"});
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(xdotool({"windowfocus", "--sync", id}).exitStatus, 0);
    ASSERT_EQ(xdotool({"key", "--delay", "20", "a", "Escape"}).exitStatus, 0);

    Bytes bytes;
    // Simulated time runs on until the poller has brought the keys over. How soon the X server, the
    // poller's thread and the window's pump get to them is the host's load's: each wait has its own
    // bound, far beyond any of them, only to end the case if the events never come.
    constexpr auto kEventBound = std::chrono::seconds(50);
    auto deadline = std::chrono::steady_clock::now() + kEventBound;
    while (bytes.size() < 6 && std::chrono::steady_clock::now() < deadline) {
        bench.clock.advanceTicks(24000);
        const Bytes more = bench.keyboardBytes();
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    EXPECT_EQ(bytes, (Bytes{0x1C, 0xF0, 0x1C, 0x76, 0xF0, 0x76}));

    // A click in the LCD area: the move there, then the left button down and up.
    ASSERT_EQ(bench.mouseCommand({0xF4}), Bytes{0xFA});
    ASSERT_EQ(xdotool({"mousemove", "--window", id, "400", "300", "click", "1"}).exitStatus, 0);
    const Bytes release{0x08, 0, 0};
    Bytes packets;
    deadline = std::chrono::steady_clock::now() + kEventBound;
    while (packets.size() < 6 || !std::equal(release.begin(), release.end(), packets.end() - 3)) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        bench.clock.advanceTicks(24000);
        const Bytes more = bench.mouseBytes();
        packets.insert(packets.end(), more.begin(), more.end());
    }
    ASSERT_GE(packets.size(), 6u);
    ASSERT_EQ(packets.size() % 3, 0u);
    EXPECT_EQ(Bytes(packets.end() - 6, packets.end()), (Bytes{0x09, 0, 0, 0x08, 0, 0}));
    for (size_t i = 0; i + 6 < packets.size(); i += 3)
        EXPECT_EQ(packets[i] & 0x0F, 0x08) << "a move with a button bit at " << i;
    parent.terminate();
}

} // namespace
