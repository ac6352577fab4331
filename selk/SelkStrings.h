#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace selk::r0master {

// Without the leading and trailing blanks, tabs, line feeds, carriage returns and vertical tabs.
std::string trimWhitespace(const std::string& text);

// A truth word ("yes", "Enabled", ...) or a number; anything else sets error and gives false.
bool parseBoolWord(const std::string& text, bool& error);

// The text as a JSON string: backslash and double quote escaped, \b \t \n \f \r, every other byte below
// 0x20 as \u00xx; valid UTF-8 sequences pass unchanged and every other byte from 0x80 is \u00xx. Between
// double quotes when addQuotes is set.
std::string quoteJsonString(const std::string& text, bool addQuotes);
void quoteJsonString(std::ostream& out, const char* text, size_t length, bool addQuotes);

// A character buffer that lives inside its owner up to 1024 bytes and on the heap beyond.
class InlineBuffer {
public:
    static constexpr size_t kInlineSize = 1024;
    InlineBuffer() = default;
    InlineBuffer(const InlineBuffer&) = delete;
    InlineBuffer& operator=(const InlineBuffer&) = delete;
    ~InlineBuffer();
    // A larger capacity discards the contents.
    void setCapacity(size_t capacity);
    char* data() { return data_; }
    size_t capacity() const { return capacity_; }

private:
    char inline_[kInlineSize];
    char* data_ = inline_;
    size_t capacity_ = kInlineSize;
};

// printf into a string; a formatter failure raises SelkInternalError.
std::string stringvprintf(const char* format, va_list args);
std::string stringprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf into the buffer: -1 on failure, else the characters written (cut to fit).
int formatToBuffer(char* buffer, size_t size, size_t count, const char* format, va_list args);
// One value formatted with a printf format, cut to 80 characters.
std::string formatU64(uint64_t value, const char* format);
// An environment variable as an unsigned number of automatic base; the default when it is not set.
uint64_t getEnvU64(const char* name, uint64_t fallback);
bool equalsIgnoreCase(const std::string& a, const std::string& b);
bool startsWithIgnoreCase(const std::string& text, const std::string& prefix);
// Hierarchical prefix: whole dotted levels only; the empty prefix matches everything.
bool startsWith(const std::string& name, const std::string& prefix);
// Letters and digits kept, everything else "_"; a "_" in front of a leading digit.
std::string makeCName(const std::string& text);
// Cuts at the separator, at most maxSplits times when above 0; empty parts stay.
void splitString(const std::string& text, char separator, int maxSplits, bool trim, std::vector<std::string>& parts);
std::string joinStrings(const std::vector<std::string>& parts, const std::string& separator);
void replaceAll(std::string& text, const std::string& search, const std::string& replacement);
std::string toLowerCase(std::string text);
// Whether a number text is a floating literal rather than an integer.
bool isFloatLiteral(const std::string& text);

} // namespace selk::r0master
