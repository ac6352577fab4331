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

// The instruction sets of the definition files. Opcodes are the bits as fetched: a 32-bit
// instruction with its first halfword in bits 15:0, or a compressed halfword.
enum EnumInstructSet : int {
    RV32IMAC = 0,
    InvalidInstructSet = 1, // also the number of real sets
    AnyInstructSet = 2,
};

constexpr int kInstructSetCount = InvalidInstructSet;

// Throws on a value outside the enumeration.
std::string GetInstructionSetName(int set);
// Prints the unknown-set line and gives InvalidInstructSet for a text that is not a keyword.
EnumInstructSet GetInstructionSet(const std::string& keyword);
// Bytes of one instruction: 4 when bits 1:0 are 11, else 2.
uint32_t GetInstructionSize(uint32_t opcode, int set);
// Bytes of the instructions a class encoding describes.
uint32_t GetInstructionSize(uint32_t mask, uint32_t value, const std::vector<ProhibitedPattern>& prohibited,
                            const std::string& keyword);
bool WildcardEquals(const std::string& a, const std::string& b);

} // namespace Utils
} // namespace CPIPerClass
