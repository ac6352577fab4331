#include "debug/VEXICommLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace eslapi::commlog {

namespace {

std::atomic<int32_t> logLevel{0};

std::mutex& logLock()
{
    static std::mutex lock;
    return lock;
}

// Messages are cut to 499 characters, as the fixed line buffer of the protocol's tools does.
void formatMessage(char (&text)[500], const char* format, va_list arguments)
{
    std::vsnprintf(text, sizeof text, format, arguments);
}

void writeError(int errorNumber, const char* format, va_list arguments)
{
    char text[500];
    formatMessage(text, format, arguments);
    std::lock_guard<std::mutex> guard(logLock());
    std::fprintf(stderr, "server:VEXIComm: %s, errno = %u\n", text, static_cast<unsigned>(errorNumber));
}

} // namespace

int32_t level()
{
    return logLevel.load();
}

void setLevel(int32_t value)
{
    logLevel.store(value);
}

void error(int errorNumber, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    writeError(errorNumber, format, arguments);
    va_end(arguments);
}

void errorLevel1(int errorNumber, const char* format, ...)
{
    if (level() < 1)
        return;
    va_list arguments;
    va_start(arguments, format);
    writeError(errorNumber, format, arguments);
    va_end(arguments);
}

void trace(const char* format, ...)
{
    if (level() < 2)
        return;
    char text[500];
    va_list arguments;
    va_start(arguments, format);
    formatMessage(text, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> guard(logLock());
    std::fprintf(stdout, "server:VEXIComm: %s\n", text);
    std::fflush(stdout);
}

void badInput(int32_t channelId, const char* reason)
{
    std::lock_guard<std::mutex> guard(logLock());
    std::fprintf(stderr, "server:VEXIComm: channel %d closed: %s\n", channelId, reason);
}

} // namespace eslapi::commlog
