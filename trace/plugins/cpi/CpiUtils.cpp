#include "trace/plugins/cpi/CpiUtils.h"

#include <iostream>
#include <stdexcept>

namespace CPIPerClass::Utils {

namespace {

const char kInvalidSetName[] = "MAX Instruct Set (alias Invalid Instruct Set)";
const char kUnknownSizeCall[] = "CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:";

// A first halfword whose top five bits are 11101, 11110 or 11111 begins a 32-bit Quirl or QLXR instruction.
constexpr uint32_t kWidePrefixes[] = {0xE8000000u, 0xF0000000u, 0xF8000000u};
constexpr uint32_t kPrefixBits = 0xF8000000u;

[[noreturn]] void brokenEnum()
{
    std::cerr << "Unknown Enum Instruction Set Value" << std::endl;
    throw std::runtime_error("Error with broken CPIPerClass::Utils::EnumInstructSet values");
}

void unknownKeyword(const std::string& keyword)
{
    std::cerr << "Unknown Instruction Set : '" << keyword << "'" << std::endl;
}

bool prefixQualifies(uint32_t prefix, uint32_t mask, uint32_t value, const std::vector<ProhibitedPattern>& prohibited)
{
    if ((prefix & mask & kPrefixBits) != (value & kPrefixBits))
        return false;
    for (const ProhibitedPattern& q : prohibited)
        if ((q.mask & kPrefixBits) != 0 && (q.mask & kPrefixBits & prefix) == (q.value & kPrefixBits))
            return false;
    return true;
}

} // namespace

std::string GetInstructionSetName(int set)
{
    switch (set) {
    case Y32: return "Y32";
    case Y64: return "Y64";
    case Quirl: return "Quirl";
    case QLXR: return "QLXR";
    case InvalidInstructSet: return kInvalidSetName;
    case AnyInstructSet: return "*";
    default: brokenEnum();
    }
}

EnumInstructSet GetInstructionSet(const std::string& keyword)
{
    if (keyword == "*")
        return AnyInstructSet;
    if (keyword == "Y32")
        return Y32;
    if (keyword == "Y64")
        return Y64;
    if (keyword == "Quirl" || keyword == "Q32")
        return Quirl;
    if (keyword == "QLXR")
        return QLXR;
    unknownKeyword(keyword);
    return InvalidInstructSet;
}

uint32_t GetInstructionSize(uint32_t opcode, int set)
{
    switch (set) {
    case Y32:
    case Y64:
    case AnyInstructSet: return 4;
    case Quirl:
    case QLXR: return opcode >= kWidePrefixes[0] ? 4 : 2;
    case InvalidInstructSet: std::cerr << kUnknownSizeCall << kInvalidSetName << std::endl; return 4;
    default: brokenEnum();
    }
}

uint32_t GetInstructionSize(uint32_t mask, uint32_t value, const std::vector<ProhibitedPattern>& prohibited,
                            const std::string& keyword)
{
    if (keyword == "*" || keyword == "Y32" || keyword == "Y64")
        return 4;
    if (keyword != "Quirl" && keyword != "QLXR" && keyword != "Q32") {
        unknownKeyword(keyword);
        std::cerr << kUnknownSizeCall << keyword << std::endl;
        return 4;
    }
    bool upper = (mask & 0xFFFF0000u) != 0;
    for (const ProhibitedPattern& q : prohibited)
        upper = upper || (q.mask & 0xFFFF0000u) != 0;
    if (!upper)
        return 2;
    for (uint32_t prefix : kWidePrefixes)
        if (prefixQualifies(prefix, mask, value, prohibited))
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
