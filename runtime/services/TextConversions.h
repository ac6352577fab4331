#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Small text jobs on byte strings, with the C locale's character classes. A blank
// is a space, a tab or a newline; white space adds vertical tab, form feed and
// carriage return (used by trimWhitespace only).
namespace kl {

// C literals. The escaped forms never let an escape run into the byte after it.
std::string cEscapeChar(char c, char next, bool strict);
std::string escapeCString(const std::string& text, bool strict);
std::string quoteChar(char c, char quote);
std::string quoteCString(const std::string& text, char quote);
std::string writeQuotedCString(const std::string& text, bool multiline);
std::string quoteString(const std::string& text);
std::string quoteIfNotIdentifier(const std::string& text);
std::string joinStrings(const std::vector<std::string>& items, const std::string& separator,
                        bool quoteNonIdentifiers);
std::string unescapeCString(const std::string& text);
std::string unquote(const std::string& text);

std::string toLower(const std::string& text);
std::string toUpper(const std::string& text);
void trimWhitespace(std::string& text);
void trimBlanks(std::string& text);
// Removes spaces and tabs before each newline and at the end.
void trimTrailingBlanks(std::string& text);
bool isBlank(const std::string& text);
bool isIdentifier(const std::string& text);
bool isIdentifier(const char* text);
std::string makeIdentifier(const std::string& text);
bool startsWith(const std::string& text, const std::string& prefix);
bool startsWith(const char* text, const char* prefix);
bool endsWith(const char* text, const char* suffix);
std::string commonPrefix(const std::string& first, const std::string& second);
std::string commonSuffix(const std::string& first, const std::string& second);

// Returns the number of replacements; inserted text is not searched again.
uint32_t replaceAll(std::string& text, const std::string& search, const std::string& replacement);
// Cuts at separators outside '...' and "..." stretches; the quotes stay in the pieces.
std::vector<std::string> splitQuoted(const std::string& text, char separator, bool trimEach,
                                     bool unquoteEach);
void splitAny(const std::string& text, const std::string& delimiters, bool skipEmpty,
              std::vector<std::string>& pieces, bool append);

std::string baseName(const char* path);
bool fileExists(const std::string& path);
void toForwardSlashes(std::string& path);

// "0x" and 16 lower-case digits; the stream's formatting is left as it was.
void writeHex64(std::ostream& out, uint64_t value);
// The same function under its other name.
inline constexpr void (&writeHex64Copy)(std::ostream&, uint64_t) = writeHex64;

// Writes the set indices of a bit vector fed from index count-1 down to 0 as
// descending runs: "7-5, 2, 0".
class RangeListWriter {
public:
    RangeListWriter(std::ostream& out, int32_t count);
    void add(bool bit);

private:
    static constexpr int32_t kNoRun = INT32_MIN;

    std::ostream& out_;
    int32_t count_;
    int32_t runStart_ = kNoRun;
    const char* separator_ = "";
};

void writeMaskRanges(std::ostream& out, uint64_t mask);
void writePrefixedLines(std::ostream& out, const std::string& text, const std::string& prefix,
                        bool trimEnd);

} // namespace kl
