#pragma once

#include <condition_variable>
#include <mutex>

namespace kl::platform {

// A host event: manual reset stays signalled until reset; auto reset releases
// one waiter and clears itself.
class Event {
public:
    explicit Event(bool manualReset, bool initiallySignalled = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Releases the waiters present now (all for manual reset, one for auto
    // reset) and leaves the event clear.
    void pulse();
    // Waits until signalled; a negative timeout waits for ever. False on time-out.
    bool wait(long timeoutMs = -1);

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool manualReset_;
    bool signalled_;
    unsigned long waiters_ = 0;
    unsigned long pulseGeneration_ = 0;
    unsigned long pulseReleases_ = 0;
};

} // namespace kl::platform
