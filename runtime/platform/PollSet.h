#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <vector>

namespace kl::platform {

// Descriptors to wait on together with a wake-up that any thread can raise (an eventfd). The owner
// thread fills the set, waits and reads the results; `wake` is the only call for other threads.
class PollSet {
public:
    // A hung-up peer reads as readable: the read then answers the end.
    static constexpr unsigned kReadable = 1;
    static constexpr unsigned kWritable = 2;
    // Reported only: the descriptor has an error or is no descriptor.
    static constexpr unsigned kFailed = 4;
    // Out-of-band (urgent) data waits.
    static constexpr unsigned kUrgent = 8;
    // Reported only: the peer hung up or the connection failed.
    static constexpr unsigned kHangUp = 16;

    PollSet();
    ~PollSet();
    PollSet(const PollSet&) = delete;
    PollSet& operator=(const PollSet&) = delete;

    void clear() { entries_.resize(1); }
    // The entry's index for `ready`.
    size_t add(int fd, unsigned events);
    // Waits at most timeoutMicroseconds (negative: no limit) for a ready descriptor or a wake-up,
    // which it consumes. The number of ready descriptors; 0 on time-out or wake-up, -1 on an error.
    int wait(int64_t timeoutMicroseconds);
    unsigned ready(size_t index) const;
    // False when the host refused the wake-up's eventfd.
    bool canWake() const { return wakeFd_ >= 0; }
    // True when the last wait consumed a wake-up.
    bool woken() const { return woken_; }

    // Ends the owner's current or next wait at once. Safe from any thread.
    void wake();

private:
    std::vector<pollfd> entries_;
    int wakeFd_ = -1;
    bool woken_ = false;
};

} // namespace kl::platform
