#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace selk::r0master {

// JSON text of U64-JSON words. Formats: 0 compact, 1 compact with large integers as split-integer
// objects, 2 indented, 3 compact with unquoted names and hexadecimal comments, 4 indented as 3.
// Formats 0 to 2 write doubles that read back exactly (NaN and infinities as null); 3 and 4 six digits.

// The length in words of the value or message that starts with this word; 0 for an invalid first word.
uint64_t selkU64JsonValueLength(uint64_t firstWord);

// Writes one value or message, its length taken from its first word: only for words known to hold it
// whole. Returns 0, or E_u64json_encoding_error after writing an encoding-error note; an invalid first
// word raises SelkErrorU64JsonEncodingError before anything is written.
int32_t printU64JsonMessage(int format, const uint64_t* words, std::ostream& out);
// Format 3 as a string; "(null)" for a null pointer.
std::string u64JsonToString(const uint64_t* words);
// prefix, "SelkMessage: ", the message in format 4 and, with withRawWords, its size and words; a final "\n".
void dumpU64JsonMessage(const std::string& prefix, std::ostream& out, const uint64_t* message, bool withRawWords);
// The same over an explicit range of words: the form for words whose length was not checked.
int32_t printU64JsonWords(int format, const uint64_t* words, uint64_t count, std::ostream& out);

// Format 1's integer rules: plain decimals, or {"__SelkU64H":H,"__Selk64L":L} / {"__SelkS64H":H,...}.
void writeJsonU64(uint64_t value, std::ostream& out);
void writeJsonS64(int64_t value, std::ostream& out);
// " /*0x..*/" after integers of 10 or more (a "u" ends the unsigned form); nothing below 10.
void writeHexComment(uint64_t pattern, std::ostream& out, bool isSigned);

} // namespace selk::r0master
