#pragma once

#include <cstdint>
#include <functional>

namespace kl {

// A host millisecond counter and a host sleep for code that paces itself against real time. Both are
// seams: tests put their own in place; the defaults use the host.

// Milliseconds of CLOCK_MONOTONIC, wrapping at 32 bits.
using HostMillisecondSource = std::function<uint32_t()>;
// Installs a source; an empty one restores the host's. Answers the one it replaces.
HostMillisecondSource setHostMillisecondClock(HostMillisecondSource source);
uint32_t hostMilliseconds();

// Blocks the calling thread for that many milliseconds.
using HostSleepFunction = std::function<void(uint32_t)>;
HostSleepFunction setHostSleep(HostSleepFunction sleep);
void hostSleepMilliseconds(uint32_t milliseconds);

// Puts a clock and a sleep in place for its lifetime.
class ScopedHostMilliseconds {
public:
    ScopedHostMilliseconds(HostMillisecondSource clock, HostSleepFunction sleep)
        : previousClock_(setHostMillisecondClock(std::move(clock))), previousSleep_(setHostSleep(std::move(sleep)))
    {
    }
    ~ScopedHostMilliseconds()
    {
        setHostSleep(std::move(previousSleep_));
        setHostMillisecondClock(std::move(previousClock_));
    }
    ScopedHostMilliseconds(const ScopedHostMilliseconds&) = delete;
    ScopedHostMilliseconds& operator=(const ScopedHostMilliseconds&) = delete;

private:
    HostMillisecondSource previousClock_;
    HostSleepFunction previousSleep_;
};

} // namespace kl
