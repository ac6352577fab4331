#pragma once

#include <array>
#include <cstdint>

namespace tavcores {

// One side (instruction or data) of a core's single cache level, as far as prefetchers see it: the
// tags of 512 direct-mapped 64-byte lines, filled by demand accesses and by prefetches.
class LineTags {
public:
    static constexpr unsigned kLines = 512;
    static constexpr unsigned kLineShift = 6;

    bool present(uint64_t address) const
    {
        const uint64_t line = address >> kLineShift;
        return tags_[line % kLines] == line + 1;
    }
    void fill(uint64_t address)
    {
        const uint64_t line = address >> kLineShift;
        tags_[line % kLines] = line + 1;
    }

private:
    std::array<uint64_t, kLines> tags_{}; // line number + 1; 0 is an empty slot
};

} // namespace tavcores
