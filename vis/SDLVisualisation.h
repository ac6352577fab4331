#pragma once

#include "vis/VisWindow.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct SDLFunctionTable;
class SDLBitmapFont;
class SDLRenderRegion;
class SDLPushButtonRegion;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;

// The window through SDL2: drawing goes into the window's own surface, a dirty rectangle collects
// what changed, and each poll presents it and then translates at most one host event.
class SDLVisualisation : public Visualisation {
public:
    static constexpr int kKeyTableSize = 512;

    explicit SDLVisualisation(const std::string& title, const char* libraryName = kSDLLibraryName);
    ~SDLVisualisation() override;
    SDLVisualisation(const SDLVisualisation&) = delete;
    SDLVisualisation& operator=(const SDLVisualisation&) = delete;

    void configureWindow(int width, int height, int depth) override;
    VisRaster* createRaster(uint32_t width, uint32_t height, const uint32_t pixels[]) override;
    VisRaster* loadImage(const char* path) override;
    VisRaster* loadImageWithColourKey(const char* path, uint8_t red, uint8_t green, uint8_t blue) override;
    VisRaster* createSubRaster(const VisRaster* raster, int x, int y, int width, int height) override;
    void releaseRaster(VisRaster* raster) override;
    void setBackground(const VisRaster* raster, int x, int y) override;
    VisRenderRegion* createRenderRegion() override;
    VisPushButtonRegion* createPushButtonRegion() override;
    bool poll(VisEvent* event) override;
    bool lockMouse(VisRegion* region) override;
    void unlockMouse() override;
    bool isQuitRequested() override { return quitRequested_; }
    bool hasWindow() override { return videoAvailable_; }

    const SDLFunctionTable& binding() const { return *binding_; }
    // The board key code of an SDL scancode (0 for none).
    static uint32_t keyCode(int scancode);

private:
    friend class SDLRenderRegion;
    friend class SDLPushButtonRegion;
    class Surface;

    bool createWindow(bool show);
    void destroyWindowObjects();
    void refreshLayout();
    void addDirtyRect(int x, int y, int width, int height);
    void restoreBackground(int x, int y, int width, int height);
    void present();
    void blitRaster(const VisRaster* raster, int x, int y);
    const VisRasterLayout* lockSurface();
    void unlockSurface();
    int drawText(uint32_t foreground, uint32_t background, const char* text, int x, int y);
    // The event names a window that no longer exists; live windows' events stay queued for their owners.
    bool isForGoneWindow(const SDL_Event& host) const;
    bool isOwnEvent(const SDL_Event& host);
    void translate(VisEvent* event, const SDL_Event& host);
    void routeMouseEvent(VisEvent* event, const SDL_Event& host);
    void setButtonState(SDLPushButtonRegion* button, int state);
    void redrawButton(SDLPushButtonRegion* button);
    VisRaster* newRaster(SDL_Surface* surface);
    static SDL_Surface* sdlSurface(const VisRaster* raster);
    // Takes a region that goes out of the lists and out of the mouse routing.
    void removeRegion(VisRegion* region);

    std::unique_ptr<SDLFunctionTable> binding_;
    std::vector<SDLRenderRegion*> renderRegions_;
    std::vector<SDLPushButtonRegion*> pushButtons_;
    std::unique_ptr<VisRaster> background_;
    int backgroundX_ = 0;
    int backgroundY_ = 0;
    VisRegion* mouseLockRegion_ = nullptr;
    VisRegion* capturedRegion_ = nullptr;
    SDLPushButtonRegion* hotButton_ = nullptr;
    bool lockIsButton_ = false;
    bool targetIsButton_ = false;
    bool videoAvailable_ = false;
    bool quitRequested_ = false;
    bool presentPending_ = true;
    bool relayoutPending_ = true;
    int width_ = 640;
    int height_ = 20;
    int depth_ = 32;
    int dirtyX0_ = 0;
    int dirtyY0_ = 0;
    int dirtyX1_ = 640;
    int dirtyY1_ = 20;
    std::unique_ptr<std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<SDLBitmapFont>>> fontCache_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    bool surfaceLocked_ = false;
    VisRasterLayout layout_;
    std::string title_;
};

// A surface as text for diagnostics, one item a line: the surface, its size and pitch, its format's
// depth and masks (in hexadecimal) and its pixels.
std::string describeSurface(const SDL_Surface* surface);
