#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kl {

// A counting semaphore with a maximum: a release that would pass the maximum is dropped, so at most
// `maximum` signals wait to be taken.
class HostSemaphore {
public:
    HostSemaphore(uint32_t initialCount, uint32_t maximum);
    HostSemaphore(const HostSemaphore&) = delete;
    HostSemaphore& operator=(const HostSemaphore&) = delete;

    // False when the count already stood at the maximum and the signal was dropped.
    bool release();
    // Blocks without time limit until a signal is there, then takes it.
    void wait();
    // Takes a signal when one is there; never blocks.
    bool tryWait();
    uint32_t count();
    uint32_t maximum() const { return maximum_; }

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    uint32_t count_;
    const uint32_t maximum_;
};

} // namespace kl
