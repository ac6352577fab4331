// The SDL2 window under SDL's dummy video driver: text in the built-in font, rasters, images,
// locking regions and the background, read back through the locked drawing surface.
#include "vis/SDLVisualisation.h"
#include "runtime/services/HostLibraries.h"
#include "vis/CoreStateDisplay.h"
#include "vis/SDLBitmapFont.h"
#include "vis/SDLFunctionTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each test gets one window of 80x48 at 32 bits and a visible region over all of it. Other regions
// may draw, but the pixels are read back through this one, so expected positions are window
// positions.
class DummyWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This load only finds out whether SDL is installed, so that a machine without it skips
        // the tests instead of failing them. The handle goes back at once; the window binds the
        // library for itself.
        kl::LibraryHandle sdl = kl::loadLibrary(kSDLLibraryName);
        if (sdl == nullptr)
            GTEST_SKIP() << kSDLLibraryName << " is not installed";
        kl::freeLibrary(sdl);
        // SDL reads this variable when its video part starts, so it must be set before the window
        // is made. Set later, the window would open on the real display or fail where there is
        // none.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        window = std::make_unique<SDLVisualisation>("test window");
        // A fatal failure here keeps the test body from running, so the bodies may use window and
        // region without testing them for null. TearDown still runs, and resetting an empty
        // pointer does nothing.
        ASSERT_TRUE(window->hasWindow());
        window->configureWindow(kWidth, kHeight, 32);
        region.reset(window->createRenderRegion());
        region->setArea(0, 0, kWidth, kHeight);
        region->setVisible(true);
    }

    void TearDown() override
    {
        // The region goes before the window that made it. The members are declared in the order
        // that gives the same sequence if they are destroyed without TearDown, so keep region
        // below window.
        region.reset();
        window.reset();
    }

    // The pixel at window position (x, y), read through a lock of the whole-window region.
    uint32_t pixel(int x, int y)
    {
        // Every call takes and gives back the surface lock, so a test must not hold a lock of its
        // own while it asks for pixels. If the lock is refused the check fails and a marker value
        // is returned, which lets the test run on.
        const VisRasterLayout* layout = region->lock();
        EXPECT_NE(layout, nullptr);
        if (layout == nullptr)
            return 0xDEADBEEF;
        uint32_t value = 0;
        // pitch is the length of a row in bytes and may be more than width times bytesPerPixel.
        // With 4 bytes per pixel, (10, 21) lies at 21 * pitch + 40. The coordinates are not
        // checked, so they must be inside 80x48. memcpy reads the four bytes without needing an
        // aligned address.
        std::memcpy(&value, layout->pixels + y * layout->pitch + x * layout->bytesPerPixel, sizeof value);
        region->unlock();
        return value;
    }

    // Whether the glyph of c sits with its cell's top-left at (x, y) in the two colours.
    void expectGlyph(char c, int x, int y, uint32_t foreground, uint32_t background)
    {
        // A glyph is eight bytes, one per row from the top down.
        const uint8_t* glyph = SDLBitmapFont::glyph(c);
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 7; ++column) {
                // Bit 6 is the leftmost of the seven columns and bit 0 the rightmost; bit 7 is not
                // looked at. A row byte of 0x41 therefore means columns 0 and 6 in the foreground
                // colour.
                const bool set = (glyph[row] >> (6 - column)) & 1;
                // ASSERT_EQ leaves only this helper at the first wrong pixel, so one bad glyph
                // gives one message and the calling test carries on.
                ASSERT_EQ(pixel(x + column, y + row), set ? foreground : background)
                    << c << " row " << row << " column " << column;
            }
    }

    static constexpr int kWidth = 80;
    static constexpr int kHeight = 48;
    std::unique_ptr<SDLVisualisation> window;
    std::unique_ptr<VisRenderRegion> region;
};

TEST_F(DummyWindow, TextIsDrawnOneRowLowerSkippingSpacesAndAnswersTheXBehindIt)
{
    const uint32_t yellow = region->mapColour(255, 255, 0);
    const uint32_t blue = region->mapColour(0, 0, 255);
    ASSERT_NE(yellow, blue);
    // No text has been drawn yet, and until then the width is answered as 0. The same question
    // after the first renderString gives 18, so this check has to stay in front of it.
    EXPECT_EQ(region->textWidth("abc"), 0);
    // Each character moves the position on by 6, the space too: 10 + 3 * 6 = 28. Glyphs are 7
    // columns wide, so neighbouring cells share a column: A covers 10 to 16, the space's cell 16
    // to 22, and B covers 22 to 28.
    EXPECT_EQ(region->renderString(yellow, blue, "A B", 10, 20), 28);
    expectGlyph('A', 10, 21, yellow, blue);
    expectGlyph('B', 22, 21, yellow, blue);
    // The space leaves the cleared surface as it was, and so does the row above the text.
    for (int x = 17; x < 22; ++x)
        EXPECT_EQ(pixel(x, 24), 0u) << x;
    // Text asked for at y 20 has its first glyph row at 21, so row 20 must stay clear over the
    // full width of both glyphs, x 10 to 28.
    for (int x = 10; x < 29; ++x)
        EXPECT_EQ(pixel(x, 20), 0u) << x;
    EXPECT_EQ(region->textWidth("abc"), 18);

    // An empty text and one of unprintable bytes draw nothing.
    EXPECT_EQ(region->renderString(yellow, blue, "", 40, 2), 40);
    // A byte with no picture still takes up its cell: the answer is 40 + 6 = 46, while the pixels
    // below stay clear.
    EXPECT_EQ(region->renderString(yellow, blue, "\x7F", 40, 2), 46);
    EXPECT_EQ(region->renderString(yellow, blue, "\xC3", 40, 2), 46);
    for (int x = 40; x < 47; ++x)
        EXPECT_EQ(pixel(x, 4), 0u) << x;
}

TEST_F(DummyWindow, ARegionDrawsAtItsOriginAndAnswersWindowCoordinates)
{
    std::unique_ptr<VisRenderRegion> inner(window->createRenderRegion());
    inner->setArea(30, 5, 40, 20);
    inner->setVisible(true);
    const uint32_t white = inner->mapColour(255, 255, 255);
    // The answer counts from the window's left edge, not the region's: 30 for the region, 2 for
    // the position in it and 2 * 6 for the characters make 44.
    EXPECT_EQ(inner->renderString(white, 0, "x~", 2, 3), 30 + 2 + 12);
    // Window position (32, 9) is 30 + 2 across and 5 + 3 + 1 down, the 1 being the row that text
    // is lowered by. The cell of ~ starts 6 further on, at 38, which is also the last column of x,
    // so both checks pass only where the two glyphs agree there.
    expectGlyph('x', 32, 9, white, 0);
    expectGlyph('~', 38, 9, white, 0);

    // The rectangle covers x 31 to 32 and y 6 to 8 of the window. The four probes are its first
    // and last pixel and one pixel just past its right and its bottom edge.
    inner->fillRect(white, 1, 1, 2, 3);
    EXPECT_EQ(pixel(31, 6), white);
    EXPECT_EQ(pixel(32, 8), white);
    EXPECT_EQ(pixel(33, 6), 0u);
    EXPECT_EQ(pixel(31, 9), 0u);
}

TEST_F(DummyWindow, LockingCutsTheRegionToTheWindowAndRefusesOriginsOutsideIt)
{
    struct Row {
        int x, y, width, height;
        bool locks;
        int lockedWidth, lockedHeight;
    };
    // An origin inside the window gives what is left of it: from (70, 40) a 30x30 region keeps 80
    // - 70 = 10 by 48 - 40 = 8. An origin exactly on the right edge still locks, with width 0. A
    // negative origin, or one a pixel past the edge, is refused with a null layout.
    const Row rows[] = {
        {0, 0, kWidth, kHeight, true, kWidth, kHeight},
        {70, 40, 30, 30, true, 10, 8},
        {kWidth, 0, 5, 5, true, 0, 5},
        {-1, 0, 5, 5, false, 0, 0},
        {0, -1, 5, 5, false, 0, 0},
        {kWidth + 1, 0, 5, 5, false, 0, 0},
        {0, kHeight + 1, 5, 5, false, 0, 0},
    };
    std::unique_ptr<VisRenderRegion> probe(window->createRenderRegion());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        probe->setArea(row.x, row.y, row.width, row.height);
        const VisRasterLayout* layout = probe->lock();
        // Refused rows end here. They hold no lock, so they must not reach the unlock below.
        ASSERT_EQ(layout != nullptr, row.locks);
        if (layout == nullptr)
            continue;
        EXPECT_EQ(layout->width, row.lockedWidth);
        EXPECT_EQ(layout->height, row.lockedHeight);
        EXPECT_FALSE(layout->noWindow);
        EXPECT_EQ(layout->bytesPerPixel, 4);
        const uint32_t red = probe->mapColour(255, 0, 0);
        // The channel keeps its top redBits bits and is moved up by redShift; 8 bits at shift 16
        // would give 0xFF0000. As whole values are compared, the check also says that pure red
        // sets no bits outside its own channel.
        EXPECT_EQ(red, ((255u >> (8 - layout->redBits)) << layout->redShift));
        probe->unlock();
        // The one surface lock is free again.
        ASSERT_NE(region->lock(), nullptr);
        region->unlock();
    }
}

TEST_F(DummyWindow, TheFirstLockAfterALayoutRefreshSaysRedraw)
{
    std::unique_ptr<VisRenderRegion> probe(window->createRenderRegion());
    probe->setArea(0, 0, 8, 8);
    probe->setVisible(true);
    // The size and depth are the ones already set, yet the call still counts as a refresh. The
    // probe region exists before it, so this is the change that its next lock has to tell of.
    window->configureWindow(kWidth, kHeight, 32);
    const VisRasterLayout* layout = probe->lock();
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->changed);
    probe->unlock();
    // The flag is given out once: the first lock after the refresh carries it, and a second lock
    // with nothing in between does not. A caller that ignores it on the first lock is not told
    // again.
    layout = probe->lock();
    ASSERT_NE(layout, nullptr);
    EXPECT_FALSE(layout->changed);
    probe->unlock();
}

TEST_F(DummyWindow, RastersAndSubViewsBlitCutAtTheRegionsRightAndBottomEdges)
{
    const uint32_t a = region->mapColour(10, 20, 30);
    const uint32_t b = region->mapColour(40, 50, 60);
    const uint32_t c = region->mapColour(70, 80, 90);
    // Pixels run row by row from the top: a b c, then c b a. The order is turned round in the
    // second row so that a swapped row or column shows up in the corner checks.
    const uint32_t pixels[6] = {a, b, c, c, b, a};
    VisRaster* raster = window->createRaster(3, 2, pixels);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width, 3);
    EXPECT_EQ(raster->height, 2);

    region->blit(raster, 4, 4);
    EXPECT_EQ(pixel(4, 4), a);
    EXPECT_EQ(pixel(6, 4), c);
    EXPECT_EQ(pixel(4, 5), c);
    EXPECT_EQ(pixel(6, 5), a);

    // The view is the last two pixels of the second row, b and a. It shares the raster's surface
    // instead of holding pixels of its own, so releasing the raster only lowers the count to 1 and
    // the view can still be drawn.
    VisRaster* view = window->createSubRaster(raster, 1, 1, 2, 1);
    window->releaseRaster(raster);
    EXPECT_EQ(view->surface->references, 1);
    std::unique_ptr<VisRenderRegion> small(window->createRenderRegion());
    small->setArea(20, 20, 10, 10);
    // Position 9 is the last column of a region 10 wide. The b lands on window x 20 + 9 = 29, and
    // the a, which would fall on 30, is cut.
    small->blit(view, 9, 0);
    EXPECT_EQ(pixel(29, 20), b);
    EXPECT_EQ(pixel(30, 20), 0u);
    // Here the whole view starts beyond the right edge, so nothing may be drawn.
    small->blit(view, 11, 0);
    EXPECT_EQ(pixel(31, 20), 0u);
    window->releaseRaster(view);
}

// A 24-bit BMP of width x height from rows of 0xRRGGBB, top row first.
void writeBmp(const std::string& path, int width, int height, const std::vector<uint32_t>& rgb)
{
    // BMP rows are filled up to a multiple of 4 bytes. For width 2 that is (6 + 3) & ~3 = 8, two
    // bytes of padding after six of colour.
    const int rowBytes = (width * 3 + 3) & ~3;
    const uint32_t dataSize = static_cast<uint32_t>(rowBytes * height);
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Starting from zeros
    // supplies the row padding and every header field that is not set below.
    std::vector<uint8_t> file(54 + dataSize, 0);
    // BMP numbers are stored lowest byte first whatever the machine's own order, so they are
    // written byte by byte.
    auto put32 = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    put32(34, dataSize);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const uint32_t colour = rgb[row * width + column];
            // A positive height means the rows are stored from the bottom up, so the top row is
            // written last in the file. Within a pixel the order is blue, green, red, which is the
            // low byte of 0xRRGGBB first.
            uint8_t* out = &file[54 + (height - 1 - row) * rowBytes + column * 3];
            out[0] = static_cast<uint8_t>(colour);
            out[1] = static_cast<uint8_t>(colour >> 8);
            out[2] = static_cast<uint8_t>(colour >> 16);
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    // The asserts leave only this function. The caller goes on and then fails when the image does
    // not load.
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);
}

std::string makeTempDirectory()
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal. Failure comes back as an empty string; success ends in a slash, so a
    // file name can be added directly.
    char name[] = "/tmp/vis_images_XXXXXX";
    const char* made = mkdtemp(name);
    return made != nullptr ? std::string(made) + "/" : std::string();
}

TEST_F(DummyWindow, ImagesLoadByAbsolutePathOrFromTheWorkingDirectoryAndHonourTheirColourKey)
{
    const std::string directory = makeTempDirectory();
    ASSERT_FALSE(directory.empty());
    writeBmp(directory + "two.bmp", 2, 1, {0xFF0000, 0x00FF00});

    VisRaster* image = window->loadImage((directory + "two.bmp").c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 1);
    window->releaseRaster(image);
    EXPECT_EQ(window->loadImage((directory + "none.bmp").c_str()), nullptr);

    // A relative name not beside the program falls back to the working directory.
    char previous[4096];
    // The working directory belongs to the whole process, so it is saved here. It is put back
    // before the loaded image is checked, so a failed load does not leave later tests in the
    // temporary directory.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(directory.c_str()), 0);
    // The colour key is pure red, the colour of the image's first pixel; its second pixel, green,
    // does not match and is drawn.
    image = window->loadImageWithColourKey("two.bmp", 0xFF, 0, 0);
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_NE(image, nullptr);

    // Grey goes underneath first, so a pixel skipped for its key shows as grey and can be told
    // from one drawn in black or left clear.
    const uint32_t grey = region->mapColour(128, 128, 128);
    region->fillRect(grey, 0, 0, 10, 10);
    region->blit(image, 2, 2);
    EXPECT_EQ(pixel(2, 2), grey);
    EXPECT_EQ(pixel(3, 2), region->mapColour(0, 255, 0));
    window->releaseRaster(image);
    EXPECT_EQ(window->loadImageWithColourKey("none.bmp", 0, 0, 0), nullptr);

    std::remove((directory + "two.bmp").c_str());
    // rmdir removes only an empty directory, so the image file has to be removed before it.
    rmdir(directory.c_str());
}

TEST_F(DummyWindow, ABackgroundSmallerThanTheWindowRepaintsOnlyItsOwnArea)
{
    const uint32_t green = region->mapColour(0, 200, 0);
    const uint32_t pixels[4] = {green, green, green, green};
    VisRaster* raster = window->createRaster(2, 2, pixels);
    window->setBackground(raster, 5, 6);
    // The caller's raster is given up straight after being set. The background must still come
    // back on the later refresh, so the window cannot depend on the caller keeping it.
    window->releaseRaster(raster);
    EXPECT_EQ(pixel(5, 6), green);
    EXPECT_EQ(pixel(6, 7), green);
    EXPECT_EQ(pixel(4, 6), 0u);
    EXPECT_EQ(pixel(7, 7), 0u);
    EXPECT_EQ(pixel(5, 8), 0u);

    // Painting over it and refreshing the window's layout brings it back.
    region->fillRect(0, 0, 0, kWidth, kHeight);
    EXPECT_EQ(pixel(5, 6), 0u);
    window->configureWindow(kWidth, kHeight, 32);
    EXPECT_EQ(pixel(6, 7), green);
    window->setBackground(nullptr, 0, 0);
}

TEST_F(DummyWindow, ACoreStateIconIsItsPictureInItsColourOnTheBackground)
{
    const uint8_t* rgb = CoreStateIcon::colour(1);
    const uint32_t green = region->mapColour(rgb[0], rgb[1], rgb[2]);
    const uint32_t black = region->mapColour(0, 0, 0);
    // Everything is first painted a colour that is neither green nor black. The black pixels
    // around the triangle therefore prove that the icon paints its background too.
    region->fillRect(region->mapColour(9, 9, 9), 0, 0, kWidth, kHeight);
    {
        // The block ends the icon's life before the pixels are read: what was blitted stays on the
        // window's surface without it.
        CoreStateIcon icon(window.get(), 1, green, black);
        ASSERT_NE(icon.raster, nullptr);
        EXPECT_EQ(icon.raster->width, 11);
        region->blit(icon.raster, 3, 2);
    }
    // The run picture: a triangle pointing right, widest on row 5.
    const char* const rows[] = {"...........", ".#.........", ".###.......", ".#####.....",
                                ".#######...", ".#########.", ".#######...", ".#####.....",
                                ".###.......", ".#.........", "..........."};
    for (int row = 0; row < 11; ++row)
        for (int column = 0; column < 11; ++column)
            ASSERT_EQ(pixel(3 + column, 2 + row), rows[row][column] == '#' ? green : black) << row << "," << column;
}

TEST_F(DummyWindow, ASurfaceIsDescribedOneItemALine)
{
    const SDLFunctionTable& sdl = window->binding();
    // The masks describe 5, 6 and 5 bits of red, green and blue. Three pixels of 2 bytes make 6,
    // which SDL rounds up to a multiple of 4, hence the pitch of 8 expected below.
    SDL_Surface* surface = sdl.SDL_CreateRGBSurface(0, 3, 2, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(surface, nullptr);
    char where[2][32];
    // The addresses differ from run to run, so the expected text is built with the same %p form.
    std::snprintf(where[0], sizeof where[0], "%p", static_cast<void*>(surface));
    std::snprintf(where[1], sizeof where[1], "%p", surface->pixels);
    EXPECT_EQ(describeSurface(surface), std::string("    Surface: ") + where[0] +
                                            "\n"
                                            "        .w: 3\n"
                                            "        .h: 2\n"
                                            "        .pitch: 8\n"
                                            "        .format:\n"
                                            "            ->BitsPerPixel: 16\n"
                                            "            ->Rmask: 0x0000f800\n"
                                            "            ->Gmask: 0x000007e0\n"
                                            "            ->Bmask: 0x0000001f\n"
                                            "        .pixels: " +
                                            where[1] + "\n");
    sdl.SDL_FreeSurface(surface);
}

// SDL stays up while any window of the process lives, whichever goes first: a window that goes
// leaves the others polling and drawing, and the last one shuts SDL down.
TEST_F(DummyWindow, SDLStaysUpUntilTheLastWindowOfTheProcessGoes)
{
    // Held here, so SDL stays loaded when the last window unbinds it.
    kl::LibraryHandle sdl = kl::loadLibrary(kSDLLibraryName);
    ASSERT_NE(sdl, nullptr);
    using WasInit = uint32_t (*)(uint32_t);
    auto wasInit = reinterpret_cast<WasInit>(kl::getProcAddress(sdl, "SDL_WasInit"));
    ASSERT_NE(wasInit, nullptr);
    // The fixture's own window lives through both rounds. SDL must therefore still be up at the
    // end of each, and only the resets after the loop can bring it down.
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "the first window goes first" : "the second window goes first");
        auto first = std::make_unique<SDLVisualisation>("first");
        auto second = std::make_unique<SDLVisualisation>("second");
        ASSERT_TRUE(first->hasWindow());
        ASSERT_TRUE(second->hasWindow());
        first->configureWindow(16, 16, 32);
        second->configureWindow(16, 16, 32);
        // These are references to the owning pointers, so resetting goes or stays really destroys
        // that window, and one loop body serves both orders.
        std::unique_ptr<SDLVisualisation>& goes = firstGoesFirst ? first : second;
        std::unique_ptr<SDLVisualisation>& stays = firstGoesFirst ? second : first;
        goes.reset();
        EXPECT_NE(wasInit(SDL_INIT_VIDEO), 0u);
        std::unique_ptr<VisRenderRegion> area(stays->createRenderRegion());
        area->setArea(0, 0, 16, 16);
        area->setVisible(true);
        const uint32_t colour = area->mapColour(10, 200, 30);
        area->fillRect(colour, 0, 0, 16, 16);
        const VisRasterLayout* layout = area->lock();
        ASSERT_NE(layout, nullptr);
        uint32_t drawn = 0;
        std::memcpy(&drawn, layout->pixels, sizeof drawn);
        area->unlock();
        EXPECT_EQ(drawn, colour);
        // Capturing starts after the drawing, so only what polling prints is judged. An error
        // printed by the remaining window because its neighbour took SDL with it would show up
        // here.
        testing::internal::CaptureStderr();
        VisEvent event;
        for (int i = 0; i < 5; ++i)
            stays->poll(&event);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        area.reset();
        stays.reset();
        EXPECT_NE(wasInit(SDL_INIT_VIDEO), 0u) << "the fixture's window still holds SDL";
    }
    // The fixture's window is the last one left, and its region goes first as in TearDown, which
    // later finds both pointers empty.
    region.reset();
    window.reset();
    EXPECT_EQ(wasInit(SDL_INIT_VIDEO), 0u) << "the last window shut SDL down";
    kl::freeLibrary(sdl);
}

// A host program that started SDL itself keeps it, and its window, when the board's last window goes,
// whether the board's window came before the host's start or after it.
TEST(SDLStart, TheLastBoardWindowLeavesWhatTheHostProgramStarted)
{
    // This test does without the fixture, whose window would still be alive and keep the board's
    // window from being the last.
    kl::LibraryHandle sdl = kl::loadLibrary(kSDLLibraryName);
    if (sdl == nullptr)
        GTEST_SKIP() << kSDLLibraryName << " is not installed";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const auto get = [sdl](const char* name) { return kl::getProcAddress(sdl, name); };
    // decltype takes the function's type from the SDL header without calling or linking it; the
    // address itself comes from the loaded library.
    auto init = reinterpret_cast<decltype(&SDL_Init)>(get("SDL_Init"));
    auto quit = reinterpret_cast<decltype(&SDL_Quit)>(get("SDL_Quit"));
    auto wasInit = reinterpret_cast<decltype(&SDL_WasInit)>(get("SDL_WasInit"));
    auto createWindow = reinterpret_cast<decltype(&SDL_CreateWindow)>(get("SDL_CreateWindow"));
    auto destroyWindow = reinterpret_cast<decltype(&SDL_DestroyWindow)>(get("SDL_DestroyWindow"));
    auto windowId = reinterpret_cast<decltype(&SDL_GetWindowID)>(get("SDL_GetWindowID"));
    auto windowFromId = reinterpret_cast<decltype(&SDL_GetWindowFromID)>(get("SDL_GetWindowFromID"));
    for (bool hostFirst : {true, false}) {
        SCOPED_TRACE(hostFirst ? "the host program starts SDL first" : "the board's window comes first");
        std::unique_ptr<SDLVisualisation> board;
        if (!hostFirst)
            board = std::make_unique<SDLVisualisation>("board");
        ASSERT_EQ(init(SDL_INIT_VIDEO), 0);
        SDL_Window* own = createWindow("host program", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
        ASSERT_NE(own, nullptr);
        // The id is taken while the window surely exists. Looking the window up by id later needs
        // no use of a pointer that may be dead: had SDL been shut down, the lookup would not find
        // it.
        const uint32_t ownId = windowId(own);
        if (hostFirst)
            board = std::make_unique<SDLVisualisation>("board");
        ASSERT_TRUE(board->hasWindow());
        board->configureWindow(16, 16, 32);
        board.reset();
        EXPECT_NE(wasInit(SDL_INIT_VIDEO), 0u);
        EXPECT_EQ(windowFromId(ownId), own);
        destroyWindow(own);
        // The host ends its own start here, so the second round begins without the first round's
        // hold on SDL.
        quit();
    }
    kl::freeLibrary(sdl);
}

} // namespace
