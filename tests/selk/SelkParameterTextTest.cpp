#include "selk/SelkParameterText.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

struct NumericCase {
    const char* text;
    bool unsignedOnly;
    int32_t code;
    Words words;
};

TEST(SelkParameterText, NumbersOfAnySizeBaseAndMultiplier)
{
    const NumericCase cases[] = {
        {"10k", true, E_ok, {10240}},
        {"3M", true, E_ok, {3145728}},
        {"1g", true, E_ok, {1073741824}},
        {"2T", true, E_ok, {2199023255552}},
        {"1p", true, E_ok, {uint64_t(1) << 50}},
        {"0x10k", true, E_invalid_numeric_value, {}},
        {"0x1F", true, E_ok, {31}},
        {"0b101", true, E_ok, {5}},
        {"017", true, E_ok, {15}},
        {"09", true, E_invalid_numeric_value, {}},
        {"-1", false, E_ok, {0xFFFFFFFFFFFFFFFFull}},
        {"-1", true, E_invalid_numeric_value, {}},
        {"-2147483648", false, E_ok, {0xFFFFFFFF80000000ull}},
        {"-4294967296", false, E_ok, {0xFFFFFFFF00000000ull}},
        {"18446744073709551616", true, E_ok, {0, 1}},
        {"-18446744073709551616", false, E_ok, {0, 0xFFFFFFFFFFFFFFFFull}},
        {"  +42  ", true, E_ok, {42}},
        {"", true, E_ok, {0}},
        {"   ", true, E_ok, {0}},
        {"0x", true, E_ok, {0}},
        {"-0", true, E_invalid_numeric_value, {}},
        {"-0", false, E_ok, {0}},
        {"12 3", true, E_invalid_numeric_value, {}},
    };
    for (const NumericCase& row : cases) {
        Words words{99};
        EXPECT_EQ(parseNumericText(row.text, words, row.unsignedOnly), row.code) << row.text;
        if (row.code == E_ok) {
            EXPECT_EQ(words, row.words) << row.text;
        }
    }
}

Words wordsOf(const SelkValue& value)
{
    Words words;
    readU64Array(value, words);
    return words;
}

TEST(SelkParameterText, TypesAndEnumSymbolsDecideTheValue)
{
    ResourceInfo info;
    info.name = "mode";
    info.type = "numericFp";
    InstantiationParameterValue out;
    ASSERT_EQ(setInstantiationParameter(out, "1.5", info), E_ok);
    EXPECT_EQ(out.name, "mode");
    EXPECT_EQ(wordsOf(out.value), Words{0x3FF8000000000000ull});
    const SelkValue before = out.value;
    EXPECT_EQ(setInstantiationParameter(out, "1.5x", info), E_invalid_numeric_value);
    EXPECT_EQ(wordsOf(out.value), wordsOf(before));

    info.type = "string";
    ASSERT_EQ(setInstantiationParameter(out, " 12 ", info), E_ok);
    EXPECT_EQ(out.value.text(), " 12 ");

    info.type = "numeric";
    EnumElementInfo seven;
    seven.symbol = "12";
    seven.value = SelkValue(uint64_t(7));
    EnumElementInfo named;
    named.symbol = "fast";
    named.value = SelkValue("FAST");
    EnumElementInfo flag;
    flag.symbol = "on";
    flag.value = SelkValue(true);
    info.enums = {seven, named, flag};
    ASSERT_EQ(setInstantiationParameter(out, "12", info), E_ok);
    EXPECT_EQ(wordsOf(out.value), Words{7});
    ASSERT_EQ(setInstantiationParameter(out, "fast", info), E_ok);
    EXPECT_EQ(out.value.text(), "FAST");
    EXPECT_EQ(setInstantiationParameter(out, "on", info), E_invalid_numeric_value);
    ASSERT_EQ(setInstantiationParameter(out, "13", info), E_ok);
    EXPECT_EQ(wordsOf(out.value), Words{13});
}

} // namespace
