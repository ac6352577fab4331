/*
 * Counts signals under a mutex, with a condition variable that wakes one waiter for each accepted
 * release.
 */
#include "runtime/platform/HostSemaphore.h"

#include <algorithm>

namespace kl {

// An initial count above the maximum is cut to it: 5 with a maximum of 3 starts at 3.
HostSemaphore::HostSemaphore(uint32_t initialCount, uint32_t maximum)
    : count_(std::min(initialCount, maximum)), maximum_(maximum)
{
}

bool HostSemaphore::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ >= maximum_)
            return false;
        ++count_;
    }
    signalled_.notify_one();
    return true;
}

void HostSemaphore::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is tested again after waking, as a tryWait may have taken the signal first.
    signalled_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

bool HostSemaphore::tryWait()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0)
        return false;
    --count_;
    return true;
}

uint32_t HostSemaphore::count()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

} // namespace kl
