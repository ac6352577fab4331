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
}

ConnectionPlace::Clock::time_point ConnectionPlace::came() const
{
    return timeOf(came_);
}

ConnectionPlace::Clock::time_point ConnectionPlace::lastUseful() const
{
    return timeOf(lastUseful_.load(std::memory_order_relaxed));
}

DisplacementChoice::DisplacementChoice(Clock::time_point now, Clock::duration grace) : graceStart_(now - grace)
{
}

bool DisplacementChoice::offer(const ConnectionPlace& place)
{
    const Clock::time_point came = place.came();
    if (came > graceStart_)
        return false;
    const Clock::time_point lastUseful = place.lastUseful();
    if (found_ && (lastUseful > lastUseful_ || (lastUseful == lastUseful_ && came >= came_)))
        return false;
    found_ = true;
    lastUseful_ = lastUseful;
    came_ = came;
    return true;
}

} // namespace kl::platform
