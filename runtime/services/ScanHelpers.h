#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// Byte-level helpers shared by the scanners and the parsers built on them.
namespace kl::scan {

// A blank is a space, a tab or a newline; carriage return is an ordinary byte.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// An identifier starts with an ASCII letter or '_' and goes on with those and digits.
inline bool isIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool isIdentifierByte(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

// The end argument clipped to the text; kNoPosition means the text's end.
inline uint64_t clipEnd(const std::string& text, uint64_t end)
{
    return std::min<uint64_t>(end, text.size());
}

inline uint64_t skipBlanks(const std::string& text, uint64_t p, uint64_t stop)
{
    while (p < stop && isBlank(text[p]))
        ++p;
    return p;
}

// The bytes [from, to) that lie within the text.
inline std::string slice(const std::string& text, uint64_t from, uint64_t to)
{
    const uint64_t stop = clipEnd(text, to);
    return from < stop ? text.substr(from, stop - from) : std::string();
}

} // namespace kl::scan
