#include "runtime/platform/InputWake.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kl::platform {

InputWake::InputWake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

InputWake::~InputWake()
{
    if (fd_ >= 0)
        close(fd_);
}

void InputWake::raise()
{
    const uint64_t one = 1;
    // Only a counter at its maximum refuses, and that is raised already.
    while (fd_ >= 0 && write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void InputWake::lower()
{
    uint64_t count = 0;
    while (fd_ >= 0 && read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool InputWake::raised() const
{
    pollfd wake{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN) != 0;
}

InputWake::Outcome InputWake::wait(int fd) const
{
    return poll(fd, -1);
}

InputWake::Outcome InputWake::check(int fd) const
{
    return poll(fd, 0);
}

InputWake::Outcome InputWake::poll(int fd, int timeoutMs) const
{
    if (fd < 0)
        return {true, false}; // poll would pass over it; the read reports the bad descriptor
    pollfd fds[2] = {{fd, POLLIN, 0}, {fd_, POLLIN, 0}};
    const nfds_t count = fd_ >= 0 ? 2 : 1;
    for (;;) {
        const int result = ::poll(fds, count, timeoutMs);
        if (result > 0)
            break;
        if (result == 0 && timeoutMs >= 0)
            return {false, false};
        // A failed poll cannot say more: the read will tell what is wrong with the descriptor.
        if (result < 0 && errno != EINTR && errno != EAGAIN)
            return {true, false};
    }
    Outcome outcome;
    // End of input, an error or a bad descriptor: the read answers at once.
    outcome.ready = fds[0].revents != 0;
    outcome.woken = count == 2 && (fds[1].revents & POLLIN) != 0;
    return outcome;
}

InputWatch::InputWatch(int fd, const InputWake& wake, std::function<void()> tell)
{
    // Without a wake-up of its own the watch could not be ended: the waiter then hears of the input
    // at its own pace only.
    if (end_.fd_ < 0)
        return;
    thread_ = std::thread([fd, watched = wake.fd_, end = end_.fd_, tell = std::move(tell)] {
        pollfd fds[3] = {{end, POLLIN, 0}, {fd, POLLIN, 0}, {watched, POLLIN, 0}};
        // A bad descriptor is ready for the reader at once; poll would pass over it.
        if (fd >= 0) {
            const nfds_t count = watched >= 0 ? 3 : 2;
            for (;;) {
                const int result = ::poll(fds, count, -1);
                if (result > 0)
                    break;
                // The reader finds out what is wrong with the descriptor.
                if (result < 0 && errno != EINTR && errno != EAGAIN)
                    break;
            }
            if ((fds[0].revents & POLLIN) != 0)
                return;
        }
        tell();
    });
}

InputWatch::~InputWatch()
{
    if (!thread_.joinable())
        return;
    end_.raise();
    thread_.join();
}

} // namespace kl::platform
