#pragma once

#include "cores/CoreSelkOwner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavcores {

// Images loaded through a core's instance: ELF files and ELF bytes go through the application
// loader (data parsed in memory); raw images the image service writes through the core's memory.
class CoreSelkImages : public CoreSelkAddOn {
public:
    explicit CoreSelkImages(CoreSelkOwner& owner);

    int32_t loadFile(const std::string& path);
    int32_t loadData(const std::vector<uint64_t>& words, uint64_t size);

private:
    int32_t refused(int32_t code, const std::string& error);

    CoreSelkOwner& owner_;
};

} // namespace tavcores
