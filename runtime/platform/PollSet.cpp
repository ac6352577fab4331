/*
 * Wraps ppoll() around a vector whose first entry is an eventfd, so that another thread can end
 * the wait. The owner adds descriptors, calls wait(), then asks ready() with the indices add()
 * returned; clear() makes those indices void. A wait starts from zeroed results and empties a
 * raised eventfd, so several wake() calls before it count as one.
 */
#include "runtime/platform/PollSet.h"

#include <cerrno>
#include <ctime>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kl::platform {

PollSet::PollSet() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    entries_.push_back({wakeFd_, POLLIN, 0});
}

PollSet::~PollSet()
{
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

size_t PollSet::add(int fd, unsigned events)
{
    short wanted = 0;
    if ((events & kReadable) != 0)
        wanted |= POLLIN;
    if ((events & kWritable) != 0)
        wanted |= POLLOUT;
    if ((events & kUrgent) != 0)
        wanted |= POLLPRI;
    entries_.push_back({fd, wanted, 0});
    // The wake entry is not counted: the first add() makes the size 2 and returns 0, which ready()
    // finds at entry 1.
    return entries_.size() - 2;
}

int PollSet::wait(int64_t timeoutMicroseconds)
{
    timespec limit{};
    if (timeoutMicroseconds >= 0) {
        limit.tv_sec = static_cast<time_t>(timeoutMicroseconds / 1000000);
        // 2500000 microseconds become 2 s and 500000000 ns.
        limit.tv_nsec = static_cast<long>(timeoutMicroseconds % 1000000) * 1000;
    }
    for (pollfd& entry : entries_)
        entry.revents = 0;
    woken_ = false;
    // Without an eventfd (the host refused one) the wake entry is skipped by poll (negative fd).
    const int result = ppoll(entries_.data(), entries_.size(), timeoutMicroseconds >= 0 ? &limit : nullptr, nullptr);
    // A signal ends the wait early with 0, the same answer as a time-out, so callers must be ready
    // to wait again.
    if (result < 0)
        return errno == EINTR ? 0 : -1;
    int count = result;
    if ((entries_[0].revents & POLLIN) != 0) {
        uint64_t value = 0;
        while (read(wakeFd_, &value, sizeof value) < 0 && errno == EINTR) {
        }
        woken_ = true;
        --count;
    }
    return count;
}

unsigned PollSet::ready(size_t index) const
{
    const short events = entries_[index + 1].revents;
    unsigned result = 0;
    if ((events & (POLLIN | POLLHUP)) != 0)
        result |= kReadable;
    if ((events & POLLOUT) != 0)
        result |= kWritable;
    if ((events & (POLLERR | POLLNVAL)) != 0)
        result |= kFailed;
    if ((events & POLLPRI) != 0)
        result |= kUrgent;
    if ((events & POLLHUP) != 0)
        result |= kHangUp;
    return result;
}

void PollSet::wake()
{
    const uint64_t one = 1;
    // Only a counter at its maximum refuses, and that wakes the owner already.
    while (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace kl::platform
