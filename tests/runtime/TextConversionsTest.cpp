#include "runtime/services/TextConversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct EscapeCase {
    char c;
    char next;
    bool strict;
    std::string expected;
};

TEST(TextConversions, EscapesOneByte)
{
    const std::vector<EscapeCase> cases = {
        {'\0', 'g', false, "\\x00"},
        {'\0', '1', false, "\\000"},
        {'\0', 'F', false, "\\000"},
        {'\0', '\0', false, "\\x00"},
        {'\f', '\0', false, "\\x0c"},
        {'\a', '1', false, "\\a"},
        {'\b', '0', false, "\\b"},
        {'\t', '\0', false, "\\t"},
        {'\n', '\0', false, "\\n"},
        {'\v', '\0', false, "\\v"},
        {'\r', '\0', false, "\\r"},
        {'\x7f', '\0', false, "\\x7f"},
        {'\xff', 'z', false, "\\xff"},
        {'\xff', 'a', false, "\\377"},
        {'"', '\0', false, "\\042"},
        {'\'', '\0', false, "\\'"},
        {'\\', '\0', false, "\\\\"},
        {'@', '\0', false, "@"},
        {'@', '\0', true, "\\x40"},
        {'@', '7', true, "\\100"},
        {'?', '?', false, "?"},
        {'?', '?', true, "\\x3f"},
        {'?', 'a', true, "?"},
        {'A', '\0', true, "A"},
        {' ', '\0', false, " "},
        {'~', '\0', false, "~"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(kl::cEscapeChar(c.c, c.next, c.strict), c.expected)
            << "byte " << int(static_cast<unsigned char>(c.c)) << " next " << int(c.next);
    }
}

TEST(TextConversions, EscapesTextByteByByte)
{
    EXPECT_EQ(kl::escapeCString("\0"s "1\0g\0"s, false), "\\0001\\x00g\\x00");
    EXPECT_EQ(kl::escapeCString("a?\?=b", true), "a\\x3f?=b");
    EXPECT_EQ(kl::escapeCString("a?\?=b", false), "a?\?=b");
    EXPECT_EQ(kl::quoteChar('\n', '\''), "'\\n'");
    EXPECT_EQ(kl::quoteChar('a', '\''), "'a'");
    EXPECT_EQ(kl::quoteCString("x\"y", '"'), "\"x\\042y\"");
}

TEST(TextConversions, WritesQuotedCString)
{
    EXPECT_EQ(kl::writeQuotedCString("\0"s "1", false), "\"\\0001\"");
    EXPECT_EQ(kl::writeQuotedCString("\f\a\b\t\v\r", false), "\"\\f\\a\\b\\t\\v\\r\"");
    EXPECT_EQ(kl::writeQuotedCString("\xff\x7f\x01", false), "\"\\377\\177\\001\"");
    EXPECT_EQ(kl::writeQuotedCString("say \"hi\"\\", false), "\"say \\\"hi\\\"\\\\\"");
    EXPECT_EQ(kl::writeQuotedCString("a\nb", false), "\"a\\nb\"");
    EXPECT_EQ(kl::writeQuotedCString("a\nb", true), "\"a\\n\"\n\"b\"");
    EXPECT_EQ(kl::writeQuotedCString("", true), "\"\"");
}

TEST(TextConversions, UnescapesCString)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\\101", "A"},
        {"\\1011", "A1"},
        {"\\7", "\a"},
        {"\\08", "\0"s "8"},
        {"\\400", "\0"s},  // 256 wraps to 0
        {"\\777", "\xff"},
        {"\\xz", "\0"s "z"},
        {"\\x41", "A"},
        {"\\x414", "A4"},
        {"\\xA", "\n"},
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"\\\\\\\"\\'\\?\\q", "\\\"'?q"},
        {"abc\\", "abc"},
        {"\\", ""},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(kl::unescapeCString(in), out) << in;
}

std::string allBytes()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

TEST(TextConversions, UnescapeReversesBothEscapings)
{
    const std::vector<std::string> texts = {
        allBytes(),
        "\0"s "0\0"s "g\x01" "7\x01" "8\xff" "f\xff" "g?\?=?\?/\"'\\@",
        "",
        "\\\\x41",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(kl::unescapeCString(kl::escapeCString(text, false)), text);
        EXPECT_EQ(kl::unescapeCString(kl::escapeCString(text, true)), text);
        const std::string quoted = kl::writeQuotedCString(text, false);
        EXPECT_EQ(kl::unescapeCString(quoted.substr(1, quoted.size() - 2)), text);
    }
}

TEST(TextConversions, QuotesAndUnquotes)
{
    EXPECT_EQ(kl::quoteString("a\\\"b"), "\"a\\\\\\\"b\"");
    EXPECT_EQ(kl::quoteIfNotIdentifier("name_1"), "name_1");
    EXPECT_EQ(kl::quoteIfNotIdentifier("1name"), "\"1name\"");
    EXPECT_EQ(kl::joinStrings({"a", "", "b c"}, ", ", true), "a, \"\", \"b c\"");
    EXPECT_EQ(kl::joinStrings({"a", "", "b c"}, "|", false), "a||b c");
    EXPECT_EQ(kl::joinStrings({}, ",", true), "");

    const std::vector<std::pair<std::string, std::string>> unquoted = {
        {"\"ab\"", "ab"}, {"'ab'", "ab"}, {"`ab`", "ab"}, {"\"\"", ""},
        {"\"ab'", "\"ab'"}, {"\"", "\""}, {"[ab]", "[ab]"}, {"", ""},
    };
    for (const auto& [in, out] : unquoted)
        EXPECT_EQ(kl::unquote(in), out) << in;
}

TEST(TextConversions, FoldsAsciiCaseOnly)
{
    const std::string text = "MiXeD 09_\xc4\xe4\xff";
    EXPECT_EQ(kl::toLower(text), "mixed 09_\xc4\xe4\xff");
    EXPECT_EQ(kl::toUpper(text), "MIXED 09_\xc4\xe4\xff");
}

TEST(TextConversions, Trims)
{
    struct Case {
        std::string in, whitespace, blanks;
    };
    const std::vector<Case> cases = {
        {" \t\na b\n\t ", "a b", "a b"},
        {"\r\v\fa\r", "a", "\r\v\fa\r"},
        {" \t\n", "", ""},
        {"", "", ""},
        {"x", "x", "x"},
    };
    for (const Case& c : cases) {
        std::string w = c.in, b = c.in;
        kl::trimWhitespace(w);
        kl::trimBlanks(b);
        EXPECT_EQ(w, c.whitespace) << c.in;
        EXPECT_EQ(b, c.blanks) << c.in;
    }

    std::string lines = "a \t\nb\t\n \n c  \t";
    kl::trimTrailingBlanks(lines);
    EXPECT_EQ(lines, "a\nb\n\n c");
    std::string inner = "a \tb \r\n";
    kl::trimTrailingBlanks(inner);
    EXPECT_EQ(inner, "a \tb \r\n");

    EXPECT_TRUE(kl::isBlank(""));
    EXPECT_TRUE(kl::isBlank(" \t\n"));
    EXPECT_FALSE(kl::isBlank(" \r"));
}

TEST(TextConversions, Identifiers)
{
    for (const char* yes : {"a", "_", "A_9", "_0"}) {
        EXPECT_TRUE(kl::isIdentifier(yes)) << yes;
        EXPECT_TRUE(kl::isIdentifier(std::string(yes))) << yes;
    }
    for (const char* no : {"", "9a", "a-b", "a b", "\xe4"}) {
        EXPECT_FALSE(kl::isIdentifier(no)) << no;
        EXPECT_FALSE(kl::isIdentifier(std::string(no))) << no;
    }
    EXPECT_FALSE(kl::isIdentifier(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(kl::isIdentifier("a\0b"s));

    EXPECT_EQ(kl::makeIdentifier(""), "_");
    EXPECT_EQ(kl::makeIdentifier(" "), "_");
    EXPECT_EQ(kl::makeIdentifier("9lives"), "_9lives");
    EXPECT_EQ(kl::makeIdentifier("a.b-c\xe4"), "a_b_c_");
}

TEST(TextConversions, PrefixesAndSuffixes)
{
    EXPECT_TRUE(kl::startsWith("abc"s, "ab"s));
    EXPECT_TRUE(kl::startsWith("abc"s, ""s));
    EXPECT_FALSE(kl::startsWith("a"s, "ab"s));
    EXPECT_TRUE(kl::startsWith("a\0b"s, "a\0"s));
    EXPECT_FALSE(kl::startsWith("a\0b"s, "a\0c"s));
    EXPECT_TRUE(kl::startsWith("abc", "ab"));
    EXPECT_TRUE(kl::startsWith("abc", ""));
    EXPECT_FALSE(kl::startsWith("a", "ab"));
    EXPECT_TRUE(kl::endsWith("abc", "bc"));
    EXPECT_TRUE(kl::endsWith("abc", ""));
    EXPECT_FALSE(kl::endsWith("c", "bc"));
    EXPECT_FALSE(kl::endsWith("abc", "bd"));

    EXPECT_EQ(kl::commonPrefix("abcd", "abxd"), "ab");
    EXPECT_EQ(kl::commonPrefix("ab", "abc"), "ab");
    EXPECT_EQ(kl::commonPrefix("x", "y"), "");
    EXPECT_EQ(kl::commonSuffix("xbcd", "ybcd"), "bcd");
    EXPECT_EQ(kl::commonSuffix("cd", "abcd"), "cd");
    EXPECT_EQ(kl::commonSuffix("", "a"), "");
}

TEST(TextConversions, ReplacesAll)
{
    struct Case {
        std::string text, search, replacement, expected;
        uint32_t count;
    };
    const std::vector<Case> cases = {
        {"aaa", "a", "aa", "aaaaaa", 3},
        {"abab", "ab", "", "", 2},
        {"aaaa", "aa", "b", "bb", 2},
        {"xyz", "", "q", "xyz", 0},
        {"xyz", "w", "q", "xyz", 0},
        {"a.b.c", ".", "::", "a::b::c", 2},
    };
    for (Case c : cases) {
        EXPECT_EQ(kl::replaceAll(c.text, c.search, c.replacement), c.count) << c.expected;
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(TextConversions, SplitsQuoted)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(kl::splitQuoted("a,'b,c',d", ',', false, false), (Pieces{"a", "'b,c'", "d"}));
    EXPECT_EQ(kl::splitQuoted("a,'b,c',d", ',', false, true), (Pieces{"a", "b,c", "d"}));
    EXPECT_EQ(kl::splitQuoted("\"x\\\",y\",z", ',', false, false), (Pieces{"\"x\\\",y\"", "z"}));
    EXPECT_EQ(kl::splitQuoted("\"a'b\",c", ',', false, false), (Pieces{"\"a'b\"", "c"}));
    EXPECT_EQ(kl::splitQuoted("a\\,b", ',', false, false), (Pieces{"a\\", "b"}));
    EXPECT_EQ(kl::splitQuoted("a,'b,c", ',', false, false), (Pieces{"a", "'b,c"}));
    EXPECT_EQ(kl::splitQuoted("a,", ',', false, false), (Pieces{"a", ""}));
    EXPECT_EQ(kl::splitQuoted("", ',', false, false), Pieces{});
    EXPECT_EQ(kl::splitQuoted(" a ;\t' b ' ", ';', true, true), (Pieces{"a", " b "}));
}

TEST(TextConversions, SplitsAtAnyDelimiter)
{
    using Pieces = std::vector<std::string>;
    Pieces pieces{"old"};
    kl::splitAny("a,,b", ",", false, pieces, false);
    EXPECT_EQ(pieces, (Pieces{"a", "", "b"}));
    kl::splitAny("a,,b", ",", true, pieces, false);
    EXPECT_EQ(pieces, (Pieces{"a", "b"}));
    kl::splitAny("f(x)", ",()", false, pieces, true);
    EXPECT_EQ(pieces, (Pieces{"a", "b", "f", "x", ""}));
    kl::splitAny("", ",", false, pieces, false);
    EXPECT_EQ(pieces, Pieces{});
    kl::splitAny(",", ",", false, pieces, false);
    EXPECT_EQ(pieces, (Pieces{"", ""}));
}

TEST(TextConversions, Paths)
{
    EXPECT_EQ(kl::baseName("dir/sub\\file.txt"), "sub\\file.txt");
    EXPECT_EQ(kl::baseName("c:\\dir\\file.txt"), "file.txt");
    EXPECT_EQ(kl::baseName("/a/b/"), "");
    EXPECT_EQ(kl::baseName("file"), "file");

    std::string path = "a\\b\\c/d";
    kl::toForwardSlashes(path);
    EXPECT_EQ(path, "a/b/c/d");

    EXPECT_TRUE(kl::fileExists("/"));
    EXPECT_TRUE(kl::fileExists("/proc/self/exe"));
    EXPECT_FALSE(kl::fileExists("/no/such/path/here"));
    EXPECT_FALSE(kl::fileExists(""));
}

TEST(TextConversions, WritesHex64AndKeepsStreamFormat)
{
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "0x0000000000000000"},
        {255, "0x00000000000000ff"},
        {0x0123456789ABCDEFull, "0x0123456789abcdef"},
        {~0ull, "0xffffffffffffffff"},
    };
    for (const auto& [value, text] : cases) {
        std::ostringstream out;
        out << std::dec << std::uppercase << std::showbase << std::left << std::setfill('*')
            << std::setw(30);
        const auto flags = out.flags();
        kl::writeHex64(out, value);
        EXPECT_EQ(out.str(), text);
        EXPECT_EQ(out.flags(), flags);
        EXPECT_EQ(out.width(), 30);
        EXPECT_EQ(out.fill(), '*');
        out << 7;
        EXPECT_EQ(out.str(), text + "7" + std::string(29, '*'));
    }
    EXPECT_EQ(&kl::writeHex64Copy, &kl::writeHex64);
}

std::string rangesOf(const std::string& bits)
{
    std::ostringstream out;
    kl::RangeListWriter writer(out, static_cast<int32_t>(bits.size()));
    for (char b : bits)  // highest index first
        writer.add(b == '1');
    return out.str();
}

TEST(TextConversions, WritesRangeLists)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"11100101", "7-5, 2, 0"},
        {"1111", "3-0"},
        {"0000", ""},
        {"", ""},
        {"1", "0"},
        {"10", "1"},
        {"01", "0"},
        {"101", "2, 0"},
        {"1000", "3"},
        {"0110", "2-1"},
        {"101011", "5, 3, 1-0"},
        {"110100", "5-4, 2"},
        {"101111", "5, 3-0"},
    };
    for (const auto& [bits, text] : cases)
        EXPECT_EQ(rangesOf(bits), text) << bits;

    const std::vector<std::pair<uint64_t, std::string>> masks = {
        {0, ""},
        {1, "0"},
        {0x8000000000000000ull, "63"},
        {~0ull, "63-0"},
        {0xF0F0ull, "15-12, 7-4"},
        {0xC000000000000003ull, "63-62, 1-0"},
    };
    for (const auto& [mask, text] : masks) {
        std::ostringstream out;
        kl::writeMaskRanges(out, mask);
        EXPECT_EQ(out.str(), text) << std::hex << mask;
    }
}

TEST(TextConversions, WritesPrefixedLines)
{
    struct Case {
        std::string text, prefix;
        bool trimEnd;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a\nb", "> ", false, "> a\n> b\n"},
        {"a\nb\n \n", "> ", true, "> a\n> b\n"},
        {"a\n", "> ", false, "> a\n> \n"},
        {" \n", "> ", true, "> \n"},
        {"", "", true, "\n"},
        {"a \t", "#", true, "#a \t\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        kl::writePrefixedLines(out, c.text, c.prefix, c.trimEnd);
        EXPECT_EQ(out.str(), c.expected) << c.text;
    }
}

} // namespace
