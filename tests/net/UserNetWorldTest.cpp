/*
 * Exercises the host side of user-mode networking with real loopback sockets. Each test opens
 * sockets or listeners through UserNetWorld, plays the remote end with platform sockets, and turns
 * the network loop by hand with poll() until a Receiver has seen the callback it waits for.
 * Receiver also supplies the deadline that bounds every wait, while RecordingOwner collects frames
 * and warnings. Two hooks replace the connect and bind calls where an error could not be had
 * reliably from the system.
 */
#include "net/usernet/UserNetWorld.h"
#include "runtime/platform/DescriptorReserve.h"
#include "runtime/platform/IPv4Sockets.h"
#include "tests/support/NoFreeDescriptor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using kl::platform::PollSet;
using kl::platform::Socket;
using UserNetProxy::host_tcp_socket;
using UserNetProxy::host_udp_socket;

constexpr int kWaitMs = 10000;
// With the Receiver's deadline 20 ahead of the clock, 400 idle cycles cover about 8000 units of
// the world's time before a test gives up.
constexpr int kMostCycles = 400;
// In network order, as the world's socket calls take it. The platform's listen and bind helpers
// take INADDR_LOOPBACK in host order instead.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

class RecordingOwner : public UserNetWorld::Owner {
public:
    bool deliverToGuest(const uint8_t* frame, size_t length) override
    {
        frames.emplace_back(frame, frame + length);
        return true;
    }
    void warning(const std::string& text) override { warnings.push_back(text); }

    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::string> warnings;
};

// A receiver that counts its callbacks; what it wants and does is set by the test. Its deadline keeps
// every wait short, so a test's loop of cycles always ends.
class Receiver : public UserNetProxy::socket_callback_receiver {
public:
    explicit Receiver(UserNetWorld& world) : world_(world) {}
    void onConnected() override
    {
        ++connected;
        if (whenConnected)
            whenConnected();
    }
    void onReadable(bool urgent) override
    {
        ++readable;
        // Once set it stays set, so a later ordinary read does not hide that an urgent one came.
        urgentSeen = urgentSeen || urgent;
        if (whenReadable)
            whenReadable(urgent);
    }
    void onWritable() override
    {
        ++writable;
        if (whenWritable)
            whenWritable();
    }
    void onTimer() override
    {
        ++timers;
        // Zero means no deadline is armed; the next question from the world arms a new one.
        deadline = 0;
    }
    bool wantsRead() override { return read; }
    bool wantsWrite() override { return write; }
    bool nextDeadline(uint64_t& out) override
    {
        // The deadline is fixed once and then kept until it fires. Computing it afresh at every
        // question would push it ahead of the clock each time, and it would not come due.
        if (deadline == 0)
            deadline = world_.now() + 20;
        out = deadline;
        return true;
    }

    bool read = false;
    bool write = false;
    uint64_t deadline = 0;
    int connected = 0;
    int readable = 0;
    int writable = 0;
    int timers = 0;
    bool urgentSeen = false;
    // Each hook may be left empty. It runs after the counter has gone up, so it may destroy the
    // socket that is calling.
    std::function<void()> whenConnected;
    std::function<void(bool)> whenReadable;
    std::function<void()> whenWritable;

private:
    UserNetWorld& world_;
};

struct UserNetWorldTest : ::testing::Test {
    RecordingOwner owner;
    // Built after the owner it reports to and destroyed before it. Sockets and receivers are
    // locals of the tests, so they normally go before the world does.
    UserNetWorld world{owner, ""};
    PollSet wake;

    // The condition is tested before each poll, so nothing is waited for if it already holds, and
    // once more at the end, so success in the last cycle counts.
    bool cycleUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < kMostCycles && !done(); ++i)
            world.poll(wake);
        return done();
    }
};

// A port on 127.0.0.1 on which nothing listens (the OS gave it, then it was closed).
uint16_t closedPort()
{
    // The port number is read before the listener is closed at the end of the function.
    Socket listener = kl::platform::listenLoopback(0, 1);
    return listener.localPort();
}

TEST(UserNetWorldStates, ConnectErrorsMapToStates)
{
    // Besides zero and the errors with a state of their own, the table has two without one, EACCES
    // and EADDRNOTAVAIL, which both end in kFailed.
    const struct {
        int error;
        int32_t state;
    } cases[] = {
        {0, host_tcp_socket::kConnected},         {EINPROGRESS, host_tcp_socket::kConnecting},
        {ENETUNREACH, host_tcp_socket::kUnreachable}, {EHOSTUNREACH, host_tcp_socket::kUnreachable},
        {ECONNREFUSED, host_tcp_socket::kRefused},    {ETIMEDOUT, host_tcp_socket::kTimedOut},
        {EACCES, host_tcp_socket::kFailed},           {EADDRNOTAVAIL, host_tcp_socket::kFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserNetWorld::connectState(c.error), c.state) << std::strerror(c.error);
}

TEST_F(UserNetWorldTest, ConnectToClosedPortIsRefusedWithOneCallback)
{
    Receiver receiver(world);
    auto socket = world.openTcpSocket(kLoopback, closedPort(), &receiver, 65536);
    ASSERT_TRUE(cycleUntil([&] { return socket->state() != host_tcp_socket::kConnecting; }));
    EXPECT_EQ(socket->state(), host_tcp_socket::kRefused);
    // Further cycles would show a second onConnected if the failed socket were still being
    // watched. The receiver does not want to read, so no read callback may come either.
    for (int i = 0; i < 5; ++i)
        world.poll(wake);
    EXPECT_EQ(receiver.connected, 1);
    EXPECT_EQ(receiver.readable, 0);
}

TEST_F(UserNetWorldTest, ConnectErrorsThroughTheSeamGiveTheirStatesAtOnce)
{
    for (const auto& c : {std::make_pair(ENETUNREACH, 3), std::make_pair(ETIMEDOUT, 4)}) {
        // The first hook stands in for connect and returns its errno, so the state is known before
        // openTcpSocket returns. A null second hook leaves bind as it is.
        world.setHostCalls({[&](const Socket&, uint32_t, uint16_t) { return c.first; }, nullptr});
        Receiver receiver(world);
        auto socket = world.openTcpSocket(kLoopback, 9, &receiver, 4096);
        EXPECT_EQ(socket->state(), c.second);
        world.poll(wake);
        EXPECT_EQ(receiver.connected, 0) << "a connect that failed at once has no connect event";
    }
}

TEST_F(UserNetWorldTest, DataBothWaysAndUrgentByte)
{
    Socket listener = kl::platform::listenLoopback(0, 1);
    Receiver receiver(world);
    receiver.read = true;
    auto socket = world.openTcpSocket(kLoopback, listener.localPort(), &receiver, 65536);
    // A pending connection makes the listener readable, so the accept that follows has something
    // to take. The kernel completes the handshake on loopback without any poll of the world.
    ASSERT_TRUE(kl::platform::waitReadable(listener.fd(), kWaitMs));
    Socket peer = kl::platform::acceptConnection(listener);
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(cycleUntil([&] { return receiver.connected == 1; }));
    EXPECT_EQ(socket->state(), host_tcp_socket::kConnected);

    std::string got;
    bool urgentByte = false;
    receiver.whenReadable = [&](bool urgent) {
        uint8_t buffer[64];
        bool flag = false;
        int status = 0;
        // The flag is passed only when the callback announced urgent data, which lets the socket
        // mark the byte. An ordinary read passes null.
        const size_t n = socket->receive(buffer, sizeof buffer, urgent ? &flag : nullptr, status);
        EXPECT_EQ(status, host_tcp_socket::kStatusMore);
        got.append(reinterpret_cast<char*>(buffer), n);
        urgentByte = urgentByte || flag;
    };
    ASSERT_TRUE(peer.sendAll("hello", 5, kWaitMs));
    // The last argument sends the byte as urgent data. It must still arrive in its place in the
    // stream, which is why the test waits for 6 bytes and expects "hello!".
    ASSERT_EQ(kl::platform::sendWith(peer, "!", 1, true), 1);
    ASSERT_TRUE(cycleUntil([&] { return got.size() >= 6; }));
    EXPECT_EQ(got, "hello!");
    EXPECT_TRUE(urgentByte);
    EXPECT_TRUE(receiver.urgentSeen);

    int status = 0;
    EXPECT_EQ(socket->send(reinterpret_cast<const uint8_t*>("back"), 4, 0, status), 4u);
    EXPECT_EQ(status, host_tcp_socket::kStatusMore);
    EXPECT_EQ(socket->shutdownSend(), 0);
    char buffer[16];
    ASSERT_TRUE(kl::platform::waitReadable(peer.fd(), kWaitMs));
    EXPECT_EQ(peer.receive(buffer, sizeof buffer), 4);
    // The end of the stream may arrive after the data, so it gets a wait of its own; a read of 0
    // bytes then means the sender has finished.
    ASSERT_TRUE(kl::platform::waitReadable(peer.fd(), kWaitMs));
    EXPECT_EQ(peer.receive(buffer, sizeof buffer), 0) << "the sending direction was shut down";

    peer.close();
    int endStatus = 1;
    // Replaces the first hook, which expected more data on every read. Now the peer has closed,
    // and reading has to come to the end status.
    receiver.whenReadable = [&](bool) {
        uint8_t byte;
        socket->receive(&byte, 1, nullptr, endStatus);
    };
    ASSERT_TRUE(cycleUntil([&] { return endStatus == host_tcp_socket::kStatusEnd; }));
}

TEST_F(UserNetWorldTest, ABlockedSendWaitsForWritabilityInsteadOfCallingAgain)
{
    Socket listener = kl::platform::listenLoopback(0, 1);
    Receiver receiver(world);
    auto socket = world.openTcpSocket(kLoopback, listener.localPort(), &receiver, 16384);
    ASSERT_TRUE(kl::platform::waitReadable(listener.fd(), kWaitMs));
    Socket peer = kl::platform::acceptConnection(listener);
    // Small buffers at both ends let the send fill up after little data. The chunk of 65536 bytes
    // is larger than either, so sends are cut short and soon return 0.
    const int small = 16384;
    setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(cycleUntil([&] { return receiver.connected == 1; }));

    std::vector<uint8_t> chunk(65536, 0x42);
    size_t sent = 0;
    bool blocked = false;
    receiver.write = true;
    receiver.whenWritable = [&] {
        int status = 0;
        const size_t n = socket->send(chunk.data(), chunk.size(), 0, status);
        ASSERT_EQ(status, host_tcp_socket::kStatusMore);
        sent += n;
        // Full means 0 bytes taken while the status still says more; a failed send would have
        // another status and stop the check above.
        blocked = n == 0;
    };
    ASSERT_TRUE(cycleUntil([&] { return blocked; })) << "the peer reads nothing, so the send blocks";
    // Acknowledgements may still free some room; then the socket stays full and, being blocked, is
    // not called again (each cycle ends on the receiver's timer instead).
    int quietCycles = 0;
    int callsWhenBlocked = receiver.writable;
    ASSERT_TRUE(cycleUntil([&] {
        // Counts cycles in a row without a write callback. A call starts the count again and moves
        // callsWhenBlocked up to the newest total, so late room is tolerated: after calls 7, 7, 8
        // the count is back at 0. Six quiet cycles in a row are needed.
        quietCycles = receiver.writable == callsWhenBlocked ? quietCycles + 1 : 0;
        callsWhenBlocked = receiver.writable;
        return quietCycles > 5;
    })) << "a blocked socket is called back every cycle";
    EXPECT_TRUE(blocked);

    std::vector<uint8_t> buffer(1 << 20);
    size_t drained = 0;
    // Reads exactly as much as was sent. A wait that times out ends the loop early, and the
    // comparison after it then fails.
    while (drained < sent && kl::platform::waitReadable(peer.fd(), kWaitMs)) {
        const ssize_t n = peer.receive(buffer.data(), buffer.size());
        ASSERT_GT(n, 0);
        drained += static_cast<size_t>(n);
    }
    EXPECT_EQ(drained, sent);
    // Draining the peer gives the socket room again, so the world must resume the callbacks it had
    // stopped.
    ASSERT_TRUE(cycleUntil([&] { return receiver.writable > callsWhenBlocked; }));
}

// Every host socket belongs to its owner's pointer; one still held when the world goes is closed and cut
// loose there (deleting it would leave its owner a dangling pointer), and its owner destroys it later.
TEST(UserNetWorldEnd, SocketsStillHeldAreClosedAndOutliveTheWorld)
{
    Socket listener = kl::platform::listenLoopback(0, 1);
    RecordingOwner owner;
    auto world = std::make_unique<UserNetWorld>(owner, "");
    // The receiver keeps a reference to the world for its clock, so nothing may ask for its
    // deadline after the reset below.
    Receiver receiver(*world);
    auto tcp = world->openTcpSocket(kLoopback, listener.localPort(), &receiver, 65536);
    auto udp = world->openUdpSocket(&receiver);
    ASSERT_TRUE(kl::platform::waitReadable(listener.fd(), kWaitMs));
    Socket peer = kl::platform::acceptConnection(listener);
    ASSERT_TRUE(peer.valid());
    world.reset();
    char byte = 0;
    ASSERT_TRUE(kl::platform::waitReadable(peer.fd(), kWaitMs));
    // The socket object is still alive here, so the end the peer sees comes from the world's
    // destruction and not from the owner letting go.
    EXPECT_EQ(peer.receive(&byte, 1), 0) << "the world closed the connection";
    int status = 0;
    // On a socket cut loose, send takes nothing and sendTo simply returns. Destroying both
    // afterwards must not reach back into the world that is gone.
    EXPECT_EQ(tcp->send(reinterpret_cast<const uint8_t*>("x"), 1, 0, status), 0u);
    udp->sendTo(kLoopback, listener.localPort(), reinterpret_cast<const uint8_t*>("x"), 1);
    tcp.reset();
    udp.reset();
}

TEST_F(UserNetWorldTest, ReceiverDestroyingItsSocketInACallbackLeavesTheOthersServed)
{
    Socket listener = kl::platform::listenLoopback(0, 4);
    std::vector<std::unique_ptr<Receiver>> receivers;
    std::vector<std::unique_ptr<host_tcp_socket>> sockets(3);
    for (size_t i = 0; i < 3; ++i) {
        receivers.push_back(std::make_unique<Receiver>(world));
        // The receiver destroys the very socket whose callback is running, so the world may not
        // use that socket after the call, nor lose its place among the others. `i` is captured by
        // value because the loop variable changes.
        receivers[i]->whenConnected = [&sockets, i] { sockets[i].reset(); };
        sockets[i] = world.openTcpSocket(kLoopback, listener.localPort(), receivers[i].get(), 65536);
    }
    // Nobody accepts these connections; a backlog of 4 lets the kernel complete all three.
    ASSERT_TRUE(cycleUntil([&] { return !sockets[0] && !sockets[1] && !sockets[2]; }));
    for (const auto& receiver : receivers)
        EXPECT_EQ(receiver->connected, 1);
}

TEST_F(UserNetWorldTest, WakeEndsAnIdleWait)
{
    // With no socket open there is no deadline to end the wait. The wake may come before the
    // thread has entered poll, so it has to be remembered; if it were lost, join would hang.
    std::thread waiter([&] { world.poll(wake); });
    wake.wake();
    waiter.join();
    EXPECT_EQ(world.nextTimeout(), UINT64_MAX) << "nothing to wait for but the wake";
}

TEST_F(UserNetWorldTest, TimedOutWaitAdvancesTheClockToTheDeadline)
{
    Receiver receiver(world);
    auto socket = world.openUdpSocket(&receiver);
    receiver.deadline = world.now() + 30;
    // Kept aside because onTimer sets the receiver's own deadline back to zero during the poll.
    const uint64_t deadline = receiver.deadline;
    world.poll(wake);
    // Reports the timeout the last wait was given, not one worked out anew: the receiver has no
    // deadline armed by now and would arm one only 20 ahead. Exactly 30 also requires that the
    // clock stood still between setting the deadline and polling.
    EXPECT_EQ(world.nextTimeout(), 30u);
    EXPECT_GE(world.now(), deadline);
    EXPECT_EQ(receiver.timers, 1);
}

TEST_F(UserNetWorldTest, UdpDatagramsWithTheirSender)
{
    Receiver receiver(world);
    receiver.read = true;
    auto socket = world.openUdpSocket(&receiver);
    Socket peer = kl::platform::openDatagramSocket();
    ASSERT_EQ(kl::platform::bindIPv4(peer, INADDR_LOOPBACK, 0), 0);
    const uint16_t peerPort = kl::platform::boundPort(peer);
    socket->sendTo(kLoopback, peerPort, reinterpret_cast<const uint8_t*>("ping"), 4);

    char buffer[16];
    uint32_t from = 0;
    uint16_t fromPort = 0;
    bool ipv4 = false;
    ASSERT_TRUE(kl::platform::waitReadable(peer.fd(), kWaitMs));
    ASSERT_EQ(kl::platform::receiveFromIPv4(peer, from, fromPort, ipv4, buffer, sizeof buffer), 4);
    // The reply goes to the address and port the datagram came from, which shows that the world's
    // socket receives on the port it sends from.
    ASSERT_EQ(kl::platform::sendToIPv4(peer, from, fromPort, "pong!", 5), 5);

    std::string got;
    uint32_t source = 0;
    uint16_t sourcePort = 0;
    receiver.whenReadable = [&](bool) {
        uint8_t data[16];
        const size_t n = socket->receiveFrom(source, sourcePort, data, sizeof data);
        got.assign(reinterpret_cast<char*>(data), n);
    };
    ASSERT_TRUE(cycleUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, "pong!");
    EXPECT_EQ(source, kLoopback);
    EXPECT_EQ(sourcePort, peerPort);
}

TEST_F(UserNetWorldTest, HundredBusyPortsGiveAWarningEachAndNoForward)
{
    // The second hook stands in for bind and refuses every port, so the search runs to its limit:
    // 100 ports in a row, 5000 to 5099, with a warning for each and 0 as the result.
    world.setHostCalls({nullptr, [](const Socket&, uint32_t, uint16_t) { return EADDRINUSE; }});
    EXPECT_EQ(world.openListeners(0, 5000, 0x0A000001, 22), 0);
    ASSERT_EQ(owner.warnings.size(), 100u);
    EXPECT_EQ(owner.warnings.front(), "Unable to bind to port '5000'");
    EXPECT_EQ(owner.warnings.back(), "Unable to bind to port '5099'");
    owner.warnings.clear();
    // With a given address the warning names it in front of the port; the call above, with address
    // 0, names the port alone.
    EXPECT_EQ(world.openListeners(INADDR_LOOPBACK, 6000, 0x0A000001, 22), 0);
    ASSERT_EQ(owner.warnings.size(), 100u);
    EXPECT_EQ(owner.warnings.front(), "Unable to bind to '127.0.0.1:6000'");
    EXPECT_EQ(world.listenerCount(), 0u);
}

TEST_F(UserNetWorldTest, BusyPortBindsTheNextAndAcceptsForTheGuest)
{
    Socket busy = kl::platform::listenLoopback(0, 1);
    const uint16_t port = busy.localPort();
    const uint16_t bound = world.openListeners(INADDR_LOOPBACK, port, 0xAC143301, 22);
    // The listener above holds the first port, so the search must land on a later one. How much
    // later depends on what else is in use.
    ASSERT_GT(bound, port);
    EXPECT_EQ(owner.warnings.front(), "Unable to bind to '127.0.0.1:" + std::to_string(port) + "'");

    struct Accepted {
        uint32_t guestAddress = 0, peerAddress = 0;
        uint16_t guestPort = 0, peerPort = 0;
        std::unique_ptr<host_tcp_socket> socket;
    } accepted;
    Receiver receiver(world);
    world.setForwardAcceptor([&](uint32_t guestAddress, uint16_t guestPort, uint32_t peerAddress, uint16_t peerPort,
                                 std::unique_ptr<host_tcp_socket> socket) {
        accepted = {guestAddress, peerAddress, guestPort, peerPort, std::move(socket)};
        // The returned receiver is the one that will get the accepted socket's callbacks.
        return &receiver;
    });
    Socket client = kl::platform::connectTcp("127.0.0.1", bound, kWaitMs);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(cycleUntil([&] { return accepted.socket != nullptr; }));
    // openListeners takes the guest address in host order, while the acceptor gets it in network
    // order. 0xAC143301 is 172.20.51.1.
    EXPECT_EQ(accepted.guestAddress, htonl(0xAC143301));
    EXPECT_EQ(accepted.guestPort, 22);
    EXPECT_EQ(accepted.peerAddress, kLoopback);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(client.fd(), reinterpret_cast<sockaddr*>(&local), &length);
    // The port the client's own socket is bound to is the peer port the acceptor must have been
    // told.
    EXPECT_EQ(accepted.peerPort, ntohs(local.sin_port));
    EXPECT_EQ(accepted.socket->state(), host_tcp_socket::kConnected);

    // The accepted socket calls back the receiver it was given.
    receiver.read = true;
    ASSERT_TRUE(client.sendAll("x", 1, kWaitMs));
    ASSERT_TRUE(cycleUntil([&] { return receiver.readable > 0; }));
}

// Out of descriptors with the process's reserve gone, a forward's listener is held back; once
// descriptors are free again its pending client is taken, though nothing else wakes the network thread.
TEST_F(UserNetWorldTest, HeldListenersAreTakenBackWithAQuietGuest)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' check of an object's type opens a pipe, which fails at the limit";
#endif
    world.openListeners(INADDR_LOOPBACK, 0, 0xAC143301, 22);
    // Port 0 lets the system choose, so the real number is asked from the listener by its index.
    const uint16_t port = world.listenerPort(0);
    ASSERT_NE(port, 0);
    // Set on the network thread and read on the test's thread. The socket is stored first, so a
    // true flag means it is there.
    std::atomic<bool> accepted{false};
    std::unique_ptr<host_tcp_socket> socket;
    world.setForwardAcceptor([&](uint32_t, uint16_t, uint32_t, uint16_t, std::unique_ptr<host_tcp_socket> taken) {
        socket = std::move(taken);
        accepted = true;
        return nullptr;
    });
    Socket other = kl::platform::listenLoopback(0, 1);
    // Opened while descriptors are still to be had; once the limit is reached, only sockets that
    // already exist can connect.
    Socket first = kl::platform::openTcp();
    Socket client = kl::platform::openTcp();
    ASSERT_TRUE(other.valid() && first.valid() && client.valid());
    tests::NoFreeDescriptor full;
    // A client kept on the reserve leaves none for the world.
    ASSERT_EQ(kl::platform::connectOpenSocket(first, "127.0.0.1", other.localPort(), kWaitMs), 0);
    Socket kept;
    // The connection may need a moment to reach the listener's queue, so the accept is tried up to
    // 100 times, 10 ms apart. The result then occupies the reserve for the rest of the test.
    for (int i = 0; i < 100 && !kept.valid(); ++i) {
        kept = kl::platform::descriptorReserve::acceptOnReserve(other);
        if (!kept.valid())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(kept.valid());
    ASSERT_EQ(kl::platform::connectOpenSocket(client, "127.0.0.1", port, kWaitMs), 0);
    // The client is already connected in the kernel's queue, so the listener is readable, but
    // accepting it needs a descriptor. After a few cycles the world must hold the listener back
    // and leave the client waiting.
    for (int i = 0; i < 20 && !world.listenersHeld(); ++i)
        world.poll(wake);
    ASSERT_TRUE(world.listenersHeld());
    ASSERT_FALSE(accepted);

    std::atomic<bool> stop{false};
    std::thread network([&] {
        while (!stop)
            world.poll(wake);
    });
    // The network thread is in its wait, with nothing that would wake it, when descriptors come back.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Only the limit is lifted here and no wake is sent, so the world has to notice by itself that
    // it can accept again.
    full.release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!accepted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The flag must be set before the wake. The other way round, the thread could wake, find it
    // still false and go back into its wait.
    stop = true;
    wake.wake();
    // The world is read from this thread again only after the network thread has ended.
    network.join();
    EXPECT_TRUE(accepted) << "the held listener was not taken back";
    EXPECT_FALSE(world.listenersHeld());
}

TEST_F(UserNetWorldTest, DumpPrintsOnlyExactChannels)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    RecordingOwner other;
    UserNetWorld dumping(other, "tcpin,etherout");
    dumping.setDumpOutput(out);
    std::vector<uint8_t> bytes;
    // Every third byte is lowered by 0x41, giving 00 42 43 03 45 and so on, so printable and
    // control bytes alternate in the text column.
    for (int i = 0; i < 20; ++i)
        bytes.push_back(static_cast<uint8_t>(0x41 + i - (i % 3 == 0 ? 0x41 : 0)));
    dumping.dump(bytes.data(), bytes.size(), "tcpin");
    // "tcp" is only the beginning of a listed name and "tcpout" is not listed, so neither may
    // print. The empty dump that follows still prints its heading.
    dumping.dump(bytes.data(), bytes.size(), "tcp");
    dumping.dump(bytes.data(), bytes.size(), "tcpout");
    dumping.dump(bytes.data(), 0, "etherout");
    // The dump was written through the same stream, so reading has to start again from its
    // beginning.
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(out);
    // Rows hold 16 bytes, so 20 bytes make a second row at offset 0x10 with 4 of them. The 12 that
    // are missing are filled with 3 spaces each, 36 in all, which keeps the text column in line.
    // Control bytes show as dots.
    EXPECT_EQ(text, "#0 tcpin:\n"
                    "000000   00 42 43 03 45 46 06 48 49 09 4b 4c 0c 4e 4f 0f | .BC.EF.HI.KL.NO. |\n"
                    "000010   51 52 12 54" +
                        std::string(36, ' ') + " | QR.T |\n#0 etherout:\n");
}

} // namespace
