#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace selk::r0master {

// JSON text of U64-JSON words. Formats: 0 compact, 1 compact with large integers as split-integer
// objects, 2 indented, 3 compact with unquoted names and hexadecimal comments, 4 indented as 3.

// The length in words of the value or message that starts with this word; 0 for an invalid first word.
uint64_t selkU64JsonValueLength(uint64_t firstWord);

// Writes one value or message, its length taken from its first word. Returns 0, or
// E_u64json_encoding_error after writing an encoding-error note (also for an invalid first word).
int32_t printU64JsonMessage(int format, const uint64_t* words, std::ostream& out);
// The same over an explicit range of words: the form for words whose length was not checked.
int32_t printU64JsonWords(int format, const uint64_t* words, uint64_t count, std::ostream& out);

// Format 1's integer rules: plain decimals, or {"__SelkU64H":H,"__Selk64L":L} / {"__SelkS64H":H,...}.
void writeJsonU64(uint64_t value, std::ostream& out);
void writeJsonS64(int64_t value, std::ostream& out);
// " /*0x..*/" after integers of 10 or more (a "u" ends the unsigned form); nothing below 10.
void writeHexComment(uint64_t pattern, std::ostream& out, bool isSigned);

} // namespace selk::r0master
