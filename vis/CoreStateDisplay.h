#pragma once

#include "vis/Cui.h"

#include <cstdint>

class Visualisation;
struct VisRaster;

// A run-state picture: an 11 x 11 raster of the window that made it, released with it.
class CoreStateIcon {
public:
    static constexpr int kSize = 11;
    static constexpr uint32_t kCount = 9;

    // Picture `state` (0 to 8) in its colour on the background.
    CoreStateIcon(Visualisation* window, uint32_t state, uint32_t foreground, uint32_t background);
    ~CoreStateIcon();
    CoreStateIcon(const CoreStateIcon&) = delete;
    CoreStateIcon& operator=(const CoreStateIcon&) = delete;

    // The colour of picture `state` as red, green and blue.
    static const uint8_t* colour(uint32_t state);

    Visualisation* window;
    VisRaster* raster;
    int width = kSize;
    int height = kSize;
};

// One core's run-state icon in the status panel: a 9 x 13 box with the icon 2 pixels right and 4
// down of its corner.
class CoreStateDisplay : public Cui {
public:
    CoreStateDisplay(VisRenderRegion* region, int x, int y, CoreStateIcon* const* icons, int32_t diagnostics);
    void redraw() override { renderCore(); }
    void renderCore();
    // Stores a new state and redraws when it differs; the caller redraws again.
    void setCoreState(uint32_t state);

    uint32_t state = 0;
    CoreStateIcon* const* icons;
    int32_t diagnostics;
};
