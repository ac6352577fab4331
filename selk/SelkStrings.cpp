/*
 * Text helpers for parsing words and numbers, escaping JSON, printf formatting, and splitting,
 * joining and matching strings. Both quoteJsonString forms share one escaping loop, which asks a
 * UTF-8 check which high bytes may pass. The printf functions format into an InlineBuffer and
 * touch the heap buffer only for long results. Case-insensitive comparisons go through one
 * lowering function.
 */
#include "selk/SelkStrings.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include "selk/SelkException.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace selk::r0master {

namespace {

const char* const kTrueWords[] = {"true", "t", "yes", "y", "enable", "enabled"};
const char* const kFalseWords[] = {"false", "f", "no", "n", "disable", "disabled"};

std::string lowered(std::string text)
{
    // tolower needs a value in the unsigned char range; a negative char would be undefined
    // behaviour.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string trimWhitespace(const std::string& text)
{
    static const char* const kBlanks = " \t\n\r\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool parseBoolWord(const std::string& text, bool& error)
{
    error = false;
    const std::string word = lowered(trimWhitespace(text));
    for (const char* candidate : kTrueWords) {
        if (word == candidate)
            return true;
    }
    for (const char* candidate : kFalseWords) {
        if (word == candidate)
            return false;
    }
    // An empty word must be kept out: strtol would stop at once on the terminator and pass it off
    // as the number 0.
    if (!word.empty()) {
        const char* start = word.c_str();
        char* end = nullptr;
        // Base 0 takes "0x10" as hexadecimal and a leading 0 as octal. Text that strtol leaves
        // unfinished gets a second try as a double: "0.5" stops at the point, then parses as 0.5
        // and counts as true.
        const long integer = std::strtol(start, &end, 0);
        if (*end == '\0')
            return integer != 0;
        const double number = std::strtod(start, &end);
        if (*end == '\0')
            return number != 0.0;
    }
    error = true;
    return false;
}

namespace {

// The length of the valid UTF-8 sequence that starts at text[0] (shortest form, no surrogates, at most
// U+10FFFF), or 0.
size_t utf8SequenceLength(const unsigned char* text, size_t left)
{
    const unsigned char lead = text[0];
    size_t length;
    uint32_t code;
    // Leads 0xC0 and 0xC1 could only start overlong forms, so the range begins at 0xC2 and
    // two-byte codes need no later check.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (text[i] & 0x3F);
    }
    // Rejects what the lead byte alone can't: E0 80 80 decodes to 0, below 0x800, and F4 90 80 80
    // to 0x110000, above the limit.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    return length;
}

// Out needs only push_back(char) and append(pointer, length), which std::string and StreamSink
// both offer.
template <typename Out>
void quoteInto(Out& out, const char* text, size_t length, bool addQuotes)
{
    static const char kDigits[] = "0123456789abcdef";
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (addQuotes)
        out.push_back('"');
    size_t i = 0;
    while (i < length) {
        const unsigned char byte = bytes[i];
        if (byte >= 0x20 && byte < 0x80 && byte != '\\' && byte != '"') {
            // Plain ASCII is gathered into a run and appended in one call rather than byte by
            // byte.
            size_t run = i + 1;
            while (run < length && bytes[run] >= 0x20 && bytes[run] < 0x80 && bytes[run] != '\\' && bytes[run] != '"')
                ++run;
            out.append(text + i, run - i);
            i = run;
            continue;
        }
        if (byte >= 0x80) {
            const size_t sequence = utf8SequenceLength(bytes + i, length - i);
            if (sequence != 0) {
                out.append(text + i, sequence);
                i += sequence;
                continue;
            }
        }
        switch (byte) {
        case '\\': out.append("\\\\", 2); break;
        case '"': out.append("\\\"", 2); break;
        case 0x08: out.append("\\b", 2); break;
        case 0x09: out.append("\\t", 2); break;
        case 0x0A: out.append("\\n", 2); break;
        case 0x0C: out.append("\\f", 2); break;
        case 0x0D: out.append("\\r", 2); break;
        default: {
            const char escape[6] = {'\\', 'u', '0', '0', kDigits[byte >> 4], kDigits[byte & 0xF]};
            out.append(escape, 6);
        }
        }
        ++i;
    }
    if (addQuotes)
        out.push_back('"');
}

// Appends to a stream in the string's terms.
struct StreamSink {
    std::ostream& out;
    void push_back(char c) { out.put(c); }
    void append(const char* text, size_t length) { out.write(text, static_cast<std::streamsize>(length)); }
};

} // namespace

std::string quoteJsonString(const std::string& text, bool addQuotes)
{
    std::string out;
    // Room for the text and two quotes; only escapes can make the string grow further.
    out.reserve(text.size() + 2);
    quoteInto(out, text.data(), text.size(), addQuotes);
    return out;
}

void quoteJsonString(std::ostream& out, const char* text, size_t length, bool addQuotes)
{
    StreamSink sink{out};
    quoteInto(sink, text, length, addQuotes);
}

InlineBuffer::~InlineBuffer()
{
    // data_ is owned heap memory exactly when it no longer points at the inline array.
    if (data_ != inline_)
        delete[] data_;
}

void InlineBuffer::setCapacity(size_t capacity)
{
    if (capacity <= capacity_)
        return;
    // Allocated before the old block is freed, so a throwing new leaves the buffer as it was.
    char* grown = new char[capacity];
    if (data_ != inline_)
        delete[] data_;
    data_ = grown;
    capacity_ = capacity;
}

std::string stringvprintf(const char* format, va_list args)
{
    InlineBuffer buffer;
    va_list again;
    // The first vsnprintf consumes args, so a second pass needs its own copy, and each way out has
    // to end it.
    va_copy(again, args);
    const int length = std::vsnprintf(buffer.data(), buffer.capacity(), format, args);
    if (length < 0) {
        va_end(again);
        throw SelkInternalError("stringvprintf() return error code");
    }
    // The returned length excludes the terminator: a 1024-character result doesn't fit 1024 bytes
    // and is formatted again with 1025.
    if (static_cast<size_t>(length) >= buffer.capacity()) {
        buffer.setCapacity(static_cast<size_t>(length) + 1);
        const int second = std::vsnprintf(buffer.data(), buffer.capacity(), format, again);
        if (second < 0) {
            va_end(again);
            throw SelkInternalError("stringvprintf() return error code");
        }
    }
    va_end(again);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string stringprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        std::string text = stringvprintf(format, args);
        va_end(args);
        return text;
    } catch (...) {
        // A formatter exception must not skip va_end, so it is caught here and passed on.
        va_end(args);
        throw;
    }
}

int formatToBuffer(char* buffer, size_t size, size_t count, const char* format, va_list args)
{
    if (buffer == nullptr || size == 0)
        return -1;
    // The limit includes the terminator. With size 10 and count 4 it is 5, so longer output is cut
    // to 4 characters and 4 is returned. Comparing first keeps count + 1 from wrapping when count
    // is the largest size_t.
    const size_t limit = count < size ? count + 1 : size;
    const int length = std::vsnprintf(buffer, limit, format, args);
    if (length < 0)
        return -1;
    return static_cast<size_t>(length) < limit ? length : static_cast<int>(limit - 1);
}

std::string formatU64(uint64_t value, const char* format)
{
    char text[80];
    // The format must consume exactly one unsigned long long, as "%llu" or "%llx" do.
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(value));
    return text;
}

uint64_t getEnvU64(const char* name, uint64_t fallback)
{
    std::string text;
    if (!QZEnvironmentVariables::try_get_env(name, text, true))
        return fallback;
    // A variable that is set but doesn't begin with a number yields 0, not the fallback.
    return std::strtoull(text.c_str(), nullptr, 0);
}

bool equalsIgnoreCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && lowered(a) == lowered(b);
}

bool startsWithIgnoreCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && lowered(text.substr(0, prefix.size())) == lowered(prefix);
}

bool startsWith(const std::string& name, const std::string& prefix)
{
    if (prefix.empty())
        return true;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    // The prefix must end at a level boundary: "a.b" matches "a.b" and "a.b.c" but not "a.bc".
    return name.size() == prefix.size() || name[prefix.size()] == '.';
}

std::string makeCName(const std::string& text)
{
    std::string name;
    // "1st-run" becomes "_1st_run"; empty text stays empty.
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])))
        name += '_';
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

void splitString(const std::string& text, char separator, int maxSplits, bool trim, std::vector<std::string>& parts)
{
    // Cleared before text is read, so text must not be an element of parts. Empty text gives no
    // parts at all, not one empty part.
    parts.clear();
    if (text.empty())
        return;
    size_t start = 0;
    int splits = 0;
    while (true) {
        // Once the splits are used up the rest stays whole: "a,b,c" with maxSplits 1 gives "a" and
        // "b,c".
        const size_t at = (maxSplits > 0 && splits >= maxSplits) ? std::string::npos : text.find(separator, start);
        std::string part = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        parts.push_back(trim ? trimWhitespace(part) : part);
        if (at == std::string::npos)
            break;
        // After a trailing separator start equals the text's size, which substr accepts, so "a,"
        // ends with an empty part.
        start = at + 1;
        ++splits;
    }
}

std::string joinStrings(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

void replaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    // An empty search text matches at every position, so the loop below would never finish.
    if (search.empty())
        return;
    size_t at = 0;
    while ((at = text.find(search, at)) != std::string::npos) {
        text.replace(at, search.size(), replacement);
        // Skipping the inserted text keeps it from being searched again; replacing "a" with "aa"
        // would otherwise never end.
        at += replacement.size();
    }
}

std::string toLowerCase(std::string text)
{
    return lowered(std::move(text));
}

bool isFloatLiteral(const std::string& text)
{
    if (text.find_first_of(".pP") != std::string::npos)
        return true;
    // The hexadecimal prefix, possibly behind a sign, has to be ruled out before the exponent
    // test, because e is also a hex digit: "0x1e3" is an integer, "1e3" a float. "0x1p3" was
    // already accepted above for its p.
    if ((text.size() > 1 && (text[1] == 'x' || text[1] == 'X')) ||
        (text.size() > 2 && (text[2] == 'x' || text[2] == 'X')))
        return false;
    return text.find_first_of("eE") != std::string::npos;
}

} // namespace selk::r0master
