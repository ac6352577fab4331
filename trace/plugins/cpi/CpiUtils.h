#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CPIPerClass {

struct ProhibitedPattern {
    uint32_t mask = 0;
    uint32_t value = 0;
};

inline bool operator==(const ProhibitedPattern& a, const ProhibitedPattern& b)
{
    return a.mask == b.mask && a.value == b.value;
}

namespace Utils {

// The instruction sets of the definition files; the real ones index a profile's opcode tables.
// Y32 and Y64 opcodes are the 4-byte instruction. A Quirl or QLXR opcode below 0x10000 is a 16-bit
// instruction; a 32-bit one carries its first halfword in bits 31:16.
enum EnumInstructSet : int {
    Y32 = 0,
    Y64 = 1,
    Quirl = 2,
    QLXR = 3,
    InvalidInstructSet = 4, // also the number of real sets
    AnyInstructSet = 5,
};

constexpr int kInstructSetCount = InvalidInstructSet;

// Throws on a value outside the enumeration.
std::string GetInstructionSetName(int set);
// Prints the unknown-set line and gives InvalidInstructSet for a text that is not a keyword.
EnumInstructSet GetInstructionSet(const std::string& keyword);
// Bytes of one instruction of the set; throws on a value outside the enumeration.
uint32_t GetInstructionSize(uint32_t opcode, int set);
// Bytes of the instructions a class encoding describes.
uint32_t GetInstructionSize(uint32_t mask, uint32_t value, const std::vector<ProhibitedPattern>& prohibited,
                            const std::string& keyword);
bool WildcardEquals(const std::string& a, const std::string& b);

} // namespace Utils
} // namespace CPIPerClass
