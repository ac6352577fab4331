/*
 * Runs one simulation window on SDL: regions and buttons draw into the window's surface,
 * addDirtyRect gathers what changed, and present() copies it to the screen. The constructor only
 * proves that a window can be made; configureWindow makes the real one, and refreshLayout then
 * repaints the background and tells the regions. poll() presents first, then takes at most one
 * host event and turns it into a key, mouse or quit event. Without usable video, the drawing calls
 * do nothing, so the simulation runs on. Window, event and start-up calls share one process-wide
 * mutex.
 */
#include "vis/SDLVisualisation.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include "runtime/platform/ConsoleSignals.h"
#include "runtime/platform/HostMutex.h"
#include "runtime/services/HostLibraries.h"
#include "runtime/services/ProcessSingletonRegistry.h"
#include "vis/SDLBitmapFont.h"
#include "vis/SDLFunctionTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

// What the windows of the process share, one table for every module of the process. Its mutex keeps
// the SDL calls of several simulations' windows apart: SDL's video code is not made for calls from two
// threads at once (one window's event pump can take the events another window's destruction waits for).
struct SDLUsers {
    // The same thread enters this twice: poll() holds it while it calls present(), which takes it
    // again. It therefore has to be a mutex its owner can re-enter.
    kl::HostMutex mutex;
    // The SDL libraries (known by the address of their SDL_InitSubSystem) kept loaded for good.
    std::set<const void*> pinned;
};

namespace {

const char* const kWindowFailedText = "Window could not be created! SDL Error: %s\n";
const char* const kRendererFailedText = "Renderer could not be created! SDL Error: %s\n";
const char* const kTextureFailedText = "Texture could not be created! SDL Error: %s\n";
const char* const kSurfaceFailedText = "Window surface could not be returned! SDL Error: %s\n";
const char* const kEventQueueText = "Error reading the event queue: %s\n";
const char* const kUndefinedScancodeText = "Warning! Undefined scan symbol: '%d'. Event will be discarded!\n";

constexpr uint32_t kShownWithFocus = SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS;

struct KeyMapping {
    int scancode;
    uint32_t keyCode;
};

// Marks the end of kKeyList. It must stay different from every real key code, because fillKeyTable
// stops at the first entry that carries it and ignores that entry's scancode.
constexpr uint32_t kEndOfKeyList = 130;

// SDL scancodes onto the board's key codes.
constexpr KeyMapping kKeyList[] = {
    {41, 1},
    {58, 2},
    {59, 3},
    {60, 4},
    {61, 5},
    {62, 6},
    {63, 7},
    {64, 8},
    {65, 9},
    {66, 10},
    {67, 11},
    {68, 12},
    {69, 13},
    {154, 14},
    {71, 15},
    {72, 16},
    {104, 17},
    {105, 18},
    {106, 19},
    {53, 20},
    {30, 21},
    {31, 22},
    {32, 23},
    {33, 24},
    {34, 25},
    {35, 26},
    {36, 27},
    {37, 28},
    {38, 29},
    {39, 30},
    {45, 31},
    {46, 32},
    {42, 33},
    {43, 34},
    {20, 35},
    {26, 36},
    {8, 37},
    {21, 38},
    {23, 39},
    {28, 40},
    {24, 41},
    {12, 42},
    {18, 43},
    {19, 44},
    {47, 45},
    {48, 46},
    {49, 47},
    {224, 48},
    {4, 49},
    {22, 50},
    {7, 51},
    {9, 52},
    {10, 53},
    {11, 54},
    {13, 55},
    {14, 56},
    {15, 57},
    {51, 58},
    {52, 59},
    {40, 60},
    {225, 61},
    {29, 62},
    {27, 63},
    {6, 64},
    {25, 65},
    {5, 66},
    {17, 67},
    {16, 68},
    {54, 69},
    {55, 70},
    {56, 71},
    {229, 72},
    {57, 73},
    {226, 74},
    {44, 75},
    {230, 76},
    {228, 77},
    {73, 78},
    {74, 79},
    {75, 80},
    {76, 81},
    {77, 82},
    {78, 83},
    {82, 84},
    {80, 85},
    {81, 86},
    {79, 87},
    {83, 88},
    {84, 89},
    {85, 90},
    {50, 91},
    {95, 92},
    {96, 93},
    {97, 94},
    {86, 95},
    {92, 96},
    {93, 97},
    {94, 98},
    {87, 99},
    {89, 100},
    {90, 101},
    {91, 102},
    {88, 103},
    {98, 104},
    {99, 105},
    {118, 106},
    {0, kEndOfKeyList},
};

// Indexed by SDL scancode and shared by the windows of this module; 0 means that the scancode has
// no key code.
std::array<uint32_t, SDLVisualisation::kKeyTableSize> g_keyTable;

// Clears the table before filling it, so unlisted scancodes read 0. The entry {41, 1} makes
// g_keyTable[41] equal 1. The index is not checked here, so kKeyTableSize has to exceed the
// largest scancode in the list, 230.
void fillKeyTable()
{
    g_keyTable.fill(0);
    for (const KeyMapping* entry = kKeyList; entry->keyCode != kEndOfKeyList; ++entry)
        g_keyTable[entry->scancode] = entry->keyCode;
}

// The right and bottom edges lie outside: x = 10 with width 5 covers 10 to 14. Neighbouring
// regions thus never both claim a point, and an empty region contains none.
bool contains(int x, int y, int width, int height, int px, int py)
{
    return x <= px && px < x + width && y <= py && py < y + height;
}

// Clamps to 0 .. limit - 1, the upper bound first.
int clampInto(int value, int limit)
{
    if (value >= limit)
        value = limit - 1;
    // With a limit of 0 the step above gives -1, which is lifted to 0 here, so an empty region
    // still yields coordinate 0.
    return value < 0 ? 0 : value;
}

// The limit itself is a valid result, because callers clamp edges that lie one past the last
// pixel: in a window 640 wide, 700 becomes 640 and not 639.
int clampTo(int value, int limit)
{
    return value < 0 ? 0 : std::min(value, limit);
}

} // namespace

// Ties an SDL surface to the raster object that owns it; deleting this object frees the SDL
// surface.
class SDLVisualisation::Surface : public VisSurface {
public:
    Surface(SDLVisualisation& window, SDL_Surface* sdl) : window(window), sdl(sdl) {}
    ~Surface() override
    {
        // The call goes through the window's function table, so a surface has to go before
        // binding_ does. The window's destructor drops background_ early for this reason.
        if (window.videoAvailable_)
            window.binding_->SDL_FreeSurface(sdl);
    }

    SDLVisualisation& window;
    SDL_Surface* sdl;
};

// A rectangle of the window. Its drawing methods take coordinates relative to the region and add
// x_ and y_ before they reach the window, which works in its own coordinates. The window keeps a
// plain pointer to it, which the destructor has removed.
class SDLRenderRegion : public VisRenderRegion {
public:
    explicit SDLRenderRegion(SDLVisualisation& window) : window_(window) {}
    ~SDLRenderRegion() override;

    void setVisible(bool visible) override;
    void setArea(int x, int y, int width, int height) override;
    const VisRasterLayout* lock() override;
    void unlock() override;
    void update(int x, int y, int width, int height) override;
    int renderString(uint32_t foreground, uint32_t background, const char* text, int x, int y) override;
    int textWidth(const char* text) override;
    void blit(const VisRaster* raster, int x, int y) override;
    uint32_t mapColour(uint8_t red, uint8_t green, uint8_t blue) override;
    void fillRect(uint32_t colour, int x, int y, int width, int height) override;

    SDLVisualisation& window_;
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool visible_ = false;
    // Set by the window's refreshLayout and handed out once, by the next successful lock(), so the
    // drawing side learns that its old pixel pointer and sizes no longer hold.
    bool layoutChanged_ = false;
    bool locked_ = false;
    // The region's own copy of the window's layout, narrowed to its rectangle. lock() returns a
    // pointer to it, so the result lives no longer than the region and changes with the next
    // lock().
    VisRasterLayout layout_;
};

class SDLPushButtonRegion : public VisPushButtonRegion {
public:
    // The values index images_, so they have to stay 0 to 2.
    enum State { Normal = 0, Hover = 1, Pressed = 2 };

    explicit SDLPushButtonRegion(SDLVisualisation& window) : window_(window) {}
    ~SDLPushButtonRegion() override;

    void setVisible(bool visible) override;
    void setArea(int x, int y, int width, int height) override;
    void setUpImage(const VisRaster* raster) override { setImage(Normal, raster); }
    void setPressedImage(const VisRaster* raster) override { setImage(Pressed, raster); }
    void setHoverImage(const VisRaster* raster) override { setImage(Hover, raster); }
    void setButtonId(int id) override { buttonId_ = id; }

    void setImage(int state, const VisRaster* raster);

    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool visible_ = false;
    SDLVisualisation& window_;
    int buttonId_ = 0;
    // One picture for each State. A null entry is allowed: the button then shows the background in
    // that state.
    std::unique_ptr<VisRaster> images_[3];
    int state_ = Normal;
};

namespace {

// Without a display SDL falls back to drivers that show nothing; those count as no window unless the
// user names a driver in SDL_VIDEODRIVER.
bool onlyInvisibleVideo(const SDLFunctionTable& sdl)
{
    std::string chosen;
    if (QZEnvironmentVariables::try_get_env("SDL_VIDEODRIVER", chosen, true) && !chosen.empty())
        return false;
    using DriverQuery = const char* (*)();
    // Looked up apart from the function table, so a library without this export still gets a
    // window: the driver then counts as unknown, not as invisible. SDL names a driver only after
    // video has started, so initialiseSDL has to come first.
    auto query = reinterpret_cast<DriverQuery>(kl::getProcAddress(sdl.library, "SDL_GetCurrentVideoDriver"));
    const char* driver = query != nullptr ? query() : nullptr;
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

SDLUsers& sdlUsers()
{
    return *kl::ProcessSingleton<SDLUsers>::get();
}

// Held around every use of SDL's windows, renderers and events.
class SDLCalls {
public:
    SDLCalls() : guard_(sdlUsers().mutex, "SDL calls") {}

private:
    kl::NamedLock guard_;
};

// One more start of SDL's video for one window; false when it could not start. SDL counts the starts,
// so video (and SDL's events) stop when the last start, the host program's or a window's, is undone.
bool initialiseSDL(const SDLFunctionTable& sdl)
{
    SDLUsers& users = sdlUsers();
    kl::NamedLock guard(users.mutex, "SDL users");
    // A failed start is not counted by SDL, so the caller must not call releaseSDL after a false
    // answer.
    if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    // SDL keeps data of every thread that called it, never freed: once started it stays mapped, so
    // that data stays its own and SDL's code stays where it left it.
    std::string path;
    // insert reports true only the first time this library is seen, so the extra load happens once
    // for it. The handle from that load is dropped on purpose: nothing can free it, and the
    // library outlives the table's own freeLibrary.
    if (users.pinned.insert(reinterpret_cast<const void*>(sdl.SDL_InitSubSystem)).second &&
        kl::moduleFileName(sdl.library, path) == 0)
        kl::loadLibrary(path, true);
    return true;
}

// Undoes one window's start; what the host program started stays.
void releaseSDL(const SDLFunctionTable& sdl)
{
    kl::NamedLock guard(sdlUsers().mutex, "SDL users");
    // Has to run exactly once for each initialiseSDL that answered true, and after the window's
    // objects are destroyed, since this may be the last start and end video altogether.
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace

// Formats the surface into a fixed buffer of 512 bytes; snprintf cuts longer text and still
// terminates it. The surface must not be null, because its format is read at once.
std::string describeSurface(const SDL_Surface* surface)
{
    char text[512];
    const SDL_PixelFormat* format = surface->format;
    std::snprintf(text, sizeof text,
                  "    Surface: %p\n"
                  "        .w: %d\n"
                  "        .h: %d\n"
                  "        .pitch: %d\n"
                  "        .format:\n"
                  "            ->BitsPerPixel: %u\n"
                  "            ->Rmask: 0x%08x\n"
                  "            ->Gmask: 0x%08x\n"
                  "            ->Bmask: 0x%08x\n"
                  "        .pixels: %p\n",
                  static_cast<const void*>(surface), surface->w, surface->h, surface->pitch,
                  unsigned(format->BitsPerPixel), format->Rmask, format->Gmask, format->Bmask, surface->pixels);
    return text;
}

Visualisation* createVisualisation(const char* cpuName, const char* titleTemplate, const char* libraryName)
{
    return new SDLVisualisation(windowTitle(cpuName, titleTemplate), libraryName);
}

// Decides once whether this object has video. If the library did not load, its slots are null and
// are reported as missing, so the chain below stops before the first SDL call. videoAvailable_
// becomes true only after a hidden trial window has been created completely.
SDLVisualisation::SDLVisualisation(const std::string& title, const char* libraryName)
    : binding_(std::make_unique<SDLFunctionTable>()), title_(title)
{
    loadSDLLibrary(*binding_, libraryName);
    fillKeyTable();
    {
        // SDL takes over SIGINT and SIGTERM left at their default while it starts.
        kl::platform::TerminationSignalGuard guard;
        const size_t missing = reportMissingSDLFunctions(*binding_);
        // A partial library never gets video, so no unbound function is ever called.
        if (missing == 0 && hasSDLVideoUseFunctions(*binding_) && initialiseSDL(*binding_)) {
            videoAvailable_ = !onlyInvisibleVideo(*binding_) && createWindow(false);
            // Runs after success and failure alike: createWindow may have stopped halfway and left
            // some objects behind. It has to precede releaseSDL, because the objects need running
            // video.
            destroyWindowObjects();
            if (!videoAvailable_)
                releaseSDL(*binding_);
        }
    }
    // A null cache doubles as the sign that no text can be drawn; drawText and textWidth both test
    // for it.
    if (videoAvailable_)
        fontCache_ = std::make_unique<std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<SDLBitmapFont>>>();
}

// The order matters. The mouse is given back while SDL still runs; the background and fonts go
// while the function table they call through exists; the window's objects go before video is
// released; the table, and with it the library handle, goes last.
SDLVisualisation::~SDLVisualisation()
{
    if (mouseLockRegion_ != nullptr) {
        if (videoAvailable_) {
            const SDLCalls calls;
            binding_->SDL_SetRelativeMouseMode(SDL_FALSE);
            binding_->SDL_ShowCursor(1);
        }
        mouseLockRegion_ = nullptr;
    }
    background_.reset();
    fontCache_.reset();
    if (videoAvailable_) {
        destroyWindowObjects();
        releaseSDL(*binding_);
    }
    binding_.reset();
    // The lists hold plain pointers, so clearing them deletes no region.
    renderRegions_.clear();
    pushButtons_.clear();
}

// A scancode outside the table and one without a mapping both answer 0. After the constructor has
// filled the table, keyCode(41) is 1 and keyCode(-1) is 0.
uint32_t SDLVisualisation::keyCode(int scancode)
{
    return scancode >= 0 && scancode < kKeyTableSize ? g_keyTable[scancode] : 0;
}

// Creates window, renderer, texture and surface in that order, each needing the one before it or
// the window. With show false it makes a hidden window of 1 x 1 pixel, as a trial. A false answer
// leaves what was already created in the members, to be removed by destroyWindowObjects.
bool SDLVisualisation::createWindow(bool show)
{
    const SDLCalls calls;
    const SDLFunctionTable& sdl = *binding_;
    const int width = show ? width_ : 1;
    const int height = show ? height_ : 1;
    window_ = sdl.SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                   show ? kShownWithFocus : static_cast<uint32_t>(SDL_WINDOW_HIDDEN));
    if (window_ == nullptr) {
        std::fprintf(stderr, kWindowFailedText, sdl.SDL_GetError());
        return false;
    }
    renderer_ = sdl.SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
        std::fprintf(stderr, kRendererFailedText, sdl.SDL_GetError());
        return false;
    }
    // The texture takes the window's pixel format because present() uploads the surface's bytes
    // into it as they are, without converting them.
    texture_ = sdl.SDL_CreateTexture(renderer_, sdl.SDL_GetWindowPixelFormat(window_), SDL_TEXTUREACCESS_STREAMING,
                                     width, height);
    if (texture_ == nullptr) {
        std::fprintf(stderr, kTextureFailedText, sdl.SDL_GetError());
        return false;
    }
    surface_ = sdl.SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) {
        std::fprintf(stderr, kSurfaceFailedText, sdl.SDL_GetError());
        return false;
    }
    // A null rectangle means the whole surface, so drawing starts from pixel value 0 everywhere.
    sdl.SDL_FillRect(surface_, nullptr, 0);
    return true;
}

// May be called at any time, also twice or after a partial createWindow, since null members are
// skipped. Texture, renderer and window go in the reverse order of their creation because each
// depends on the next.
void SDLVisualisation::destroyWindowObjects()
{
    const SDLCalls calls;
    const SDLFunctionTable& sdl = *binding_;
    if (texture_ != nullptr)
        sdl.SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr)
        sdl.SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr)
        sdl.SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    // Only forgotten, not freed: SDL owns a window's surface and frees it with the window. Any
    // lock on it ends too, so the flag below is cleared and a late unlockSurface does nothing.
    surface_ = nullptr;
    surfaceLocked_ = false;
}

// Replaces the window by one of the new size. The sizes are stored even without video.
// relayoutPending_ is set before the window is created, so a creation that fails leaves the
// refresh waiting for a later call.
void SDLVisualisation::configureWindow(int width, int height, int depth)
{
    width_ = width;
    height_ = height;
    depth_ = depth;
    relayoutPending_ = true;
    destroyWindowObjects();
    if (videoAvailable_ && createWindow(true))
        refreshLayout();
}

// Brings the picture and the regions up to date after configureWindow. Many methods call it
// freely, because it does nothing unless a relayout is pending.
void SDLVisualisation::refreshLayout()
{
    if (!relayoutPending_ || !videoAvailable_)
        return;
    layout_.width = width_;
    layout_.height = height_;
    // No window icon is set: the host window keeps its default.
    presentPending_ = false;
    // This comes after presentPending_ is cleared: the old dirty rectangle belonged to the
    // previous window, and repainting the background starts a new one.
    if (background_ != nullptr)
        restoreBackground(backgroundX_, backgroundY_, background_->width, background_->height);
    for (SDLRenderRegion* region : renderRegions_)
        region->layoutChanged_ = true;
    relayoutPending_ = false;
}

// Keeps one rectangle that encloses everything changed since the last present(). Marking 20 x 20
// at (10, 10) and then 10 x 10 at (100, 50) gives the edges 10, 10, 110 and 60. Empty and negative
// sizes are ignored, which lets callers pass the result of their own clipping unchecked.
void SDLVisualisation::addDirtyRect(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0 || !videoAvailable_)
        return;
    // Both ends are clamped, not the size: in a window 640 wide, x = -5 with width 20 becomes 0 to
    // 15, and x = 630 with width 20 becomes 630 to 640.
    const int x0 = clampTo(x, width_);
    const int x1 = clampTo(x + width, width_);
    const int y0 = clampTo(y, height_);
    const int y1 = clampTo(y + height, height_);
    if (presentPending_) {
        dirtyX0_ = std::min(dirtyX0_, x0);
        dirtyY0_ = std::min(dirtyY0_, y0);
        dirtyX1_ = std::max(dirtyX1_, x1);
        dirtyY1_ = std::max(dirtyY1_, y1);
    } else {
        dirtyX0_ = x0;
        dirtyY0_ = y0;
        dirtyX1_ = x1;
        dirtyY1_ = y1;
    }
    presentPending_ = true;
}

void SDLVisualisation::restoreBackground(int x, int y, int width, int height)
{
    if (background_ != nullptr && videoAvailable_) {
        VisRaster part(*background_);
        // Finds the part of the background that lies under the given position. With the background
        // placed at (100, 50), restoring at (120, 60) starts reading 20 pixels right and 10 down
        // in the raster.
        part.x += x - backgroundX_;
        part.y += y - backgroundY_;
        part.width = width;
        part.height = height;
        blitRaster(&part, x, y);
    }
    addDirtyRect(x, y, width_, height_);
}

// Shows what was drawn since the last call. The whole surface goes into the texture, but only the
// dirty rectangle is copied from there to the renderer.
void SDLVisualisation::present()
{
    const SDLCalls calls;
    // Has to come before the test below, because a relayout clears presentPending_ and may set it
    // again for the repainted background.
    refreshLayout();
    if (!videoAvailable_ || !presentPending_ || surface_ == nullptr)
        return;
    const SDLFunctionTable& sdl = *binding_;
    sdl.SDL_UpdateTexture(texture_, nullptr, surface_->pixels, surface_->pitch);
    // The dirty edges are turned into position and size; source and target are the same rectangle,
    // so nothing is scaled or moved.
    const SDL_Rect dirty = {dirtyX0_, dirtyY0_, dirtyX1_ - dirtyX0_, dirtyY1_ - dirtyY0_};
    sdl.SDL_RenderCopy(renderer_, texture_, &dirty, &dirty);
    sdl.SDL_RenderPresent(renderer_);
    presentPending_ = false;
}

// Answers true when it took an event from the queue, even if that event means nothing to the
// simulation and its type says so. False means an empty queue, an error, or an event for another
// window, which is left in place for that window's own poll().
bool SDLVisualisation::poll(VisEvent* event)
{
    const SDLCalls calls;
    *event = VisEvent();
    if (!videoAvailable_)
        return false;
    present();
    const SDLFunctionTable& sdl = *binding_;
    // Fills the queue without taking from it. The first event is then only peeked at, since its
    // owner has to be known before it may be removed.
    sdl.SDL_PumpEvents();
    SDL_Event host;
    int waiting;
    // Events left for a window that is gone, whoever destroyed it, would block the queue for every
    // other window.
    while ((waiting = sdl.SDL_PeepEvents(&host, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0 &&
           isForGoneWindow(host))
        sdl.SDL_PeepEvents(&host, 1, SDL_GETEVENT, host.type, host.type);
    if (waiting == 0)
        return false;
    if (waiting < 0) {
        std::fprintf(stderr, kEventQueueText, sdl.SDL_GetError());
        return false;
    }
    // The event stays first in the queue until the window it belongs to polls.
    if (!isOwnEvent(host))
        return false;
    // SDL 2.24 and later ends a poll loop at a marker it queued during an earlier poll, which the
    // peek does not show: taking the marker answers 0, so take the peeked event behind it.
    if (sdl.SDL_PollEvent(&host) == 0 && sdl.SDL_PollEvent(&host) == 0)
        return false;
    translate(event, host);
    return true;
}

// SDL uses window id 0 for events that belong to no window, so those are not treated as left over.
// Types without a window id, such as SDL_QUIT, fall to the default and are kept as well.
bool SDLVisualisation::isForGoneWindow(const SDL_Event& host) const
{
    uint32_t id = 0;
    switch (host.type) {
    case SDL_WINDOWEVENT: id = host.window.windowID; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: id = host.key.windowID; break;
    case SDL_TEXTEDITING: id = host.edit.windowID; break;
    case SDL_TEXTINPUT: id = host.text.windowID; break;
    case SDL_MOUSEMOTION: id = host.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = host.button.windowID; break;
    case SDL_MOUSEWHEEL: id = host.wheel.windowID; break;
    default: return false;
    }
    // An id that SDL no longer maps to a window belongs to one that was destroyed.
    return id != 0 && binding_->SDL_GetWindowFromID(id) == nullptr;
}

// Decides whether this window may take the peeked event. Close and motion events are matched by
// window id, buttons by mouse focus, and everything else, keys and SDL_QUIT included, by input
// focus.
bool SDLVisualisation::isOwnEvent(const SDL_Event& host)
{
    const SDLFunctionTable& sdl = *binding_;
    switch (host.type) {
    case SDL_WINDOWEVENT:
        if (host.window.event == SDL_WINDOWEVENT_CLOSE)
            return window_ != nullptr && host.window.windowID == sdl.SDL_GetWindowID(window_);
        // Makes the next present() run even if nothing was drawn; it uses the dirty edges stored
        // last.
        if (host.window.event == SDL_WINDOWEVENT_EXPOSED)
            presentPending_ = true;
        // Window events other than close carry nothing that translate() uses, so whichever window
        // sees one first may remove it and keep the queue moving.
        return true;
    case SDL_MOUSEMOTION: return window_ != nullptr && host.motion.windowID == sdl.SDL_GetWindowID(window_);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return window_ != nullptr && (sdl.SDL_GetWindowFlags(window_) & SDL_WINDOW_MOUSE_FOCUS);
    default: return window_ != nullptr && (sdl.SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS);
    }
}

// Fills the event, which poll() has reset; a path that returns without setting a type leaves it in
// that reset state.
void SDLVisualisation::translate(VisEvent* event, const SDL_Event& host)
{
    switch (host.type) {
    case SDL_QUIT:
        quitRequested_ = true;
        event->eventType = VisEvent::QUIT;
        return;
    case SDL_WINDOWEVENT:
        if (host.window.event == SDL_WINDOWEVENT_CLOSE) {
            quitRequested_ = true;
            event->eventType = VisEvent::QUIT;
        }
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int scancode = host.key.keysym.scancode;
        // Scancode 0 is SDL's unknown key, so it is dropped without a message.
        if (scancode == 0)
            return;
        // The bound has to be checked before the table is read below. A scancode inside the table
        // but without a mapping still produces a key event, with keysym 0.
        if (scancode >= kKeyTableSize) {
            std::fprintf(stderr, kUndefinedScancodeText, scancode);
            return;
        }
        event->eventType = host.type == SDL_KEYDOWN ? VisEvent::KEYDOWN : VisEvent::KEYUP;
        event->keysym = g_keyTable[scancode];
        return;
    }
    case SDL_MOUSEMOTION:
        event->eventType = VisEvent::MOUSEMOTION;
        routeMouseEvent(event, host);
        return;
    case SDL_MOUSEBUTTONDOWN:
        event->eventType = VisEvent::MOUSEBUTTONDOWN;
        routeMouseEvent(event, host);
        return;
    case SDL_MOUSEBUTTONUP:
        event->eventType = VisEvent::MOUSEBUTTONUP;
        routeMouseEvent(event, host);
        return;
    default: return;
    }
}

// Finds the region a mouse event belongs to, then either turns it into a key event for a button or
// makes its coordinates relative to a render region. A press captures its target, so later motion
// and the release go to the same region even when the pointer has left it.
void SDLVisualisation::routeMouseEvent(VisEvent* event, const SDL_Event& host)
{
    const bool motion = host.type == SDL_MOUSEMOTION;
    const bool down = host.type == SDL_MOUSEBUTTONDOWN;
    const int px = motion ? host.motion.x : host.button.x;
    const int py = motion ? host.motion.y : host.button.y;

    VisRegion* target = capturedRegion_;
    // A press always searches anew; motion and release search only when nothing is captured. The
    // order is a locked button, the first button under the pointer, a locked region that is no
    // button, then the first render region under the pointer.
    if (down || capturedRegion_ == nullptr) {
        target = mouseLockRegion_;
        if (target == nullptr || !lockIsButton_) {
            target = nullptr;
            for (SDLPushButtonRegion* button : pushButtons_)
                if (contains(button->x_, button->y_, button->width_, button->height_, px, py)) {
                    target = button;
                    break;
                }
        }
        // Kept in a member because events during a capture skip this search and still need to know
        // what kind of region the target is.
        targetIsButton_ = target != nullptr;
        if (target == nullptr) {
            target = mouseLockRegion_;
            if (target == nullptr)
                for (SDLRenderRegion* region : renderRegions_)
                    if (contains(region->x_, region->y_, region->width_, region->height_, px, py)) {
                        target = region;
                        break;
                    }
        }
        if (down)
            capturedRegion_ = target;
    }
    // Only the capture ends here; target still holds the region, so the release itself is
    // delivered to it.
    if (host.type == SDL_MOUSEBUTTONUP)
        capturedRegion_ = nullptr;
    // The pointer has moved on to something else, or to nothing, so the button highlighted before
    // returns to its normal picture. This precedes the null test so that leaving for an empty area
    // counts too.
    if (hotButton_ != nullptr && hotButton_ != target) {
        setButtonState(hotButton_, SDLPushButtonRegion::Normal);
        hotButton_ = nullptr;
    }
    if (target == nullptr) {
        event->eventType = VisEvent::None;
        return;
    }
    if (targetIsButton_) {
        // The unchecked cast relies on targetIsButton_, which is true only when the search found a
        // button.
        auto* button = static_cast<SDLPushButtonRegion*>(target);
        if (motion) {
            event->eventType = VisEvent::None;
            // Motion over a button never reaches the simulation. Only the first one changes the
            // picture; hotButton_ keeps later ones from doing so again, so small movements do not
            // undo the pressed look.
            if (button != hotButton_) {
                setButtonState(button, SDLPushButtonRegion::Hover);
                hotButton_ = button;
            }
            return;
        }
        // A button acts as a key: pressing and releasing one with id 21 gives KEYDOWN and then
        // KEYUP, both with keysym 21.
        event->keysym = static_cast<uint32_t>(button->buttonId_);
        if (down) {
            event->eventType = VisEvent::KEYDOWN;
            setButtonState(button, SDLPushButtonRegion::Pressed);
        } else {
            event->eventType = VisEvent::KEYUP;
            setButtonState(button, SDLPushButtonRegion::Hover);
        }
        return;
    }
    // A locked region may be of another kind; the checked cast then gives null and the event is
    // dropped.
    auto* region = dynamic_cast<SDLRenderRegion*>(target);
    if (region == nullptr) {
        event->eventType = VisEvent::None;
        return;
    }
    event->region = region;
    // Captured or locked events can lie outside the region, so positions are held inside it: with
    // the region at x = 100 and 320 wide, a pointer at 450 gives 350, cut to 319.
    event->abs_x = clampInto(px - region->x_, region->width_);
    event->abs_y = clampInto(py - region->y_, region->height_);
    if (motion) {
        // Relative movement is passed on uncut, so it still reports motion when the clamped
        // position stands still at an edge.
        event->rel_x = host.motion.xrel;
        event->rel_y = host.motion.yrel;
    } else {
        event->button = host.button.button;
    }
}

void SDLVisualisation::setButtonState(SDLPushButtonRegion* button, int state)
{
    // Repeated events in the same state cost no redraw.
    if (button->state_ == state)
        return;
    button->state_ = state;
    redrawButton(button);
}

void SDLVisualisation::redrawButton(SDLPushButtonRegion* button)
{
    const VisRaster* image = button->images_[button->state_].get();
    // With a picture, the changed area is the picture's size, not the button's. Without one, the
    // background is painted over the button's area, which removes the picture of the previous
    // state.
    if (image != nullptr) {
        blitRaster(image, button->x_, button->y_);
        addDirtyRect(button->x_, button->y_, image->width, image->height);
    } else {
        restoreBackground(button->x_, button->y_, button->width_, button->height_);
    }
}

// Sends mouse input to one region, with the cursor hidden and SDL reporting movement only. The
// lock is recorded even without video. The answer says whether the region is a push button; null
// gives false.
bool SDLVisualisation::lockMouse(VisRegion* region)
{
    const SDLCalls calls;
    if (videoAvailable_) {
        binding_->SDL_ShowCursor(0);
        binding_->SDL_SetRelativeMouseMode(SDL_TRUE);
    }
    mouseLockRegion_ = region;
    lockIsButton_ = dynamic_cast<SDLPushButtonRegion*>(region) != nullptr;
    return lockIsButton_;
}

void SDLVisualisation::unlockMouse()
{
    const SDLCalls calls;
    if (videoAvailable_) {
        binding_->SDL_SetRelativeMouseMode(SDL_FALSE);
        binding_->SDL_ShowCursor(1);
    }
    // lockIsButton_ may keep its old value, because routeMouseEvent looks at it only when
    // mouseLockRegion_ is set.
    mouseLockRegion_ = nullptr;
}

// Wraps a surface, which the new Surface object then frees. A null surface gives an empty raster,
// not a null pointer, and blitRaster skips such a raster.
VisRaster* SDLVisualisation::newRaster(SDL_Surface* surface)
{
    if (surface == nullptr)
        return new VisRaster();
    return new VisRaster(new Surface(*this, surface), surface->w, surface->h);
}

SDL_Surface* SDLVisualisation::sdlSurface(const VisRaster* raster)
{
    // The cast assumes that every surface inside a raster was made by newRaster, the one place
    // here that creates them.
    return raster != nullptr && raster->surface != nullptr ? static_cast<Surface*>(raster->surface)->sdl : nullptr;
}

VisRaster* SDLVisualisation::createRaster(uint32_t width, uint32_t height, const uint32_t pixels[])
{
    // The surface exists only after configureWindow has succeeded, and its pixel format is needed
    // to create a matching one.
    if (surface_ == nullptr)
        return nullptr;
    const SDLFunctionTable& sdl = *binding_;
    const SDL_PixelFormat* format = surface_->format;
    SDL_Surface* surface = sdl.SDL_CreateRGBSurface(0, static_cast<int>(width), static_cast<int>(height), 32,
                                                    format->Rmask, format->Gmask, format->Bmask, format->Amask);
    if (surface != nullptr && pixels != nullptr)
        for (uint32_t row = 0; row < height; ++row)
            for (uint32_t column = 0; column < width; ++column) {
                // Each value is written as a rectangle of one pixel, which leaves the surface's
                // row pitch to SDL. The source is stored row by row without gaps: with width 4,
                // row 2 and column 1 read index 9. The values are pixel values of the surface's
                // format and are not converted.
                SDL_Rect pixel = {static_cast<int>(column), static_cast<int>(row), 1, 1};
                sdl.SDL_FillRect(surface, &pixel, pixels[width * row + column]);
            }
    return newRaster(surface);
}

// Without video the answer is an empty raster, so callers can go on as if the image had loaded.
// With video, null means that there was no path or that no readable BMP was found.
VisRaster* SDLVisualisation::loadImage(const char* path)
{
    if (!videoAvailable_)
        return new VisRaster();
    if (path == nullptr)
        return nullptr;
    const SDLFunctionTable& sdl = *binding_;
    // The final 1 lets SDL close the file after reading, also when reading fails. A file that
    // cannot be opened gives a null stream, for which SDL_LoadBMP_RW answers null.
    auto load = [&sdl](const std::string& file) {
        return sdl.SDL_LoadBMP_RW(sdl.SDL_RWFromFile(file.c_str(), "rb"), 1);
    };
    SDL_Surface* image = nullptr;
    // A relative path is tried beside the module first and then as given, against the working
    // directory. An absolute one is tried only once.
    if (path[0] != '/')
        image = load(binding_->directory + path);
    if (image == nullptr)
        image = load(path);
    return image != nullptr ? newRaster(image) : nullptr;
}

VisRaster* SDLVisualisation::loadImageWithColourKey(const char* path, uint8_t red, uint8_t green, uint8_t blue)
{
    VisRaster* raster = loadImage(path);
    if (raster == nullptr)
        return nullptr;
    SDL_Surface* image = sdlSurface(raster);
    // An empty raster, as loadImage gives without video, has no pixels to key. It is released
    // here, so the caller gets null and has nothing to free.
    if (image == nullptr) {
        releaseRaster(raster);
        return nullptr;
    }
    // The key is mapped in the image's own format, because SDL compares it with the image's pixels
    // and not with the window's.
    if (videoAvailable_)
        binding_->SDL_SetColorKey(image, 1, binding_->SDL_MapRGB(image->format, red, green, blue));
    return raster;
}

// Offsets add up, so views can be nested: one at x = 10 inside one at x = 30 starts at 40 in the
// surface. The caller hands the result to releaseRaster when done.
VisRaster* SDLVisualisation::createSubRaster(const VisRaster* raster, int x, int y, int width, int height)
{
    if (raster == nullptr)
        return nullptr;
    auto* view = new VisRaster(*raster);
    view->x += x;
    view->y += y;
    view->width = width;
    view->height = height;
    return view;
}

void SDLVisualisation::releaseRaster(VisRaster* raster)
{
    delete raster;
}

void SDLVisualisation::setBackground(const VisRaster* raster, int x, int y)
{
    background_.reset(raster != nullptr ? new VisRaster(*raster) : nullptr);
    backgroundX_ = x;
    backgroundY_ = y;
    // A pending relayout paints the background itself and also tells the regions, so painting it
    // here as well would do the work twice.
    if (relayoutPending_)
        refreshLayout();
    else
        restoreBackground(0, 0, width_, height_);
}

// Copies the raster's part of its surface to the window's surface, unscaled. It marks nothing as
// dirty; callers follow it with addDirtyRect, or the change is not shown.
void SDLVisualisation::blitRaster(const VisRaster* raster, int x, int y)
{
    SDL_Surface* source = sdlSurface(raster);
    if (source == nullptr || !videoAvailable_ || surface_ == nullptr)
        return;
    SDL_Rect from = {raster->x, raster->y, raster->width, raster->height};
    // SDL writes the clipped rectangle back into this argument, so it has to be a local variable.
    SDL_Rect to = {x, y, raster->width, raster->height};
    binding_->SDL_UpperBlit(source, &from, surface_, &to);
}

VisRenderRegion* SDLVisualisation::createRenderRegion()
{
    auto* region = new SDLRenderRegion(*this);
    // Regions are searched in the order of this list, so where two overlap, the one created first
    // gets the mouse.
    renderRegions_.push_back(region);
    return region;
}

VisPushButtonRegion* SDLVisualisation::createPushButtonRegion()
{
    auto* button = new SDLPushButtonRegion(*this);
    pushButtons_.push_back(button);
    return button;
}

// Called from the regions' destructors. It compares addresses only, so it can run on a region that
// is already being destroyed, and a pointer found in no list does no harm.
void SDLVisualisation::removeRegion(VisRegion* region)
{
    renderRegions_.erase(std::remove(renderRegions_.begin(), renderRegions_.end(), region), renderRegions_.end());
    pushButtons_.erase(std::remove(pushButtons_.begin(), pushButtons_.end(), region), pushButtons_.end());
    // A region that goes is no longer a target of mouse events.
    if (capturedRegion_ == region)
        capturedRegion_ = nullptr;
    if (mouseLockRegion_ == region)
        mouseLockRegion_ = nullptr;
    if (hotButton_ == region)
        hotButton_ = nullptr;
}

// Gives direct access to the window's pixels until unlockSurface. A null answer leaves nothing
// locked, so the caller must not write and need not unlock.
const VisRasterLayout* SDLVisualisation::lockSurface()
{
    if (!videoAvailable_)
        return nullptr;
    refreshLayout();
    if (surface_ == nullptr || binding_->SDL_LockSurface(surface_) != 0)
        return nullptr;
    const SDL_PixelFormat* format = surface_->format;
    if (format->palette == nullptr) {
        // SDL stores how many of 8 bits a channel loses: in a 5-6-5 format the red loss is 3,
        // which gives 5 red bits.
        layout_.redBits = 8 - format->Rloss;
        layout_.greenBits = 8 - format->Gloss;
        layout_.blueBits = 8 - format->Bloss;
        layout_.redShift = format->Rshift;
        layout_.greenShift = format->Gshift;
        layout_.blueShift = format->Bshift;
        layout_.bytesPerPixel = format->BytesPerPixel;
    } else if (format->BitsPerPixel < 8) {
        // Pixels smaller than a byte cannot be addressed through this layout. The lock just taken
        // is undone first, because the caller gets null and will not unlock.
        binding_->SDL_UnlockSurface(surface_);
        return nullptr;
    }
    // Read only after locking, since SDL guarantees the pixel address only while the surface is
    // locked.
    layout_.pixels = static_cast<uint8_t*>(surface_->pixels);
    layout_.pitch = surface_->pitch;
    surfaceLocked_ = true;
    return &layout_;
}

void SDLVisualisation::unlockSurface()
{
    // The flag makes an unlock without a lock harmless, and also one that arrives after the window
    // was replaced.
    if (surfaceLocked_ && videoAvailable_ && surface_ != nullptr)
        binding_->SDL_UnlockSurface(surface_);
    surfaceLocked_ = false;
}

// Answers the x behind the text, or the given x unchanged when nothing can be drawn. Like
// blitRaster, it does not mark the area as dirty.
int SDLVisualisation::drawText(uint32_t foreground, uint32_t background, const char* text, int x, int y)
{
    if (fontCache_ == nullptr || surface_ == nullptr || text == nullptr)
        return x;
    // A colour pair seen for the first time gets an empty entry here, which is filled below; later
    // strings in the same colours reuse the rendered glyphs.
    std::unique_ptr<SDLBitmapFont>& font = (*fontCache_)[{foreground, background}];
    if (font == nullptr)
        font = std::make_unique<SDLBitmapFont>(*binding_, foreground, background, surface_->format);
    return font->drawString(surface_, text, x, y);
}

SDLRenderRegion::~SDLRenderRegion()
{
    window_.removeRegion(this);
}

void SDLRenderRegion::setVisible(bool visible)
{
    visible_ = visible;
    window_.refreshLayout();
}

void SDLRenderRegion::setArea(int x, int y, int width, int height)
{
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    if (visible_)
        window_.refreshLayout();
}

// Narrows the window's layout to this region. The pitch stays that of the window, so rows have to
// be stepped by pitch and not by the region's width.
const VisRasterLayout* SDLRenderRegion::lock()
{
    const VisRasterLayout* whole = window_.lockSurface();
    if (whole == nullptr)
        return nullptr;
    layout_ = *whole;
    // The region starts outside the window or ends before it. The window is unlocked at once,
    // because a caller that gets null does not call unlock().
    if (x_ + width_ < 0 || y_ + height_ < 0 || x_ < 0 || y_ < 0 || x_ > whole->width || y_ > whole->height) {
        layout_.width = 0;
        layout_.height = 0;
        layout_.changed = false;
        layoutChanged_ = false;
        window_.unlockSurface();
        return nullptr;
    }
    // Moves to the region's first pixel: with x = 10, y = 2, a pitch of 2560 and 4 bytes per pixel
    // that is 5120 + 40 = 5160 bytes on.
    layout_.pixels += y_ * whole->pitch + x_ * whole->bytesPerPixel;
    // The part beyond the window is cut off: a region 100 wide at x = 600 in a window of 640 gets
    // a width of 40.
    layout_.width = x_ + width_ > whole->width ? whole->width - x_ : width_;
    layout_.height = y_ + height_ > whole->height ? whole->height - y_ : height_;
    layout_.changed = layoutChanged_;
    layoutChanged_ = false;
    locked_ = true;
    return &layout_;
}

void SDLRenderRegion::unlock()
{
    // Allows unlock() after a lock() that failed, without touching a lock another region holds.
    if (!locked_)
        return;
    window_.unlockSurface();
    locked_ = false;
}

void SDLRenderRegion::update(int x, int y, int width, int height)
{
    // Clips to the region before moving to window coordinates. In a region 100 wide, x = 90 with
    // width 20 leaves 10 pixels; x = 120 leaves a negative width, which addDirtyRect ignores.
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min(x + width, width_);
    const int y1 = std::min(y + height, height_);
    window_.addDirtyRect(x_ + x0, y_ + y0, x1 - x0, y1 - y0);
}

int SDLRenderRegion::renderString(uint32_t foreground, uint32_t background, const char* text, int x, int y)
{
    return window_.drawText(foreground, background, text, x_ + x, y_ + y);
}

int SDLRenderRegion::textWidth(const char* text)
{
    if (window_.fontCache_ == nullptr || window_.fontCache_->empty() || text == nullptr)
        return 0;
    // Any cached font will do, since colours do not change the advance: 7 characters at an advance
    // of 6 give 42. Until a first string has been drawn there is no font to ask, and the answer is
    // 0.
    return window_.fontCache_->begin()->second->advance() * static_cast<int>(std::strlen(text));
}

void SDLRenderRegion::blit(const VisRaster* raster, int x, int y)
{
    if (x > width_ || y > height_ || raster == nullptr)
        return;
    // A copy is cut to the region's right and bottom edges, so the caller's raster keeps its size.
    // A raster 30 wide at x = 80 in a region of 100 is drawn 20 wide.
    VisRaster part(*raster);
    if (x + part.width > width_)
        part.width = width_ - x;
    if (y + part.height > height_)
        part.height = height_ - y;
    window_.blitRaster(&part, x_ + x, y_ + y);
    window_.addDirtyRect(x_ + x, y_ + y, part.width, part.height);
}

// The result is a pixel value of the window's format, as fillRect and renderString expect it;
// without a window it is 0.
uint32_t SDLRenderRegion::mapColour(uint8_t red, uint8_t green, uint8_t blue)
{
    if (!window_.videoAvailable_ || window_.surface_ == nullptr)
        return 0;
    return window_.binding_->SDL_MapRGB(window_.surface_->format, red, green, blue);
}

void SDLRenderRegion::fillRect(uint32_t colour, int x, int y, int width, int height)
{
    if (!window_.videoAvailable_ || window_.surface_ == nullptr)
        return;
    // Position and size are taken as 16-bit values.
    SDL_Rect area = {static_cast<int16_t>(x_ + x), static_cast<int16_t>(y_ + y), static_cast<uint16_t>(width),
                     static_cast<uint16_t>(height)};
    // Fills the surface only; update() has to follow for the area to reach the screen.
    window_.binding_->SDL_FillRect(window_.surface_, &area, colour);
}

SDLPushButtonRegion::~SDLPushButtonRegion()
{
    // The images go before the button leaves the window, while the window they free their surfaces
    // through is still at hand.
    for (std::unique_ptr<VisRaster>& image : images_)
        image.reset();
    window_.removeRegion(this);
}

void SDLPushButtonRegion::setVisible(bool visible)
{
    visible_ = visible;
    window_.refreshLayout();
}

void SDLPushButtonRegion::setArea(int x, int y, int width, int height)
{
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    if (visible_)
        window_.refreshLayout();
}

void SDLPushButtonRegion::setImage(int state, const VisRaster* raster)
{
    images_[state].reset(raster != nullptr ? new VisRaster(*raster) : nullptr);
    // Only a new picture for the state now showing changes the screen; the others wait until
    // setButtonState selects them.
    if (state == state_ && visible_)
        window_.redrawButton(this);
}
