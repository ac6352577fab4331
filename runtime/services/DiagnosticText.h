#pragma once

#include <cstdarg>
#include <cstddef>
#include <ostream>

namespace kl {

// Writes " xx" per byte, 16 bytes a line, each later line starting with the
// prefix; the stream's fill, width and flags are left as they were.
void writeHexDump(std::ostream& stream, const void* bytes, size_t count, const char* linePrefix, bool reverse,
                  bool finalLineEnd);

constexpr size_t kFormatBufferSize = 256;

// printf-style formatting into a buffer of kFormatBufferSize bytes, cut at
// maxCount characters. The number of characters written, or -1 when formatting
// failed or the text was cut.
int formatToBuffer(char* buffer, size_t maxCount, const char* format, va_list args);

// A formatted text kept inline when short, else in a heap copy of its exact size.
class FormattedText {
public:
    explicit FormattedText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ~FormattedText();
    FormattedText(const FormattedText&) = delete;
    FormattedText& operator=(const FormattedText&) = delete;

    const char* text() const { return text_; }

private:
    char buffer_[kFormatBufferSize];
    char* text_;
};

} // namespace kl
