#pragma once

#include <cstdint>

// The widgets are exported from the program so that modules loaded into it can draw with them.
#ifndef TOLVEX_EXPORT
#define TOLVEX_EXPORT __attribute__((visibility("default")))
#endif

class VisRenderRegion;

// The base of the panel's drawing objects: a rectangle in a render region, two colours and whether
// it has drawn itself yet. It draws nothing itself.
class TOLVEX_EXPORT Cui {
public:
    Cui(VisRenderRegion* region, int32_t x, int32_t y, int32_t width, int32_t height)
        : x(x), y(y), width(width), height(height), region(region)
    {
    }
    virtual ~Cui() = default;
    virtual void redraw() {}

    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t foreground = 0;
    uint32_t background = 0;
    VisRenderRegion* region;
    bool drawn = false;

protected:
    // Maps the two colours through the region (white on black unless a widget says otherwise).
    void mapColours(const uint8_t foregroundRgb[3], const uint8_t backgroundRgb[3]);
};
