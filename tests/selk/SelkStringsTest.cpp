#include "selk/SelkStrings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct BoolWordCase {
    const char* text;
    bool value;
    bool error;
};

TEST(SelkStrings, ParseBoolWordReadsWordsThenNumbers)
{
    const BoolWordCase cases[] = {
        {"true", true, false}, {" Enabled\t", true, false}, {"Yes", true, false},    {"y", true, false},
        {"T", true, false},    {"enable", true, false},     {"false", false, false}, {"DISABLED", false, false},
        {"n", false, false},   {"no", false, false},        {"0x10", true, false},   {"0", false, false},
        {"0.0", false, false}, {"2.5", true, false},        {"-1", true, false},     {"maybe", false, true},
        {"", false, true},     {"  ", false, true},         {"1x", false, true},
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

namespace {

using namespace selk::r0master;

TEST(SelkStrings, HierarchicalPrefixMatchesWholeLevels)
{
    const struct {
        const char* name;
        const char* prefix;
        bool match;
    } rows[] = {
        {"component.root.ram", "component.root.ram", true},
        {"component.root.ram.bank0", "component.root.ram", true},
        {"component.root.ramdevice", "component.root.ram", false},
        {"anything", "", true},
        {"comp", "component", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(startsWith(row.name, row.prefix), row.match) << row.name << " / " << row.prefix;
    EXPECT_TRUE(startsWithIgnoreCase("Component.X", "comp"));
    EXPECT_FALSE(startsWithIgnoreCase("co", "comp"));
    EXPECT_TRUE(equalsIgnoreCase("ABC", "abc"));
    EXPECT_FALSE(equalsIgnoreCase("ABC", "abcd"));
}

TEST(SelkStrings, SplitJoinReplaceAndNames)
{
    std::vector<std::string> parts;
    splitString("a.b.c", '.', 1, false, parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b.c"}));
    splitString("a.b.c", '.', 0, false, parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
    splitString(" a ,, b", ',', 0, true, parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "", "b"}));
    splitString("", ',', 0, false, parts);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(joinStrings({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(joinStrings({}, ","), "");
    std::string text = "aaa";
    replaceAll(text, "a", "aa");
    EXPECT_EQ(text, "aaaaaa");
    replaceAll(text, "", "x");
    EXPECT_EQ(text, "aaaaaa");
    EXPECT_EQ(makeCName("3d-view"), "_3d_view");
    EXPECT_EQ(toLowerCase("MiXeD"), "mixed");
    EXPECT_EQ(formatU64(255, "%llx"), "ff");
    EXPECT_EQ(stringprintf("%s-%d", std::string(2000, 'x').c_str(), 7), std::string(2000, 'x') + "-7");
}

TEST(SelkStrings, FloatLiteralsAndEnvironmentNumbers)
{
    const std::pair<const char*, bool> rows[] = {{"1.5", true},    {"0x1p3", true}, {"1e5", true}, {"0x1e5", false},
                                                 {"-0x1E", false}, {"12", false},   {".", true},   {"7", false}};
    for (const auto& [text, floating] : rows)
        EXPECT_EQ(isFloatLiteral(text), floating) << text;
    setenv("SELK_STRINGS_TEST_NUMBER", "0x10", 1);
    EXPECT_EQ(getEnvU64("SELK_STRINGS_TEST_NUMBER", 3), 16u);
    setenv("SELK_STRINGS_TEST_NUMBER", "010", 1);
    EXPECT_EQ(getEnvU64("SELK_STRINGS_TEST_NUMBER", 3), 8u);
    setenv("SELK_STRINGS_TEST_NUMBER", "text", 1);
    EXPECT_EQ(getEnvU64("SELK_STRINGS_TEST_NUMBER", 3), 0u);
    unsetenv("SELK_STRINGS_TEST_NUMBER");
    EXPECT_EQ(getEnvU64("SELK_STRINGS_TEST_NUMBER", 3), 3u);
}

} // namespace
