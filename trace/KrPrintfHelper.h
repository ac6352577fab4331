#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace kr {

// A printf-style formatter whose text accumulates across calls until reset,
// in a buffer that grows as needed and is reused.
class KrPrintfHelper {
public:
    KrPrintfHelper();
    virtual ~KrPrintfHelper();
    KrPrintfHelper(const KrPrintfHelper&) = delete;
    KrPrintfHelper& operator=(const KrPrintfHelper&) = delete;

    // Grows the buffer when n is not below the free room.
    void reserve(uint32_t n);
    // Appends the formatted text; returns the start of the whole text.
    const char* vprintf(const char* format, va_list args);
    const char* printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Empties the text and keeps the buffer.
    void reset();
    // Frees the buffer and starts again with the smallest one.
    void clear();

    const char* text() const { return start_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t freeBytes() const { return free_; }

private:
    static constexpr uint32_t kGiveUpFree = 0x440000;
    static constexpr unsigned char kGuard = 0xAA;

    char* write_ = nullptr;
    uint32_t free_ = 0;
    char* start_ = nullptr;
    uint32_t capacity_ = 0;
};

std::string formatToString(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kr
