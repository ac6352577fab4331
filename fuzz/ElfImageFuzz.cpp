// The bytes of an image_loadData request as the cores load them: packed into image words, checked as an
// ELF file in memory, then loaded into a bounded memory that refuses whatever lies outside it.
#include "cores/ElfLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Window : public tavcores::ElfLoadTarget {
public:
    static constexpr uint32_t kBase = 0x80000000u;
    static constexpr uint32_t kSize = 0x10000;

    bool check(uint32_t address, uint32_t length, std::string& why) override
    {
        if (address < kBase || length > kSize || address - kBase > kSize - length) {
            why = "outside";
            return false;
        }
        return true;
    }
    bool write(uint32_t address, const uint8_t* data, uint32_t length) override
    {
        if (address < kBase || length > kSize || address - kBase > kSize - length)
            std::abort(); // a write the check did not pass
        std::memcpy(bytes + (address - kBase), data, length);
        return true;
    }
    bool zero(uint32_t address, uint32_t length) override
    {
        if (address < kBase || length > kSize || address - kBase > kSize - length)
            std::abort();
        std::memset(bytes + (address - kBase), 0, length);
        return true;
    }
    uint8_t bytes[kSize];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The words the image service hands over: exactly the bytes, zeros above them in the last word.
    std::vector<uint64_t> words(size / 8 + (size % 8 != 0 ? 1 : 0), 0);
    if (size > 0)
        std::memcpy(words.data(), data, size);
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    if (!tavcores::looksLikeElf(bytes, size))
        return 0;
    tavcores::ElfImage image;
    std::string error;
    if (!tavcores::parseElf(bytes, size, "image data", image, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (image.segments.empty() || image.file.size() > size)
        std::abort();
    static Window& window = *new Window;
    tavcores::loadElf(image, window, error);
    return 0;
}
