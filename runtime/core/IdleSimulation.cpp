#include "runtime/core/IdleSimulation.h"

namespace kl {

HostInputWait::~HostInputWait()
{
    std::lock_guard<std::mutex> lock(mutex_);
}

void HostInputWait::wake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
    woken_.notify_all();
}

void HostInputWait::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait(lock, [this] { return wake_; });
    wake_ = false;
}

} // namespace kl
