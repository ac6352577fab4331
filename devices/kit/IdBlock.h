#pragma once

#include <cstdint>

namespace dev {

// The identification registers of a peripheral: peripheral bytes 0-3 at 0xFE0-0xFEC (byte 4 at 0xFD0
// where present) and component bytes 0-3 at 0xFF0-0xFFC, one byte in bits 7:0 of each word.
struct IdBlock {
    uint32_t partNumber;   // 12 bits
    uint32_t designer;     // JEP106 identity, 7 bits
    uint32_t revision;     // 4 bits
    uint32_t continuation; // JEP106 continuation count, 4 bits
    bool hasPeripheralByte4;

    static constexpr uint32_t kPeripheralId0 = 0xFE0;
    static constexpr uint32_t kPeripheralId4 = 0xFD0;
    static constexpr uint32_t kComponentId0 = 0xFF0;
    static constexpr uint8_t kComponentBytes[4] = {0x0D, 0xF0, 0x05, 0xB1};

    constexpr uint8_t peripheralByte(uint32_t n) const
    {
        switch (n) {
        case 0: return static_cast<uint8_t>(partNumber & 0xFF);
        case 1: return static_cast<uint8_t>(((partNumber >> 8) & 0xF) | ((designer & 0xF) << 4));
        case 2: return static_cast<uint8_t>(((designer >> 4) & 0x7) | 0x8 | ((revision & 0xF) << 4));
        case 4: return static_cast<uint8_t>(continuation & 0xF);
        default: return 0;
        }
    }
    static constexpr uint8_t componentByte(uint32_t n) { return n < 4 ? kComponentBytes[n] : 0; }

    // The byte at an identification offset; false for any other offset.
    constexpr bool read(uint32_t offset, uint32_t& value) const
    {
        if (offset >= kPeripheralId0 && offset < kPeripheralId0 + 16 && (offset & 3) == 0) {
            value = peripheralByte((offset - kPeripheralId0) / 4);
            return true;
        }
        if (offset >= kComponentId0 && offset < kComponentId0 + 16 && (offset & 3) == 0) {
            value = componentByte((offset - kComponentId0) / 4);
            return true;
        }
        if (hasPeripheralByte4 && offset == kPeripheralId4) {
            value = peripheralByte(4);
            return true;
        }
        return false;
    }
};

} // namespace dev
