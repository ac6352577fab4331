/*
 * Keeps a std::condition_variable_any on the heap between create and destroy, and answers EINVAL
 * from the other operations while there is none.
 */
#include "runtime/platform/HostConditionVariable.h"

#include "runtime/platform/HostMutex.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <new>

namespace kl {

struct HostConditionVariable::State {
    // The _any form is needed because HostMutex is not a std::mutex; it asks only for lock() and
    // unlock().
    std::condition_variable_any cond;
};

HostConditionVariable::~HostConditionVariable()
{
    destroy();
}

int HostConditionVariable::create()
{
    destroy();
    state_ = new (std::nothrow) State();
    return state_ != nullptr ? 0 : ENOMEM;
}

int HostConditionVariable::destroy()
{
    if (state_ == nullptr)
        return EINVAL;
    delete state_;
    state_ = nullptr;
    return 0;
}

int HostConditionVariable::notifyOne()
{
    if (state_ == nullptr)
        return EINVAL;
    state_->cond.notify_one();
    return 0;
}

int HostConditionVariable::notifyAll()
{
    if (state_ == nullptr)
        return EINVAL;
    state_->cond.notify_all();
    return 0;
}

// The lock must be held exactly once: the wait unlocks it a single time, so a deeper recursive
// hold would keep other threads out.
int HostConditionVariable::waitFor(HostMutex& lock, uint32_t milliseconds)
{
    if (state_ == nullptr)
        return EINVAL;
    const std::cv_status status = state_->cond.wait_for(lock, std::chrono::milliseconds(milliseconds));
    return status == std::cv_status::timeout ? ETIMEDOUT : 0;
}

int HostConditionVariable::wait(HostMutex& lock)
{
    if (state_ == nullptr)
        return EINVAL;
    state_->cond.wait(lock);
    return 0;
}

} // namespace kl
