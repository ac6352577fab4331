#include "runtime/services/ConversionHelpers.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

namespace kl {

namespace {

bool isOneOf(const std::string& text, const char* const* words)
{
    for (; *words; ++words)
        if (strcasecmp(text.c_str(), *words) == 0 && text.size() == std::char_traits<char>::length(*words))
            return true;
    return false;
}

const char* const kTrueWords[] = {"1", "t", "y", "yes", "on", "true", nullptr};
const char* const kFalseWords[] = {"0", "f", "n", "no", "off", "false", nullptr};

} // namespace

bool stringToBool(const std::string& text, bool* error)
{
    const bool isTrue = isOneOf(text, kTrueWords);
    const bool known = isTrue || isOneOf(text, kFalseWords);
    if (error)
        *error = !known;
    return isTrue;
}

std::string boolToString(bool value)
{
    return value ? "true" : "false";
}

namespace {

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 36;
}

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool hasPrefix(const char* p, char lower)
{
    return p[0] == '0' && (p[1] == lower || p[1] == lower - ('a' - 'A'));
}

// The scale of a unit letter as a shift: k 10, m 20, g 30, t 40, p 50; 0 for no unit.
int unitShift(char c)
{
    static const char kUnits[] = "kmgtp";
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const char* unit = lower != '\0' ? std::strchr(kUnits, lower) : nullptr;
    return unit != nullptr ? 10 * static_cast<int>(unit - kUnits + 1) : 0;
}

template <typename T>
std::string formatWith(const char* format, int width, T value)
{
    if (format == nullptr)
        return std::string();
    char buffer[80];
    const int length = width == kNoWidth ? std::snprintf(buffer, sizeof buffer, format, value)
                                         : std::snprintf(buffer, sizeof buffer, format, width, value);
    if (length < 0)
        return std::string();
    if (static_cast<size_t>(length) < sizeof buffer)
        return std::string(buffer, static_cast<size_t>(length));
    // Rare long results get a buffer of their size rather than being cut.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    if (width == kNoWidth)
        std::snprintf(&text[0], text.size(), format, value);
    else
        std::snprintf(&text[0], text.size(), format, width, value);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

uint32_t readUnsignedLong32(const char* text, const char** end)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    // strtoull would skip blanks or take a second sign here; strtoul takes neither.
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        if (end != nullptr)
            *end = text;
        return 0;
    }
    errno = 0;
    char* stop = nullptr;
    const unsigned long long magnitude = std::strtoull(p, &stop, 0);
    if (end != nullptr)
        *end = stop;
    if (errno == ERANGE || magnitude > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    const uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

int64_t parseInteger(const char* text, const char** end, int base)
{
    const char* p = text;
    if (end != nullptr)
        *end = text;
    if (text == nullptr || base < 0 || base == 1 || base > 36)
        return 0;
    while (isWhiteSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // A prefix without a digit after it leaves its "0" as the number read.
    if ((base == 0 || base == 16) && hasPrefix(p, 'x') && digitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if ((base == 0 || base == 2) && hasPrefix(p, 'b') && digitValue(p[2]) < 2) {
        p += 2;
        base = 2;
    } else if (base == 0) {
        base = *p == '0' ? 8 : 10;
    }
    uint64_t value = 0;
    const char* digits = p;
    for (int digit; (digit = digitValue(*p)) < base; ++p)
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (p == digits)
        return 0;
    if (base == 10) {
        if (const int shift = unitShift(*p)) {
            value <<= shift;
            ++p;
        }
    }
    if (end != nullptr)
        *end = p;
    return static_cast<int64_t>(negative ? 0 - value : value);
}

std::string formatNumber(double value, const char* format, int width)
{
    return formatWith(format, width, value);
}

std::string formatNumber(int32_t value, const char* format, int width)
{
    return formatWith(format, width, value);
}

std::string formatNumber(uint32_t value, const char* format, int width)
{
    return formatWith(format, width, value);
}

std::string formatNumber64(int64_t value, const char* format, int width)
{
    return formatWith(format, width, static_cast<long long>(value));
}

std::string formatNumber64(uint64_t value, const char* format, int width)
{
    return formatWith(format, width, static_cast<unsigned long long>(value));
}

} // namespace kl
