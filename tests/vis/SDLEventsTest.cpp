// The SDL2 window's input on a real X server (an Xvfb the test starts): events pushed into SDL's
// queue with SDL_PushEvent come out of poll as the board's events, filtered by the window's focus
// and routed to regions and push buttons. Skipped without Xvfb or SDL2.
#include "runtime/services/HostLibraries.h"
#include "tests/support/OutputCapture.h"
#include "tests/vis/XvfbServer.h"
#include "vis/SDLFunctionTable.h"
#include "vis/SDLVisualisation.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The test's own handles on the SDL the window loaded (one library, one state).
struct SdlCalls {
    // The handle is only borrowed: nothing here frees it, and the pointers below are good only as
    // long as the library stays loaded.
    explicit SdlCalls(kl::LibraryHandle library) : library(library) {}
    // F comes from a decltype on SDL's header, which keeps calls type-checked without linking the
    // test against SDL.
    template <typename F>
    F get(const char* name) const
    {
        return reinterpret_cast<F>(kl::getProcAddress(library, name));
    }
    // Has to stay the first member: members are initialised in the order they are declared, and
    // each get() below reads the handle.
    kl::LibraryHandle library;
    decltype(&SDL_PushEvent) pushEvent = get<decltype(&SDL_PushEvent)>("SDL_PushEvent");
    decltype(&SDL_PumpEvents) pumpEvents = get<decltype(&SDL_PumpEvents)>("SDL_PumpEvents");
    decltype(&SDL_FlushEvents) flushEvents = get<decltype(&SDL_FlushEvents)>("SDL_FlushEvents");
    decltype(&SDL_PeepEvents) peepEvents = get<decltype(&SDL_PeepEvents)>("SDL_PeepEvents");
    decltype(&SDL_GetWindowFromID) windowFromId = get<decltype(&SDL_GetWindowFromID)>("SDL_GetWindowFromID");
    decltype(&SDL_GetWindowID) windowId = get<decltype(&SDL_GetWindowID)>("SDL_GetWindowID");
    decltype(&SDL_GetWindowFlags) windowFlags = get<decltype(&SDL_GetWindowFlags)>("SDL_GetWindowFlags");
    decltype(&SDL_SetWindowInputFocus) setInputFocus =
        get<decltype(&SDL_SetWindowInputFocus)>("SDL_SetWindowInputFocus");
    decltype(&SDL_WarpMouseInWindow) warpMouse = get<decltype(&SDL_WarpMouseInWindow)>("SDL_WarpMouseInWindow");
    decltype(&SDL_CreateWindow) createWindow = get<decltype(&SDL_CreateWindow)>("SDL_CreateWindow");
    decltype(&SDL_DestroyWindow) destroyWindow = get<decltype(&SDL_DestroyWindow)>("SDL_DestroyWindow");
};

// Keyboard and pointer focus together, the state in which the tests expect the window to take its
// input.
constexpr uint32_t kFocus = SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS;

// Each test gets a fixture object of its own and with it a new server, window and queue state.
// SetUp leaves the board's window focused and the queue flushed. Tests then push events made by
// key, motion or button and poll the window for the result.
class WindowOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A non-empty reason says why there is no server, and the test is skipped with that text.
        // Without a reason a missing display name is a failure.
        if (!xvfb.reason.empty())
            GTEST_SKIP() << xvfb.reason;
        ASSERT_FALSE(xvfb.display.empty());
        // Loads SDL just to learn whether it is there, so that a machine without it skips the
        // tests and does not fail them. The window below loads the library for itself.
        kl::LibraryHandle probe = kl::loadLibrary(kSDLLibraryName);
        if (probe == nullptr)
            GTEST_SKIP() << kSDLLibraryName << " is not installed";
        kl::freeLibrary(probe);
        // Has to be set before the window is made, as SDL looks up the display when its video part
        // starts.
        setenv("DISPLAY", xvfb.display.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
        // SDL backs the window's surface with an OpenGL texture by default; the host's GL driver it
        // loads for that leaks and is unloaded before the leak report can name it.
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
#endif
        // A driver named in the caller's environment, such as "dummy", would keep SDL from using
        // the X server.
        unsetenv("SDL_VIDEODRIVER");
        window = std::make_unique<SDLVisualisation>("events");
        ASSERT_TRUE(window->hasWindow());
        window->configureWindow(kWidth, kHeight, 24);
        sdl = std::make_unique<SdlCalls>(window->binding().library);
        // SDL numbers windows from 1, so the first id that answers is taken as the window just
        // configured.
        for (uint32_t id = 1; id < 100 && host == nullptr; ++id)
            host = sdl->windowFromId(id);
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(focus(host));
    }

    void TearDown() override
    {
        // Regions and button go before the window that created them. After a skipped SetUp the
        // pointers are still empty and the resets do nothing.
        buttonRegion.reset();
        lcd.reset();
        status.reset();
        window.reset();
    }

    // Gives the window the keyboard and the pointer and waits (bounded) until SDL has seen both.
    bool focus(SDL_Window* target)
    {
        // The X server answers asynchronously, so both requests are repeated until the flags show
        // their effect. With 10 ms between attempts the sleeps add up to about 5 seconds before
        // this gives up.
        for (int attempt = 0; attempt < 500; ++attempt) {
            sdl->setInputFocus(target);
            sdl->warpMouse(target, 5, 5);
            sdl->pumpEvents();
            // Comparing with the whole mask demands both flags; a plain non-zero test would pass
            // with just one of them.
            if ((sdl->windowFlags(target) & kFocus) == kFocus) {
                // Gaining focus and warping the pointer queue events of their own. They are thrown
                // away here, so anything pushed before a call to focus() is lost too.
                sdl->flushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
                return true;
            }
            usleep(10000);
        }
        return false;
    }

    // The host window made last (SDL numbers its windows upwards).
    SDL_Window* newestWindow()
    {
        // The scan does not stop at the first hit, so the highest id in the range wins. If no
        // later window exists the result is host, which is why callers check that they got a
        // different one.
        SDL_Window* newest = host;
        for (uint32_t id = sdl->windowId(host) + 1; id < sdl->windowId(host) + 100; ++id)
            if (SDL_Window* found = sdl->windowFromId(id))
                newest = found;
        return newest;
    }

    // Tells whether something waits, not how much: at most one event is asked for, so three
    // waiting events also give 1. The event stays in the queue, and SDL is not pumped for new
    // ones.
    int queued()
    {
        SDL_Event event;
        return sdl->peepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    void push(SDL_Event event)
    {
        // SDL answers 1 for a queued event and 0 for a filtered one. A failed ASSERT here ends
        // only this helper; the test itself runs on.
        ASSERT_EQ(sdl->pushEvent(&event), 1);
    }

    // Only type, window and scancode are filled in, so the resulting key code cannot come from
    // SDL's own key symbol. The event is addressed to host; tests overwrite windowID to address
    // another window.
    SDL_Event key(uint32_t type, int scancode)
    {
        SDL_Event event{};
        event.key.type = type;
        event.key.windowID = sdl->windowId(host);
        event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
        return event;
    }

    // A windowId of 0 means host, as SDL gives no window that id. The relative motion is
    // independent of x and y, so a test can tell whether it is passed on or recomputed.
    SDL_Event motion(int x, int y, int dx = 0, int dy = 0, uint32_t windowId = 0)
    {
        SDL_Event event{};
        event.motion.type = SDL_MOUSEMOTION;
        event.motion.windowID = windowId != 0 ? windowId : sdl->windowId(host);
        event.motion.x = x;
        event.motion.y = y;
        event.motion.xrel = dx;
        event.motion.yrel = dy;
        return event;
    }

    SDL_Event button(uint32_t type, int x, int y, uint8_t number = SDL_BUTTON_LEFT)
    {
        SDL_Event event{};
        event.button.type = type;
        event.button.windowID = sdl->windowId(host);
        event.button.button = number;
        // SDL sends the state along with the type, so the two are kept in agreement.
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
        return event;
    }

    // The status panel on the left, the LCD area to its right and one push button over the panel.
    void makeRegions()
    {
        // The create methods return plain pointers that the fixture takes over; TearDown destroys
        // them.
        status.reset(window->createRenderRegion());
        status->setArea(0, 0, 40, kHeight);
        status->setVisible(true);
        lcd.reset(window->createRenderRegion());
        // The LCD starts at x 40 and is 160 wide, so window x 60 is its x 20 and its last column
        // is 159.
        lcd->setArea(40, 0, kWidth - 40, kHeight);
        lcd->setVisible(true);
        buttonRegion.reset(window->createPushButtonRegion());
        // The button covers 10 to 29 in both directions, wholly within the panel, so a press there
        // has two candidates and the button has to win.
        buttonRegion->setArea(10, 10, 20, 20);
        // Arrives as the keysym of the key events that a press and a release produce.
        buttonRegion->setButtonId(7);
        buttonRegion->setVisible(true);
    }

    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;
    // Declared before the window and the regions and so destroyed after them: the server outlives
    // its clients.
    vistest::XvfbServer xvfb;
    std::unique_ptr<SDLVisualisation> window;
    std::unique_ptr<SdlCalls> sdl;
    // Belongs to the board's window and is never destroyed by the fixture.
    SDL_Window* host = nullptr;
    std::unique_ptr<VisRenderRegion> status;
    std::unique_ptr<VisRenderRegion> lcd;
    std::unique_ptr<VisPushButtonRegion> buttonRegion;
};

TEST_F(WindowOnXvfb, ScancodesBecomeBoardKeyCodesAndThoseBeyondTheTableAWarning)
{
    struct Row {
        uint32_t type;
        int scancode;
        uint32_t eventType;
        uint32_t keysym;
    };
    const Row rows[] = {
        {SDL_KEYDOWN, 4, VisEvent::KEYDOWN, 49},   // A
        {SDL_KEYUP, 4, VisEvent::KEYUP, 49},       //
        {SDL_KEYDOWN, 224, VisEvent::KEYDOWN, 48}, // left Ctrl
        {SDL_KEYDOWN, 226, VisEvent::KEYDOWN, 74}, // left Alt
        {SDL_KEYUP, 118, VisEvent::KEYUP, 106},    // Menu
        {SDL_KEYDOWN, 41, VisEvent::KEYDOWN, 1},   // Escape
        {SDL_KEYDOWN, 70, VisEvent::KEYDOWN, 0},   // Print Screen maps to nothing
        {SDL_KEYDOWN, 511, VisEvent::KEYDOWN, 0},  // the table's last entry
        {SDL_KEYDOWN, 0, VisEvent::None, 0},       // no scancode
        {SDL_KEYDOWN, 512, VisEvent::None, 0},     // beyond the table
        {SDL_KEYUP, 1000, VisEvent::None, 0},      //
    };
    // One capture spans all rows, so the check after the loop sees every warning in order and
    // would also catch an unexpected one.
    testsupport::OutputCapture err(2);
    for (const Row& row : rows) {
        push(key(row.type, row.scancode));
        VisEvent event;
        // A value no row expects, so poll has to write the 0 itself.
        event.keysym = 0xFFFF;
        // poll returns true for a discarded event as well, because it did take one from the queue;
        // the type None tells the caller to ignore it.
        ASSERT_TRUE(window->poll(&event)) << row.scancode;
        EXPECT_EQ(event.eventType, row.eventType) << row.scancode;
        EXPECT_EQ(event.keysym, row.keysym) << row.scancode;
        EXPECT_EQ(event.region, nullptr);
    }
    // Only scancodes past the table warn. Scancode 0 is dropped silently, while 70 and 511 are
    // inside the table and still give key events, with code 0.
    EXPECT_EQ(err.stop(), "Warning! Undefined scan symbol: '512'. Event will be discarded!\n"
                          "Warning! Undefined scan symbol: '1000'. Event will be discarded!\n");
    VisEvent event;
    EXPECT_FALSE(window->poll(&event));
}

TEST_F(WindowOnXvfb, KeysWaitInTheQueueWhileAnotherWindowHasTheFocus)
{
    SDL_Window* other = sdl->createWindow("other", 300, 300, 50, 50, SDL_WINDOW_SHOWN);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(focus(other));
    // The premise of the test: with the focus still on host the key would be taken at once.
    ASSERT_EQ(sdl->windowFlags(host) & SDL_WINDOW_INPUT_FOCUS, 0u);
    push(key(SDL_KEYDOWN, 5));
    VisEvent event;
    // Polled several times, since a refusal must neither use up the key nor let it through later.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(window->poll(&event));
    EXPECT_EQ(queued(), 1);

    sdl->destroyWindow(other);
    // Focus comes back with events of its own (focus and pointer); the key is taken among them.
    for (int attempt = 0; attempt < 500 && (sdl->windowFlags(host) & SDL_WINDOW_INPUT_FOCUS) == 0; ++attempt) {
        // focus() cannot be used here: it flushes the queue and would throw away the key that is
        // being waited for.
        sdl->setInputFocus(host);
        sdl->pumpEvents();
        usleep(10000);
    }
    ASSERT_NE(sdl->windowFlags(host) & SDL_WINDOW_INPUT_FOCUS, 0u);
    bool sawKey = false;
    for (int i = 0; i < 100 && !sawKey; ++i) {
        // An empty queue ends the search with sawKey still false, and the check below then fails.
        if (!window->poll(&event))
            break;
        sawKey = event.eventType == VisEvent::KEYDOWN;
    }
    EXPECT_TRUE(sawKey);
    // The loop stops right at the key, so the event still holds it.
    EXPECT_EQ(event.keysym, 66u); // B
}

// The board's visualisation drains the window with one loop per callback: nothing may be left for
// the next one, however often the loop runs.
TEST_F(WindowOnXvfb, OnePollLoopTakesEveryQueuedEvent)
{
    // Repeated because an event left over from one batch would show up in the keys of the next.
    for (int batch = 0; batch < 3; ++batch) {
        SCOPED_TRACE(batch);
        for (int scancode : {4, 5, 6})
            push(key(SDL_KEYDOWN, scancode));
        std::vector<uint32_t> keys;
        VisEvent event;
        // Stops at the first false, so a poll that gave up early would leave keys short and the
        // queue filled. Scancodes 4, 5 and 6 come out as 49, 66 and 64, in the order pushed.
        while (window->poll(&event))
            keys.push_back(event.keysym);
        EXPECT_EQ(keys, (std::vector<uint32_t>{49, 66, 64}));
        EXPECT_EQ(queued(), 0);
    }
}

TEST_F(WindowOnXvfb, AQuitEventIsTakenAndStaysRequested)
{
    EXPECT_FALSE(window->isQuitRequested());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    VisEvent event;
    ASSERT_TRUE(window->poll(&event));
    EXPECT_EQ(event.eventType, VisEvent::QUIT);
    EXPECT_TRUE(window->isQuitRequested());
    // A later event replaces the type in the event but must not take back the request to quit.
    push(key(SDL_KEYDOWN, 4));
    ASSERT_TRUE(window->poll(&event));
    EXPECT_EQ(event.eventType, VisEvent::KEYDOWN);
    EXPECT_TRUE(window->isQuitRequested());
}

TEST_F(WindowOnXvfb, MouseEventsGoToButtonsAndRegionsTheCapturedOneUntilRelease)
{
    makeRegions();
    struct Row {
        const char* what;
        SDL_Event host;
        uint32_t eventType;
        uint32_t keysym;
        VisRegion* region;
        // Expected position within the region and expected relative motion, all 0 where no region
        // is reported.
        int absX, absY, relX, relY;
        uint32_t button;
    };
    VisRegion* panel = status.get();
    VisRegion* area = lcd.get();
    // The rows form one sequence, as a press captures the mouse until its release; reordering them
    // changes the results. Positions are taken relative to the region and clamped to it: 250 - 40
    // = 210 becomes 159 and y -5 becomes 0, and the release at 5,120 becomes 0,99. Relative motion
    // is passed on unclamped. The captured button reports nothing while dragged, yet its release
    // counts even outside it.
    const Row rows[] = {
        {"press on the button", button(SDL_MOUSEBUTTONDOWN, 15, 15), VisEvent::KEYDOWN, 7, nullptr, 0, 0, 0, 0, 0},
        {"moved away while pressed", motion(120, 50, 105, 35), VisEvent::None, 0, nullptr, 0, 0, 0, 0, 0},
        {"released outside", button(SDL_MOUSEBUTTONUP, 120, 50), VisEvent::KEYUP, 7, nullptr, 0, 0, 0, 0, 0},
        {"motion over the LCD", motion(60, 30, -60, -20), VisEvent::MOUSEMOTION, 0, area, 20, 30, -60, -20, 0},
        {"motion over the panel", motion(20, 50, -40, 20), VisEvent::MOUSEMOTION, 0, panel, 20, 50, -40, 20, 0},
        {"press on the LCD", button(SDL_MOUSEBUTTONDOWN, 60, 30, SDL_BUTTON_RIGHT), VisEvent::MOUSEBUTTONDOWN, 0, area,
         20, 30, 0, 0, SDL_BUTTON_RIGHT},
        {"dragged past the right and top edges", motion(250, -5, 190, -35), VisEvent::MOUSEMOTION, 0, area, 159, 0, 190,
         -35, 0},
        {"dragged over the button", motion(15, 15, -235, 20), VisEvent::MOUSEMOTION, 0, area, 0, 15, -235, 20, 0},
        {"released below the window", button(SDL_MOUSEBUTTONUP, 5, 120, SDL_BUTTON_RIGHT), VisEvent::MOUSEBUTTONUP, 0,
         area, 0, 99, 0, 0, SDL_BUTTON_RIGHT},
        {"motion over the panel again", motion(20, 50), VisEvent::MOUSEMOTION, 0, panel, 20, 50, 0, 0, 0},
        {"outside every region", motion(-3, 50), VisEvent::None, 0, nullptr, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        push(row.host);
        VisEvent event;
        // True also for the rows that expect None: the event was taken, though it went nowhere.
        ASSERT_TRUE(window->poll(&event));
        EXPECT_EQ(event.eventType, row.eventType);
        EXPECT_EQ(event.keysym, row.keysym);
        EXPECT_EQ(event.region, row.region);
        EXPECT_EQ(event.abs_x, row.absX);
        EXPECT_EQ(event.abs_y, row.absY);
        EXPECT_EQ(event.rel_x, row.relX);
        EXPECT_EQ(event.rel_y, row.relY);
        EXPECT_EQ(event.button, row.button);
    }
}

TEST_F(WindowOnXvfb, LockedToTheLCDTheMouseStillPressesButtonsAndElseReachesTheLCD)
{
    makeRegions();
    // The answer is false although the lock takes effect, as the rows below show, so it does not
    // tell whether the mouse is locked.
    EXPECT_FALSE(window->lockMouse(lcd.get()));
    // Locking may move the host pointer; only the pushed events count here.
    sdl->pumpEvents();
    sdl->flushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    struct Row {
        const char* what;
        SDL_Event host;
        uint32_t eventType;
        uint32_t keysym;
        VisRegion* region;
        int absX, absY;
    };
    VisRegion* area = lcd.get();
    // The first motion lies over the panel but goes to the LCD, where x 20 - 40 = -20 is clamped
    // to 0. The button keeps its precedence under the lock, while the panel next to it does not:
    // the press at 35,90 reaches the LCD as 0,90.
    const Row rows[] = {
        {"motion over the panel", motion(20, 50, 3, 4), VisEvent::MOUSEMOTION, 0, area, 0, 50},
        {"press on the button", button(SDL_MOUSEBUTTONDOWN, 15, 15), VisEvent::KEYDOWN, 7, nullptr, 0, 0},
        {"release on the button", button(SDL_MOUSEBUTTONUP, 15, 15), VisEvent::KEYUP, 7, nullptr, 0, 0},
        {"press on the panel", button(SDL_MOUSEBUTTONDOWN, 35, 90), VisEvent::MOUSEBUTTONDOWN, 0, area, 0, 90},
        {"release on the LCD", button(SDL_MOUSEBUTTONUP, 100, 40), VisEvent::MOUSEBUTTONUP, 0, area, 60, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        push(row.host);
        VisEvent event;
        ASSERT_TRUE(window->poll(&event));
        EXPECT_EQ(event.eventType, row.eventType);
        EXPECT_EQ(event.keysym, row.keysym);
        EXPECT_EQ(event.region, row.region);
        EXPECT_EQ(event.abs_x, row.absX);
        EXPECT_EQ(event.abs_y, row.absY);
    }
    window->unlockMouse();
    sdl->pumpEvents();
    sdl->flushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // The same point as in the first row above, which without the lock belongs to the panel again.
    push(motion(20, 50));
    VisEvent event;
    ASSERT_TRUE(window->poll(&event));
    EXPECT_EQ(event.region, status.get());
}

// A program that hosts the board may have windows of its own on the same SDL: their events are
// theirs, whatever the board's window polls.
TEST_F(WindowOnXvfb, MotionOfAnotherWindowIsLeftInTheQueue)
{
    makeRegions();
    // Made directly through SDL, so the board's window knows nothing of it although both share one
    // event queue.
    SDL_Window* own = sdl->createWindow("host program", 0, 0, 50, 50, SDL_WINDOW_SHOWN);
    ASSERT_NE(own, nullptr);
    const uint32_t ownId = sdl->windowId(own);
    // A new window may take the focus. With it back on host, the window id is the only thing left
    // that can make poll refuse the events.
    ASSERT_TRUE(focus(host));
    SDL_Event close{};
    close.window.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = ownId;
    struct Row {
        const char* what;
        SDL_Event event;
    };
    const Row rows[] = {
        {"motion", motion(20, 20, 0, 0, ownId)},
        {"close request", close},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        push(row.event);
        VisEvent event;
        EXPECT_FALSE(window->poll(&event));
        // The second poll shows that the refusal is stable and the event was not passed over just
        // once.
        EXPECT_FALSE(window->poll(&event));
        EXPECT_EQ(queued(), 1);
        SDL_Event left{};
        // Takes the event out this time, so that the next row starts with an empty queue.
        ASSERT_EQ(sdl->peepEvents(&left, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
        EXPECT_EQ(left.type, row.event.type);
    }
    // The close request was meant for the other window and must not count as a quit of the board.
    EXPECT_FALSE(window->isQuitRequested());
    // With the host program's window in focus its keys wait for it too.
    ASSERT_TRUE(focus(own));
    // key() addresses host, so the id is replaced with the other window's.
    SDL_Event ownKey = key(SDL_KEYDOWN, 5);
    ownKey.key.windowID = ownId;
    push(ownKey);
    VisEvent event;
    EXPECT_FALSE(window->poll(&event));
    EXPECT_EQ(queued(), 1);
    sdl->destroyWindow(own);
}

TEST_F(WindowOnXvfb, MotionOfAnotherBoardWindowIsLeftInTheQueue)
{
    // A second window of the board's own class, which uses the same SDL queue as the first.
    makeRegions();
    SDLVisualisation second("second");
    second.configureWindow(50, 50, 24);
    SDL_Window* other = newestWindow();
    // Guards against newestWindow having found nothing, in which case the motion would go to host
    // itself.
    ASSERT_NE(other, host);
    ASSERT_TRUE(focus(host));
    push(motion(20, 20, 0, 0, sdl->windowId(other)));
    VisEvent event;
    EXPECT_FALSE(window->poll(&event));
    EXPECT_FALSE(window->poll(&event));
    EXPECT_EQ(queued(), 1);
    // The other window takes it (it has no region for it to go to).
    EXPECT_TRUE(second.poll(&event));
    // Now the queue is empty: the event waited for its addressee and was not lost.
    EXPECT_EQ(queued(), 0);
}

// What was queued for a window that is gone (its pointer's motion, its close request, a key) is
// dropped: the window that is left takes its own events behind them.
TEST_F(WindowOnXvfb, EventsLeftForAWindowThatIsGoneAreDropped)
{
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto second = std::make_unique<SDLVisualisation>("second");
    second->configureWindow(50, 50, 24);
    SDL_Window* other = newestWindow();
    ASSERT_NE(other, host);
    // Has to be read while the window exists; afterwards the pointer can no longer be asked.
    const uint32_t goneId = sdl->windowId(other);
    ASSERT_TRUE(focus(host));
    push(motion(20, 20, 0, 0, goneId));
    SDL_Event close{};
    close.window.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = goneId;
    push(close);
    SDL_Event goneKey = key(SDL_KEYDOWN, 6);
    goneKey.key.windowID = goneId;
    push(goneKey);
    second.reset();
    // Pushed last, so it is reached only if the three events ahead of it are cleared away.
    push(key(SDL_KEYDOWN, 5));

    std::vector<uint32_t> keys;
    VisEvent event;
    // Destroying a window can add events of its own, so other types are passed over and the number
    // of polls is bounded.
    for (int i = 0; i < 100 && window->poll(&event); ++i)
        if (event.eventType == VisEvent::KEYDOWN)
            keys.push_back(event.keysym);
    // Had the key of the destroyed window come through, its 64 would stand before the 66.
    EXPECT_EQ(keys, (std::vector<uint32_t>{66})); // B
    EXPECT_EQ(queued(), 0);
    EXPECT_FALSE(window->isQuitRequested());
}

// A window the host program destroys leaves its queued input behind as well: the board drops it and
// takes its own events behind it, while a live host window's events stay queued for that window.
TEST_F(WindowOnXvfb, EventsLeftForAWindowTheHostProgramDestroyedAreDropped)
{
    SDL_Window* gone = sdl->createWindow("host program", 0, 0, 50, 50, SDL_WINDOW_SHOWN);
    SDL_Window* live = sdl->createWindow("host program's other", 60, 0, 50, 50, SDL_WINDOW_SHOWN);
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(live, nullptr);
    const uint32_t liveId = sdl->windowId(live);
    ASSERT_TRUE(focus(host));
    // Queued while the window still exists, since its id cannot be read after the destruction
    // below.
    push(motion(20, 20, 0, 0, sdl->windowId(gone)));
    sdl->destroyWindow(gone);
    SDL_Event close{};
    close.window.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // This close request is for the board's own window, so the quit it causes proves that poll got
    // past the orphaned motion.
    close.window.windowID = sdl->windowId(host);
    push(close);
    push(motion(30, 30, 0, 0, liveId));

    VisEvent event;
    // Polls until the first refusal, which the live window's motion has to bring about; the bound
    // only keeps a failure from looping forever.
    for (int i = 0; i < 1000 && window->poll(&event); ++i) {
    }
    EXPECT_TRUE(window->isQuitRequested());
    SDL_Event left{};
    // Looks at the head of the queue: the live window's motion has to be there, with both events
    // before it gone.
    ASSERT_EQ(sdl->peepEvents(&left, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
    EXPECT_EQ(left.type, SDL_MOUSEMOTION);
    EXPECT_EQ(left.motion.windowID, liveId);
    sdl->destroyWindow(live);
}

} // namespace
