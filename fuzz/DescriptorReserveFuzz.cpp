// The process's descriptor reserve driven with renews, accepts (guarded, on the reserve, refusing),
// closes, pending clients and a full descriptor table in any order, against a model: whether the
// reserve is held, and every descriptor the process has open, counted after each step.
#include "DescriptorFuzzSupport.h"
#include "runtime/platform/DescriptorReserve.h"
#include "runtime/platform/Socket.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace reserve = kl::platform::descriptorReserve;

namespace {

using descriptorfuzz::check;
using descriptorfuzz::openDescriptors;

constexpr size_t kMaxSteps = 64;
// Counts clients still open. A closed one may remain pending, so the pending count can pass 8,
// though not 64, as a step adds one at most.
constexpr size_t kMaxClients = 8;

// Reads the link under /proc, which takes no descriptor and so works with a full table. readlink
// adds no terminator; the zeroed array and the spared last byte supply it.
bool isEventFd(int fd)
{
    char link[64] = {};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    return n > 0 && std::strstr(link, "eventfd") != nullptr;
}

// What the process should look like after each step. pending counts connections waiting on the
// listener, which hold no descriptor here; base counts the descriptors open at the start without
// the reserve.
struct Model {
    bool held = true;
    int pending = 0;
    std::vector<int> clients;
    std::vector<kl::platform::Socket> accepted;
    descriptorfuzz::FullTable table;
    int base = 0;

    int expected() const
    {
        // With the reserve held, two clients, one accepted socket and no filler this is base + 1 +
        // 2 + 1.
        return base + (held ? 1 : 0) + static_cast<int>(clients.size() + accepted.size() + table.held());
    }
};

// Takes over the socket, which stays open in the model until a close step or the end of the run,
// and removes one client from the pending count.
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
    // Static, so it is opened once and outlives each run. Its queue does too, which is why the end
    // of a run has to empty it.
    static kl::platform::Socket listener = kl::platform::listenLoopback(0, 64);
    check(listener.valid(), "listener");
    const uint16_t port = listener.localPort();

    Model m;
    check(reserve::renew(), "the reserve is taken with descriptors free");
    // The reserve was just taken, so it is among the open descriptors; expected() adds it
    // separately.
    m.base = openDescriptors() - 1;

    for (size_t step = 0; step < size && step < kMaxSteps; ++step) {
        const uint8_t op = data[step];
        // The low three bits choose the step, the upper five an element: 0x15 is step 5 with pick
        // 2, which is index 0 of two accepted sockets.
        const size_t pick = op >> 3;
        switch (op & 7) {
        case 0: {
            const bool wasHeld = m.held;
            const bool ok = reserve::renew();
            // Taking the reserve needs a free descriptor. With the table full and the reserve not
            // held, renew has to fail and the model stays as it was.
            if (!m.table.full() || wasHeld)
                m.held = true;
            check(ok == m.held, "renew tells whether the reserve is held");
            break;
        }
        case 1:
            // A client needs a descriptor of its own, so none is opened while the table is full.
            // The connection completes without an accept and waits on the listener.
            if (!m.table.full() && m.clients.size() < kMaxClients) {
                const int fd = descriptorfuzz::openClient();
                descriptorfuzz::connectClient(fd, port);
                m.clients.push_back(fd);
                ++m.pending;
            }
            break;
        case 2: {
            // A guarded accept takes an owed reserve back first.
            if (!m.table.full())
                m.held = true;
            // Cleared so that an old errno cannot satisfy the checks below.
            errno = 0;
            const int fd = kl::platform::acceptGuarded(listener.fd(), nullptr, nullptr);
            // This holds even with the reserve held and a client waiting; that client stays
            // pending.
            if (m.table.full()) {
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
            if (!m.held && m.table.full()) {
                check(!client.valid() && errno == EMFILE, "without the reserve nothing is taken");
                break;
            }
            // Here the reserve was either held already or could be taken from a free descriptor.
            // An accepted client then uses it up: held drops by one, accepted grows by one, and
            // the expected total does not change.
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
            if (!m.held && m.table.full()) {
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
                // The number is kept because the checks look at it again after the close: it must
                // have become the reserve's eventfd if one was owed, and be free otherwise.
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
                // pending is left alone: on Linux a connection reset before its accept stays in
                // the queue and is still handed out.
                const size_t i = pick % m.clients.size();
                ::close(m.clients[i]);
                m.clients.erase(m.clients.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
        case 7:
            if (m.table.full())
                m.table.release();
            else
                m.table.fill();
            break;
        }
        // Whatever a step freed is taken again: a full table stays full.
        if (m.table.full())
            m.table.fill();
        // Compared after every step, so a leaked or wrongly closed descriptor shows at the step
        // that caused it.
        check(openDescriptors() == m.expected(), "every descriptor accounted for");
    }

    // Back to the start: clients and accepted sockets gone, nothing pending, the reserve held.
    m.table.release();
    // The table is released first, so that the accepts and the renew below have descriptors to
    // work with.
    m.accepted.clear();
    // The next run's model starts with no pending clients, so the shared listener's queue is
    // emptied until an accept fails.
    for (int fd = kl::platform::acceptGuarded(listener.fd(), nullptr, nullptr); fd >= 0;
         fd = kl::platform::acceptGuarded(listener.fd(), nullptr, nullptr))
        ::close(fd);
    for (int fd : m.clients)
        ::close(fd);
    // The run may have ended with the reserve owed; it must be held again before the final count,
    // which allows base plus that one.
    check(reserve::renew(), "the reserve is taken back");
    check(openDescriptors() == m.base + 1, "nothing left but the reserve");
    return 0;
}
