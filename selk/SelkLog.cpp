#include "selk/SelkLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace selk::r0master {

namespace {

std::mutex& logLock()
{
    static std::mutex lock;
    return lock;
}

void print(const char* kind, const SelkLogChannel& channel, const char* format, va_list args)
{
    std::lock_guard<std::mutex> hold(logLock());
    // The stream's own lock too, across the line: what other threads print without the log comes
    // before or after it, not inside.
    flockfile(stdout);
    std::printf("%s: %s ", kind, channel.getPrefix().c_str());
    std::vprintf(format, args);
    std::fflush(stdout);
    funlockfile(stdout);
}

} // namespace

SelkLogChannel::SelkLogChannel(const std::string& prefix) : prefix_(prefix)
{
    logLock();
}

void selkLogError(const SelkLogChannel& channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print("selkLogError", channel, format, args);
    va_end(args);
}

void selkLogInfo(const SelkLogChannel& channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print("selkLogInfo", channel, format, args);
    va_end(args);
}

void selkLogWarning(const SelkLogChannel& channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print("selkLogWarning", channel, format, args);
    va_end(args);
}

} // namespace selk::r0master
