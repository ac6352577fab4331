#include "selk/SelkParameterText.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkU64Json.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace selk::r0master {

namespace {

SelkValue arrayOf(const std::vector<uint64_t>& words)
{
    SelkU64JsonEncoder encoder;
    encoder.writePackedU64Array(words);
    SelkU64JsonReader reader(encoder.words());
    return reader.read();
}

// limbs = limbs * factor + addend, growing as needed.
void multiplyAdd(std::vector<uint32_t>& limbs, uint32_t factor, uint32_t addend)
{
    uint64_t carry = addend;
    for (uint32_t& limb : limbs) {
        const uint64_t value = uint64_t(limb) * factor + carry;
        limb = static_cast<uint32_t>(value);
        carry = value >> 32;
    }
    if (carry != 0)
        limbs.push_back(static_cast<uint32_t>(carry));
}

void shiftLeft(std::vector<uint32_t>& limbs, unsigned bits)
{
    for (; bits >= 32; bits -= 32)
        limbs.insert(limbs.begin(), 0);
    if (bits == 0)
        return;
    uint32_t carry = 0;
    for (uint32_t& limb : limbs) {
        const uint32_t next = limb >> (32 - bits);
        limb = (limb << bits) | carry;
        carry = next;
    }
    if (carry != 0)
        limbs.push_back(carry);
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

int32_t parseNumericText(const std::string& text, std::vector<uint64_t>& words, bool unsignedOnly)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && text[i] == '+') {
        ++i;
    } else if (i < n && text[i] == '-') {
        if (unsignedOnly)
            return E_invalid_numeric_value;
        negative = true;
        ++i;
    }
    unsigned base = 10;
    if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'b' || text[i + 1] == 'B')) {
        base = 2;
        i += 2;
    } else if (i < n && text[i] == '0') {
        base = 8;
    }
    std::vector<uint32_t> limbs(1, 0);
    size_t digits = 0;
    for (; i < n && static_cast<unsigned>(digitValue(text[i])) < base; ++i, ++digits)
        multiplyAdd(limbs, base, static_cast<uint32_t>(digitValue(text[i])));
    if (base == 10 && digits > 0 && i < n) {
        const char* const multipliers = "kmgtp";
        const char* found = std::strchr(multipliers, std::tolower(static_cast<unsigned char>(text[i])));
        if (found != nullptr && *found != '\0') {
            shiftLeft(limbs, 10 * static_cast<unsigned>(found - multipliers + 1));
            ++i;
        }
    }
    while (i < n && isSpace(text[i]))
        ++i;
    if (i != n)
        return E_invalid_numeric_value;

    bool zero = true;
    for (uint32_t limb : limbs)
        zero = zero && limb == 0;
    if (negative && !zero) {
        if ((limbs.back() & 0x80000000u) != 0)
            limbs.push_back(0);
        uint64_t carry = 1;
        for (uint32_t& limb : limbs) {
            const uint64_t value = uint64_t(static_cast<uint32_t>(~limb)) + carry;
            limb = static_cast<uint32_t>(value);
            carry = value >> 32;
        }
    }
    words.clear();
    for (size_t k = 0; k < limbs.size(); k += 2) {
        uint64_t high;
        if (k + 1 < limbs.size())
            high = limbs[k + 1];
        else
            high = negative && !zero ? 0xFFFFFFFFu : 0;
        words.push_back(uint64_t(limbs[k]) | (high << 32));
    }
    return E_ok;
}

int32_t setInstantiationParameter(InstantiationParameterValue& out, const std::string& text, const ResourceInfo& info)
{
    out.name = info.name;
    for (const EnumElementInfo& element : info.enums) {
        if (element.symbol != text)
            continue;
        switch (element.value.getType()) {
        case SelkValue::NumberU64:
        case SelkValue::NumberS64: out.value = arrayOf({element.value.payload()}); return E_ok;
        case SelkValue::String:
        case SelkValue::Array: out.value = element.value; return E_ok;
        default: return element.value.getType() > SelkValue::Message ? E_ok : E_invalid_numeric_value;
        }
    }
    if (info.type == "string") {
        out.value = SelkValue(text);
        return E_ok;
    }
    if (info.type == "numericFp") {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || end != text.c_str() + text.size())
            return E_invalid_numeric_value;
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        out.value = arrayOf({bits});
        return E_ok;
    }
    std::vector<uint64_t> words;
    const int32_t code = parseNumericText(text, words, info.type != "numericSigned");
    if (code != E_ok)
        return code;
    out.value = arrayOf(words);
    return E_ok;
}

} // namespace selk::r0master
