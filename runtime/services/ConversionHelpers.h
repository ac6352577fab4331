#pragma once

#include <cstdint>
#include <string>

namespace kl {

// "1", "t", "y", "yes", "on", "true" read as true and "0", "f", "n", "no", "off",
// "false" as false, letters in any case; anything else reads as false and sets
// *error. *error is cleared for a recognised word. No blanks are stripped.
bool stringToBool(const std::string& text, bool* error = nullptr);

// "true" or "false".
std::string boolToString(bool value);

// Reads an integer as strtoull does (leading white space, one sign, digits up to the
// first that is not below the base), and also: base 0 and base 2 take a "0b" prefix,
// the value wraps in 64 bits instead of saturating, and in base 10 one unit letter
// k, m, g, t or p (any case) after the digits scales by 2^10 ... 2^50. Nothing is
// reported: *end is left at the text when no digit was read, else after the last
// character taken, so that the caller can see a bad or partly read text. A base
// other than 0 or 2 to 36 reads nothing.
int64_t parseInteger(const char* text, const char** end = nullptr, int base = 0);

// strtoul(text, end, 0) with a 32-bit unsigned long: the magnitude saturates at 0xFFFFFFFF, then a
// minus sign negates it; text without digits reads 0 and leaves *end at the text.
uint32_t readUnsignedLong32(const char* text, const char** end = nullptr);

// A number formatted with a printf-style format. A width other than kNoWidth is
// passed before the value, for formats that take a field width or precision as
// an argument ("%*d", "%.*f").
constexpr int kNoWidth = 2147483647;
std::string formatNumber(double value, const char* format, int width = kNoWidth);
std::string formatNumber(int32_t value, const char* format, int width = kNoWidth);
std::string formatNumber(uint32_t value, const char* format, int width = kNoWidth);
std::string formatNumber64(int64_t value, const char* format, int width = kNoWidth);
std::string formatNumber64(uint64_t value, const char* format, int width = kNoWidth);

} // namespace kl
