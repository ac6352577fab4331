#pragma once

#include <cstdint>

namespace dev {

// The keyboard's scan codes of sets 1, 2 and 3 by ATKeyCode. A code is 0 (the key has none in the set),
// a single byte, or 0xE0xx for the prefix 0xE0 followed by xx.
class ScanCodes {
public:
    static constexpr uint32_t kKeyCount = 130;
    static constexpr uint16_t kPrefixed = 0xE000;

    static constexpr uint16_t prefixed(uint8_t code) { return static_cast<uint16_t>(kPrefixed | code); }

    // The make code of key in set 1 to 3; 0 for a key or set outside the table.
    static uint16_t make(uint32_t set, uint32_t key);

    // The bytes of a key's make or break code in a set; 0 bytes when the key has no code.
    struct Sequence {
        uint8_t bytes[3] = {};
        uint8_t count = 0;
    };
    static Sequence makeBytes(uint32_t set, uint32_t key);
    static Sequence breakBytes(uint32_t set, uint32_t key);
};

} // namespace dev
