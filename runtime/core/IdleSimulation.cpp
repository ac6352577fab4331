#include "runtime/core/IdleSimulation.h"

#include <algorithm>

namespace kl {

HostClockHold::~HostClockHold()
{
    std::lock_guard<std::mutex> lock(mutex_);
}

void HostClockHold::wake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
    woken_.notify_all();
}

uint64_t HostClockHold::hold(uint64_t now, uint64_t ticks, double tickPeriod)
{
    if (ticks == 0 || !(tickPeriod > 0))
        return ticks;
    using Seconds = std::chrono::duration<double>;
    const Clock::time_point start = Clock::now();
    // A busy stretch since the last hold counts for the simulated time it took: what it cost the host
    // beyond that is not made up.
    if (restarting_ && anchored_ && now >= lastTicks_) {
        const Clock::duration busy = start - lastTime_;
        const Clock::duration simulated =
            std::chrono::duration_cast<Clock::duration>(Seconds(double(now - lastTicks_) * tickPeriod));
        if (busy > simulated)
            anchorTime_ += busy - simulated;
    }
    restarting_ = false;
    // Where the host's clock stands against the simulation's: lined up again when the simulation went
    // back in time (a restore) or lags too far behind.
    if (!anchored_ || now < anchorTicks_ ||
        start - (anchorTime_ + std::chrono::duration_cast<Clock::duration>(
                                   Seconds(double(now - anchorTicks_) * tickPeriod))) > kLagLimit) {
        anchored_ = true;
        anchorTicks_ = now;
        anchorTime_ = start;
    }
    const double offset = double(now - anchorTicks_) * tickPeriod;
    const double targetSeconds = offset + double(ticks) * tickPeriod;
    const double startSeconds = std::chrono::duration_cast<Seconds>(start - anchorTime_).count();
    const double waitSeconds = std::min(targetSeconds - startSeconds, double(kLongestWait.count()));
    bool woken = false;
    if (waitSeconds > 0) {
        const Clock::time_point deadline = start + std::chrono::duration_cast<Clock::duration>(Seconds(waitSeconds));
        std::unique_lock<std::mutex> lock(mutex_);
        woken = woken_.wait_until(lock, deadline, [this] { return wake_; });
        wake_ = false;
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        woken = wake_;
        wake_ = false;
    }
    lastTime_ = Clock::now();
    const double reached = std::chrono::duration_cast<Seconds>(lastTime_ - anchorTime_).count();
    const double passed = (reached - offset) / tickPeriod;
    const uint64_t result =
        (!woken && reached >= targetSeconds) || passed >= double(ticks) ? ticks : passed > 0 ? uint64_t(passed) : 0;
    lastTicks_ = now + result;
    return result;
}

} // namespace kl
