#pragma once

#include <cstddef>
#include <cstdint>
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
// The same checks on an image held in memory; `name` stands for the path in error texts.
bool parseElf(const uint8_t* data, size_t size, const std::string& name, ElfImage& image, std::string& error);
// Whether the bytes begin as an ELF file does (its format, not whether it can be loaded).
bool looksLikeElf(const uint8_t* data, size_t size);

// Where loadElf puts an image.
class ElfLoadTarget {
public:
    virtual ~ElfLoadTarget() = default;
    // True when all `length` bytes at `address` can be written; else false with `why` naming the first
    // address that cannot.
    virtual bool check(uint32_t address, uint32_t length, std::string& why) = 0;
    virtual bool write(uint32_t address, const uint8_t* data, uint32_t length) = 0;
    virtual bool zero(uint32_t address, uint32_t length) = 0;
};

// Loads the image: first checks the whole range of every segment, so that an image that does not fit
// loads nothing; then writes each segment's file bytes and zeros the rest of it. Stops at the first
// refusal with `error` naming the file, the segment and, for a check, the reason.
bool loadElf(const ElfImage& image, ElfLoadTarget& target, std::string& error);

} // namespace tavcores
