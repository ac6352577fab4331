// The event-recording reader on any text: every line is reported or loaded, nothing crashes.
#include "vis/VisEventRecording.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

class Owner : public VisRecordingOwner {
public:
    void report(int, const std::string&) override {}
    bool regionNamed(const std::string& name, VisRegion*& region) override
    {
        region = nullptr;
        // The one name reported as known still comes with a null region, so the reader meets both
        // an unknown name and a known one without a region.
        return name == "render_lcd";
    }
    void setPlaybackTimeBase(uint32_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    // An empty text goes in as a null buffer of size 0; if fmemopen refuses it, the input is
    // skipped.
    FILE* file = fmemopen(text.empty() ? nullptr : &text[0], text.size(), "rb");
    if (file == nullptr)
        return 0;
    Owner owner;
    std::vector<RecordedEvent> events;
    visrecording::readRecording(file, "fuzz.rec", 1, owner, events);
    std::fclose(file);
    return 0;
}
