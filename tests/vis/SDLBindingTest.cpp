// SDL2 bound at run time: the report of a missing library, the window that then runs without a
// screen, and the built-in font's glyph table.
#include "tests/support/OutputCapture.h"
#include "vis/SDLBitmapFont.h"
#include "vis/SDLFunctionTable.h"
#include "vis/SDLVisualisation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace {

// Passing this name makes the load fail even on a machine that has SDL2 installed.
const char* const kMissingLibrary = "libSDL2-not-installed-here.so.0";

TEST(SDLBinding, AMissingLibraryGivesTheLoaderTextThenThirtyEightMissingFunctionsInListOrder)
{
    // The capture has to start before the window is made, because the constructor already tries
    // the load and reports on it.
    testsupport::OutputCapture err(2);
    std::unique_ptr<SDLVisualisation> window = std::make_unique<SDLVisualisation>("title", kMissingLibrary);
    const std::string text = err.stop();

    // The expected report is built from the function table itself, so it follows the table's
    // order. SDL_GetWindowWMInfo is left out, since its absence is not reported.
    std::string report;
    for (size_t i = 0; i < kSDLFunctionCount; ++i)
        if (std::string(sdlFunctionName(i)) != "SDL_GetWindowWMInfo")
            report += std::string("##########----- Error loading sdl function ") + sdlFunctionName(i) + "()\n";
    // The loader's own text comes first and its length is not known, so the report is matched as
    // the tail of the output. This check also keeps the subtraction below from wrapping around.
    ASSERT_GT(text.size(), report.size());
    const std::string loader = text.substr(0, text.size() - report.size());
    EXPECT_EQ(text.substr(loader.size()), report);
    // The loader's text tells which name failed where, one line per place it looked.
    EXPECT_NE(loader.find(kMissingLibrary), std::string::npos) << loader;
    EXPECT_EQ(std::count(loader.begin(), loader.end(), '\n'), 3) << loader;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 38);
    // The first and the last hit agree, so the function is not listed twice.
    EXPECT_EQ(report.rfind("SDL_Init()"), report.find("SDL_Init()"));
    EXPECT_EQ(window->binding().library, nullptr);
    EXPECT_EQ(window->binding().SDL_Init, nullptr);
}

TEST(SDLBinding, WithoutALibraryEveryOperationAnswersAsWithoutAWindow)
{
    // Keeps the messages of the failed load out of the test's output; they are checked in the test
    // above.
    testsupport::OutputCapture err(2);
    std::unique_ptr<Visualisation> window(createVisualisation("cpu", "%cpu% window", kMissingLibrary));
    err.stop();
    EXPECT_FALSE(window->hasWindow());

    const uint32_t pixels[4] = {1, 2, 3, 4};
    EXPECT_EQ(window->createRaster(2, 2, pixels), nullptr);
    // The two loaders fail differently: this one returns an empty raster that still has to be
    // released, the one with a colour key returns null.
    VisRaster* image = window->loadImage("/no/such/image.bmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->surface, nullptr);
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 0);
    window->releaseRaster(image);
    EXPECT_EQ(window->loadImageWithColourKey("/no/such/image.bmp", 1, 2, 3), nullptr);
    EXPECT_EQ(window->createSubRaster(nullptr, 0, 0, 1, 1), nullptr);
    // Releasing null has to be accepted, as a caller may pass on the null that createRaster gave.
    window->releaseRaster(nullptr);

    // Region and button are declared after the window and so are destroyed before it.
    std::unique_ptr<VisRenderRegion> region(window->createRenderRegion());
    region->setArea(4, 5, 10, 10);
    region->setVisible(true);
    EXPECT_EQ(region->mapColour(255, 255, 255), 0u);
    EXPECT_EQ(region->lock(), nullptr);
    region->unlock();
    // The answer is not x plus textWidth, which would be 2 + 0.
    EXPECT_EQ(region->renderString(1, 0, "text", 2, 3), 6);
    EXPECT_EQ(region->textWidth("text"), 0);
    std::unique_ptr<VisPushButtonRegion> button(window->createPushButtonRegion());

    // The event is filled with stale values first, to show that a poll without a window resets it
    // and does not merely return false.
    VisEvent event;
    event.eventType = VisEvent::QUIT;
    event.keysym = 9;
    event.region = region.get();
    EXPECT_FALSE(window->poll(&event));
    EXPECT_EQ(event.eventType, VisEvent::None);
    EXPECT_EQ(event.keysym, 0u);
    EXPECT_EQ(event.region, nullptr);
    window->lockMouse(region.get());
    window->unlockMouse();
    EXPECT_FALSE(window->isQuitRequested());
}

TEST(WindowTitle, OnlyTheFirstPlaceholderIsReplaced)
{
    struct Row {
        const char* titleTemplate;
        const char* title;
    };
    const Row rows[] = {
        {"Tessaline - %cpu% VDISP", "Tessaline - Halvane-48 VDISP"},
        {"no placeholder", "no placeholder"},
        {"%cpu% and %cpu%", "Halvane-48 and %cpu%"},
        {"", ""},
    };
    // The name is the first argument and the template the second. An empty template stays empty,
    // and a second placeholder stays as written.
    for (const Row& row : rows)
        EXPECT_EQ(windowTitle("Halvane-48", row.titleTemplate), row.title) << row.titleTemplate;
}

TEST(SDLBitmapFont, TheGlyphTableHoldsTheGivenShapesInItsCells)
{
    struct Row {
        char character;
        uint8_t rows[8];
    };
    const Row examples[] = {
        {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {'!', {0x08, 0x08, 0x08, 0x08, 0x08, 0x00, 0x08, 0x00}},
        {'0', {0x1C, 0x22, 0x26, 0x2A, 0x32, 0x22, 0x1C, 0x00}},
        {'A', {0x08, 0x14, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x00}},
        {'g', {0x00, 0x00, 0x1E, 0x22, 0x22, 0x1E, 0x02, 0x1C}},
        {'~', {0x10, 0x2A, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Row& row : examples) {
        const uint8_t* glyph = SDLBitmapFont::glyph(row.character);
        ASSERT_NE(glyph, nullptr);
        // Both strings are built from a pointer range, so all eight bytes are compared; built from
        // a bare pointer they would end at the first zero byte.
        EXPECT_EQ(std::string(glyph, glyph + 8), std::string(row.rows, row.rows + 8)) << row.character;
    }

    // The only characters that may set bit 0x40 in some row.
    const std::string widest = "<>_";
    // The only characters that may use the last of the eight rows.
    const std::string descenders = ",/;Q\\gjpqy";
    for (int c = 0x20; c <= 0x7E; ++c) {
        const uint8_t* glyph = SDLBitmapFont::glyph(c);
        ASSERT_NE(glyph, nullptr) << c;
        // Collects the bits used by any row. The outermost two, 0x81, must stay clear in every
        // glyph, and only the space may end with no bit at all.
        uint8_t columns = 0;
        for (int row = 0; row < 8; ++row)
            columns |= glyph[row];
        EXPECT_EQ(columns & 0x81, 0) << static_cast<char>(c);
        EXPECT_EQ((columns & 0x40) != 0, widest.find(static_cast<char>(c)) != std::string::npos)
            << static_cast<char>(c);
        EXPECT_EQ(glyph[7] != 0, descenders.find(static_cast<char>(c)) != std::string::npos) << static_cast<char>(c);
        EXPECT_EQ(columns != 0, c != ' ') << static_cast<char>(c);
    }
    // The codes just outside 0x20 to 0x7E have no glyph and give null, not a blank cell.
    EXPECT_EQ(SDLBitmapFont::glyph(0x1F), nullptr);
    EXPECT_EQ(SDLBitmapFont::glyph(0x7F), nullptr);
}

TEST(SDLKeys, TheTableMapsEveryListedScancodeAndNothingElse)
{
    // keyCode is called on the class below, so no working SDL is needed; the capture only swallows
    // the report of the failed load.
    testsupport::OutputCapture err(2);
    SDLVisualisation window("keys", kMissingLibrary);
    err.stop();
    struct Row {
        int scancode;
        uint32_t keyCode;
    };
    // Ends of each run of the list, and keys that map to nothing.
    const Row rows[] = {{41, 1},  {58, 2},   {69, 13},  {154, 14}, {104, 17}, {53, 20},  {30, 21},   {39, 30},
                        {20, 35}, {19, 44},  {224, 48}, {4, 49},   {15, 57},  {40, 60},  {225, 61},  {29, 62},
                        {16, 68}, {229, 72}, {57, 73},  {226, 74}, {44, 75},  {230, 76}, {228, 77},  {73, 78},
                        {82, 84}, {80, 85},  {81, 86},  {79, 87},  {83, 88},  {50, 91},  {95, 92},   {86, 95},
                        {92, 96}, {87, 99},  {89, 100}, {88, 103}, {98, 104}, {99, 105}, {118, 106}, {70, 0},
                        {227, 0}, {231, 0},  {0, 0},    {511, 0},  {512, 0},  {-1, 0}};
    // Scancodes outside the table, such as 512 and -1, have to answer 0 just like unmapped ones
    // inside it.
    for (const Row& row : rows)
        EXPECT_EQ(SDLVisualisation::keyCode(row.scancode), row.keyCode) << row.scancode;
    // A multiset keeps duplicates: two scancodes with the same key code would make it larger than
    // the set built from it below.
    std::multiset<uint32_t> mapped;
    for (int scancode = 0; scancode < SDLVisualisation::kKeyTableSize; ++scancode)
        if (uint32_t key = SDLVisualisation::keyCode(scancode))
            mapped.insert(key);
    // Every code from 1 to 106 exactly once.
    EXPECT_EQ(mapped.size(), 106u);
    EXPECT_EQ(std::set<uint32_t>(mapped.begin(), mapped.end()).size(), 106u);
    // 106 different codes, none of them 0 and the largest 106, can only be 1 to 106 without a gap.
    EXPECT_EQ(*mapped.rbegin(), 106u);
}

} // namespace
