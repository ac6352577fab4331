/*
 * Lets drawing code run without a window and leaves two records of it. Drawing calls append one
 * text each to a shared log, which take() hands over and empties, while fillRect also writes to
 * the canvas that pixel() reads. Text and blits leave only a log entry, so a check by pixels sees
 * fills alone.
 */
#pragma once

#include "vis/VisWindow.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A render region that paints fills into a canvas of 0xRRGGBB pixels and logs every drawing call,
// for checking widgets by their pixels and panels by their calls.
class RecordingRegion : public VisRenderRegion {
public:
    RecordingRegion(int width, int height) : width_(width), height_(height), canvas_(width * height, 0) {}

    void setVisible(bool) override {}
    void setArea(int, int, int, int) override {}
    // Offers no raster, so only what is drawn through the region's own methods is recorded.
    const VisRasterLayout* lock() override { return nullptr; }
    void unlock() override {}
    void update(int x, int y, int width, int height) override { log("update", x, y, width, height); }
    int renderString(uint32_t foreground, uint32_t background, const char* text, int x, int y) override
    {
        // Every byte counts as 6 pixels, as in textWidth: "AB" at x 10 returns 22. Neither colour
        // is logged.
        log("text \"" + std::string(text) + "\"", x, y, 0, 0);
        return x + 6 * static_cast<int>(std::strlen(text));
    }
    int textWidth(const char* text) override { return 6 * static_cast<int>(std::strlen(text)); }
    void blit(const VisRaster* raster, int x, int y) override
    {
        log("blit", x, y, raster != nullptr ? raster->width : 0, raster != nullptr ? raster->height : 0);
    }
    uint32_t mapColour(uint8_t red, uint8_t green, uint8_t blue) override
    {
        return (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
    }
    void fillRect(uint32_t colour, int x, int y, int width, int height) override
    {
        char hex[16];
        // At most 5 + 8 digits + the terminator = 14 bytes, so the buffer holds any colour.
        std::snprintf(hex, sizeof hex, "fill %06X", colour);
        log(hex, x, y, width, height);
        // The log keeps the rectangle as given; only the part inside the canvas is painted.
        for (int row = y; row < y + height; ++row)
            for (int column = x; column < x + width; ++column)
                if (row >= 0 && row < height_ && column >= 0 && column < width_)
                    canvas_[row * width_ + column] = colour;
    }

    // Nothing is clipped here: x and y must lie inside the canvas.
    uint32_t pixel(int x, int y) const { return canvas_[y * width_ + x]; }
    // The calls since the last take, one text each: "name x,y wxh".
    std::vector<std::string> take()
    {
        std::vector<std::string> calls;
        calls.swap(calls_);
        return calls;
    }

private:
    void log(const std::string& what, int x, int y, int width, int height)
    {
        calls_.push_back(what + " " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
    }

    int width_;
    int height_;
    std::vector<uint32_t> canvas_;
    std::vector<std::string> calls_;
};
