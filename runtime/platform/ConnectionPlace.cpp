#include "runtime/platform/ConnectionPlace.h"

namespace kl::platform {

namespace {

int64_t ticksOf(ConnectionPlace::Clock::time_point when)
{
    return when.time_since_epoch().count();
}

ConnectionPlace::Clock::time_point timeOf(int64_t ticks)
{
    return ConnectionPlace::Clock::time_point(ConnectionPlace::Clock::duration(ticks));
}

} // namespace

ConnectionPlace::ConnectionPlace(Clock::time_point came) : came_(ticksOf(came)), lastUseful_(ticksOf(came))
{
}

void ConnectionPlace::markUseful(Clock::time_point when)
{
    lastUseful_.store(ticksOf(when), std::memory_order_relaxed);
    useful_.store(true, std::memory_order_release);
}

ConnectionPlace::Clock::time_point ConnectionPlace::came() const
{
    return timeOf(came_);
}

bool ConnectionPlace::useful() const
{
    return useful_.load(std::memory_order_acquire);
}

ConnectionPlace::Clock::time_point ConnectionPlace::lastUseful() const
{
    return timeOf(lastUseful_.load(std::memory_order_relaxed));
}

DisplacementChoice::DisplacementChoice(Clock::time_point now, Yielding which, Clock::duration grace)
    : graceStart_(now - grace), which_(which)
{
}

bool DisplacementChoice::before(const Pick& a, const Pick& b)
{
    // Silent ones first, the one that came first of them; then the one silent for longest.
    if (a.silent != b.silent)
        return a.silent;
    const Clock::time_point keyA = a.silent ? a.came : a.lastUseful;
    const Clock::time_point keyB = b.silent ? b.came : b.lastUseful;
    if (keyA != keyB)
        return keyA < keyB;
    return a.came < b.came;
}

bool DisplacementChoice::offer(const ConnectionPlace& place)
{
    const Pick offered{!place.useful(), place.lastUseful(), place.came()};
    if (!offered.silent && (which_ == Yielding::SilentOnly || offered.lastUseful > graceStart_))
        return false;
    if (found_ && !before(offered, pick_))
        return false;
    found_ = true;
    pick_ = offered;
    return true;
}

DisplacementChoice DisplacementChoice::anew() const
{
    DisplacementChoice fresh = *this;
    fresh.found_ = false;
    return fresh;
}

bool DisplacementChoice::notAfter(const DisplacementChoice& other) const
{
    return found_ && (!other.found_ || !before(other.pick_, pick_));
}

} // namespace kl::platform
