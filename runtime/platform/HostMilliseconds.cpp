/*
 * Answers a millisecond count and sleeps, each through a replaceable function in a static slot,
 * with a host default when the slot is empty. One mutex guards both slots. Callers copy the
 * function under the lock and run it after unlocking, so a long sleep does not hold the lock and a
 * function may itself install another.
 */
#include "runtime/platform/HostMilliseconds.h"

#include <cerrno>
#include <mutex>
#include <time.h>

namespace kl {
namespace {

std::mutex& sourceLock()
{
    static std::mutex lock;
    return lock;
}
HostMillisecondSource& clockSource()
{
    static HostMillisecondSource source;
    return source;
}
HostSleepFunction& sleepFunction()
{
    static HostSleepFunction function;
    return function;
}

uint32_t monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Computed in 64 bits and then cut to 32, so it wraps after about 49.7 days: 4294968 seconds
    // give 704.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void hostSleep(uint32_t milliseconds)
{
    // 2500 ms become 2 s and 500000000 ns.
    timespec left{static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1000000L};
    // An interrupted nanosleep writes the remainder into left, so the retry sleeps only what is
    // missing.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

HostMillisecondSource setHostMillisecondClock(HostMillisecondSource source)
{
    std::lock_guard<std::mutex> guard(sourceLock());
    HostMillisecondSource previous = std::move(clockSource());
    clockSource() = std::move(source);
    return previous;
}

uint32_t hostMilliseconds()
{
    HostMillisecondSource source;
    {
        std::lock_guard<std::mutex> guard(sourceLock());
        source = clockSource();
    }
    return source ? source() : monotonicMilliseconds();
}

HostSleepFunction setHostSleep(HostSleepFunction sleep)
{
    std::lock_guard<std::mutex> guard(sourceLock());
    HostSleepFunction previous = std::move(sleepFunction());
    sleepFunction() = std::move(sleep);
    return previous;
}

void hostSleepMilliseconds(uint32_t milliseconds)
{
    HostSleepFunction sleep;
    {
        std::lock_guard<std::mutex> guard(sourceLock());
        sleep = sleepFunction();
    }
    if (sleep)
        sleep(milliseconds);
    else
        hostSleep(milliseconds);
}

} // namespace kl
