#include "runtime/services/ConversionHelpers.h"

#include <gtest/gtest.h>

namespace {

struct BoolCase {
    std::string text;
    bool value;
    bool error;
};

TEST(StringToBoolTest, ReadsTheWordsInAnyCaseAndNothingElse)
{
    const BoolCase cases[] = {
        {"1", true, false},     {"t", true, false},       {"Y", true, false},       {"Yes", true, false},
        {"ON", true, false},    {"TRUE", true, false},    {"0", false, false},      {"f", false, false},
        {"N", false, false},    {"no", false, false},     {"Off", false, false},    {"false", false, false},
        {"", false, true},      {" 1", false, true},      {"yes ", false, true},    {"10", false, true},
        {"maybe", false, true}, {std::string("1\0", 2), false, true},
    };
    for (const BoolCase& c : cases) {
        bool error = !c.error;
        EXPECT_EQ(kl::stringToBool(c.text, &error), c.value) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(kl::stringToBool(c.text), c.value) << c.text;
    }
}

TEST(StringToBoolTest, BoolToStringGivesTheWords)
{
    EXPECT_EQ(kl::boolToString(true), "true");
    EXPECT_EQ(kl::boolToString(false), "false");
}

} // namespace
