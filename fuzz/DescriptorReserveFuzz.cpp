// The process's descriptor reserve driven with renews, accepts (guarded, on the reserve, refusing),
// closes, pending clients and a full descriptor table in any order, against a model: whether the
// reserve is held, and every descriptor the process has open, counted after each step.
#include "runtime/platform/DescriptorReserve.h"
#include "runtime/platform/Socket.h"

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace reserve = kl::platform::descriptorReserve;

namespace {

constexpr int kHighestCounted = 1024;
constexpr rlim_t kStarvedLimit = 256;
constexpr size_t kMaxSteps = 64;
constexpr size_t kMaxClients = 8;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "DescriptorReserveFuzz: %s\n", what);
        std::abort();
    }
}

// Probed one by one: with the table full, listing /proc/self/fd would need a descriptor itself.
int openDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < kHighestCounted; ++fd)
        if (::fcntl(fd, F_GETFD) >= 0)
            ++count;
    return count;
}

bool isEventFd(int fd)
{
    char link[64] = {};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    return n > 0 && std::strstr(link, "eventfd") != nullptr;
}

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "client socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "client connect");
    return fd;
}

struct Model {
    bool held = true;
    bool starved = false;
    int pending = 0;
    std::vector<int> clients;
    std::vector<kl::platform::Socket> accepted;
    std::vector<int> filler;
    int base = 0;

    int expected() const
    {
        return base + (held ? 1 : 0) + static_cast<int>(clients.size() + accepted.size() + filler.size());
    }
};

// Takes every free descriptor below the lowered limit.
void fill(Model& m)
{
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
        m.filler.push_back(fd);
    check(kl::platform::isOutOfDescriptors(errno), "filling the table ends for want of descriptors");
}

void starve(Model& m, const rlimit& saved)
{
    rlimit low = saved;
    // Above every descriptor open now, so that all of them are counted.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, kStarvedLimit);
    check(m.expected() + 24 < static_cast<int>(low.rlim_cur), "room under the lowered limit");
    check(::setrlimit(RLIMIT_NOFILE, &low) == 0, "lowering the limit");
    m.starved = true;
    fill(m);
}

void feed(Model& m, const rlimit& saved)
{
    for (int fd : m.filler)
        ::close(fd);
    m.filler.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    m.starved = false;
}

void takeAccepted(Model& m, kl::platform::Socket socket)
{
    const int fd = socket.fd();
    check(fd >= 0, "an accept with a client pending takes it");
    check((::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, "accepted sockets are non-blocking");
    check((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0, "accepted sockets close on exec");
    --m.pending;
    m.accepted.push_back(std::move(socket));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kl::platform::Socket listener = kl::platform::listenLoopback(0, 64);
    check(listener.valid(), "listener");
    const uint16_t port = listener.localPort();
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);

    Model m;
    check(reserve::renew(), "the reserve is taken with descriptors free");
    m.base = openDescriptors() - 1;

    for (size_t step = 0; step < size && step < kMaxSteps; ++step) {
        const uint8_t op = data[step];
        const size_t pick = op >> 3;
        switch (op & 7) {
        case 0: {
            const bool wasHeld = m.held;
            const bool ok = reserve::renew();
            if (!m.starved || wasHeld)
                m.held = true;
            check(ok == m.held, "renew tells whether the reserve is held");
            break;
        }
        case 1:
            if (!m.starved && m.clients.size() < kMaxClients) {
                m.clients.push_back(connectTo(port));
                ++m.pending;
            }
            break;
        case 2: {
            // A guarded accept takes an owed reserve back first.
            if (!m.starved)
                m.held = true;
            errno = 0;
            const int fd = kl::platform::acceptGuarded(listener.fd(), nullptr, nullptr);
            if (m.starved) {
                check(fd < 0 && kl::platform::isOutOfDescriptors(errno), "the reserve is no accept's");
            } else if (m.pending > 0) {
                takeAccepted(m, kl::platform::Socket(fd));
            } else {
                check(fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK), "nothing pending");
            }
            break;
        }
        case 3: {
            errno = 0;
            kl::platform::Socket client = reserve::acceptOnReserve(listener);
            if (!m.held && m.starved) {
                check(!client.valid() && errno == EMFILE, "without the reserve nothing is taken");
                break;
            }
            m.held = true;
            if (m.pending > 0) {
                takeAccepted(m, std::move(client));
                m.held = false;
            } else {
                check(!client.valid() && (errno == EAGAIN || errno == EWOULDBLOCK), "nothing pending");
            }
            break;
        }
        case 4: {
            const bool refused = reserve::refusePending(listener);
            if (!m.held && m.starved) {
                check(!refused, "without the reserve nothing is refused");
                break;
            }
            check(refused == (m.pending > 0), "a pending client is refused");
            if (refused)
                --m.pending;
            // The refused client's close hands the reserve straight back.
            m.held = true;
            break;
        }
        case 5:
            if (!m.accepted.empty()) {
                const size_t i = pick % m.accepted.size();
                const int fd = m.accepted[i].fd();
                const bool owed = !m.held;
                // Through closeSocketDescriptor.
                m.accepted[i].close();
                m.accepted.erase(m.accepted.begin() + static_cast<std::ptrdiff_t>(i));
                if (owed) {
                    check(::fcntl(fd, F_GETFD) >= 0 && isEventFd(fd), "a close while owed makes the reserve");
                    m.held = true;
                } else {
                    check(::fcntl(fd, F_GETFD) < 0, "a close while held closes");
                }
            }
            break;
        case 6:
            if (!m.clients.empty()) {
                const size_t i = pick % m.clients.size();
                ::close(m.clients[i]);
                m.clients.erase(m.clients.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
        case 7:
            if (m.starved)
                feed(m, saved);
            else
                starve(m, saved);
            break;
        }
        // Whatever a step freed is taken again: a full table stays full.
        if (m.starved)
            fill(m);
        check(openDescriptors() == m.expected(), "every descriptor accounted for");
    }

    // Back to the start: clients and accepted sockets gone, nothing pending, the reserve held.
    feed(m, saved);
    m.accepted.clear();
    for (int fd = kl::platform::acceptGuarded(listener.fd(), nullptr, nullptr); fd >= 0;
         fd = kl::platform::acceptGuarded(listener.fd(), nullptr, nullptr))
        ::close(fd);
    for (int fd : m.clients)
        ::close(fd);
    check(reserve::renew(), "the reserve is taken back");
    check(openDescriptors() == m.base + 1, "nothing left but the reserve");
    return 0;
}
