#include "runtime/services/Scanners.h"

#include "runtime/services/TextConversions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kl::kNoPosition;
constexpr uint64_t npos = kNoPosition;

TEST(Scanners, ScansTokens)
{
    struct Case {
        std::string text;
        uint64_t start, end;
        kl::TokenSpan expected;
    };
    const std::vector<Case> cases = {
        {"", 0, npos, {npos, 0, npos, false}},
        {"abc", 3, 3, {3, 0, 3, false}},
        {"abc", npos, npos, {npos, 0, npos, false}},
        {"   ", 0, npos, {npos, 0, npos, false}},
        {"   ", 1, 2, {2, 0, 2, false}},
        {"ab", 0, npos, {0, 2, npos, false}},
        {"  ab  cd", 0, npos, {2, 2, 6, true}},
        {"ab \t\n", 0, npos, {0, 2, npos, true}},
        {"ab  ", 0, 100, {0, 2, 100, true}},
        {"ab cd", 0, 4, {0, 2, 3, true}},
        {"ab cd", 3, 4, {3, 1, 4, false}},
        {"a\r b", 0, npos, {0, 2, 3, true}},
    };
    for (const Case& c : cases) {
        const kl::TokenSpan t = kl::scanToken(c.text, c.start, c.end);
        EXPECT_EQ(t.start, c.expected.start) << c.text;
        EXPECT_EQ(t.length, c.expected.length) << c.text;
        EXPECT_EQ(t.next, c.expected.next) << c.text;
        EXPECT_EQ(t.separatorSeen, c.expected.separatorSeen) << c.text;
    }
}

TEST(Scanners, ParsesNumberTokens)
{
    struct Case {
        std::string text;
        bool trailing;
        bool ok;
        uint64_t value;
        bool overflow;
        uint64_t next;
    };
    const std::string zeros63(63, '0');
    const std::vector<Case> cases = {
        {"42", false, true, 42, false, npos},
        {" 0x1F ", false, true, 31, false, npos},
        {"0X1f", false, true, 31, false, npos},
        {"010", false, true, 8, false, npos},
        {"+7", false, true, 7, false, npos},
        {"-1", false, true, ~0ull, false, npos},
        {"18446744073709551615", false, true, ~0ull, false, npos},
        {"18446744073709551616", false, false, 0, true, 0},
        {" 0x10000000000000000", true, false, 0, true, 1},
        {"-18446744073709551616", false, false, 0, true, 0},
        {"12 34", false, true, 12, false, 3},
        {"12x", false, false, 0, false, 0},
        {"12x", true, true, 12, false, 2},
        {"0x", false, false, 0, false, 0},
        {"0x", true, true, 0, false, 1},
        {"09", true, true, 0, false, 1},
        {"x1", true, false, 0, false, 0},
        {"", false, false, 0, false, npos},
        {"  ", true, false, 0, false, npos},
        {zeros63.substr(1) + "1", false, true, 1, false, npos},
        {zeros63 + "1", false, false, 0, false, 0},
        {zeros63 + "7", true, true, 0, false, 63},
        {" " + zeros63.substr(1) + "12 3", true, true, 1, false, 64},
        {zeros63 + "7 8", false, false, 0, false, 0},
        {"5" + std::string(70, 'x'), true, true, 5, false, 1},
    };
    for (const Case& c : cases) {
        const kl::NumberToken n = kl::parseNumberToken(c.text, 0, npos, c.trailing);
        EXPECT_EQ(n.ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(n.value, c.value) << c.text;
        }
        EXPECT_EQ(n.overflow, c.overflow) << c.text;
        EXPECT_EQ(n.next, c.next) << c.text;
    }
    EXPECT_EQ(kl::parseLeadingNumber("7-9", 2, npos).value, 9u);
}

TEST(Scanners, NumberTokensAgreeWithStrtoull)
{
    for (const char* token : {"0", "1", "0777", "0x7fffffffffffffff", "0xFFFFFFFFFFFFFFFF",
                              "9223372036854775808", "-0x10", "+010", "99999999999999999999",
                              "0x1ffffffffffffffff", "-18446744073709551615", "-9"}) {
        errno = 0;
        char* stop = nullptr;
        const unsigned long long expected = std::strtoull(token, &stop, 0);
        const bool fits = *stop == '\0' && errno == 0;
        const kl::NumberToken n = kl::parseNumberToken(token, 0, npos, false);
        EXPECT_EQ(n.ok, fits) << token;
        EXPECT_EQ(n.overflow, !fits) << token;
        if (fits) {
            EXPECT_EQ(n.value, expected) << token;
        }
    }
}

// The set bits of a vector as the range-list writer shows them.
std::string setBits(const std::vector<bool>& bits)
{
    std::ostringstream out;
    kl::RangeListWriter writer(out, static_cast<int32_t>(bits.size()));
    for (size_t i = bits.size(); i-- > 0;)
        writer.add(bits[i]);
    return out.str();
}

std::string syntaxReport(const std::string& text, size_t caret)
{
    return "Failed to parse cores:-\n     " + text + "\n     " + std::string(caret, ' ') +
           "^\nExpecting a list of numbers like:-\n     1-10, 15, 22-23\n";
}

std::string rangeReport(const std::string& text, const std::string& line)
{
    return "Failed to parse cores:-\n     " + text + "\n" + line + "\n";
}

TEST(Scanners, ParsesRangeLists)
{
    struct Case {
        std::string text;
        bool strict;
        bool ok;
        uint64_t position;
        std::string bits;
        std::string report;
    };
    const std::string zeros63(63, '0');
    const std::vector<Case> cases = {
        {"", false, true, npos, "", ""},
        {" \t\n", false, true, npos, "", ""},
        {"1-3, 5", false, true, npos, "5, 3-1", ""},
        {" 1 - 3 , 5 ", false, true, npos, "5, 3-1", ""},
        {"1-1,0", false, true, npos, "1-0", ""},
        {"1, ", false, true, npos, "1", ""},
        {"0x5-0x7", false, true, npos, "7-5", ""},
        {"010", false, true, npos, "8", ""},
        {"4-12", false, true, npos, "10-4", ""},
        {"12", false, true, npos, "10", ""},
        {"-1", false, true, npos, "10", ""},
        {"1,", false, false, 1, "", syntaxReport("1,", 1)},
        {"1,,2", false, false, 2, "", syntaxReport("1,,2", 2)},
        {"5-", false, false, 1, "", syntaxReport("5-", 1)},
        {"5- ", false, false, 1, "", syntaxReport("5- ", 1)},
        {"1-2,", false, false, 3, "", syntaxReport("1-2,", 3)},
        {"1-2-3", false, false, 3, "", syntaxReport("1-2-3", 3)},
        {"1 2", false, false, 2, "", syntaxReport("1 2", 2)},
        {"abc", false, false, 0, "", syntaxReport("abc", 0)},
        {"1, x", false, false, 3, "", syntaxReport("1, x", 3)},
        {"1;2", false, false, 1, "", syntaxReport("1;2", 1)},
        {"99999999999999999999", false, false, 0, "", syntaxReport("99999999999999999999", 0)},
        {zeros63 + "1", false, false, 63, "", syntaxReport(zeros63 + "1", 63)},
        {"3-1", false, false, npos, "",
         rangeReport("3-1", "The range 3-1 is not an ascending range.")},
        {"4-12", true, false, npos, "",
         rangeReport("4-12", "The range 4-12 specifies a maximum greater than 10.")},
        {"12", true, false, npos, "",
         rangeReport("12", "The range 12 specifies a maximum greater than 10.")},
        {"-1", true, false, npos, "",
         rangeReport("-1", "The range 18446744073709551615 specifies a maximum greater than 10.")},
        {"2, 3-1, 5, 11-12", true, false, npos, "",
         rangeReport("2, 3-1, 5, 11-12", "The range 3-1 is not an ascending range.") +
             rangeReport("2, 3-1, 5, 11-12",
                         "The range 11-12 specifies a maximum greater than 10.")},
    };
    for (const Case& c : cases) {
        std::vector<bool> bits{true, true};
        std::ostringstream err;
        const kl::ParseOutcome r =
            kl::parseRangeList(bits, err, "cores", c.text, 10, c.strict, 0, npos);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        EXPECT_EQ(r.position, c.position) << c.text;
        EXPECT_EQ(setBits(bits), c.bits) << c.text;
        if (!c.ok) {
            EXPECT_TRUE(bits.empty()) << c.text;
        }
        EXPECT_EQ(err.str(), c.report) << c.text;
    }
}

TEST(Scanners, ParsesRangeListWithinARange)
{
    std::vector<bool> bits;
    std::ostringstream err;
    kl::ParseOutcome r = kl::parseRangeList(bits, err, "cores", "xx1-3yy", 0xFFFF, false, 2, 5);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.position, 5u);
    EXPECT_EQ(setBits(bits), "3-1");

    r = kl::parseRangeList(bits, err, "cores", "xx1,yy", 10, false, 2, 4);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.position, 3u);
    EXPECT_EQ(err.str(), syntaxReport("1,", 1));
}

TEST(Scanners, ReadsRangePairs)
{
    using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;
    Pairs pairs{{9, 9}};
    EXPECT_EQ(kl::parseRanges("1-3,7", pairs, 0, npos), npos);
    EXPECT_EQ(pairs, (Pairs{{9, 9}, {1, 3}, {7, 7}}));
    pairs.clear();
    EXPECT_EQ(kl::parseRanges("1,2-x", pairs, 0, 100), 3u);
    EXPECT_EQ(pairs, (Pairs{{1, 1}, {2, 2}}));
    pairs.clear();
    EXPECT_EQ(kl::parseRanges("  ", pairs, 0, 100), 100u);
    EXPECT_TRUE(pairs.empty());
}

TEST(Scanners, ParsesNumberLists)
{
    struct Case {
        std::string text;
        uint64_t position;
        std::vector<uint64_t> values;
    };
    const std::vector<Case> cases = {
        {"1,2, 0x3", npos, {1, 2, 3}},
        {"", npos, {}},
        {"  ", npos, {}},
        {"1,", 1, {1}},
        {"1, ", 1, {1}},
        {"1,x", 1, {1}},
        {"1 ,  x", 2, {1}},
        {"1 2", 2, {1}},
        {"1-2", 1, {1}},
        {"x", 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> values;
        EXPECT_EQ(kl::parseNumberList(c.text, values, 0, npos), c.position) << c.text;
        EXPECT_EQ(values, c.values) << c.text;
    }
}

TEST(Scanners, ParsesNumberPairs)
{
    struct Case {
        std::string text;
        char separator;
        uint64_t position;
        std::string pairs;
    };
    const std::vector<Case> cases = {
        {"1:2, 3", ':', npos, "1:2 3"},
        {"1 : 2,3 :4", ':', npos, "1:2 3:4"},
        {"1:", ':', 1, "1"},
        {"1:x", ':', 1, "1"},
        {"1:2:3", ':', 3, "1:2"},
        {"1:2,", ':', 3, "1:2"},
        {"1,2", ':', npos, "1 2"},
        {"1,2", ',', npos, "1 2"},
        {"1-2", ':', 1, "1"},
        {"", ':', npos, ""},
    };
    for (const Case& c : cases) {
        std::vector<kl::NumberPair> pairs;
        EXPECT_EQ(kl::parseNumberPairs(c.text, c.separator, pairs, 0, npos), c.position) << c.text;
        std::string shown;
        for (const kl::NumberPair& p : pairs) {
            shown += (shown.empty() ? "" : " ") + std::to_string(p.first);
            if (p.hasSecond)
                shown += ":" + std::to_string(p.second);
            else
                EXPECT_EQ(p.second, 0u);
        }
        EXPECT_EQ(shown, c.pairs) << c.text;
    }
}

TEST(Scanners, ParsesKeyValueTokens)
{
    struct Case {
        std::string text;
        const char* separators;
        uint64_t end;
        std::string description;
        uint64_t keyStart, valueStart, next;
    };
    const std::vector<Case> cases = {
        {"percent_aligned_1KiB=25,x=1", ",", npos, "(percent_aligned_1KiB)=(25)+[,]+'x=1'", 0, 21,
         24},
        {"a=1,", ",", npos, "(a)=(1)+[,]+end-of-string", 0, 2, npos},
        {"a=1,b", ",", 4, "(a)=(1)+[,]+'b'", 0, 2, 4},
        {"a = 1 b", nullptr, npos, "(a)=(1)+'b'", 0, 4, 6},
        {"a=1 ;b", ";", npos, "(a)=(1)+[;]+'b'", 0, 2, 5},
        {"a b=1,c", ",", npos, "(a)+'b=1,c'", 0, 2, 2},
        {"a=1;b=2", ",;", npos, "(a)=(1)+[;]+'b=2'", 0, 2, 4},
        {"a=1,b", "", npos, "(a)=(1,b)+end-of-string", 0, 2, npos},
        {"k=", nullptr, npos, "(k)=(<null>)+end-of-string", 0, npos, npos},
        {"k=", nullptr, 50, "(k)=(<null>)+''", 0, 50, 50},
        {"k= ", nullptr, npos, "(k)=(<null>)+end-of-string", 0, 2, npos},
        {"k=a=b", nullptr, npos, "(k)=(a=b)+end-of-string", 0, 2, npos},
        {" =v", nullptr, npos, "(<null>)=(v)+end-of-string", 1, 2, npos},
        {"k v", nullptr, npos, "(k)+'v'", 0, 2, 2},
        {"  ", nullptr, npos, "+end-of-string", 0, npos, npos},
        {"", ",", npos, "+end-of-string", npos, npos, npos},
        {" ,x", ",", npos, "+[,]+'x'", 0, 1, 2},
    };
    for (const Case& c : cases) {
        const kl::KeyValueToken t = kl::parseKeyValueToken(c.text, c.separators, 0, c.end);
        std::ostringstream out;
        kl::describeKeyValueToken(out, t, c.text);
        EXPECT_EQ(out.str(), c.description) << c.text;
        EXPECT_EQ(t.keyStart, c.keyStart) << c.text;
        EXPECT_EQ(t.valueStart, c.valueStart) << c.text;
        EXPECT_EQ(t.next, c.next) << c.text;
    }
    const kl::KeyValueToken t = kl::parseKeyValueToken("x, key = value ,y", ",", 2, npos);
    EXPECT_TRUE(t.hasKey);
    EXPECT_TRUE(t.hasValue);
    EXPECT_EQ(t.keyStart, 3u);
    EXPECT_EQ(t.keyLength, 3u);
    EXPECT_EQ(t.valueStart, 9u);
    EXPECT_EQ(t.valueLength, 5u);
    EXPECT_EQ(t.separator, ',');
    EXPECT_EQ(t.next, 16u);
}

struct NameCase {
    const char* text;
    uint64_t start;
    uint64_t end;
    bool ok;
    uint64_t position;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c)
{
    return out << "'" << c.text << "' [" << c.start << ", " << c.end << ")";
}

class ScopedNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ScopedNameTest, ScansIdentifiersJoinedByScope)
{
    const NameCase& c = GetParam();
    const kl::ParseOutcome outcome = kl::scanScopedName(c.text, c.start, c.end);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.position, c.position);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScopedNameTest,
                         testing::Values(NameCase{"TAV", 0, kNoPosition, true, kNoPosition},
                                         NameCase{"TAV::kl::x_1", 0, kNoPosition, true, kNoPosition},
                                         NameCase{"_a9", 0, 3, true, 3},
                                         // The end argument is reported as passed, not clipped.
                                         NameCase{"a::b", 0, 100, true, 100},
                                         // A range that ends inside the text.
                                         NameCase{"a::b::c", 0, 4, true, 4},
                                         NameCase{"x a::b", 2, kNoPosition, true, kNoPosition},
                                         NameCase{"", 0, kNoPosition, false, kNoPosition},
                                         NameCase{"abc", 3, kNoPosition, false, kNoPosition},
                                         NameCase{"abc", 7, 9, false, 9},
                                         NameCase{"abc", 1, 1, false, 1},
                                         NameCase{"9abc", 0, kNoPosition, false, 0},
                                         NameCase{"a::9", 0, kNoPosition, false, 3},
                                         NameCase{"a:b", 0, kNoPosition, false, 1},
                                         NameCase{"a:", 0, kNoPosition, false, 1},
                                         NameCase{"a::", 0, kNoPosition, false, kNoPosition},
                                         NameCase{"a::b", 0, 3, false, 3},
                                         NameCase{"a.b", 0, kNoPosition, false, 1},
                                         NameCase{"a b", 0, kNoPosition, false, 1},
                                         NameCase{"\xc3\xa9t\xc3\xa9", 0, kNoPosition, false, 0}));

class QualifiedNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(QualifiedNameTest, ScansScopedNameDotMember)
{
    const NameCase& c = GetParam();
    const kl::ParseOutcome outcome = kl::scanQualifiedName(c.text, c.start, c.end);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.position, c.position);
}

INSTANTIATE_TEST_SUITE_P(Cases, QualifiedNameTest,
                         testing::Values(NameCase{"TAV::kl.Signal", 0, kNoPosition, true, kNoPosition},
                                         NameCase{"TAV::pv.PVBus", 0, kNoPosition, true, kNoPosition},
                                         NameCase{"a.b", 0, 3, true, 3},
                                         NameCase{"a.b", 0, 50, true, 50},
                                         NameCase{"a.bc.d", 0, 4, true, 4},
                                         // A plain scoped name: fails at the end argument.
                                         NameCase{"TAV::kl", 0, kNoPosition, false, kNoPosition},
                                         NameCase{"TAV::kl", 0, 20, false, 20},
                                         NameCase{"", 0, kNoPosition, false, kNoPosition},
                                         NameCase{"a.b", 5, kNoPosition, false, kNoPosition},
                                         // Failing at start reports start.
                                         NameCase{"::kl.Signal", 0, kNoPosition, false, 0},
                                         NameCase{"x .a", 1, kNoPosition, false, 1},
                                         NameCase{"TAV::.Signal", 0, kNoPosition, false, 5},
                                         NameCase{"TAV::kl.", 0, kNoPosition, false, kNoPosition},
                                         NameCase{"TAV::kl.9", 0, kNoPosition, false, 8},
                                         NameCase{"TAV::kl.Signal ", 0, kNoPosition, false, 14},
                                         NameCase{"TAV::kl.Signal.x", 0, kNoPosition, false, 14},
                                         NameCase{"TAV:kl.Signal", 0, kNoPosition, false, 3},
                                         NameCase{"TAV::kl::", 0, kNoPosition, false, kNoPosition}));

} // namespace
