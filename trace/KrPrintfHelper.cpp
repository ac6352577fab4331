/*
 * Builds printf-style text in one malloc buffer that successive calls extend. start_ marks the
 * whole text, write_ the place where the latest append began, and free_ counts the bytes from
 * write_ to the capacity. vprintf measures, reserves and then formats, so a pointer it returned
 * earlier goes stale once a later call replaces the buffer.
 */
#include "trace/KrPrintfHelper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kr {

KrPrintfHelper::KrPrintfHelper()
{
    reserve(128);
}

KrPrintfHelper::~KrPrintfHelper()
{
    std::free(start_);
}

void KrPrintfHelper::reserve(uint32_t n)
{
    if (n < free_)
        return;
    // A capacity that 32 bits cannot hold would wrap below the text: keep the buffer.
    const uint64_t wanted = uint64_t{capacity_} + 2 * uint64_t{n};
    if (wanted > UINT32_MAX)
        return;
    const uint32_t length = start_ ? static_cast<uint32_t>(write_ - start_) : 0;
    const uint32_t capacity = static_cast<uint32_t>(wanted);
    // Four guard bytes lie behind the capacity and are not counted in free_.
    auto* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(capacity) + 4));
    if (length != 0)
        std::memcpy(buffer, start_, length);
    std::free(start_);
    start_ = buffer;
    capacity_ = capacity;
    write_ = buffer + length;
    free_ = capacity - length;
    *write_ = '\0';
    std::memset(buffer + capacity, kGuard, 4);
}

const char* KrPrintfHelper::vprintf(const char* format, va_list args)
{
    // write_ still points at the start of the previous append, so that text is skipped first:
    // after "abc" in a fresh buffer, free_ drops from 256 to 253.
    const size_t previous = std::strlen(write_);
    write_ += previous;
    free_ -= static_cast<uint32_t>(previous);
    for (;;) {
        // vsnprintf uses up the va_list it is given and the loop may format repeatedly, so each
        // pass works on copies.
        va_list measureArgs;
        va_copy(measureArgs, args);
        const int needed = std::vsnprintf(nullptr, 0, format, measureArgs);
        va_end(measureArgs);
        // An output the library cannot produce will not become producible by growing.
        if (needed < 0)
            break;
        reserve(2 * static_cast<uint32_t>(needed));

        va_list formatArgs;
        va_copy(formatArgs, args);
        const int written = std::vsnprintf(write_, free_, format, formatArgs);
        va_end(formatArgs);
        // Equality is not enough, since the terminating null needs a byte too.
        if (written >= 0 && static_cast<uint32_t>(written) < free_)
            return start_;

        const uint32_t before = free_;
        reserve(2 * free_);
        // free_ is unchanged when reserve refuses to grow, and without this test the loop would
        // not end.
        if (free_ >= kGiveUpFree || free_ == before)
            break;
    }
    *write_ = '\0';
    return start_;
}

const char* KrPrintfHelper::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = vprintf(format, args);
    va_end(args);
    return text;
}

void KrPrintfHelper::reset()
{
    write_ = start_;
    free_ = capacity_;
    if (start_ != nullptr)
        *start_ = '\0';
}

void KrPrintfHelper::clear()
{
    std::free(start_);
    // The members must be cleared before reserve, which would otherwise free the old buffer a
    // second time; reserve(1) then gives a capacity of 2.
    write_ = nullptr;
    free_ = 0;
    start_ = nullptr;
    capacity_ = 0;
    reserve(1);
}

std::string formatToString(const char* format, ...)
{
    KrPrintfHelper helper;
    va_list args;
    va_start(args, format);
    std::string text = helper.vprintf(format, args);
    va_end(args);
    return text;
}

} // namespace kr
