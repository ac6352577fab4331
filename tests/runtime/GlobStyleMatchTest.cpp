/*
 * Checks the glob matcher against tables of expected results, against the C library's fnmatch, and
 * against a plain recursive matcher defined here that gets the same random patterns. Rows on which
 * fnmatch agrees and rows on which it must disagree sit in separate tables, so a change in the
 * class rules shows up in one of them. Errors are part of the contract: a malformed pattern throws
 * only when matching reaches the bad part, and the random comparison covers the error text too.
 * The last test runs many stars over a long text, where a full search would not finish in
 * reasonable time.
 */
#include "runtime/services/GlobStyleMatch.h"

#include <fnmatch.h>

#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// Both texts are compared exactly, and the recursive matcher throws the same constants, so
// outcome() gives equal strings when both matchers fail alike.
const char* const kRunaway = "In GlobStyleMatch(): Runaway ']' in pattern";
const char* const kTrailingBackslash = "In GlobStyleMatch(): '\\' must not be last char in pattern.";

struct Case {
    const char* pattern;
    const char* text;
    bool matches;
};

std::string describe(const Case& row)
{
    return std::string("pattern \"") + row.pattern + "\" text \"" + row.text + "\"";
}

TEST(GlobStyleMatchTest, AgreesWithFnmatch)
{
    const Case cases[] = {
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"ABC", "abc", false},
        {"a*c", "abc", true},
        {"a*c", "ac", true},
        {"a*c", "abd", false},
        {"a*c", "abcbc", true},
        {"*", "", true},
        {"*", "any.thing/at all", true},
        {"**", "", true},
        {"?", "", false},
        {"?", "a", true},
        {"??", "a", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*a", "ba", true},
        {"*a", "ab", false},
        {"*a*b*c", "xaxbxc", true},
        {"*a*b*c", "xaxcxb", false},
        {"*ab*ab", "abxab", true},
        {"*ab*ab", "abab", true},
        {"*ab*ab", "aba", false},
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[abc]", "", false},
        {"[a-c]x", "bx", true},
        {"[!a-c]x", "dx", true},
        {"[!a-c]x", "bx", false},
        {"[0-9][0-9]", "42", true},
        {"[0-9][0-9]", "4a", false},
        {"[]-]", "]", true},
        {"[]-]", "-", true},
        {"[]-]", "a", false},
        {"[a-]", "a", true},
        {"[a-]", "-", true},
        {"[a-]", "b", false},
        {"[-a]", "-", true},
        {"[!]]", "]", false},
        {"[!]]", "a", true},
        {"[!!]", "!", false},
        {"[a!]", "!", true},
        {"[*]", "*", true},
        {"[*]", "a", false},
        {"[?]x", "?x", true},
        {"[?]x", "ax", false},
        {"*[ab]", "xxb", true},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"\\*", "**", false},
        {"a\\?c", "a?c", true},
        {"a\\?c", "abc", false},
        {"\\a", "a", true},
        {"*.trace*", "cpu.trace_mode", true},
        {"*.trace*", "core.level", false},
        {"core.*.x", "core.a.b.x", true},
        {".*", ".hidden", true},
        {"system.cpu[0-3].*", "system.cpu2.vfp", true},
        {"system.cpu[0-3].*", "system.cpu4.vfp", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(describe(row));
        EXPECT_EQ(GlobStyleMatch(row.pattern, row.text), row.matches);
        // Flags of 0 let '*' cross a '/', as the row "any.thing/at all" needs, and keep the
        // backslash as an escape.
        EXPECT_EQ(fnmatch(row.pattern, row.text, 0) == 0, row.matches);
    }
}

TEST(GlobStyleMatchTest, DiffersFromFnmatchWhereTheClassRulesDiffer)
{
    const Case cases[] = {
        // '^' does not negate.
        {"[^a]", "b", false},
        {"[^a]", "a", true},
        // A descending range holds its first byte.
        {"[z-a]", "z", true},
        // A backslash in a class is a member and escapes nothing.
        {"[\\]]", "\\]", true},
        {"[\\]]", "]", false},
        // No named classes: "[[:digit:]" is a class, then a literal ']'.
        {"[[:digit:]]", "5", false},
        {"[[:digit:]]", "d]", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(describe(row));
        EXPECT_EQ(GlobStyleMatch(row.pattern, row.text), row.matches);
        // A row on which fnmatch gives the same answer fails here, which keeps this table to real
        // differences.
        EXPECT_NE(fnmatch(row.pattern, row.text, 0) == 0, row.matches);
    }
}

TEST(GlobStyleMatchTest, ComparesBytesAsUnsigned)
{
    // In "[a-\xff]" against \x80 the unsigned values are 97, 255 and 128, so the byte lies in the
    // range. As signed chars they would be 97, -1 and -128, and the row would fail. How fnmatch
    // reads bytes above 0x7f depends on the locale, so it is no reference here.
    const Case cases[] = {
        {"[\x80-\xff]", "\xe9", true},
        {"[\x80-\xff]", "a", false},
        {"[!\x01-\x7f]", "\xe9", true},
        {"[a-\xff]", "\x80", true},
        {"\xe9t\xe9", "\xe9t\xe9", true},
        {"?", "\xff", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(describe(row));
        EXPECT_EQ(GlobStyleMatch(row.pattern, row.text), row.matches);
    }
}

TEST(GlobStyleMatchTest, MalformedPatternsFailOnlyWhenReached)
{
    // For "*a[" the text "bbb" never gets past the 'a', and "ba" has no byte left for the class,
    // so both are plain mismatches; "bab" still has a 'b' to test and runs into the unclosed
    // class. A trailing backslash is stricter: it throws even when the text is used up, as "a\\"
    // on "a" shows.
    const struct {
        const char* pattern;
        const char* text;
        const char* error; // null: no error, no match
    } cases[] = {
        {"[ab", "a", kRunaway},
        {"[ab", "", nullptr},
        {"[", "x", kRunaway},
        {"[!", "x", kRunaway},
        {"[]", "]", kRunaway},
        {"[a-", "a", kRunaway},
        {"x[ab", "y", nullptr},
        {"x[ab", "x", nullptr},
        {"x[ab", "xa", kRunaway},
        {"*a[", "bbb", nullptr},
        {"*a[", "ba", nullptr},
        {"*a[", "bab", kRunaway},
        {"a\\", "a", kTrailingBackslash},
        {"a\\", "ab", kTrailingBackslash},
        {"a\\", "b", nullptr},
        {"\\", "", kTrailingBackslash},
        {"*\\", "abc", kTrailingBackslash},
        {"[a\\", "a", kRunaway},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string("pattern \"") + row.pattern + "\" text \"" + row.text + "\"");
        if (row.error == nullptr) {
            EXPECT_FALSE(GlobStyleMatch(row.pattern, row.text));
            continue;
        }
        try {
            GlobStyleMatch(row.pattern, row.text);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), row.error);
        }
    }
}

// The matcher as a direct recursion over the pattern, the slow form the loop replaces.
bool recursiveMatch(const std::string& p, std::size_t pi, const std::string& t, std::size_t ti)
{
    // A used-up pattern matches only when the text is used up too: the whole text has to match,
    // not a prefix.
    if (pi == p.size())
        return ti == t.size();
    const bool textLeft = ti < t.size();
    switch (p[pi]) {
    case '*':
        // The star first stands for nothing, then takes one byte and stays in place. Since ||
        // stops at the first success, a malformed tail throws only if it is met before some path
        // matches.
        return recursiveMatch(p, pi + 1, t, ti) || (textLeft && recursiveMatch(p, pi, t, ti + 1));
    case '?':
        return textLeft && recursiveMatch(p, pi + 1, t, ti + 1);
    case '\\':
        // This test comes before the one for remaining text, so the error is raised even at the
        // end of the text. The '[' case below has the opposite order and answers false there.
        if (pi + 1 == p.size())
            throw std::runtime_error(kTrailingBackslash);
        return textLeft && t[ti] == p[pi + 1] && recursiveMatch(p, pi + 2, t, ti + 1);
    case '[': {
        if (!textLeft)
            return false;
        std::size_t i = pi + 1;
        const bool negated = i < p.size() && p[i] == '!';
        if (negated)
            ++i;
        // A ']' in first position is a member, not the end. In "[]-]" first is 1, so the ']' at 1
        // is a member, the '-' at 2 is another, and the ']' at 3 closes the class.
        const std::size_t first = i;
        bool member = false;
        const unsigned char c = static_cast<unsigned char>(t[ti]);
        // The scan goes on after a member is found, because i must end on the closing ']' for the
        // rest of the pattern. It also means that "[ab" on "a" throws although 'a' has already
        // matched.
        for (;;) {
            if (i >= p.size())
                throw std::runtime_error(kRunaway);
            if (p[i] == ']' && i != first)
                break;
            const unsigned char low = static_cast<unsigned char>(p[i]);
            unsigned char high = low;
            // A '-' makes a range only when a byte other than ']' follows it. In "[a-]" it is
            // therefore a member, and in "[a-" the size test fails, so the scan takes both bytes
            // as members and then runs off the end.
            if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
                high = static_cast<unsigned char>(p[i + 2]);
                i += 2;
            }
            // The equality test lets a descending range hold its first byte: for "[z-a]" low is
            // 122 and high is 97, so no byte passes the range test, but 'z' still matches.
            if (c == low || (low <= c && c <= high))
                member = true;
            ++i;
        }
        // The byte is accepted when it is a member of a plain class or no member of a negated one,
        // that is, when the two flags differ.
        return member != negated && recursiveMatch(p, i + 1, t, ti + 1);
    }
    default:
        return textLeft && t[ti] == p[pi] && recursiveMatch(p, pi + 1, t, ti + 1);
    }
}

// Result, or the error text when matching fails.
std::string outcome(bool (*match)(const std::string&, const std::string&), const std::string& pattern,
                    const std::string& text)
{
    try {
        return match(pattern, text) ? "match" : "no match";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

// Gives the recursion the two-string signature that outcome() takes as a function pointer.
bool recursiveGlob(const std::string& pattern, const std::string& text)
{
    return recursiveMatch(pattern, 0, text, 0);
}

// Backtracking only to the last '*' must give the same results and raise the same errors.
TEST(GlobStyleMatchTest, AgreesWithTheFullRecursiveSearch)
{
    // The fixed seed repeats the same sequence of patterns and texts in each run, so a failure can
    // be reproduced.
    std::mt19937 random(20240611);
    // Two letters and otherwise pattern syntax make unclosed classes, escapes and near matches
    // frequent. The lengths of at most 7 and 6 keep the recursion affordable.
    const std::string patternBytes = "ab*?[]!-\\";
    const std::string textBytes = "ab]-!\\";
    auto draw = [&random](const std::string& bytes, std::size_t maxLength) {
        std::string result(random() % (maxLength + 1), ' ');
        for (char& c : result)
            c = bytes[random() % bytes.size()];
        return result;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string pattern = draw(patternBytes, 7);
        const std::string text = draw(textBytes, 6);
        ASSERT_EQ(outcome(GlobStyleMatch, pattern, text), outcome(recursiveGlob, pattern, text))
            << "pattern \"" << pattern << "\" text \"" << text << "\"";
    }
}

TEST(GlobStyleMatchTest, ManyStarsOnALongTextStayCheap)
{
    // The 'b' occurs nowhere in the text, so a search that retries each star would go through
    // every placement of the stars before giving up. Returning only to the last star keeps the
    // work within about pattern length times text length.
    const std::string text(20000, 'a');
    EXPECT_FALSE(GlobStyleMatch("*a*a*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(GlobStyleMatch("*a*a*a*a*a*a*a*a*a*a", text));
}

} // namespace
