#include "net/SocketIO.h"

#include "runtime/platform/DescriptorReserve.h"

#include "tests/support/NoFreeDescriptor.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using kl::platform::Socket;

constexpr int kWaitMs = 10000;

bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

std::string receiveExactly(const Socket& socket, size_t count)
{
    std::string text;
    char buffer[4096];
    while (text.size() < count && kl::platform::waitReadable(socket.fd(), kWaitMs)) {
        const ssize_t n = socket.receive(buffer, std::min(sizeof buffer, count - text.size()));
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// True when the peer closed its end within the wait.
bool closedByPeer(const Socket& socket)
{
    char byte;
    return kl::platform::waitReadable(socket.fd(), kWaitMs) && socket.receive(&byte, 1) == 0;
}

// Counts the worker's callbacks; the receive filter keeps all but bytes 'x'.
class RecordingHandler : public SocketIO::EventHandler {
public:
    void connected(const Socket&) override { ++connections; }
    void disconnected() override { ++disconnections; }
    uint32_t filterReceived(uint8_t* buffer, uint32_t count) override
    {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (buffer[i] != 'x')
                buffer[kept++] = buffer[i];
        }
        return kept;
    }
    std::atomic<int> connections{0};
    std::atomic<int> disconnections{0};
};

// A worker on its thread, stopped and joined at the end.
class Worker {
public:
    explicit Worker(uint16_t startPort = 0, bool quiet = true, uint32_t ringSize = 16384) : io("term", ringSize)
    {
        io.setStartPort(startPort);
        io.setQuiet(quiet);
    }
    ~Worker() { stop(); }
    void start()
    {
        thread = std::thread(&SocketIO::threadMain, &io);
        EXPECT_TRUE(eventually([this] { return io.getPort() != 0; }));
    }
    void stop()
    {
        io.stop();
        if (thread.joinable())
            thread.join();
    }
    Socket connect() { return kl::platform::connectTcp("127.0.0.1", io.getPort(), kWaitMs); }

    SocketIO io;
    std::thread thread;
};

TEST(SocketIO, AnnouncesTheOsChosenPortUnlessQuiet)
{
    for (bool quiet : {false, true}) {
        testsupport::OutputCapture capture(1);
        Worker worker(0, quiet);
        worker.start();
        const uint16_t port = worker.io.getPort();
        worker.stop();
        const std::string expected =
            quiet ? "" : "term: Listening for serial connection on port " + std::to_string(port) + "\n";
        EXPECT_EQ(capture.stop(), expected);
    }
}

TEST(SocketIO, ABusyPortIsPassedOver)
{
    Socket busy = kl::platform::listenLoopback(0, 1);
    ASSERT_TRUE(busy.valid());
    Worker worker(busy.localPort());
    worker.start();
    EXPECT_GT(worker.io.getPort(), busy.localPort());
    EXPECT_LT(worker.io.getPort(), busy.localPort() + SocketIO::kPortRange);
}

TEST(SocketIO, MovesBytesBothWaysAndFiltersThem)
{
    RecordingHandler handler;
    Worker worker;
    worker.io.setHandler(&handler);
    worker.start();
    Socket client = worker.connect();
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(eventually([&] { return handler.connections == 1 && worker.io.isConnected(); }));

    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    ASSERT_TRUE(client.sendAll(all.data(), all.size(), kWaitMs));
    std::string expected = all;
    expected.erase(expected.find('x'), 1);
    ASSERT_TRUE(eventually([&] { return worker.io.rxRing().usedCount() == expected.size(); }));
    std::string received(expected.size(), '\0');
    worker.io.rxRing().read(reinterpret_cast<uint8_t*>(&received[0]), static_cast<uint32_t>(received.size()));
    EXPECT_EQ(received, expected);

    // More than two passes' worth.
    std::string out;
    for (int i = 0; i < 10000; ++i)
        out.push_back(static_cast<char>('a' + i % 26));
    ASSERT_EQ(worker.io.txRing().write(reinterpret_cast<const uint8_t*>(out.data()), 10000), 10000u);
    EXPECT_EQ(receiveExactly(client, out.size()), out);
    worker.io.setHandler(nullptr);
}

TEST(SocketIO, ALeavingClientIsFollowedByTheNextOnTheSamePortWithUnreadBytesKept)
{
    RecordingHandler handler;
    Worker worker;
    worker.io.setHandler(&handler);
    worker.start();
    const uint16_t port = worker.io.getPort();
    {
        Socket first = worker.connect();
        ASSERT_TRUE(first.sendAll("abc", 3, kWaitMs));
        ASSERT_TRUE(eventually([&] { return worker.io.rxRing().usedCount() == 3; }));
    }
    ASSERT_TRUE(eventually([&] { return handler.disconnections == 1 && !worker.io.isConnected(); }));
    Socket second = worker.connect();
    ASSERT_TRUE(second.valid());
    ASSERT_TRUE(eventually([&] { return handler.connections == 2; }));
    EXPECT_EQ(worker.io.getPort(), port);
    EXPECT_EQ(worker.io.rxRing().pop(), 'a');
    worker.stop();
    EXPECT_EQ(handler.disconnections, 2);
    worker.io.setHandler(nullptr);
}

TEST(SocketIO, ASecondClientReplacesTheFirst)
{
    RecordingHandler handler;
    Worker worker;
    worker.io.setHandler(&handler);
    worker.start();
    Socket first = worker.connect();
    ASSERT_TRUE(eventually([&] { return handler.connections == 1; }));
    Socket second = worker.connect();
    EXPECT_TRUE(closedByPeer(first));
    ASSERT_TRUE(eventually([&] { return handler.connections == 2 && handler.disconnections == 1; }));
    // The second is the one served now.
    worker.io.txRing().write(reinterpret_cast<const uint8_t*>("hi"), 2);
    EXPECT_EQ(receiveExactly(second, 2), "hi");
    worker.stop();
    worker.io.setHandler(nullptr);
}

double threadCpuSeconds(std::thread& thread)
{
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// True when the server resets the connection: the connect itself reports it when the reset comes
// before the connect has seen its answer, else the first read does.
bool refusedOnConnect(const Socket& client, uint16_t port)
{
    const int connected = kl::platform::connectOpenSocket(client, "127.0.0.1", port, kWaitMs);
    if (connected != 0)
        return connected == ECONNRESET;
    char byte = 0;
    return kl::platform::waitReadable(client.fd(), kWaitMs) && ::recv(client.fd(), &byte, 1, 0) < 0 &&
           errno == ECONNRESET;
}

// Out of descriptors, a client that cannot be accepted would keep the listener ready: it is refused
// on the process's reserve, and the worker's thread waits instead of polling without end.
TEST(SocketIO, OutOfDescriptorsAPendingClientIsRefusedAndTheThreadDoesNotSpin)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' check of an object's type opens a pipe, which fails at the limit";
#endif
    RecordingHandler handler;
    Worker worker;
    worker.io.setHandler(&handler);
    worker.start();
    Socket client = kl::platform::openTcp();
    ASSERT_TRUE(client.valid());
    {
        tests::NoFreeDescriptor full;
        EXPECT_TRUE(refusedOnConnect(client, worker.io.getPort()));
        const double before = threadCpuSeconds(worker.thread);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Generous: a spinning thread uses the whole second.
        EXPECT_LT(threadCpuSeconds(worker.thread) - before, 0.2);
    }
    EXPECT_EQ(handler.connections, 0);
    // Served again once descriptors are back.
    Socket later = worker.connect();
    EXPECT_TRUE(eventually([&] { return handler.connections == 1; }));
    worker.stop();
    worker.io.setHandler(nullptr);
}

// Out of descriptors, a newcomer that replaces the terminal's client is accepted on the process's
// reserve, which the replaced client's close gives back. Here another server's accept is under way
// as the newcomer comes (blocked, it holds the accepts' turn until its own client connects), and
// another part of the process opens a descriptor once the replaced client is seen closed. A client
// closed before its newcomer is accepted frees a number that open takes; the newcomer is then kept
// on the reserve with no close to give it back, and every later newcomer of any server at the limit
// waits unanswered.
TEST(SocketIO, AClientReplacedAtTheLimitGivesTheReserveBackWhateverElseTakesDescriptors)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' check of an object's type opens a pipe, which fails at the limit";
#endif
    namespace reserve = kl::platform::descriptorReserve;
    RecordingHandler handler;
    Worker worker;
    worker.io.setHandler(&handler);
    worker.start();
    Socket other = kl::platform::listenLoopback(0, 4);
    ASSERT_TRUE(other.valid());
    ASSERT_EQ(fcntl(other.fd(), F_SETFL, fcntl(other.fd(), F_GETFL) & ~O_NONBLOCK), 0);
    Socket first = worker.connect();
    Socket second = kl::platform::openTcp();
    Socket othersClient = kl::platform::openTcp();
    ASSERT_TRUE(first.valid() && second.valid() && othersClient.valid());
    ASSERT_TRUE(eventually([&] { return handler.connections == 1; }));
    ASSERT_TRUE(reserve::renew());
    Socket othersAccepted;
    int stolen = -1;
    {
        tests::NoFreeDescriptor full;
        ASSERT_FALSE(full.taken.empty());
        // The one number the other server's blocked accept holds for its client.
        const int held = full.taken.back();
        close(held);
        full.taken.pop_back();
        std::atomic<bool> leave{false};
        std::thread otherServer([&] {
            // Out of descriptors only while the check below holds the number for a moment.
            do
                othersAccepted = Socket(kl::platform::acceptGuarded(other.fd(), nullptr, nullptr));
            while (!othersAccepted.valid() && kl::platform::isOutOfDescriptors(errno) && !leave.load());
        });
        // A number an accept holds for its client is busy to dup2 until the client comes.
        const bool holding = eventually([&] {
            errno = 0;
            if (dup2(other.fd(), held) == held)
                close(held);
            return errno == EBUSY;
        });
        const bool came =
            holding && kl::platform::connectOpenSocket(second, "127.0.0.1", worker.io.getPort(), kWaitMs) == 0;
        if (came) {
            // Closed at once when closed before the newcomer is accepted; else not until the accept's turn.
            char byte = 0;
            if (kl::platform::waitReadable(first.fd(), 2000))
                EXPECT_EQ(first.receive(&byte, 1), 0);
            stolen = open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        // Its client ends the other server's accept, whatever failed before.
        leave.store(true);
        const int othersConnect =
            kl::platform::connectOpenSocket(othersClient, "127.0.0.1", other.localPort(), kWaitMs);
        otherServer.join();
        ASSERT_TRUE(holding) << "the other server's accept never held its number";
        ASSERT_TRUE(came);
        ASSERT_EQ(othersConnect, 0);
        EXPECT_TRUE(othersAccepted.valid());
        EXPECT_LT(stolen, 0) << "the replaced client's number was free before the newcomer was accepted";
        EXPECT_TRUE(closedByPeer(first));
        ASSERT_TRUE(eventually([&] { return handler.connections == 2; }));
        EXPECT_TRUE(reserve::renew()) << "the reserve taken for the newcomer was not given back";
    }
    if (stolen >= 0)
        close(stolen);
    worker.io.txRing().write(reinterpret_cast<const uint8_t*>("hi"), 2);
    EXPECT_EQ(receiveExactly(second, 2), "hi");
    worker.stop();
    worker.io.setHandler(nullptr);
}

TEST(SocketIO, AFullReceiveRingStopsReadingUntilTheTerminalTakesBytes)
{
    Worker worker(0, true, 16);
    worker.start();
    Socket client = worker.connect();
    ASSERT_TRUE(client.sendAll("0123456789abcdefghij", 20, kWaitMs));
    ASSERT_TRUE(eventually([&] { return worker.io.rxRing().isFull(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(worker.io.rxRing().usedCount(), 15u);
    uint8_t taken[15];
    EXPECT_EQ(worker.io.rxRing().read(taken, 15), 15u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(taken), 15), "0123456789abcde");
    ASSERT_TRUE(eventually([&] { return worker.io.rxRing().usedCount() == 5; }));
    EXPECT_EQ(worker.io.rxRing().pop(), 'f');
}

} // namespace
