#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

// Scanners of configuration texts. Each reads the range [start, end) of a text;
// end may be kNoPosition (the end of the text) and is clipped to the text. A
// finished range is reported as the end argument itself, as it was passed.
namespace kl {

// "No position": as an end argument, the end of the text.
constexpr uint64_t kNoPosition = ~uint64_t(0);

// Result of the scanners: on success the end argument, else where parsing stopped.
struct ParseOutcome {
    bool ok;
    uint64_t position;
};

struct TokenSpan {
    uint64_t start;
    uint64_t length;
    uint64_t next;       // start of the next token, or the end argument
    bool separatorSeen;  // ended by a blank rather than by the end of the range
};

struct NumberToken : TokenSpan {
    uint64_t value;
    bool ok;
    bool overflow;
};

struct KeyValueToken {
    char separator;  // the separator byte that ended the token, 0 if none
    bool hasKey;
    bool hasValue;  // an '=' was seen
    uint64_t keyStart;
    uint64_t keyLength;
    uint64_t valueStart;
    uint64_t valueLength;
    uint64_t next;
};

// A number, or two numbers joined by a pair separator.
struct NumberPair {
    uint64_t first;
    bool hasSecond;
    uint64_t second;
};

TokenSpan scanToken(const std::string& text, uint64_t start, uint64_t end);
// An unsigned number of at most 63 bytes with automatic base (as strtoull, base 0).
NumberToken parseNumberToken(const std::string& text, uint64_t start, uint64_t end,
                             bool allowTrailing);
NumberToken parseLeadingNumber(const std::string& text, uint64_t start, uint64_t end);

// "1-10, 15, 22-23": returns the end argument when all was read, else the error position.
uint64_t parseRanges(const std::string& text, std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                     uint64_t start, uint64_t end);
// The listed indices as set bits, up to maximum; reports errors on err.
ParseOutcome parseRangeList(std::vector<bool>& bits, std::ostream& err, const std::string& name,
                            const std::string& text, uint32_t maximum, bool strictMaximum,
                            uint64_t start, uint64_t end);
uint64_t parseNumberList(const std::string& text, std::vector<uint64_t>& values, uint64_t start,
                         uint64_t end);
uint64_t parseNumberPairs(const std::string& text, char pairSeparator,
                          std::vector<NumberPair>& pairs, uint64_t start, uint64_t end);

// key=value, optionally ended by a byte of separators (NUL-terminated, may be null).
KeyValueToken parseKeyValueToken(const std::string& text, const char* separators, uint64_t start,
                                 uint64_t end);
void describeKeyValueToken(std::ostream& out, const KeyValueToken& token, const std::string& text);

// identifier ("::" identifier)*
ParseOutcome scanScopedName(const std::string& text, uint64_t start, uint64_t end);
// identifier ("::" identifier)* "." identifier, e.g. a protocol identifier "TAV::kl.Signal".
ParseOutcome scanQualifiedName(const std::string& text, uint64_t start, uint64_t end);

} // namespace kl
