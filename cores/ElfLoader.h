#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavcores {

// An ELF32 RISC-V executable, read and checked before anything is loaded.
struct ElfImage {
    struct Segment {
        uint32_t address = 0;    // p_paddr
        uint32_t fileOffset = 0; // where its file bytes start in `file`
        uint32_t fileSize = 0;   // p_filesz: file bytes, then zeros up to
        uint32_t memorySize = 0; // p_memsz
    };
    std::string path;              // for error texts
    uint32_t entry = 0;            // e_entry
    std::vector<Segment> segments; // the PT_LOAD segments with a size, in file order
    std::vector<uint8_t> file;     // the file up to the end of the last segment's bytes
};

// Reads `path`; on any fault (unreadable, not an ELF32 little-endian RISC-V executable, program
// headers or a segment's bytes past the end of the file, file size above memory size, a segment
// wrapping the 32-bit space, no loadable segment) returns false with `error` naming the file and
// the reason. Zero-filled parts cost no memory here.
bool readElf(const std::string& path, ElfImage& image, std::string& error);

// Loads the image: first asks `check` (address, length -> writable) for the whole range of every
// segment, so that an image that does not fit loads nothing; then writes each segment's file bytes
// and its zeros through `write` (address, bytes, length -> success), in pieces of at most 64 KiB
// for the zeros. Stops at the first refusal with `error` naming the file and the segment.
bool loadElf(const ElfImage& image, const std::function<bool(uint32_t address, uint32_t length)>& check,
             const std::function<bool(uint32_t address, const uint8_t* data, uint32_t length)>& write,
             std::string& error);

} // namespace tavcores
