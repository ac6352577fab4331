#pragma once

#include <cstdint>

class VisRenderRegion;

// The base of the status panel's drawing objects: a rectangle in a render region, two colours and
// whether it has drawn itself yet. It draws nothing itself.
class Cui {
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
};
