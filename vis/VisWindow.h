#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The seam between the board's visualisation and the host's window system: one window object,
// rectangular regions of it, pixel surfaces, a text font, images, push buttons and input events.
// Every operation runs on the simulation thread.

// A pixel surface shared by rasters; the raster that drops the last reference deletes it.
class VisSurface {
public:
    virtual ~VisSurface() = default;
    int32_t references = 1;
};

// A rectangular view onto a shared surface. Copies share the surface; a raster without a surface
// is 0 x 0.
struct VisRaster {
    VisRaster() = default;
    // Adopts the surface's first reference.
    VisRaster(VisSurface* surface, int32_t width, int32_t height);
    VisRaster(const VisRaster& other);
    VisRaster& operator=(const VisRaster& other);
    ~VisRaster();

    VisSurface* surface = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A locked render region's pixels: pixel (c, r) lives at pixels + r * pitch + c * bytesPerPixel.
struct VisRasterLayout {
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t redBits = 0;
    int32_t greenBits = 0;
    int32_t blueBits = 0;
    int32_t redShift = 0;
    int32_t greenShift = 0;
    int32_t blueShift = 0;
    int32_t bytesPerPixel = 0;
    // The window's layout was refreshed since the last lock: redraw the whole region.
    bool changed = false;
    // Stands in for a missing window (null pixels, all numbers 0).
    bool noWindow = false;
};

class VisRegion;

// One input event; the names are the recording file's tokens.
struct VisEvent {
    enum Type : uint32_t {
        None = 0,
        KEYDOWN = 1,
        KEYUP = 2,
        MOUSEBUTTONDOWN = 3,
        MOUSEBUTTONUP = 4,
        MOUSEMOTION = 5,
        QUIT = 6,
    };
    static constexpr uint32_t kTypeCount = 7;
    // The type's token, null for an unknown value.
    static const char* typeName(uint32_t type);

    uint32_t eventType = None;
    uint32_t keysym = 0;
    int32_t rel_x = 0;
    int32_t rel_y = 0;
    int32_t abs_x = 0;
    int32_t abs_y = 0;
    uint32_t button = 0;
    VisRegion* region = nullptr;
};

class VisRegion {
public:
    virtual ~VisRegion() = default;
    virtual void setVisible(bool visible) = 0;
    virtual void setArea(int x, int y, int width, int height) = 0;
};

// A drawing area; coordinates are relative to the region's top-left corner.
class VisRenderRegion : public VisRegion {
public:
    virtual const VisRasterLayout* lock() = 0;
    virtual void unlock() = 0;
    virtual void update(int x, int y, int width, int height) = 0;
    // Answers the x behind the text in window coordinates.
    virtual int renderString(uint32_t foreground, uint32_t background, const char* text, int x, int y) = 0;
    virtual int textWidth(const char* text) = 0;
    virtual void blit(const VisRaster* raster, int x, int y) = 0;
    virtual uint32_t mapColour(uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void fillRect(uint32_t colour, int x, int y, int width, int height) = 0;
};

// A clickable rectangle; its press and release come as KEYDOWN and KEYUP with its id as keysym.
class VisPushButtonRegion : public VisRegion {
public:
    virtual void setUpImage(const VisRaster* raster) = 0;
    virtual void setPressedImage(const VisRaster* raster) = 0;
    virtual void setHoverImage(const VisRaster* raster) = 0;
    virtual void setButtonId(int id) = 0;
};

class Visualisation {
public:
    virtual ~Visualisation() = default;
    virtual void configureWindow(int width, int height, int depth) = 0;
    virtual VisRaster* createRaster(uint32_t width, uint32_t height, const uint32_t pixels[]) = 0;
    virtual VisRaster* loadImage(const char* path) = 0;
    virtual VisRaster* loadImageWithColourKey(const char* path, uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual VisRaster* createSubRaster(const VisRaster* raster, int x, int y, int width, int height) = 0;
    virtual void releaseRaster(VisRaster* raster) = 0;
    virtual void setBackground(const VisRaster* raster, int x, int y) = 0;
    virtual VisRenderRegion* createRenderRegion() = 0;
    virtual VisPushButtonRegion* createPushButtonRegion() = 0;
    virtual bool poll(VisEvent* event) = 0;
    virtual bool lockMouse(VisRegion* region) = 0;
    virtual void unlockMouse() = 0;
    virtual bool isQuitRequested() = 0;
    virtual bool hasWindow() = 0;
};

// The host's SDL2 library, loaded at run time.
constexpr const char* kSDLLibraryName = "libSDL2-2.0.so.0";

// The window titled by the template with its first "%cpu%" replaced by cpuName. Never null: ask
// hasWindow whether a window system works.
Visualisation* createVisualisation(const char* cpuName, const char* titleTemplate,
                                   const char* libraryName = kSDLLibraryName);
std::string windowTitle(const char* cpuName, const char* titleTemplate);

// How the board's visualisation makes its window: createVisualisation unless a maker is in place
// (tests put a fake window there). Answers the maker it replaces; an empty one restores the default.
using VisualisationMaker = std::function<Visualisation*(const char* cpuName, const char* titleTemplate)>;
VisualisationMaker setVisualisationMaker(VisualisationMaker maker);
Visualisation* makeVisualisation(const char* cpuName, const char* titleTemplate);
