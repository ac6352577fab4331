#include "trace/plugins/cpi/CpiUtils.h"

#include <iostream>
#include <stdexcept>

namespace CPIPerClass::Utils {

namespace {

const char kInvalidSetName[] = "MAX Instruct Set (alias Invalid Instruct Set)";
const char kUnknownSizeCall[] = "CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:";

[[noreturn]] void brokenEnum()
{
    std::cerr << "Unknown Enum Instruction Set Value" << std::endl;
    throw std::runtime_error("Error with broken CPIPerClass::Utils::EnumInstructSet values");
}

constexpr uint32_t kLengthBits = 0x3;

// Whether some opcode with bits 1:0 = 11 matches the encoding and escapes every prohibited pattern.
bool wideOpcodeCanMatch(uint32_t mask, uint32_t value, const std::vector<ProhibitedPattern>& prohibited)
{
    if ((value & mask & kLengthBits) != (mask & kLengthBits))
        return false;
    for (const ProhibitedPattern& q : prohibited) {
        // q excludes them all when every bit it tests is fixed by the encoding or by 11, and agrees.
        if ((q.mask & ~(mask | kLengthBits)) != 0)
            continue;
        const uint32_t fixed = (value & ~kLengthBits) | kLengthBits;
        if ((fixed & q.mask) == q.value)
            return false;
    }
    return true;
}

} // namespace

std::string GetInstructionSetName(int set)
{
    switch (set) {
    case RV32IMAC:
        return "RV32IMAC";
    case InvalidInstructSet:
        return kInvalidSetName;
    case AnyInstructSet:
        return "*";
    default:
        brokenEnum();
    }
}

EnumInstructSet GetInstructionSet(const std::string& keyword)
{
    if (keyword == "*")
        return AnyInstructSet;
    if (keyword == "RV32IMAC")
        return RV32IMAC;
    std::cerr << "Unknown Instruction Set : '" << keyword << "'" << std::endl;
    return InvalidInstructSet;
}

uint32_t GetInstructionSize(uint32_t opcode, int set)
{
    switch (set) {
    case RV32IMAC:
    case AnyInstructSet:
        return (opcode & kLengthBits) == kLengthBits ? 4 : 2;
    case InvalidInstructSet:
        std::cerr << kUnknownSizeCall << kInvalidSetName << std::endl;
        return 4;
    default:
        brokenEnum();
    }
}

uint32_t GetInstructionSize(uint32_t mask, uint32_t value, const std::vector<ProhibitedPattern>& prohibited,
                            const std::string& keyword)
{
    if (keyword == "*")
        return 4;
    if (keyword != "RV32IMAC") {
        std::cerr << "Unknown Instruction Set : '" << keyword << "'" << std::endl;
        std::cerr << kUnknownSizeCall << keyword << std::endl;
        return 4;
    }
    if ((mask & kLengthBits) == kLengthBits)
        return (value & kLengthBits) == kLengthBits ? 4 : 2;
    bool upper = (mask & 0xFFFF0000u) != 0;
    for (const ProhibitedPattern& q : prohibited)
        upper = upper || (q.mask & 0xFFFF0000u) != 0;
    if (!upper)
        return 2;
    if (wideOpcodeCanMatch(mask, value, prohibited))
        return 4;
    std::cerr << "CPIPerClass:Utils::GetInstructionSize() mis-identified a instruction as being a 32-bit instruction"
              << std::endl;
    return 2;
}

bool WildcardEquals(const std::string& a, const std::string& b)
{
    return a == "*" || b == "*" || a == b;
}

} // namespace CPIPerClass::Utils
