#include "runtime/services/TextConversions.h"

#include "runtime/platform/FileSystem.h"
#include "runtime/services/ScanHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace kl {

namespace {

bool isPrintable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

using scan::isIdentifierByte;
using scan::isIdentifierStart;

bool isWhiteSpaceByte(char c)
{
    return scan::isBlank(c) || c == '\v' || c == '\f' || c == '\r';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isIdentifier(const char* text, size_t length)
{
    if (length == 0 || !isIdentifierStart(text[0]))
        return false;
    for (size_t i = 1; i < length; ++i) {
        if (!isIdentifierByte(text[i]))
            return false;
    }
    return true;
}

// The letter of a C escape for the bytes both literal forms share, or 0.
char letterEscape(unsigned char c)
{
    switch (c) {
    case 7: return 'a';
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 11: return 'v';
    case 13: return 'r';
    default: return 0;
    }
}

template <typename Keep>
void trimBoth(std::string& text, Keep isTrimmed)
{
    size_t last = text.size();
    while (last > 0 && isTrimmed(text[last - 1]))
        --last;
    size_t first = 0;
    while (first < last && isTrimmed(text[first]))
        ++first;
    text.erase(last);
    text.erase(0, first);
}

} // namespace

std::string cEscapeChar(char c, char next, bool strict)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool escaped = !isPrintable(byte) || (strict && c == '@') ||
                         (strict && c == '?' && next == '?');
    if (escaped) {
        if (char letter = letterEscape(byte))
            return std::string{'\\', letter};
        char buf[8];
        // A hexadecimal escape would swallow a following hex digit.
        std::snprintf(buf, sizeof buf, isHexDigit(next) ? "\\%03o" : "\\x%02x", byte);
        return buf;
    }
    switch (c) {
    case '"': return "\\042";
    case '\'': return "\\'";
    case '\\': return "\\\\";
    default: return std::string(1, c);
    }
}

std::string escapeCString(const std::string& text, bool strict)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        out += cEscapeChar(text[i], i + 1 < text.size() ? text[i + 1] : '\0', strict);
    return out;
}

std::string quoteChar(char c, char quote)
{
    return quote + cEscapeChar(c, '\0', false) + quote;
}

std::string quoteCString(const std::string& text, char quote)
{
    return quote + escapeCString(text, false) + quote;
}

std::string writeQuotedCString(const std::string& text, bool multiline)
{
    std::string out = "\"";
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\n':
            out += multiline ? "\\n\"\n\"" : "\\n";
            continue;
        case '\f': out += "\\f"; continue;
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        default: break;
        }
        if (char letter = letterEscape(byte)) {
            out += '\\';
            out += letter;
        } else if (!isPrintable(byte)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", byte);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string quoteString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string quoteIfNotIdentifier(const std::string& text)
{
    return isIdentifier(text) ? text : quoteString(text);
}

std::string joinStrings(const std::vector<std::string>& items, const std::string& separator,
                        bool quoteNonIdentifiers)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        out += quoteNonIdentifiers ? quoteIfNotIdentifier(items[i]) : items[i];
    }
    return out;
}

std::string unescapeCString(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        char c = text[i++];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i == size)
            break;
        c = text[i++];
        if (isOctalDigit(c)) {
            unsigned value = static_cast<unsigned>(c - '0');
            for (int n = 1; n < 3 && i < size && isOctalDigit(text[i]); ++n)
                value = value * 8 + static_cast<unsigned>(text[i++] - '0');
            out += static_cast<char>(value & 0xFF);
        } else if (c == 'x') {
            unsigned value = 0;
            for (int n = 0; n < 2 && i < size && isHexDigit(text[i]); ++n)
                value = value * 16 + static_cast<unsigned>(hexValue(text[i++]));
            out += static_cast<char>(value);
        } else {
            switch (c) {
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            default: out += c; break;
            }
        }
    }
    return out;
}

std::string unquote(const std::string& text)
{
    if (text.size() >= 2 && text.front() == text.back() &&
        (text.front() == '"' || text.front() == '\'' || text.front() == '`'))
        return text.substr(1, text.size() - 2);
    return text;
}

std::string toLower(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string toUpper(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void trimWhitespace(std::string& text)
{
    trimBoth(text, isWhiteSpaceByte);
}

void trimBlanks(std::string& text)
{
    trimBoth(text, scan::isBlank);
}

void trimTrailingBlanks(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t runStart = 0;  // first space or tab of the run before i
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t')
            continue;
        if (c != '\n')
            out.append(text, runStart, i - runStart);
        out += c;
        runStart = i + 1;
    }
    text.swap(out);
}

bool isBlank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), scan::isBlank);
}

bool isIdentifier(const std::string& text)
{
    return isIdentifier(text.data(), text.size());
}

bool isIdentifier(const char* text)
{
    return text != nullptr && isIdentifier(text, std::strlen(text));
}

std::string makeIdentifier(const std::string& text)
{
    if (text.empty())
        return "_";
    std::string out;
    out.reserve(text.size() + 1);
    if (text[0] >= '0' && text[0] <= '9')
        out += '_';
    for (char c : text)
        out += isIdentifierByte(c) ? c : '_';
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool endsWith(const char* text, const char* suffix)
{
    const size_t textLength = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return textLength >= suffixLength &&
           std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

std::string commonPrefix(const std::string& first, const std::string& second)
{
    const size_t limit = std::min(first.size(), second.size());
    size_t n = 0;
    while (n < limit && first[n] == second[n])
        ++n;
    return first.substr(0, n);
}

std::string commonSuffix(const std::string& first, const std::string& second)
{
    const size_t limit = std::min(first.size(), second.size());
    size_t n = 0;
    while (n < limit && first[first.size() - 1 - n] == second[second.size() - 1 - n])
        ++n;
    return first.substr(first.size() - n);
}

uint32_t replaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
        return 0;
    uint32_t count = 0;
    std::string out;
    size_t from = 0;
    size_t at = 0;
    while ((at = text.find(search, from)) != std::string::npos) {
        out.append(text, from, at - from);
        out += replacement;
        from = at + search.size();
        ++count;
    }
    if (count > 0) {
        out.append(text, from, std::string::npos);
        text.swap(out);
    }
    return count;
}

std::vector<std::string> splitQuoted(const std::string& text, char separator, bool trimEach,
                                     bool unquoteEach)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    std::string piece;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            piece += c;
            if (c == '\\' && i + 1 < text.size())
                piece += text[++i];
            else if (c == quote)
                quote = 0;
        } else if (c == separator) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            if (c == '"' || c == '\'')
                quote = c;
            piece += c;
        }
    }
    pieces.push_back(piece);
    for (std::string& p : pieces) {
        if (trimEach)
            trimWhitespace(p);
        if (unquoteEach)
            p = unquote(p);
    }
    return pieces;
}

void splitAny(const std::string& text, const std::string& delimiters, bool skipEmpty,
              std::vector<std::string>& pieces, bool append)
{
    if (!append)
        pieces.clear();
    if (text.empty())
        return;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find_first_of(delimiters, from);
        const size_t to = at == std::string::npos ? text.size() : at;
        if (!skipEmpty || to > from)
            pieces.push_back(text.substr(from, to - from));
        if (at == std::string::npos)
            return;
        from = at + 1;
    }
}

std::string baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        slash = std::strrchr(path, '\\');
    return slash == nullptr ? path : slash + 1;
}

bool fileExists(const std::string& path)
{
    return platform::exists(path);
}

void toForwardSlashes(std::string& path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
}

void writeHex64(std::ostream& out, uint64_t value)
{
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(value));
    // Unformatted output: the stream's width, fill and flags neither apply nor change.
    out.write(buf, n);
}

RangeListWriter::RangeListWriter(std::ostream& out, int32_t count) : out_(out), count_(count) {}

void RangeListWriter::add(bool bit)
{
    const int32_t i = --count_;
    if (bit) {
        if (runStart_ == kNoRun)
            runStart_ = i;
        if (i == 0) {
            out_ << separator_;
            if (runStart_ == 0)
                out_ << '0';
            else
                out_ << runStart_ << "-0";
        }
    } else if (runStart_ != kNoRun) {
        out_ << separator_;
        if (runStart_ != i + 1)
            out_ << runStart_ << '-';
        out_ << i + 1;
        runStart_ = kNoRun;
        separator_ = ", ";
    }
}

void writeMaskRanges(std::ostream& out, uint64_t mask)
{
    RangeListWriter writer(out, 64);
    for (int bit = 63; bit >= 0; --bit)
        writer.add(((mask >> bit) & 1) != 0);
}

void writePrefixedLines(std::ostream& out, const std::string& text, const std::string& prefix,
                        bool trimEnd)
{
    std::string whole = prefix + text;
    if (trimEnd) {
        size_t last = whole.size();
        while (last > prefix.size() && (whole[last - 1] == ' ' || whole[last - 1] == '\n'))
            --last;
        whole.erase(last);
    }
    std::string result;
    result.reserve(whole.size());
    for (char c : whole) {
        result += c;
        if (c == '\n')
            result += prefix;
    }
    out << result << '\n';
}

} // namespace kl
