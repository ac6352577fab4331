#include "runtime/services/Scanners.h"

#include <algorithm>

namespace kl {

namespace {

bool startsIdentifier(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool continuesIdentifier(char c)
{
    return startsIdentifier(c) || (c >= '0' && c <= '9');
}

uint64_t skipIdentifier(const std::string& text, uint64_t p, uint64_t stop)
{
    ++p;
    while (p < stop && continuesIdentifier(text[p]))
        ++p;
    return p;
}

bool isScopeSeparator(const std::string& text, uint64_t p, uint64_t stop)
{
    return p + 1 < stop && text[p] == ':' && text[p + 1] == ':';
}

// Scans identifier ("::" identifier)* from start. On success p is just after the
// last identifier; otherwise the outcome is the failure.
bool scanScope(const std::string& text, uint64_t start, uint64_t end, uint64_t stop, uint64_t& p,
               ParseOutcome& failure)
{
    p = start;
    for (;;) {
        if (!startsIdentifier(text[p])) {
            failure = ParseOutcome{false, p};
            return false;
        }
        p = skipIdentifier(text, p, stop);
        if (!isScopeSeparator(text, p, stop))
            return true;
        p += 2;
        if (p >= stop) {
            failure = ParseOutcome{false, end};
            return false;
        }
    }
}

} // namespace

ParseOutcome scanScopedName(const std::string& text, uint64_t start, uint64_t end)
{
    const uint64_t stop = std::min<uint64_t>(end, text.size());
    if (start >= text.size() || start >= stop)
        return ParseOutcome{false, end};
    uint64_t p = 0;
    ParseOutcome failure{};
    if (!scanScope(text, start, end, stop, p, failure))
        return failure;
    if (p == stop)
        return ParseOutcome{true, end};
    return ParseOutcome{false, p};
}

ParseOutcome scanQualifiedName(const std::string& text, uint64_t start, uint64_t end)
{
    const uint64_t stop = std::min<uint64_t>(end, text.size());
    if (start >= text.size() || start >= stop)
        return ParseOutcome{false, end};
    uint64_t p = 0;
    ParseOutcome failure{};
    if (!scanScope(text, start, end, stop, p, failure))
        return failure;
    if (p == stop)
        return ParseOutcome{false, end};
    if (text[p] != '.')
        return ParseOutcome{false, p};
    ++p;
    if (p == stop)
        return ParseOutcome{false, end};
    if (!startsIdentifier(text[p]))
        return ParseOutcome{false, p};
    p = skipIdentifier(text, p, stop);
    if (p == stop)
        return ParseOutcome{true, end};
    return ParseOutcome{false, p};
}

} // namespace kl
