#include "devices/kmi/ScanCodes.h"

#include <array>

namespace dev {

namespace {

constexpr uint16_t P(uint8_t code)
{
    return ScanCodes::prefixed(code);
}

struct ScanCodeRow {
    uint8_t key;
    uint16_t sets[3];
};

// Keys not listed have no code in any set. In set 3, key 84 carries 0x6E, the same code as key 79.
constexpr ScanCodeRow kScanCodeRows[] = {
    {1, {0x01, 0x76, 0x08}},         // Escape
    {2, {0x3B, 0x05, 0x07}},         // F1
    {3, {0x3C, 0x06, 0x0F}},         // F2
    {4, {0x3D, 0x04, 0x17}},         // F3
    {5, {0x3E, 0x0C, 0x1F}},         // F4
    {6, {0x3F, 0x03, 0x27}},         // F5
    {7, {0x40, 0x0B, 0x2F}},         // F6
    {8, {0x41, 0x83, 0x37}},         // F7
    {9, {0x42, 0x0A, 0x3F}},         // F8
    {10, {0x43, 0x01, 0x47}},        // F9
    {11, {0x44, 0x09, 0x4F}},        // F10
    {12, {0x57, 0x78, 0x56}},        // F11
    {13, {0x58, 0x07, 0x5E}},        // F12
    {14, {P(0x37), P(0x7C), 0x57}},  // Print Screen
    {15, {0x46, 0x7E, 0x5F}},        // Scroll Lock
    {16, {P(0x46), P(0x7E), 0x62}},  // Pause
    {20, {0x29, 0x0E, 0x0E}},        // backquote
    {21, {0x02, 0x16, 0x16}},        // 1
    {22, {0x03, 0x1E, 0x1E}},        // 2
    {23, {0x04, 0x26, 0x26}},        // 3
    {24, {0x05, 0x25, 0x25}},        // 4
    {25, {0x06, 0x2E, 0x2E}},        // 5
    {26, {0x07, 0x36, 0x36}},        // 6
    {27, {0x08, 0x3D, 0x3D}},        // 7
    {28, {0x09, 0x3E, 0x3E}},        // 8
    {29, {0x0A, 0x46, 0x46}},        // 9
    {30, {0x0B, 0x45, 0x45}},        // 0
    {31, {0x0C, 0x4E, 0x4E}},        // minus
    {32, {0x0D, 0x55, 0x55}},        // equals
    {33, {0x0E, 0x66, 0x66}},        // Backspace
    {34, {0x0F, 0x0D, 0x0D}},        // Tab
    {35, {0x10, 0x15, 0x15}},        // Q
    {36, {0x11, 0x1D, 0x1D}},        // W
    {37, {0x12, 0x24, 0x24}},        // E
    {38, {0x13, 0x2D, 0x2D}},        // R
    {39, {0x14, 0x2C, 0x2C}},        // T
    {40, {0x15, 0x35, 0x35}},        // Y
    {41, {0x16, 0x3C, 0x3C}},        // U
    {42, {0x17, 0x43, 0x43}},        // I
    {43, {0x18, 0x44, 0x44}},        // O
    {44, {0x19, 0x4D, 0x4D}},        // P
    {45, {0x1A, 0x54, 0x54}},        // left bracket
    {46, {0x1B, 0x5B, 0x5B}},        // right bracket
    {47, {0x2B, 0x61, 0x5C}},        // backslash
    {48, {0x1D, 0x14, 0x11}},        // Left Ctrl
    {49, {0x1E, 0x1C, 0x1C}},        // A
    {50, {0x1F, 0x1B, 0x1B}},        // S
    {51, {0x20, 0x23, 0x23}},        // D
    {52, {0x21, 0x2B, 0x2B}},        // F
    {53, {0x22, 0x34, 0x34}},        // G
    {54, {0x23, 0x33, 0x33}},        // H
    {55, {0x24, 0x3B, 0x3B}},        // J
    {56, {0x25, 0x42, 0x42}},        // K
    {57, {0x26, 0x4B, 0x4B}},        // L
    {58, {0x27, 0x4C, 0x4C}},        // semicolon
    {59, {0x28, 0x52, 0x52}},        // apostrophe
    {60, {0x1C, 0x5A, 0x5A}},        // Enter
    {61, {0x2A, 0x12, 0x12}},        // Left Shift
    {62, {0x2C, 0x1A, 0x1A}},        // Z
    {63, {0x2D, 0x22, 0x22}},        // X
    {64, {0x2E, 0x21, 0x21}},        // C
    {65, {0x2F, 0x2A, 0x2A}},        // V
    {66, {0x30, 0x32, 0x32}},        // B
    {67, {0x31, 0x31, 0x31}},        // N
    {68, {0x32, 0x3A, 0x3A}},        // M
    {69, {0x33, 0x41, 0x41}},        // comma
    {70, {0x34, 0x49, 0x49}},        // full stop
    {71, {0x35, 0x4A, 0x4A}},        // slash
    {72, {0x36, 0x59, 0x59}},        // Right Shift
    {73, {0x3A, 0x58, 0x14}},        // Caps Lock
    {74, {0x38, 0x11, 0x19}},        // Left Alt
    {75, {0x39, 0x29, 0x29}},        // Space
    {76, {P(0x38), P(0x11), 0x39}},  // Right Alt
    {77, {P(0x1D), P(0x14), 0x58}},  // Right Ctrl
    {78, {P(0x52), P(0x70), 0x67}},  // Insert
    {79, {P(0x47), P(0x6C), 0x6E}},  // Home
    {80, {P(0x49), P(0x7D), 0x6F}},  // Page Up
    {81, {P(0x53), P(0x71), 0x64}},  // Delete
    {82, {P(0x4F), P(0x69), 0x65}},  // End
    {83, {P(0x51), P(0x7A), 0x6D}},  // Page Down
    {84, {P(0x48), P(0x75), 0x6E}},  // Cursor up
    {85, {P(0x4B), P(0x6B), 0x61}},  // Cursor left
    {86, {P(0x50), P(0x72), 0x60}},  // Cursor down
    {87, {P(0x4D), P(0x74), 0x6A}},  // Cursor right
    {88, {0x45, 0x77, 0x76}},        // Num Lock
    {89, {P(0x35), P(0x4A), 0x77}},  // Keypad slash
    {90, {0x37, 0x7C, 0x7E}},        // Keypad asterisk
    {91, {0, 0x5D, 0}},              // second backslash key
    {92, {0x47, 0x6C, 0x6C}},        // Keypad 7
    {93, {0x48, 0x75, 0x75}},        // Keypad 8
    {94, {0x49, 0x7D, 0x7D}},        // Keypad 9
    {95, {0x4A, 0x7B, 0x84}},        // Keypad minus
    {96, {0x4B, 0x6B, 0x6B}},        // Keypad 4
    {97, {0x4C, 0x73, 0x73}},        // Keypad 5
    {98, {0x4D, 0x74, 0x74}},        // Keypad 6
    {99, {0x4E, 0x79, 0x7C}},        // Keypad plus
    {100, {0x4F, 0x69, 0x69}},       // Keypad 1
    {101, {0x50, 0x72, 0x72}},       // Keypad 2
    {102, {0x51, 0x7A, 0x7A}},       // Keypad 3
    {103, {P(0x1C), P(0x5A), 0x79}}, // Keypad Enter
    {104, {0x52, 0x70, 0x70}},       // Keypad 0
    {105, {0x53, 0x71, 0x71}},       // Keypad full stop
    {107, {P(0x5B), P(0x1F), 0x8B}}, // Left GUI
    {108, {P(0x5C), P(0x27), 0x8C}}, // Right GUI
    {118, {P(0x5E), P(0x37), 0}},    // Power
    {119, {P(0x5F), P(0x3F), 0x54}}, // Sleep
    {120, {P(0x63), P(0x5E), 0}},    // Wake
};

constexpr std::array<std::array<uint16_t, 3>, ScanCodes::kKeyCount> byKey()
{
    std::array<std::array<uint16_t, 3>, ScanCodes::kKeyCount> table{};
    for (const ScanCodeRow& row : kScanCodeRows)
        table[row.key] = {row.sets[0], row.sets[1], row.sets[2]};
    return table;
}

constexpr std::array<std::array<uint16_t, 3>, ScanCodes::kKeyCount> kByKey = byKey();

} // namespace

uint16_t ScanCodes::make(uint32_t set, uint32_t key)
{
    if (set < 1 || set > 3 || key >= kKeyCount)
        return 0;
    return kByKey[key][set - 1];
}

ScanCodes::Sequence ScanCodes::makeBytes(uint32_t set, uint32_t key)
{
    Sequence sequence;
    const uint16_t code = make(set, key);
    if ((code & 0xFF) == 0)
        return sequence;
    if ((code & kPrefixed) == kPrefixed)
        sequence.bytes[sequence.count++] = 0xE0;
    sequence.bytes[sequence.count++] = static_cast<uint8_t>(code);
    return sequence;
}

ScanCodes::Sequence ScanCodes::breakBytes(uint32_t set, uint32_t key)
{
    Sequence sequence;
    const uint16_t code = make(set, key);
    if ((code & 0xFF) == 0)
        return sequence;
    if ((code & kPrefixed) == kPrefixed)
        sequence.bytes[sequence.count++] = 0xE0;
    // Set 1 breaks with the make code plus 0x80; sets 2 and 3 with 0xF0 before it.
    if (set == 1) {
        sequence.bytes[sequence.count++] = static_cast<uint8_t>(code + 0x80);
    } else {
        sequence.bytes[sequence.count++] = 0xF0;
        sequence.bytes[sequence.count++] = static_cast<uint8_t>(code);
    }
    return sequence;
}

} // namespace dev
