#include "selk/SelkStrings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct BoolWordCase {
    const char* text;
    bool value;
    bool error;
};

TEST(SelkStrings, ParseBoolWordReadsWordsThenNumbers)
{
    const BoolWordCase cases[] = {
        {"true", true, false},     {" Enabled\t", true, false}, {"Yes", true, false},   {"y", true, false},
        {"T", true, false},        {"enable", true, false},     {"false", false, false}, {"DISABLED", false, false},
        {"n", false, false},       {"no", false, false},        {"0x10", true, false},  {"0", false, false},
        {"0.0", false, false},     {"2.5", true, false},        {"-1", true, false},    {"maybe", false, true},
        {"", false, true},         {"  ", false, true},         {"1x", false, true},
    };
    for (const BoolWordCase& c : cases) {
        bool error = !c.error;
        EXPECT_EQ(selk::r0master::parseBoolWord(c.text, error), c.value) << '"' << c.text << '"';
        EXPECT_EQ(error, c.error) << '"' << c.text << '"';
    }
}

TEST(SelkStrings, TrimWhitespaceTakesTheFiveBlanks)
{
    EXPECT_EQ(selk::r0master::trimWhitespace(" \t\r\v\na b\n"), "a b");
    EXPECT_EQ(selk::r0master::trimWhitespace(" \t "), "");
}

} // namespace
