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
    return fd_ >= 0 && poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN) != 0;
}

InputWake::Outcome InputWake::wait(int fd) const
{
    if (fd < 0)
        return {true, false}; // poll would pass over it; the read reports the bad descriptor
    pollfd fds[2] = {{fd, POLLIN, 0}, {fd_, POLLIN, 0}};
    const nfds_t count = fd_ >= 0 ? 2 : 1;
    for (;;) {
        const int result = poll(fds, count, -1);
        if (result > 0)
            break;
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

} // namespace kl::platform
