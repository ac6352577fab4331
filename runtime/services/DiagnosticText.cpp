#include "runtime/services/DiagnosticText.h"

#include <cstdio>
#include <iomanip>

namespace kl {

namespace {
// Longest text FormattedText keeps in its inline buffer.
constexpr size_t kInlineTextLength = 253;
} // namespace

void writeHexDump(std::ostream& stream, const void* bytes, size_t count, const char* linePrefix, bool reverse,
                  bool finalLineEnd)
{
    const char fill = stream.fill();
    const std::streamsize width = stream.width();
    const std::ios_base::fmtflags flags = stream.flags();
    const auto* data = static_cast<const unsigned char*>(bytes);
    // Lower-case digits, right-aligned, whatever the stream held before.
    stream.flags(std::ios_base::hex | std::ios_base::right);
    stream.width(0);
    stream << std::setfill('0');
    for (size_t i = 0; i < count; ++i) {
        if (i != 0 && i % 16 == 0)
            stream << '\n' << linePrefix;
        const unsigned char byte = reverse ? data[count - 1 - i] : data[i];
        stream << ' ' << std::setw(2) << static_cast<unsigned>(byte);
    }
    if (finalLineEnd)
        stream << std::endl;
    stream.fill(fill);
    stream.width(width);
    stream.flags(flags);
}

int formatToBuffer(char* buffer, size_t maxCount, const char* format, va_list args)
{
    if (maxCount >= kFormatBufferSize)
        maxCount = kFormatBufferSize - 1;
    const int n = std::vsnprintf(buffer, maxCount + 1, format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return -1;
    }
    return static_cast<size_t>(n) > maxCount ? -1 : n;
}

FormattedText::FormattedText(const char* format, ...) : text_(buffer_)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    if (formatToBuffer(buffer_, kInlineTextLength, format, args) < 0) {
        const int needed = std::vsnprintf(nullptr, 0, format, again);
        if (needed >= 0) {
            va_end(again);
            va_start(again, format);
            text_ = new char[static_cast<size_t>(needed) + 1];
            std::vsnprintf(text_, static_cast<size_t>(needed) + 1, format, again);
        } else {
            buffer_[0] = '\0';
        }
    }
    va_end(again);
    va_end(args);
}

FormattedText::~FormattedText()
{
    if (text_ != buffer_)
        delete[] text_;
}

} // namespace kl
