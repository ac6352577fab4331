#include "runtime/services/GlobStyleMatch.h"

#include <stdexcept>

namespace {

const char* const kRunawayClassError = "In GlobStyleMatch(): Runaway ']' in pattern";
const char* const kTrailingBackslashError = "In GlobStyleMatch(): '\\' must not be last char in pattern.";

struct ItemMatch {
    bool matched;
    std::size_t next; // pattern position after the item
};

// Reads the class that starts at pattern[open] == '[' and tests c against it.
ItemMatch matchClass(const std::string& pattern, std::size_t open, unsigned char c)
{
    std::size_t p = open + 1;
    bool negated = false;
    if (p < pattern.size() && pattern[p] == '!') {
        negated = true;
        ++p;
    }
    bool member = false;
    for (bool first = true;; first = false) {
        if (p >= pattern.size())
            throw std::runtime_error(kRunawayClassError);
        const unsigned char low = static_cast<unsigned char>(pattern[p]);
        if (low == ']' && !first)
            return ItemMatch{member != negated, p + 1};
        if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
            const unsigned char high = static_cast<unsigned char>(pattern[p + 2]);
            member = member || c == low || (low <= c && c <= high);
            p += 3;
        } else {
            member = member || c == low;
            ++p;
        }
    }
}

// Matches the item at pattern[p] (anything but '*') against text[t].
ItemMatch matchItem(const std::string& pattern, std::size_t p, const std::string& text, std::size_t t)
{
    const bool atEnd = t >= text.size();
    switch (pattern[p]) {
    case '?':
        return ItemMatch{!atEnd, p + 1};
    case '[':
        if (atEnd)
            return ItemMatch{false, p + 1};
        return matchClass(pattern, p, static_cast<unsigned char>(text[t]));
    case '\\':
        if (p + 1 >= pattern.size())
            throw std::runtime_error(kTrailingBackslashError);
        return ItemMatch{!atEnd && text[t] == pattern[p + 1], p + 2};
    default:
        return ItemMatch{!atEnd && text[t] == pattern[p], p + 1};
    }
}

} // namespace

// Backtracks to the last '*' only: the earlier ones cannot change the result, and since a
// malformed item always ends the pattern, the faults reached are those a full recursive
// search reaches.
bool GlobStyleMatch(const std::string& pattern, const std::string& text)
{
    const std::size_t none = std::string::npos;
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t afterStar = none;
    std::size_t starText = 0;
    for (;;) {
        if (p < pattern.size() && pattern[p] == '*') {
            afterStar = ++p;
            starText = t;
            continue;
        }
        if (p == pattern.size()) {
            if (t == text.size())
                return true;
        } else {
            const ItemMatch item = matchItem(pattern, p, text, t);
            if (item.matched) {
                p = item.next;
                ++t;
                continue;
            }
        }
        if (afterStar == none || starText >= text.size())
            return false;
        p = afterStar;
        t = ++starText;
    }
}
