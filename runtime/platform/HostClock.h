#pragma once

#include <cstdint>
#include <functional>

namespace kl {

// Host wall clock and seed as the devices see them. Both are seams: tests (and a replay) put their
// own source in place; the default reads the host.

// Nanoseconds of UTC time since 1970 (Linux: clock_gettime(CLOCK_REALTIME)).
using HostWallClockSource = std::function<uint64_t()>;
// Installs a source; an empty one restores the host's. Answers the one it replaces.
HostWallClockSource setHostWallClock(HostWallClockSource source);
// Whole seconds and microseconds since 1970 from the current source.
uint64_t hostWallClockSeconds();
uint64_t hostWallClockMicroseconds();

// A seed for device randomness; the default is from getrandom(2).
using HostSeedSource = std::function<uint64_t()>;
HostSeedSource setHostSeed(HostSeedSource source);
uint64_t hostSeed();

// Puts a source in place for its lifetime.
class ScopedHostWallClock {
public:
    explicit ScopedHostWallClock(HostWallClockSource source) : previous_(setHostWallClock(std::move(source))) {}
    ~ScopedHostWallClock() { setHostWallClock(std::move(previous_)); }
    ScopedHostWallClock(const ScopedHostWallClock&) = delete;
    ScopedHostWallClock& operator=(const ScopedHostWallClock&) = delete;

private:
    HostWallClockSource previous_;
};

class ScopedHostSeed {
public:
    explicit ScopedHostSeed(HostSeedSource source) : previous_(setHostSeed(std::move(source))) {}
    ~ScopedHostSeed() { setHostSeed(std::move(previous_)); }
    ScopedHostSeed(const ScopedHostSeed&) = delete;
    ScopedHostSeed& operator=(const ScopedHostSeed&) = delete;

private:
    HostSeedSource previous_;
};

} // namespace kl
