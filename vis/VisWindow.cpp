/*
 * Implements the parts of the window seam that need no window system: shared surfaces, event
 * tokens, titles and the choice of window maker. Each VisRaster with a surface holds one
 * reference, taken on copying and given back on destruction. makeVisualisation uses the installed
 * maker, or createVisualisation when there is none.
 */
#include "vis/VisWindow.h"

namespace {

// The order must follow VisEvent::Type, because typeName uses the type as the index.
const char* const kEventTypeNames[VisEvent::kTypeCount] = {"None",          "KEYDOWN",     "KEYUP", "MOUSEBUTTONDOWN",
                                                           "MOUSEBUTTONUP", "MOUSEMOTION", "QUIT"};

const char* const kCpuPlaceholder = "%cpu%";

} // namespace

VisRaster::VisRaster(VisSurface* surface_, int32_t width_, int32_t height_)
    : surface(surface_), width(surface_ != nullptr ? width_ : 0), height(surface_ != nullptr ? height_ : 0)
{
}

VisRaster::VisRaster(const VisRaster& other)
    : surface(other.surface), x(other.x), y(other.y), width(other.width), height(other.height)
{
    if (surface != nullptr)
        ++surface->references;
}

VisRaster& VisRaster::operator=(const VisRaster& other)
{
    if (this != &other) {
        // The copy takes its reference before the old one is dropped. After the swap its
        // destructor releases the old surface, which also works when both rasters share one.
        VisRaster copy(other);
        std::swap(surface, copy.surface);
        x = other.x;
        y = other.y;
        width = other.width;
        height = other.height;
    }
    return *this;
}

VisRaster::~VisRaster()
{
    if (surface != nullptr && --surface->references == 0)
        delete surface;
}

const char* VisEvent::typeName(uint32_t type)
{
    return type < kTypeCount ? kEventTypeNames[type] : nullptr;
}

std::string windowTitle(const char* cpuName, const char* titleTemplate)
{
    std::string title = titleTemplate != nullptr ? titleTemplate : "";
    const size_t at = title.find(kCpuPlaceholder);
    if (at != std::string::npos)
        title.replace(at, std::char_traits<char>::length(kCpuPlaceholder), cpuName != nullptr ? cpuName : "");
    return title;
}

namespace {

VisualisationMaker& visualisationMaker()
{
    // Built on first use, so a maker can be installed even during static initialisation.
    static VisualisationMaker maker;
    return maker;
}

} // namespace

VisualisationMaker setVisualisationMaker(VisualisationMaker maker)
{
    VisualisationMaker previous = std::move(visualisationMaker());
    visualisationMaker() = std::move(maker);
    return previous;
}

Visualisation* makeVisualisation(const char* cpuName, const char* titleTemplate)
{
    if (visualisationMaker())
        return visualisationMaker()(cpuName, titleTemplate);
    return createVisualisation(cpuName, titleTemplate);
}
