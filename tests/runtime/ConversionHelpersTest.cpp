/*
 * Feeds the text and number conversions from tables and checks both the value and how far or how
 * well the text was read. Integer parsing is tested twice: against the C library's strtoull where
 * the two must agree, and against fixed values where the parser goes its own way with binary
 * prefixes, unit letters and wrap-around. Formatting is checked with and without a width argument,
 * and with results of a hundred characters and more.
 */
#include "runtime/services/ConversionHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

struct BoolCase {
    std::string text;
    bool value;
    bool error;
};

TEST(StringToBoolTest, ReadsTheWordsInAnyCaseAndNothingElse)
{
    // Surrounding blanks are not trimmed, and a text that is not recognised gives false together
    // with the error. The last row holds two characters, '1' and a NUL, so a comparison that
    // stopped at the NUL would wrongly accept it.
    const BoolCase cases[] = {
        {"1", true, false},     {"t", true, false},       {"Y", true, false},       {"Yes", true, false},
        {"ON", true, false},    {"TRUE", true, false},    {"0", false, false},      {"f", false, false},
        {"N", false, false},    {"no", false, false},     {"Off", false, false},    {"false", false, false},
        {"", false, true},      {" 1", false, true},      {"yes ", false, true},    {"10", false, true},
        {"maybe", false, true}, {std::string("1\0", 2), false, true},
    };
    for (const BoolCase& c : cases) {
        // Starts as the opposite of the expected flag, so a call that forgets to write it fails in
        // either direction.
        bool error = !c.error;
        EXPECT_EQ(kl::stringToBool(c.text, &error), c.value) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // The error pointer may be left out; the value must be the same without it.
        EXPECT_EQ(kl::stringToBool(c.text), c.value) << c.text;
    }
}

TEST(StringToBoolTest, BoolToStringGivesTheWords)
{
    EXPECT_EQ(kl::boolToString(true), "true");
    EXPECT_EQ(kl::boolToString(false), "false");
}

} // namespace

namespace {

struct StrtoullCase {
    const char* text;
    int base;
};

// Texts that do not overflow and use neither "0b" nor unit letters read exactly as C reads them.
TEST(ParseIntegerTest, ReadsLikeStrtoull)
{
    const StrtoullCase cases[] = {
        {"0", 0},       {"1", 0},        {"42", 0},       {"  42", 0},      {"\t\n\v\f\r7", 0},
        {"+7", 0},      {"-7", 0},       {"-0", 0},       {"007", 0},       {"017", 0},
        {"0777", 0},    {"0778", 0},     {"08", 0},       {"0x1F", 0},      {"0X1f", 0},
        {"0x", 0},      {"0xg", 0},      {"0x 1", 0},     {"", 0},          {" ", 0},
        {"+", 0},       {"-", 0},        {"+-1", 0},      {"- 1", 0},       {"abc", 0},
        {"12abc", 0},   {"1.5", 0},      {"1 2", 0},      {"  -0x10", 0},   {"99999999999999999", 0},
        {"18446744073709551615", 0},     {"-18446744073709551615", 0},      {"0xFFFFFFFFFFFFFFFF", 0},
        {"0x7fffffffffffffff", 0},       {"101", 2},      {"102", 2},       {"777", 8},
        {"0x777", 8},   {"12", 10},      {"0x12", 10},    {"ff", 16},       {"0xff", 16},
        {"0XFFz", 16},  {"0x", 16},      {"zz", 36},      {"0x1", 36},      {"Zz!", 36},
        {"19", 9},      {"ab", 11},
    };
    for (const StrtoullCase& c : cases) {
        char* cEnd = nullptr;
        // The expected value is computed at run time, so the table needs none. strtoull negates in
        // unsigned arithmetic: "-7" becomes 2^64 - 7, which the cast to int64_t turns back into
        // -7.
        const uint64_t expected = std::strtoull(c.text, &cEnd, c.base);
        const char* end = nullptr;
        EXPECT_EQ(kl::parseInteger(c.text, &end, c.base), static_cast<int64_t>(expected))
            << '"' << c.text << "\" base " << c.base;
        // Both end pointers point into the same text, so comparing them directly checks how many
        // characters were read.
        EXPECT_EQ(end, cEnd) << '"' << c.text << "\" base " << c.base;
    }
}

// `end` is the offset of the first unread character from the start of the text; 0 means that
// nothing was read.
struct ParseCase {
    const char* text;
    int base;
    int64_t value;
    ptrdiff_t end;
};

TEST(ParseIntegerTest, BinaryPrefixUnitLettersAndWrapAround)
{
    // A unit letter multiplies by a power of 1024 and takes one character: "-12k" is -12 * 1024 =
    // -12288, and "12kb" stops before the b. Overflow wraps modulo 2^64: 16385p is (2^14 + 1) *
    // 2^50 = 2^64 + 2^50, leaving 2^50. A prefix without digits reads just its zero, so "0b2" ends
    // at 1. In base 16 the k is left unread, and the bases 1, 37 and -1 read nothing.
    const ParseCase cases[] = {
        {"0b101", 0, 5, 5},
        {"0B11", 0, 3, 4},
        {"0b101", 2, 5, 5},
        {"-0b1", 0, -1, 4},
        {"0b102", 0, 2, 4},
        {"0b", 0, 0, 1},
        {"0b2", 0, 0, 1},
        {"0x1F", 0, 31, 4},
        {"017", 0, 15, 3},
        {"08", 0, 0, 1},
        {"  +7", 0, 7, 4},
        {"1K", 0, 1024, 2},
        {"-12k", 0, -12288, 4},
        {"12k", 10, 12288, 3},
        {"2m", 0, 2 << 20, 2},
        {"3g", 0, 3221225472, 2},
        {"1T", 0, int64_t(1) << 40, 2},
        {"1p", 0, int64_t(1) << 50, 2},
        {"12kb", 0, 12288, 3},
        {"1.5m", 0, 1, 1},
        {"k", 0, 0, 0},
        {"-k", 10, 0, 0},
        {"0k", 0, 0, 1},
        {"0k", 10, 0, 2},
        {"10k", 16, 16, 2},
        {"ff", 16, 255, 2},
        {"0xff", 16, 255, 4},
        {"16385p", 0, int64_t(1) << 50, 6},
        {"18446744073709551616", 0, 0, 20},
        {"18446744073709551617", 0, 1, 20},
        {"0x10000000000000001", 0, 1, 19},
        {"9223372036854775808", 0, INT64_MIN, 19},
        {"-9223372036854775808", 0, INT64_MIN, 20},
        {"12", 1, 0, 0},
        {"12", 37, 0, 0},
        {"12", -1, 0, 0},
    };
    for (const ParseCase& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(kl::parseInteger(c.text, &end, c.base), c.value) << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(end - c.text, c.end) << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(kl::parseInteger(c.text, nullptr, c.base), c.value) << '"' << c.text << "\" base " << c.base;
    }
    // Starts non-null to show that a null text still writes the end pointer, setting it to null.
    const char* end = "unchanged";
    EXPECT_EQ(kl::parseInteger(nullptr, &end), 0);
    EXPECT_EQ(end, nullptr);
}

TEST(FormatNumberTest, FormatsWithAndWithoutAWidthArgument)
{
    EXPECT_EQ(kl::formatNumber64(uint64_t(42), "%llu"), "42");
    EXPECT_EQ(kl::formatNumber(3.14159, "%.*f", 2), "3.14");
    // The width is passed after the value here although printf takes it before, for the `*`: 7 in
    // width 4 gives three blanks and the digit.
    EXPECT_EQ(kl::formatNumber(7, "%*d", 4), "   7");
    EXPECT_EQ(kl::formatNumber(-5, "%d"), "-5");
    EXPECT_EQ(kl::formatNumber(4294967295u, "%u"), "4294967295");
    EXPECT_EQ(kl::formatNumber(255u, "0x%0*x", 4), "0x00ff");
    EXPECT_EQ(kl::formatNumber64(INT64_MIN, "%lld"), "-9223372036854775808");
    EXPECT_EQ(kl::formatNumber64(UINT64_MAX, "0x%016llx"), "0xffffffffffffffff");
    // A null format gives an empty string instead of reaching printf.
    EXPECT_EQ(kl::formatNumber(1.5, nullptr), "");
}

TEST(FormatNumberTest, ResultsLongerThanTheBufferAreKeptWhole)
{
    // "1.5" has three characters, so width 100 puts 97 blanks before it; a result cut to a fixed
    // buffer would be shorter.
    const std::string wide = kl::formatNumber(1.5, "%*.1f", 100);
    EXPECT_EQ(wide, std::string(97, ' ') + "1.5");
    // 1e100 has no exact double, so only the leading digits and the length, 1 plus 100 digits, are
    // compared.
    EXPECT_EQ(kl::formatNumber(1e100, "%.0f").substr(0, 5), "10000");
    EXPECT_EQ(kl::formatNumber(1e100, "%.0f").size(), 101u);
}

} // namespace
