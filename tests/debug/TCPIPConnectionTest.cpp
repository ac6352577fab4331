/*
 * Exercises the server's TCP connection over loopback sockets, along with the MessageBuffer that
 * carries its frames. A test typically creates a listener, connects a RawClient, waits until the
 * listener is readable and only then accepts, after which one side sends and the other checks what
 * arrives. Port ranges, failing system calls, oversized lengths, a closing peer and concurrent
 * senders are covered. Messages are checked by capturing a standard descriptor; the log level some
 * of them need is shared state, so it is set back to 0 afterwards.
 */
#include "debug/TCPIPConnection.h"
#include "debug/VEXICommLog.h"
#include "tests/debug/VEXITransportFixtures.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <memory>
#include <thread>

namespace {

using eslapi::MessageBuffer;
using eslapi::TCPIPConnection;
using transporttest::Bytes;
using transporttest::RawClient;

// Counts directory entries, so the result includes the two dot entries and the descriptor opendir
// itself uses. Only the difference between two calls means anything. Gives -1 if the directory
// cannot be opened.
int openDescriptors()
{
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr)
        return -1;
    while (readdir(directory) != nullptr)
        ++count;
    closedir(directory);
    return count;
}

// A port from the OS, held by a listener of its own, and whether the next port was free a moment ago.
struct HeldPort {
    // Members are initialised in the order of their declaration, so socket has to stay declared
    // before port, which is read from it.
    HeldPort() : socket(kl::platform::listenLoopback(0, 1)), port(socket.localPort()) {}
    bool nextIsFree() const
    {
        // Port 65535 has no successor: 65536 cast to 16 bits would be 0, which asks the OS for any
        // port and would wrongly count as free.
        if (port == 0 || port == 65535)
            return false;
        kl::platform::Socket probe = kl::platform::listenIPv4("127.0.0.1", static_cast<uint16_t>(port + 1), 1);
        return probe.valid();
    }
    kl::platform::Socket socket;
    int port;
};

TEST(TCPIPConnection, ListenerTakesTheNextPortWhenTheFirstIsHeld)
{
    // Other tests' connections take ports too: look for an OS-given port whose next one is free.
    std::unique_ptr<HeldPort> found;
    // A candidate that does not fit is destroyed at the end of its pass, so at most one is held at
    // a time; the search gives up after 50.
    for (int attempt = 0; attempt < 50 && found == nullptr; ++attempt) {
        auto candidate = std::make_unique<HeldPort>();
        if (candidate->port != 0 && candidate->nextIsFree())
            found = std::move(candidate);
    }
    // Finding no such pair says something about the machine and nothing about the listener, so the
    // test is skipped rather than failed.
    if (found == nullptr)
        GTEST_SKIP() << "no OS-given port with a free next port";
    HeldPort& held = *found;
    // The range has two ports and the first is taken, so success is possible only on the second.
    auto listener = TCPIPConnection::createListener("127.0.0.1", held.port, held.port + 1);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->getPort(), held.port + 1);
    EXPECT_EQ(listener->getHost(), "localhost");
    EXPECT_EQ(listener->getChannelId(), 0);
}

TEST(TCPIPConnection, RangeAllHeldFailsWithTextAndLeavesNoSocket)
{
    HeldPort held;
    ASSERT_NE(held.port, 0);
    // Taken while the held socket is already open, so only descriptors left behind by the failed
    // attempt could change the second count.
    const int before = openDescriptors();
    testsupport::OutputCapture err(2);
    auto listener = TCPIPConnection::createListener("127.0.0.1", held.port, held.port);
    const std::string text = err.stop();
    EXPECT_EQ(listener, nullptr);
    EXPECT_NE(text.find("server:VEXIComm: Failed to connect to any port in range, errno = "), std::string::npos)
        << text;
    EXPECT_EQ(openDescriptors(), before);
}

TEST(TCPIPConnection, AFailedSocketCallHasItsOwnText)
{
    // socket() fails once no descriptor is left.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Set up before the limit drops, because nothing new can be opened after that.
    testsupport::OutputCapture err(2);
    rlimit none = saved;
    // Only the soft limit is lowered. Descriptors already open keep working, and the untouched
    // hard limit lets the process raise it again without privileges.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    auto listener = TCPIPConnection::createListener("127.0.0.1", 0, 0);
    // Restored before any check, so a failing assertion cannot leave the rest of the test program
    // without descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);
    const std::string text = err.stop();
    EXPECT_EQ(listener, nullptr);
    EXPECT_NE(text.find("server:VEXIComm: Allocating socket failed!, errno = "), std::string::npos) << text;
    EXPECT_EQ(text.find("Binding socket failed"), std::string::npos) << text;
}

TEST(TCPIPConnection, UnresolvableHostFails)
{
    eslapi::commlog::setLevel(1);
    testsupport::OutputCapture err(2);
    // The .invalid domain is reserved and has no hosts, so the lookup fails with or without a
    // network.
    auto listener = TCPIPConnection::createListener("no-such-host.invalid", 0, 0);
    const std::string text = err.stop();
    eslapi::commlog::setLevel(0);
    EXPECT_EQ(listener, nullptr);
    EXPECT_NE(text.find("Could not resolve address of host: no-such-host.invalid"), std::string::npos) << text;
}

// The receiving end reads frames of many sizes, also split into single bytes, and a zero-length one.
TEST(TCPIPConnection, ReassemblesFramesOfAnySize)
{
    auto listener = TCPIPConnection::createListener("127.0.0.1", 0, 0);
    ASSERT_NE(listener, nullptr);
    RawClient client;
    ASSERT_TRUE(client.connect(listener->getPort()));
    ASSERT_TRUE(kl::platform::waitReadable(listener->fd(), transporttest::kWaitMs));
    auto server = listener->accept();
    ASSERT_NE(server, nullptr);

    // Past the buffer's growth steps, then a shorter frame in the grown buffer.
    const std::vector<size_t> sizes = {0, 1, 7, 600000, 3, (5u << 20) + 3, 70000};
    for (size_t size : sizes) {
        // The content depends on position and size: size 7 starts 7, 14, 21 and size 3 starts 3,
        // 10, 17. Bytes left over from an earlier, longer frame would therefore not match.
        Bytes payload(size);
        for (size_t i = 0; i < size; ++i)
            payload[i] = static_cast<uint8_t>(i * 7 + size);
        // Sent beside the receive: a large frame does not fit into the sockets at once.
        std::thread sending([&] {
            // This frame is built by hand, length word first, and sent byte by byte, so even the
            // length can arrive in pieces.
            if (size == 7) {
                Bytes frame = transporttest::words({7});
                frame.insert(frame.end(), payload.begin(), payload.end());
                for (uint8_t byte : frame)
                    client.sendRaw({byte});
            } else {
                client.sendFrame(payload);
            }
        });
        MessageBuffer message;
        const bool received = server->receiveFrame(message);
        // Joined before the assertion, since leaving the test with a joinable thread would
        // terminate the program.
        sending.join();
        ASSERT_TRUE(received) << size;
        ASSERT_EQ(message.getSize(), static_cast<int32_t>(size));
        // An empty frame is not compared, as its buffer may have no storage to point to.
        EXPECT_TRUE(size == 0 || std::equal(payload.begin(), payload.end(), message.getBase())) << size;
    }
}

TEST(TCPIPConnection, FrameLengthAboveTheLimitFailsBeforeAllocating)
{
    struct Case {
        uint32_t length;
        bool accepted;
    };
    // The smallest length above the limit and the largest a 32-bit word can hold; the latter would
    // read as -1 if taken as signed.
    const Case cases[] = {{TCPIPConnection::kMaxFrameLength + 1, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        auto listener = TCPIPConnection::createListener("127.0.0.1", 0, 0);
        ASSERT_NE(listener, nullptr);
        RawClient client;
        ASSERT_TRUE(client.connect(listener->getPort()));
        ASSERT_TRUE(kl::platform::waitReadable(listener->fd(), transporttest::kWaitMs));
        auto server = listener->accept();
        ASSERT_NE(server, nullptr);
        // Only the length word is sent, with no payload behind it, so the failure has to come from
        // the length alone.
        client.sendRaw(transporttest::words({c.length}));
        ASSERT_TRUE(kl::platform::waitReadable(server->fd(), transporttest::kWaitMs));
        std::string reason;
        EXPECT_EQ(server->readAvailable(reason), TCPIPConnection::ReadState::Failed);
        EXPECT_NE(reason.find("above the limit"), std::string::npos) << reason;
    }
}

// Frames sent by two threads at once arrive whole, one after the other.
TEST(TCPIPConnection, ConcurrentSendersKeepFramesWhole)
{
    auto listener = TCPIPConnection::createListener("127.0.0.1", 0, 0);
    ASSERT_NE(listener, nullptr);
    RawClient client;
    ASSERT_TRUE(client.connect(listener->getPort()));
    ASSERT_TRUE(kl::platform::waitReadable(listener->fd(), transporttest::kWaitMs));
    auto server = listener->accept();
    ASSERT_NE(server, nullptr);

    constexpr int kFrames = 50;
    constexpr int32_t kSize = 100000;
    // Each thread fills a buffer of its own; the connection is the only thing they share. An
    // assertion that fails in here ends just this sender.
    auto sender = [&](uint8_t fill) {
        MessageBuffer buffer(kSize);
        std::fill(buffer.getBase(), buffer.getBase() + kSize, fill);
        for (int i = 0; i < kFrames; ++i)
            ASSERT_TRUE(server->sendFrame(buffer));
    };
    std::thread a(sender, 0xAA);
    std::thread b(sender, 0xBB);
    int seen[2] = {0, 0};
    // Reads while the senders are running. The 100 frames come to 10 million bytes, so joining
    // first could leave the senders blocked on full sockets.
    for (int i = 0; i < 2 * kFrames; ++i) {
        Bytes payload = client.frame();
        ASSERT_EQ(payload.size(), static_cast<size_t>(kSize));
        const uint8_t fill = payload[0];
        ASSERT_TRUE(fill == 0xAA || fill == 0xBB);
        // Frames that were mixed on the way would contain both fill values.
        EXPECT_TRUE(std::all_of(payload.begin(), payload.end(), [&](uint8_t v) { return v == fill; }));
        ++seen[fill == 0xAA ? 0 : 1];
    }
    a.join();
    b.join();
    // The order of the two senders is open, but each must account for exactly 50 frames.
    EXPECT_EQ(seen[0], kFrames);
    EXPECT_EQ(seen[1], kFrames);
}

TEST(TCPIPConnection, PeerCloseEndsTheReceiveWithATrace)
{
    auto listener = TCPIPConnection::createListener("127.0.0.1", 0, 0);
    ASSERT_NE(listener, nullptr);
    RawClient client;
    ASSERT_TRUE(client.connect(listener->getPort()));
    ASSERT_TRUE(kl::platform::waitReadable(listener->fd(), transporttest::kWaitMs));
    auto server = listener->accept();
    ASSERT_NE(server, nullptr);
    client.close();
    eslapi::commlog::setLevel(2);
    // This trace goes to standard output, unlike the error texts in the earlier tests, which are
    // captured from descriptor 2.
    testsupport::OutputCapture out(1);
    MessageBuffer message;
    EXPECT_FALSE(server->receiveFrame(message));
    const std::string text = out.stop();
    eslapi::commlog::setLevel(0);
    EXPECT_NE(text.find("server:VEXIComm: recv returned 0 size, client closed gracefully\n"), std::string::npos);
}

TEST(MessageBuffer, OwnsLendsAndResizes)
{
    uint8_t outside[8] = {1, 0, 0, 0, 'h', 'i', 0, 9};
    // The last argument decides about ownership: true works on the caller's bytes, false makes a
    // copy with an address of its own.
    MessageBuffer lent(outside, 8, true);
    EXPECT_EQ(lent.getBase(), outside);
    EXPECT_EQ(lent.readU32(), 1u);
    EXPECT_STREQ(lent.readString(), "hi");
    EXPECT_EQ(*lent.getCursor(), 0);

    MessageBuffer copy(outside, 8, false);
    EXPECT_NE(copy.getBase(), outside);
    MessageBuffer moved(std::move(copy));
    // Reading the moved-from buffer is intended here: a move must leave it empty, with the storage
    // held by the new one alone.
    EXPECT_EQ(copy.getSize(), 0);
    EXPECT_EQ(moved.getSize(), 8);
    EXPECT_EQ(moved.getBase()[7], 9);

    MessageBuffer owned(4);
    owned.writeU32(0x01020304);
    // Words are stored with the lowest byte first, so 0x01020304 begins with 4.
    EXPECT_EQ(owned.getBase()[0], 4);
    owned.resize(2);
    EXPECT_EQ(owned.getSize(), 2);
    owned.resize(16);
    EXPECT_EQ(owned.getSize(), 16);
    // After resizing, the cursor is back at the start, although the word written earlier had moved
    // it on.
    EXPECT_EQ(owned.getCursor(), owned.getBase());
    MessageBuffer none(0);
    // A buffer of size 0 has a null base, so callers must look at the size before using the
    // pointer.
    EXPECT_EQ(none.getBase(), nullptr);
}

} // namespace
