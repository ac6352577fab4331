/*
 * Exercises TCP sockets and a poll set against the real kernel over loopback. Most tests start
 * from a connected pair made in a single thread and then send, close or wait on its ends. Failures
 * are checked through errno, which is therefore cleared before calls whose error is compared.
 * Threads appear only where one side has to act while the other is blocked.
 */
#include "runtime/platform/Socket.h"
#include "runtime/platform/PollSet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using kl::platform::acceptConnection;
using kl::platform::connectTcp;
using kl::platform::listenLoopback;
using kl::platform::PollSet;
using kl::platform::Socket;

// An upper bound that keeps a failing test from hanging, not an expected duration. The poll set is
// given it times 1000, 10,000,000, which still fits an int.
constexpr int kWaitMs = 10000;

// A connected pair on loopback: the listener's accepted end and the client's end.
struct Connection {
    // Kept with the pair so that its port can still be read and stays listened on while the
    // connection is used.
    Socket listener;
    Socket server;
    Socket client;
};

// Port 0 lets the system choose a free one. The kernel completes the handshake from the listen
// backlog, so connecting before accepting works in one thread. The checks are EXPECT because
// ASSERT can't be used in a function that returns a value; after a failure the caller gets invalid
// sockets.
Connection connectPair()
{
    Connection c;
    c.listener = listenLoopback(0, 2);
    EXPECT_TRUE(c.listener.valid()) << std::strerror(errno);
    c.client = connectTcp("127.0.0.1", c.listener.localPort(), kWaitMs);
    EXPECT_TRUE(c.client.valid()) << std::strerror(errno);
    // Accepting doesn't block, so the pending connection has to be waited for first.
    EXPECT_TRUE(kl::platform::waitReadable(c.listener.fd(), kWaitMs));
    c.server = acceptConnection(c.listener);
    EXPECT_TRUE(c.server.valid()) << std::strerror(errno);
    return c;
}

// Returns less than count on a timeout, an error or the peer's end, so callers must compare the
// result. The loop is needed because TCP may deliver one send in several parts.
std::string receiveExactly(const Socket& socket, size_t count)
{
    std::string text;
    char buffer[4096];
    while (text.size() < count) {
        if (!kl::platform::waitReadable(socket.fd(), kWaitMs))
            break;
        // Never asks for more than is still missing, so later bytes stay in the socket.
        const ssize_t n = socket.receive(buffer, std::min(sizeof buffer, count - text.size()));
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

TEST(Socket, ListenerTakesAnOsPortOnLoopbackOnlyAndABusyPortIsRefused)
{
    Socket listener = listenLoopback(0, 2);
    ASSERT_TRUE(listener.valid());
    const uint16_t port = listener.localPort();
    ASSERT_NE(port, 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The kernel reports the address in network byte order, while INADDR_LOOPBACK is in host
    // order.
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);

    errno = 0;
    Socket second = listenLoopback(port, 2);
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(errno, EADDRINUSE);

    // Nothing pending: the accept does not block.
    errno = 0;
    EXPECT_FALSE(acceptConnection(listener).valid());
    EXPECT_EQ(errno, EAGAIN);
}

TEST(Socket, BytesTravelBothWaysAndTheEndIsAZeroReceive)
{
    Connection c = connectPair();
    std::string all;
    // All 256 byte values, zero included, so that any handling of the data as text would show.
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    ASSERT_TRUE(c.client.sendAll(all.data(), all.size(), kWaitMs));
    EXPECT_EQ(receiveExactly(c.server, all.size()), all);
    ASSERT_TRUE(c.server.sendAll("back", 4, kWaitMs));
    EXPECT_EQ(receiveExactly(c.client, 4), "back");

    c.client.close();
    ASSERT_TRUE(kl::platform::waitReadable(c.server.fd(), kWaitMs));
    char byte;
    EXPECT_EQ(c.server.receive(&byte, 1), 0);
}

TEST(Socket, SendingToAGonePeerFailsWithoutEndingTheProcess)
{
    Connection c = connectPair();
    // A reset instead of an orderly close, so that the next sends see the error at once.
    const linger abort{1, 0};
    ASSERT_EQ(setsockopt(c.client.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    c.client.close();
    std::vector<char> block(65536, 'x');
    bool failed = false;
    // Tries for about a second at most, 100 times 10 ms, until the reset has arrived. It sleeps
    // only after a successful send, so errno is still that of the failed one.
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = c.server.send(block.data(), block.size()) < 0;
        if (!failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << std::strerror(errno);
}

TEST(Socket, SendAllGivesUpWhenThePeerReadsNothingAndSendsEverythingWhenItReads)
{
    Connection c = connectPair();
    // 64 MiB, meant to exceed what the socket buffers take while nobody reads, so that the sender
    // has to wait and its limit of 50 runs out.
    std::vector<char> block(64 << 20, 'y');
    EXPECT_FALSE(c.server.sendAll(block.data(), block.size(), 50));

    // A fresh pair, because part of the abandoned block is still in the first one.
    Connection d = connectPair();
    std::string received;
    // The sender below waits without limit, so another thread must drain the 4 MiB. The text is
    // read only after the join.
    std::thread reader([&] { received = receiveExactly(d.client, 4 << 20); });
    EXPECT_TRUE(d.server.sendAll(block.data(), 4 << 20, -1));
    reader.join();
    EXPECT_EQ(received, std::string(4 << 20, 'y'));
}

TEST(Socket, ConnectFailuresAreReported)
{
    // Without closedPort the case uses port 1, which doesn't matter: a host name and an octet of
    // 300 are both refused as addresses with EINVAL.
    struct Case {
        const char* address;
        bool closedPort;
        int error;
    };
    // A port that was just released has no listener.
    uint16_t closed = 0;
    {
        Socket probe = listenLoopback(0, 1);
        closed = probe.localPort();
    }
    for (const Case& c : {Case{"127.0.0.1", true, ECONNREFUSED}, Case{"localhost", false, EINVAL},
                          Case{"127.0.0.300", false, EINVAL}}) {
        errno = 0;
        Socket socket = connectTcp(c.address, c.closedPort ? closed : 1, kWaitMs);
        EXPECT_FALSE(socket.valid()) << c.address;
        EXPECT_EQ(errno, c.error) << c.address;
    }
}

TEST(Socket, APortLeftInTimeWaitCanBeListenedOnAgain)
{
    uint16_t port = 0;
    {
        Connection c = connectPair();
        port = c.listener.localPort();
        // The server side closes first, so its port is the one left in TIME_WAIT.
        c.server.close();
        // Waits for the server's end to arrive before the client closes, which keeps the order of
        // closing fixed; no byte is expected.
        receiveExactly(c.client, 1);
    }
    Socket again = listenLoopback(port, 2);
    EXPECT_TRUE(again.valid()) << std::strerror(errno);
}

TEST(PollSet, AWakeFromAnotherThreadEndsAWaitWithoutLimit)
{
    PollSet set;
    Connection c = connectPair();
    set.add(c.server.fd(), PollSet::kReadable);
    std::thread waker([&set] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        set.wake();
    });
    // The connection is idle, so only the wake can end this wait. It returns 0 because no
    // descriptor is ready, and woken() tells it from a timeout.
    EXPECT_EQ(set.wait(-1), 0);
    EXPECT_TRUE(set.woken());
    waker.join();
    // The wake-up was consumed: the next wait runs out.
    EXPECT_EQ(set.wait(1000), 0);
    EXPECT_FALSE(set.woken());
}

TEST(PollSet, ReportsWhichDescriptorIsReadyAndWritable)
{
    PollSet set;
    Connection c = connectPair();
    const size_t server = set.add(c.server.fd(), PollSet::kReadable);
    const size_t client = set.add(c.client.fd(), PollSet::kReadable | PollSet::kWritable);
    // Only the client counts: its send buffer has room, but neither end has data to read.
    ASSERT_EQ(set.wait(kWaitMs * 1000), 1);
    EXPECT_EQ(set.ready(server), 0u);
    EXPECT_EQ(set.ready(client), PollSet::kWritable);

    ASSERT_TRUE(c.client.sendAll("z", 1, kWaitMs));
    // Drops the client, which is still writable and would count again, and makes the earlier
    // indices void.
    set.clear();
    const size_t again = set.add(c.server.fd(), PollSet::kReadable);
    ASSERT_EQ(set.wait(kWaitMs * 1000), 1);
    EXPECT_EQ(set.ready(again), PollSet::kReadable);

    // A wake-up raised before the wait is not lost.
    set.wake();
    set.clear();
    // The set is empty here, so the 0 comes from the wake, which clear() has kept.
    EXPECT_EQ(set.wait(kWaitMs * 1000), 0);
    EXPECT_TRUE(set.woken());
}

} // namespace
