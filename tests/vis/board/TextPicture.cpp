// Draws a text with the window's own font, as a label of the status panel shows it (grey on black,
// from the cell's top-left at 0, 0), under SDL's dummy video driver, and writes the pixels as a
// binary PPM on standard output: the picture a screenshot's label region must equal.
#include "vis/SDLVisualisation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TEXT\n", argv[0]);
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const std::string text = argv[1];
    const int width = static_cast<int>(text.size()) * 6 + 1;
    const int height = 10;
    SDLVisualisation window("text");
    if (!window.hasWindow()) {
        std::fprintf(stderr, "no window under the dummy video driver\n");
        return 1;
    }
    window.configureWindow(width, height, 24);
    std::unique_ptr<VisRenderRegion> region(window.createRenderRegion());
    region->setArea(0, 0, width, height);
    region->setVisible(true);
    const uint32_t grey = region->mapColour(192, 192, 192);
    const uint32_t black = region->mapColour(0, 0, 0);
    region->fillRect(black, 0, 0, width, height);
    region->renderString(grey, black, text.c_str(), 0, 0);
    const VisRasterLayout* layout = region->lock();
    if (layout == nullptr) {
        std::fprintf(stderr, "the region does not lock\n");
        return 1;
    }
    std::printf("P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, layout->pixels + y * layout->pitch + x * layout->bytesPerPixel,
                        static_cast<size_t>(layout->bytesPerPixel));
            const unsigned char rgb[3] = {
                static_cast<unsigned char>((pixel >> layout->redShift) << (8 - layout->redBits)),
                static_cast<unsigned char>((pixel >> layout->greenShift) << (8 - layout->greenBits)),
                static_cast<unsigned char>((pixel >> layout->blueShift) << (8 - layout->blueBits))};
            std::fwrite(rgb, 1, 3, stdout);
        }
    region->unlock();
    return 0;
}
