#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavcores {

// An ELF32 RISC-V executable, read and checked before anything is loaded.
struct ElfImage {
    struct Segment {
        uint32_t address = 0;       // p_paddr
        std::vector<uint8_t> bytes; // file bytes then zeros up to p_memsz
    };
    uint32_t entry = 0;
    std::vector<Segment> segments; // the PT_LOAD segments, in file order
};

// Reads `path`; on any fault (unreadable, not ELF32 little-endian RISC-V executable, a segment
// past the end of the file or wrapping the 32-bit space) returns false with `error` set.
bool readElf(const std::string& path, ElfImage& image, std::string& error);

// Writes each segment through `write` (address, bytes, length -> success). Stops at the first
// refusal with `error` naming the segment. `check` first asks for every segment whether its whole
// range can be written, so that a bad image loads nothing.
bool loadElf(const ElfImage& image, const std::function<bool(uint32_t address, uint32_t length)>& check,
             const std::function<bool(uint32_t address, const uint8_t* data, uint32_t length)>& write,
             std::string& error);

} // namespace tavcores
