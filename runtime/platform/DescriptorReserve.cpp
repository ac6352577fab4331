#include "runtime/platform/DescriptorReserve.h"

#include "runtime/platform/IPv4Sockets.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kl::platform {

namespace {

struct Reserve {
    // Held across every accept and every change of the reserve; nothing else is taken under it.
    std::mutex gate;
    // Never given away: the reserve is a copy of it, so that a closing socket's number can be taken
    // over in one call. An eventfd that is never signalled, so a stale poll of it stays quiet.
    int anchor = -1;
    int reserve = -1;
    // Set while the reserve has been taken once and is not held; read without the gate by closes.
    std::atomic<bool> owed{false};
};

Reserve& process()
{
    // Never destroyed: sockets may close during the process's own teardown.
    static Reserve* reserve = new Reserve;
    return *reserve;
}

// Under the gate.
bool take(Reserve& r)
{
    if (r.reserve >= 0)
        return true;
    const int error = errno;
    if (r.anchor < 0)
        r.anchor = ::eventfd(0, EFD_CLOEXEC);
    if (r.anchor >= 0)
        r.reserve = ::fcntl(r.anchor, F_DUPFD_CLOEXEC, 0);
    r.owed.store(r.reserve < 0);
    errno = error;
    return r.reserve >= 0;
}

// Under the gate.
int acceptLocked(int listener, sockaddr* peer, socklen_t* length)
{
    const socklen_t room = length != nullptr ? *length : 0;
    for (;;) {
        if (length != nullptr)
            *length = room;
        const int fd = ::accept4(listener, peer, length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

} // namespace

bool isOutOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

std::string descriptorLimitText()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return "unknown";
    if (limit.rlim_cur == RLIM_INFINITY)
        return "unlimited";
    return std::to_string(static_cast<unsigned long long>(limit.rlim_cur));
}

int acceptGuarded(int listener, sockaddr* peer, socklen_t* length)
{
    Reserve& r = process();
    std::lock_guard<std::mutex> guard(r.gate);
    // An owed reserve comes before any client: without it no later client could be refused.
    if (r.owed.load())
        take(r);
    return acceptLocked(listener, peer, length);
}

void closeSocketDescriptor(int fd)
{
    if (fd < 0)
        return;
    Reserve& r = process();
    if (r.owed.load()) {
        std::lock_guard<std::mutex> guard(r.gate);
        // dup3 closes fd (a reset where the socket asked for one) and makes it the reserve at once.
        if (r.reserve < 0 && r.anchor >= 0 && ::dup3(r.anchor, fd, O_CLOEXEC) == fd) {
            r.reserve = fd;
            r.owed.store(false);
            return;
        }
    }
    ::close(fd);
}

namespace descriptorReserve {

bool renew()
{
    Reserve& r = process();
    std::lock_guard<std::mutex> guard(r.gate);
    return take(r);
}

Socket acceptOnReserve(const Socket& listener)
{
    Reserve& r = process();
    std::lock_guard<std::mutex> guard(r.gate);
    if (!take(r)) {
        errno = EMFILE;
        return Socket();
    }
    // No other accept runs meanwhile, so the number freed here is this accept's.
    ::close(r.reserve);
    r.reserve = -1;
    r.owed.store(true);
    const int fd = acceptLocked(listener.fd(), nullptr, nullptr);
    if (fd < 0)
        take(r);
    return Socket(fd);
}

namespace {

constexpr int kRoomRounds = 8;

struct RoomMakers {
    std::mutex lock;
    int next = 0;
    std::vector<std::pair<int, RoomMaker>> makers;
};

RoomMakers& roomMakers()
{
    static RoomMakers* makers = new RoomMakers;
    return *makers;
}

} // namespace

int addRoomMaker(RoomMaker maker)
{
    RoomMakers& m = roomMakers();
    std::lock_guard<std::mutex> guard(m.lock);
    m.makers.emplace_back(++m.next, std::move(maker));
    return m.next;
}

void removeRoomMaker(int id)
{
    RoomMakers& m = roomMakers();
    std::lock_guard<std::mutex> guard(m.lock);
    for (auto it = m.makers.begin(); it != m.makers.end(); ++it) {
        if (it->first == id) {
            m.makers.erase(it);
            return;
        }
    }
}

bool makeRoom()
{
    RoomMakers& m = roomMakers();
    std::lock_guard<std::mutex> guard(m.lock);
    // A choice goes stale when its connection speaks or goes before it is closed: choose again, a few times.
    for (int round = 0; round < kRoomRounds; ++round) {
        DisplacementChoice choice(DisplacementChoice::Clock::now());
        const RoomMaker* chosen = nullptr;
        for (const auto& maker : m.makers)
            if (maker.second.offer(choice))
                chosen = &maker.second;
        if (chosen == nullptr)
            return false;
        if (chosen->yield(choice))
            return true;
    }
    return false;
}

bool refusePending(const Socket& listener)
{
    Socket client = acceptOnReserve(listener);
    if (!client.valid())
        return false;
    // Its close hands the number straight back to the reserve.
    closeWithReset(client);
    return true;
}

} // namespace descriptorReserve

} // namespace kl::platform
