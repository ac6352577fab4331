#pragma once

#include <cstdint>

namespace kl {

class HostMutex;

// A heap-allocated host condition variable used with a held HostMutex.
// Operations return 0 or the host's error code; waits may wake spuriously.
class HostConditionVariable {
public:
    HostConditionVariable() = default;
    ~HostConditionVariable();
    HostConditionVariable(const HostConditionVariable&) = delete;
    HostConditionVariable& operator=(const HostConditionVariable&) = delete;

    int create();
    int destroy();
    int notifyOne();
    int notifyAll();
    // Releases the lock while waiting and holds it again on return; ETIMEDOUT
    // when the time-out passed without a notification.
    int waitFor(HostMutex& lock, uint32_t milliseconds);
    int wait(HostMutex& lock);

private:
    struct State;
    State* state_ = nullptr;
};

} // namespace kl
