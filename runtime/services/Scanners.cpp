/*
 * Reads names, blank-separated tokens, numbers, number lists and key=value pairs from a byte range
 * of a string. The scanners clip the caller's end to the text as stop and read below that; when
 * the range is used up they hand back the caller's own end, so completion is tested against the
 * value passed in. Numbers build on scanToken, and the list readers build on parseLeadingNumber,
 * which leaves the separator after a number to them. A failed scan generally reports the position
 * where it stopped.
 */
#include "runtime/services/Scanners.h"

#include "runtime/services/ScanHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace kl {

namespace {

using scan::clipEnd;
using scan::isBlank;
using scan::isIdentifierByte;
using scan::isIdentifierStart;
using scan::skipBlanks;
using scan::slice;

uint64_t skipIdentifier(const std::string& text, uint64_t p, uint64_t stop)
{
    // The first byte is stepped over untested; callers have already checked it with
    // isIdentifierStart.
    ++p;
    while (p < stop && isIdentifierByte(text[p]))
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
        // Reads text[p] without a bounds test: callers ensure start < stop, and the check after
        // each "::" ensures it for later rounds.
        if (!isIdentifierStart(text[p])) {
            failure = ParseOutcome{false, p};
            return false;
        }
        p = skipIdentifier(text, p, stop);
        if (!isScopeSeparator(text, p, stop))
            return true;
        p += 2;
        // A trailing "::" as in "a::" fails at the end, since an identifier must follow.
        if (p >= stop) {
            failure = ParseOutcome{false, end};
            return false;
        }
    }
}

// Numbers separated by ',', each optionally followed by pairSeparator and a second
// number; onPair(first, hasSecond, second) receives every entry read.
template <typename OnPair>
uint64_t scanNumberPairs(const std::string& text, char pairSeparator, uint64_t start, uint64_t end,
                         OnPair onPair)
{
    const uint64_t stop = clipEnd(text, end);
    uint64_t p = start;
    for (;;) {
        const NumberToken n = parseLeadingNumber(text, p, stop);
        // With nothing left to read, next equals stop, so an empty range counts as fully read;
        // otherwise next is the start of the token that is no number.
        if (!n.ok)
            return n.next == stop ? end : n.next;
        if (n.next == stop) {
            onPair(n.value, false, 0);
            return end;
        }
        uint64_t at = n.next;
        // Here at < stop, so the read is in range. With ',' as the pair separator no pairs are
        // formed and every number is an entry of its own.
        if (text[at] == pairSeparator && pairSeparator != ',') {
            const NumberToken m = parseLeadingNumber(text, at + 1, stop);
            // A separator without a number after it leaves the first number as a single entry and
            // stops at the separator: "3-x" yields 3 and position 1.
            if (!m.ok) {
                onPair(n.value, false, 0);
                return at;
            }
            onPair(n.value, true, m.value);
            if (m.next == stop)
                return end;
            at = m.next;
            if (text[at] != ',')
                return at;
        } else {
            onPair(n.value, false, 0);
            if (text[at] != ',')
                return at;
        }
        // A comma that is the last byte of the range is not consumed; "1," stops at position 1.
        if (at + 1 == stop)
            return at;
        p = at + 1;
    }
}

void writeRangeReportHead(std::ostream& err, const std::string& name, const std::string& text,
                          uint64_t start, uint64_t end)
{
    err << "Failed to parse " << name << ":-\n"
        << "     " << slice(text, start, end) << '\n';
}

bool isSeparator(char c, const char* separators)
{
    // strchr also matches the terminating NUL of the separator list, so a NUL byte in the text has
    // to be excluded first.
    return c != '\0' && std::strchr(separators, c) != nullptr;
}

// Blanks around '=' are skipped: "key = value rest" gives the key at 0 with length 3, the value at
// 6 with length 5, and next at 12. The key may be empty, as in "=v", and still sets hasKey.
KeyValueToken readKeyValue(const std::string& text, uint64_t start, uint64_t end)
{
    const uint64_t stop = clipEnd(text, end);
    KeyValueToken token{};
    token.keyStart = start < stop ? start : end;
    token.valueStart = end;
    token.next = end;
    uint64_t p = skipBlanks(text, start, stop);
    if (p >= stop)
        return token;
    token.hasKey = true;
    token.keyStart = p;
    while (p < stop && !isBlank(text[p]) && text[p] != '=')
        ++p;
    token.keyLength = p - token.keyStart;
    p = skipBlanks(text, p, stop);
    if (p == stop)
        return token;
    // A second word instead of '=' ends the token there; it is left for the next call and hasValue
    // stays false.
    if (text[p] != '=') {
        token.valueStart = p;
        token.next = p;
        return token;
    }
    token.hasValue = true;
    const uint64_t afterEquals = ++p;
    p = skipBlanks(text, p, stop);
    const uint64_t valueStart = p;
    while (p < stop && !isBlank(text[p]))
        ++p;
    token.valueLength = p - valueStart;
    // An empty value is still a value: "k=" sets hasValue with length 0, and its start is the
    // position after '=' or the caller's end.
    if (token.valueLength > 0)
        token.valueStart = valueStart;
    else
        token.valueStart = afterEquals == stop ? end : afterEquals;
    p = skipBlanks(text, p, stop);
    token.next = p < stop ? p : end;
    return token;
}

} // namespace

// Succeeds only when the whole range is one name: "a::b" passes, while "a:b" fails at position 1.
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

// Requires a scoped name, one '.', and a final identifier that ends the range. "a::b.c" passes,
// "a::b" fails at the end, and "a.b.c" fails at its second dot, position 3.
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
    if (!isIdentifierStart(text[p]))
        return ParseOutcome{false, p};
    p = skipIdentifier(text, p, stop);
    if (p == stop)
        return ParseOutcome{true, end};
    return ParseOutcome{false, p};
}

// For " ab cd" the token starts at 1 with length 2, and next is 4, past the blanks. When no token
// is found, start and next are both end and the length is 0.
TokenSpan scanToken(const std::string& text, uint64_t start, uint64_t end)
{
    TokenSpan token{end, 0, end, false};
    if (start == kNoPosition || start == end || (start == 0 && text.empty()))
        return token;
    const uint64_t stop = clipEnd(text, end);
    uint64_t p = skipBlanks(text, start, stop);
    if (p >= stop)
        return token;
    token.start = p;
    while (p < stop && !isBlank(text[p]))
        ++p;
    token.length = p - token.start;
    if (p == stop)
        return token;
    token.separatorSeen = true;
    p = skipBlanks(text, p, stop);
    token.next = p < stop ? p : end;
    return token;
}

// With allowTrailing, "12ab" gives 12 and next at the 'a'; without it the token is refused and
// next goes back to its start. An empty range leaves ok false with next at end.
NumberToken parseNumberToken(const std::string& text, uint64_t start, uint64_t end,
                             bool allowTrailing)
{
    constexpr uint64_t kMaxDigits = 63;
    NumberToken number{};
    static_cast<TokenSpan&>(number) = scanToken(text, start, end);
    if (number.length == 0)
        return number;
    if (number.length > kMaxDigits && !allowTrailing) {
        number.next = number.start;
        return number;
    }
    // strtoull needs a terminated string and would otherwise read on past the token, so at most 63
    // bytes are copied.
    char digits[kMaxDigits + 1];
    const uint64_t copied = std::min(number.length, kMaxDigits);
    std::memcpy(digits, text.data() + number.start, copied);
    digits[copied] = '\0';
    errno = 0;
    char* stopped = nullptr;
    // Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8.
    const unsigned long long value = std::strtoull(digits, &stopped, 0);
    const int conversionError = errno;
    const uint64_t converted = static_cast<uint64_t>(stopped - digits);
    if (converted == 0 || (converted < number.length && !allowTrailing)) {
        number.next = number.start;
        return number;
    }
    // The largest 64-bit value is also a valid result, so only errno, cleared before the call,
    // tells it from an overflow.
    if (value == ~0ull && conversionError != 0) {
        number.overflow = true;
        number.next = number.start;
        return number;
    }
    number.ok = true;
    number.value = value;
    // The rest of the token, also of a long one past its first 63 bytes, is left for the caller.
    if (converted < number.length)
        number.next = number.start + converted;
    return number;
}

NumberToken parseLeadingNumber(const std::string& text, uint64_t start, uint64_t end)
{
    return parseNumberToken(text, start, end, true);
}

uint64_t parseRanges(const std::string& text, std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                     uint64_t start, uint64_t end)
{
    return scanNumberPairs(text, '-', start, end, [&](uint64_t low, bool hasHigh, uint64_t high) {
        // A single number becomes a range of itself, so "15" is stored as 15 to 15.
        pairs.emplace_back(low, hasHigh ? high : low);
    });
}

ParseOutcome parseRangeList(std::vector<bool>& bits, std::ostream& err, const std::string& name,
                            const std::string& text, uint32_t maximum, bool strictMaximum,
                            uint64_t start, uint64_t end)
{
    bits.clear();
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    const uint64_t c = parseRanges(text, pairs, start, end);
    // Reading stopped early. The caret is indented by c - start beyond the margin of the echoed
    // text, which puts it under the byte at c; bits stays empty.
    if (c != end && c != kNoPosition) {
        writeRangeReportHead(err, name, text, start, end);
        err << "     " << std::string(c - start, ' ') << "^\n"
            << "Expecting a list of numbers like:-\n"
            << "     1-10, 15, 22-23\n";
        return ParseOutcome{false, c};
    }
    bool ok = true;
    // The loop goes on after a bad range so that each one is reported, but no more bits are set.
    for (auto [low, high] : pairs) {
        if (low > high) {
            ok = false;
            writeRangeReportHead(err, name, text, start, end);
            err << "The range " << low << "-" << high << " is not an ascending range.\n";
            continue;
        }
        if (high > maximum) {
            if (strictMaximum) {
                ok = false;
                writeRangeReportHead(err, name, text, start, end);
                err << "The range ";
                if (low != high)
                    err << low << "-";
                err << high << " specifies a maximum greater than " << maximum << ".\n";
                continue;
            }
            // Without strictMaximum a range is clamped, not dropped: with a maximum of 10, 8-20
            // becomes 8-10 and 15-20 becomes just 10.
            high = maximum;
            low = std::min<uint64_t>(low, maximum);
        }
        if (!ok)
            continue;
        // high is at most maximum by now, which bounds the size and keeps high + 1 from wrapping.
        // The vector grows only as far as the highest bit set.
        if (bits.size() < high + 1)
            bits.resize(high + 1);
        std::fill(bits.begin() + static_cast<std::ptrdiff_t>(low),
                  bits.begin() + static_cast<std::ptrdiff_t>(high + 1), true);
    }
    // Bits from good ranges ahead of a bad one are discarded, so a failure leaves the vector
    // empty.
    if (!ok)
        bits.clear();
    return ParseOutcome{ok, c};
}

uint64_t parseNumberList(const std::string& text, std::vector<uint64_t>& values, uint64_t start,
                         uint64_t end)
{
    const uint64_t stop = clipEnd(text, end);
    NumberToken n = parseLeadingNumber(text, start, stop);
    if (!n.ok)
        return n.next == stop ? end : n.next;
    for (;;) {
        values.push_back(n.value);
        if (n.next == stop)
            return end;
        const uint64_t comma = n.next;
        if (text[comma] != ',' || comma + 1 == stop)
            return comma;
        n = parseLeadingNumber(text, comma + 1, stop);
        // A bad number after a comma yields the comma's position, unlike scanNumberPairs, which
        // yields the token's: "1,x" gives 1 here. Values already read stay in the vector.
        if (!n.ok)
            return comma;
    }
}

uint64_t parseNumberPairs(const std::string& text, char pairSeparator,
                          std::vector<NumberPair>& pairs, uint64_t start, uint64_t end)
{
    return scanNumberPairs(text, pairSeparator, start, end,
                           [&](uint64_t first, bool hasSecond, uint64_t second) {
                               // The flag tells a lone number from a pair whose second number is
                               // 0, since second is 0 in both cases.
                               pairs.push_back(NumberPair{first, hasSecond, second});
                           });
}

KeyValueToken parseKeyValueToken(const std::string& text, const char* separators, uint64_t start,
                                 uint64_t end)
{
    const uint64_t stop = clipEnd(text, end);
    if (separators == nullptr || *separators == '\0' || start >= stop)
        return readKeyValue(text, start, end);
    uint64_t s = start;
    // The range is cut at the first separator before the key and value are read, so neither can
    // contain one.
    while (s < stop && !isSeparator(text[s], separators))
        ++s;
    if (s == stop)
        return readKeyValue(text, start, end);
    KeyValueToken token = readKeyValue(text, start, s);
    // Something other than the separator follows the pair, as in "a b,c", where next is 2; the
    // separator is then left unrecorded for a later call.
    if (token.next != s)
        return token;
    token.separator = text[s];
    // For "k=v,x=y" next is 4. A separator that is the text's last byte gives kNoPosition.
    token.next = s + 1 == text.size() ? kNoPosition : s + 1;
    return token;
}

// For "k=v,x=y" split at ',' this writes (k)=(v)+[,]+'x=y', and an empty key or value shows as
// <null>.
void describeKeyValueToken(std::ostream& out, const KeyValueToken& token, const std::string& text)
{
    auto part = [&](uint64_t from, uint64_t length) {
        if (length == 0)
            out << "<null>";
        else
            out << slice(text, from, from + length);
    };
    if (token.hasKey) {
        out << "(";
        part(token.keyStart, token.keyLength);
        out << ")";
    }
    if (token.hasValue) {
        out << "=(";
        part(token.valueStart, token.valueLength);
        out << ")";
    }
    if (token.separator != '\0')
        out << "+[" << token.separator << "]";
    if (token.next == kNoPosition)
        out << "+end-of-string";
    else
        out << "+'" << slice(text, token.next, kNoPosition) << "'";
}

} // namespace kl
