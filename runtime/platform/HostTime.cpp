/*
 * Reads process CPU time and wall time as microseconds and splits time values into calendar
 * fields, with 0 as success; gmtime and localtime turn the codes of their Raw forms into a bool.
 */
#include "runtime/platform/HostTime.h"

#include <sys/resource.h>

#include <cerrno>

namespace kl {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ULL;

uint64_t toMicroseconds(const timeval& t)
{
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_usec);
}

int lastErrorOr(int fallback)
{
    // A failure that left errno at 0 must not be returned as 0, which callers read as success.
    return errno != 0 ? errno : fallback;
}

} // namespace

int getProcessTimes(uint64_t& userMicroseconds, uint64_t& kernelMicroseconds)
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return lastErrorOr(EINVAL);
    userMicroseconds = toMicroseconds(usage.ru_utime);
    kernelMicroseconds = toMicroseconds(usage.ru_stime);
    return 0;
}

int getSystemTimeMicroseconds(uint64_t& microseconds)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // One second and 2500 ns after the start of 1970 give 11644473601000002; what is below a
    // microsecond is dropped.
    microseconds = (static_cast<uint64_t>(now.tv_sec) + kSecondsFrom1601To1970) * 1000000u +
                   static_cast<uint64_t>(now.tv_nsec) / 1000u;
    return 0;
}

int gmtimeRaw(std::tm& result, int64_t time)
{
    const time_t value = static_cast<time_t>(time);
    // Cleared so that a value left by an earlier call is not taken for this one's error.
    errno = 0;
    return ::gmtime_r(&value, &result) != nullptr ? 0 : lastErrorOr(EINVAL);
}

int localtimeRaw(std::tm& result, int64_t time)
{
    const time_t value = static_cast<time_t>(time);
    errno = 0;
    return ::localtime_r(&value, &result) != nullptr ? 0 : lastErrorOr(EINVAL);
}

bool gmtime(int64_t time, std::tm& result)
{
    return gmtimeRaw(result, time) == 0;
}

bool localtime(int64_t time, std::tm& result)
{
    return localtimeRaw(result, time) == 0;
}

} // namespace kl
