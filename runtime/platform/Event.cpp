#include "runtime/platform/Event.h"

#include <chrono>

namespace kl::platform {

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled)
{
}

void Event::set()
{
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = true;
    if (manualReset_)
        cond_.notify_all();
    else
        cond_.notify_one();
}

void Event::reset()
{
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

void Event::pulse()
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (waiters_ != 0) {
        ++pulseGeneration_;
        pulseReleases_ = manualReset_ ? waiters_ : 1;
        cond_.notify_all();
    }
    signalled_ = false;
}

bool Event::wait(long timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned long generation = pulseGeneration_;
    auto released = [&] {
        return signalled_ || (pulseGeneration_ != generation && pulseReleases_ != 0);
    };
    ++waiters_;
    bool ok;
    if (timeoutMs < 0) {
        cond_.wait(lock, released);
        ok = true;
    } else {
        ok = cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), released);
    }
    --waiters_;
    if (!ok)
        return false;
    if (signalled_) {
        if (!manualReset_)
            signalled_ = false;
    } else {
        --pulseReleases_;
    }
    return true;
}

} // namespace kl::platform
