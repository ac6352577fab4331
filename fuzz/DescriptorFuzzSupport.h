#pragma once

#include "runtime/platform/DescriptorReserve.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace descriptorfuzz {

// Every descriptor the targets open stays below this.
constexpr int kHighestCounted = 1024;
constexpr rlim_t kFullLimit = 256;

inline void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Probed one by one: with the table full, listing /proc/self/fd would need a descriptor itself.
inline int openDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < kHighestCounted; ++fd)
        if (::fcntl(fd, F_GETFD) >= 0)
            ++count;
    return count;
}

// A blocking IPv4 client socket whose reads wait at most five seconds. Its close resets the
// connection: thousands of runs a minute would otherwise use up the local ports in TIME_WAIT.
inline int openClient()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "client socket");
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    return fd;
}

inline void connectClient(int fd, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return;
    // Interrupted (the fuzzer's alarm), the connection goes on by itself.
    check(errno == EINTR, "client connect");
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    int ready = ::poll(&wait, 1, 5000);
    while (ready < 0 && errno == EINTR)
        ready = ::poll(&wait, 1, 5000);
    check(ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0, "client connect");
}

// The process's descriptor limit lowered and every free descriptor below it taken, until release.
class FullTable {
public:
    FullTable() = default;
    FullTable(const FullTable&) = delete;
    FullTable& operator=(const FullTable&) = delete;
    ~FullTable() { release(); }

    bool full() const { return full_; }
    size_t held() const { return filler_.size(); }

    void fill()
    {
        if (!full_) {
            ::getrlimit(RLIMIT_NOFILE, &saved_);
            rlimit low = saved_;
            low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, kFullLimit);
            // Above every descriptor open now, so that all of them are counted.
            check(openDescriptors() + 24 < static_cast<int>(low.rlim_cur), "room under the lowered limit");
            check(::setrlimit(RLIMIT_NOFILE, &low) == 0, "lowering the limit");
            full_ = true;
        }
        // Again after a step freed one: a full table stays full.
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        for (; fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
            filler_.push_back(fd);
        check(kl::platform::isOutOfDescriptors(errno), "filling the table ends for want of descriptors");
    }

    void release()
    {
        for (int fd : filler_)
            ::close(fd);
        filler_.clear();
        if (full_)
            ::setrlimit(RLIMIT_NOFILE, &saved_);
        full_ = false;
    }

private:
    rlimit saved_{};
    bool full_ = false;
    std::vector<int> filler_;
};

} // namespace descriptorfuzz
