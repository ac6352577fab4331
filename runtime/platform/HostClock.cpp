#include "runtime/platform/HostClock.h"

#include <mutex>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace kl {
namespace {

uint64_t realtimeNanoseconds()
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0)
        return 0;
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t defaultSeed()
{
    // The kernel's random source; its pool is always ready after boot.
    uint64_t fromKernel = 0;
    if (getrandom(&fromKernel, sizeof(fromKernel), GRND_NONBLOCK) == static_cast<ssize_t>(sizeof(fromKernel)))
        return fromKernel;
    // Without it (a pool not yet initialised): the wall clock and the process id.
    uint64_t x = realtimeNanoseconds() ^ (static_cast<uint64_t>(getpid()) << 32);
    // splitmix64 finaliser: close clock readings give unrelated seeds.
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

std::mutex& sourceLock()
{
    static std::mutex lock;
    return lock;
}
HostWallClockSource& wallClock()
{
    static HostWallClockSource source;
    return source;
}
HostSeedSource& seed()
{
    static HostSeedSource source;
    return source;
}

uint64_t wallClockNanoseconds()
{
    HostWallClockSource source;
    {
        std::lock_guard<std::mutex> guard(sourceLock());
        source = wallClock();
    }
    return source ? source() : realtimeNanoseconds();
}

} // namespace

HostWallClockSource setHostWallClock(HostWallClockSource source)
{
    std::lock_guard<std::mutex> guard(sourceLock());
    HostWallClockSource previous = std::move(wallClock());
    wallClock() = std::move(source);
    return previous;
}

uint64_t hostWallClockSeconds()
{
    return wallClockNanoseconds() / 1000000000u;
}

uint64_t hostWallClockMicroseconds()
{
    return wallClockNanoseconds() / 1000u;
}

HostSeedSource setHostSeed(HostSeedSource source)
{
    std::lock_guard<std::mutex> guard(sourceLock());
    HostSeedSource previous = std::move(seed());
    seed() = std::move(source);
    return previous;
}

uint64_t hostSeed()
{
    HostSeedSource source;
    {
        std::lock_guard<std::mutex> guard(sourceLock());
        source = seed();
    }
    return source ? source() : defaultSeed();
}

} // namespace kl
