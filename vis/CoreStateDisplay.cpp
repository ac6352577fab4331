#include "vis/CoreStateDisplay.h"

#include "vis/MethodLog.h"
#include "vis/VisWindow.h"

#include <cstdio>
#include <optional>

namespace {

constexpr uint8_t kWhite[3] = {255, 255, 255};
constexpr uint8_t kBlack[3] = {0, 0, 0};
constexpr int kBoxWidth = 9;
constexpr int kBoxHeight = 13;
constexpr int kIconX = 2;
constexpr int kIconY = 4;
constexpr int32_t kTraceLevel = 4;

constexpr uint8_t kColours[CoreStateIcon::kCount][3] = {
    {255, 255, 255}, {0, 255, 0},   {160, 160, 160}, {255, 192, 0}, {255, 128, 0},
    {160, 160, 160}, {224, 64, 32}, {255, 0, 0},     {0, 0, 255},
};

// '#' is the picture's colour, '.' the background.
const char* const kPictures[CoreStateIcon::kCount][CoreStateIcon::kSize] = {
    {"...####....", "..#.##.#...", ".#......#..", ".##.....##.", ".##.....##.", ".......#...", "....###....",
     "....##.....", "...........", "....##.....", "....##....."},
    {"...........", ".#.........", ".###.......", ".#####.....", ".#######...", ".#########.", ".#######...",
     ".#####.....", ".###.......", ".#.........", "..........."},
    {"...........", ".###...###.", ".###...###.", ".###...###.", ".###...###.", ".###...###.", ".###...###.",
     ".###...###.", ".###...###.", ".###...###.", "..........."},
    {"...........", ".#########.", ".#########.", ".##........", ".##........", ".#######...", ".##........",
     ".##........", ".#########.", ".#########.", "..........."},
    {"...........", ".#########.", ".#########.", "....###....", "....###....", "....###....", "....###....",
     "....###....", ".#########.", ".#########.", "..........."},
    {"...........", ".#########.", ".#########.", ".#########.", ".#########.", ".#########.", ".#########.",
     ".#########.", ".#########.", ".#########.", "..........."},
    {"...........", "....###....", "...##.##...", "..##...##..", ".##.....##.", ".#.......#.", ".#.......#.",
     ".#########.", ".#########.", ".#########.", "..........."},
    {"...........", "....###....", "...##.##...", "..##...##..", ".##.....##.", ".#.......#.", ".#.......#.",
     ".#.......#.", ".#.......#.", ".#########.", "..........."},
    {"...........", "..######...", "..##...##..", "..##....##.", "..##...##..", "..######...", "..##...##..",
     "..##....##.", "..##...##..", "..######...", "..........."},
};

} // namespace

const uint8_t* CoreStateIcon::colour(uint32_t state)
{
    return state < kCount ? kColours[state] : nullptr;
}

CoreStateIcon::CoreStateIcon(Visualisation* window, uint32_t state, uint32_t foreground, uint32_t background)
    : window(window), raster(nullptr)
{
    uint32_t* pixels = new uint32_t[kSize * kSize];
    for (int row = 0; row < kSize; ++row)
        for (int column = 0; column < kSize; ++column)
            pixels[row * kSize + column] = kPictures[state % kCount][row][column] == '.' ? background : foreground;
    raster = window->createRaster(kSize, kSize, pixels);
    delete[] pixels;
}

CoreStateIcon::~CoreStateIcon()
{
    window->releaseRaster(raster);
}

CoreStateDisplay::CoreStateDisplay(VisRenderRegion* region, int x, int y, CoreStateIcon* const* icons,
                                   int32_t diagnostics)
    : Cui(region, x, y, kBoxWidth, kBoxHeight), icons(icons), diagnostics(diagnostics)
{
    foreground = region->mapColour(kWhite[0], kWhite[1], kWhite[2]);
    background = region->mapColour(kBlack[0], kBlack[1], kBlack[2]);
    if (diagnostics == kTraceLevel) {
        MethodLog log("CoreStateDisplay::CoreStateDisplay");
        std::printf("    params(x=%d, y=%d)\n", x, y);
    }
}

void CoreStateDisplay::renderCore()
{
    region->fillRect(background, x, y, kBoxWidth, kBoxHeight);
    std::optional<MethodLog> log;
    if (diagnostics == kTraceLevel) {
        log.emplace("CoreStateDisplay::renderCore");
        std::printf("    params(x=%d, y=%d, state=%u)\n", x + kIconX, y + kIconY, state);
    }
    if (state < CoreStateIcon::kCount && icons != nullptr && icons[state] != nullptr)
        region->blit(icons[state]->raster, x + kIconX, y + kIconY);
    region->update(x, y, kBoxWidth, kBoxHeight);
    drawn = true;
}

void CoreStateDisplay::setCoreState(uint32_t state_)
{
    std::optional<MethodLog> log;
    if (diagnostics == kTraceLevel) {
        log.emplace("CoreStateDisplay::setCoreState");
        std::printf("    params(state_=%u)\n", state_);
    }
    if (state_ != state) {
        state = state_;
        renderCore();
    }
}
