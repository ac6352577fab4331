/*
 * Lets one thread sleep until another hands it input; wake_ latches a wake that comes before the
 * wait, and several count as one.
 */
#include "runtime/core/IdleSimulation.h"

#include <chrono>

namespace kl {

HostInputWait::~HostInputWait()
{
    std::lock_guard<std::mutex> lock(mutex_);
}

void HostInputWait::wake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
    // Notified under the lock, so the destructor, which takes it too, cannot finish before this
    // call is done with woken_.
    woken_.notify_all();
}

void HostInputWait::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait(lock, [this] { return wake_; });
    wake_ = false;
}

void HostInputWait::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = false;
}

bool HostInputWait::waitFor(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool woken = woken_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return wake_; });
    wake_ = false;
    return woken;
}

} // namespace kl
