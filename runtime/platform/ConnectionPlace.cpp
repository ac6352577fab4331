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

bool DisplacementChoice::offer(const ConnectionPlace& place)
{
    const bool silent = !place.useful();
    const Clock::time_point came = place.came();
    const Clock::time_point lastUseful = place.lastUseful();
    if (!silent && (which_ == Yielding::SilentOnly || lastUseful > graceStart_))
        return false;
    if (found_) {
        // Silent ones first, the one that came first of them; then the one silent for longest.
        if (silent_ && !silent)
            return false;
        if (silent_ == silent) {
            const Clock::time_point mine = silent ? came : lastUseful;
            const Clock::time_point chosen = silent ? came_ : lastUseful_;
            if (mine > chosen || (mine == chosen && came >= came_))
                return false;
        }
    }
    found_ = true;
    silent_ = silent;
    lastUseful_ = lastUseful;
    came_ = came;
    return true;
}

} // namespace kl::platform
