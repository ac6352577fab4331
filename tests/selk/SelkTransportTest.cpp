#include "runtime/platform/Socket.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkLog.h"
#include "selk/SelkRequest.h"
#include "selk/SelkU64Json.h"
#include "selk/transport/SelkRpcAdapterTcp.h"
#include "selk/transport/SelkTcpSocket.h"
#include "selk/transport/SelkWebSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace selk::r0master;
using namespace selk::impl;
using kl::platform::Socket;
using Words = std::vector<uint64_t>;

constexpr int kWaitMs = 10000;
constexpr SelkU64JsonEncodedName kHostname("hostname");
constexpr SelkU64JsonEncodedName kPort("port");
constexpr SelkU64JsonEncodedName kInstName("instName");
constexpr SelkU64JsonEncodedName kPayload("payload");

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

TEST(SelkWebSocketCodec, Sha1AndBase64MatchTheirStandardVectors)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(sha1Digest(c.input)), c.digest) << c.input.size();
    const std::pair<const char*, const char*> base64[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [input, output] : base64)
        EXPECT_EQ(base64Encode(input), output);
    EXPECT_EQ(computeWebSocketAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(SelkWebSocketCodec, LengthFormsMasksAndPartialInput)
{
    struct Case {
        size_t length;
        bool masked;
        uint8_t lengthCode;
        size_t headerBytes;
    };
    const Case cases[] = {{0, false, 0, 2},        {125, false, 125, 2},    {126, false, 126, 4},
                          {65535, true, 126, 8},   {65536, false, 127, 10}, {65536, true, 127, 14},
                          {5, true, 5, 6}};
    for (const Case& c : cases) {
        std::string payload(c.length, '\0');
        for (size_t i = 0; i < c.length; ++i)
            payload[i] = static_cast<char>(i * 7 + 1);
        WebSocketFrame frame(payload, kWsBinary);
        frame.masked = c.masked;
        const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
        std::memcpy(frame.maskingKey, key, 4);
        const std::string wire = frame.serialize();
        ASSERT_EQ(wire.size(), c.headerBytes + c.length);
        EXPECT_EQ(static_cast<uint8_t>(wire[0]), 0x82);
        EXPECT_EQ(static_cast<uint8_t>(wire[1]), (c.masked ? 0x80 : 0) | c.lengthCode);
        // Every proper prefix is incomplete; the whole frame reads back; a frame behind it is left.
        for (size_t cut : {size_t(0), size_t(1), c.headerBytes - 1, wire.size() - 1}) {
            if (cut >= wire.size())
                continue;
            std::unique_ptr<WebSocketFrame> none;
            size_t consumed = 0;
            EXPECT_EQ(parseWebSocketFrame(wire.data(), cut, none, consumed), WebSocketParse::Incomplete) << cut;
        }
        const std::string two = wire + WebSocketFrame("next", kWsText).serialize();
        std::unique_ptr<WebSocketFrame> read;
        size_t consumed = 0;
        ASSERT_EQ(parseWebSocketFrame(two.data(), two.size(), read, consumed), WebSocketParse::Complete);
        EXPECT_EQ(consumed, wire.size());
        EXPECT_EQ(read->payload, payload);
        EXPECT_EQ(read->opcode, kWsBinary);
        EXPECT_EQ(read->masked, c.masked ? 1 : 0);
    }
}

TEST(SelkWebSocketCodec, FragmentsJoinOnlyWhenTheFinalFrameIsThere)
{
    WebSocketFrame first("ab", kWsText);
    first.fin = 0;
    WebSocketFrame middle("cd", kWsContinuation);
    middle.fin = 0;
    WebSocketFrame last("ef", kWsContinuation);
    const std::string wire = first.serialize() + middle.serialize() + last.serialize();
    std::unique_ptr<WebSocketFrame> message;
    size_t consumed = 0;
    EXPECT_EQ(parseWebSocketMessage(wire.data(), wire.size() - 1, message, consumed), WebSocketParse::Incomplete);
    ASSERT_EQ(parseWebSocketMessage(wire.data(), wire.size(), message, consumed), WebSocketParse::Complete);
    EXPECT_EQ(consumed, wire.size());
    std::string joined;
    int frames = 0;
    for (const WebSocketFrame* f = message.get(); f != nullptr; f = f->next.get(), ++frames)
        joined += f->payload;
    EXPECT_EQ(joined, "abcdef");
    // The continuations' payloads join the first frame: the message holds what was sent.
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(message->opcode, kWsText);
    EXPECT_TRUE(containsFinalFrame(message.get()));
    // A length above the limit is refused from the header alone.
    std::string huge = "\x82\x7f";
    for (int i = 7; i >= 0; --i)
        huge.push_back(static_cast<char>(((kWebSocketMaxPayload + 1) >> (8 * i)) & 0xFF));
    EXPECT_EQ(parseWebSocketFrame(huge.data(), huge.size(), message, consumed), WebSocketParse::TooLarge);
    // A long chain of empty fragments is walked without recursion.
    std::string many;
    WebSocketFrame piece("", kWsContinuation);
    piece.fin = 0;
    for (int i = 0; i < 200000; ++i)
        many += piece.serialize();
    many += WebSocketFrame("", kWsContinuation).serialize();
    EXPECT_EQ(parseWebSocketMessage(many.data(), many.size(), message, consumed), WebSocketParse::Complete);
}

// Fed one byte at a time and asked again only once the bytes it wants are there, the reader looks at each
// frame a few times however long it is, and takes every fragment as soon as it is whole.
TEST(SelkWebSocketCodec, TheMessageReaderKeepsItsPlaceAcrossFragments)
{
    const std::string parts[] = {std::string(100000, 'a'), std::string(300, 'b'), std::string(), std::string(70000, 'c')};
    std::string wire;
    std::vector<size_t> frameEnds;
    for (size_t i = 0; i < 4; ++i) {
        WebSocketFrame frame(parts[i], i == 0 ? kWsBinary : kWsContinuation);
        frame.fin = i == 3 ? 1 : 0;
        frame.masked = i % 2;
        const uint8_t key[4] = {0x9a, 0x01, 0x7e, 0x33};
        std::memcpy(frame.maskingKey, key, 4);
        wire += frame.serialize();
        frameEnds.push_back(wire.size());
    }
    WebSocketMessageReader reader;
    std::string buffer;
    size_t wanted = 0;
    size_t taken = 0;
    int looks = 0;
    std::vector<size_t> takenAt;
    WebSocketParse last = WebSocketParse::Incomplete;
    for (char c : wire) {
        buffer += c;
        if (buffer.size() < wanted)
            continue;
        ++looks;
        size_t consumed = 0;
        last = reader.feed(buffer.data(), buffer.size(), consumed, wanted);
        ASSERT_NE(last, WebSocketParse::TooLarge);
        if (consumed != 0) {
            taken += consumed;
            takenAt.push_back(taken);
            buffer.erase(0, consumed);
            wanted = 0;
        }
    }
    EXPECT_EQ(last, WebSocketParse::Complete);
    EXPECT_EQ(takenAt, frameEnds);
    // At most: the first byte, the two length bytes, the extended length with the key, the whole frame.
    EXPECT_LE(looks, 4 * 4);
    std::unique_ptr<WebSocketFrame> message = reader.takeMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->opcode, kWsBinary);
    std::string joined;
    for (const WebSocketFrame* f = message.get(); f != nullptr; f = f->next.get())
        joined += f->payload;
    EXPECT_EQ(joined, parts[0] + parts[1] + parts[2] + parts[3]);
    EXPECT_EQ(reader.takeMessage(), nullptr);
}

TEST(SelkTcpSocketLayer, PortRangesSkipTakenPortsAndRefuseBadOnes)
{
    SelkLogChannel log("test.socket");
    Socket first = kl::platform::listenLoopback(0, 1);
    ASSERT_TRUE(first.valid());
    const uint16_t port = first.localPort();
    if (port >= 65534)
        GTEST_SKIP() << "the OS gave a port at the top of the range";
    Socket second = kl::platform::listenLoopback(port + 1, 1);
    if (!second.valid())
        GTEST_SKIP() << "the port after an OS-given one is in use";
    {
        SelkTcpSocket socket(log, 0);
        ASSERT_EQ(socket.create(), E_ok);
        EXPECT_EQ(socket.bindAndListen(port, port + 1, false), E_socket_error);
    }
    SelkTcpSocket socket(log, 0);
    ASSERT_EQ(socket.create(), E_ok);
    EXPECT_THROW(socket.bindAndListen(0, 10, false), SelkInternalError);
    EXPECT_THROW(socket.bindAndListen(port + 1, port, false), SelkInternalError);
    const int32_t result = socket.bindAndListen(port, static_cast<uint16_t>(port + 2), false);
    if (result != E_ok)
        GTEST_SKIP() << "the third port is in use";
    EXPECT_EQ(socket.getListeningPort(), port + 2);
    EXPECT_TRUE(socket.isServerSocket());
    EXPECT_THROW(socket.create(), SelkInternalError);

    SelkTcpSocket unmade(log, 0);
    EXPECT_EQ(unmade.close(), E_socket_error);
    EXPECT_THROW(unmade.connect("127.0.0.1", port, 100), SelkInternalError);
    EXPECT_THROW(unmade.accept(), SelkInternalError);
}

// The next listen on this port meets a rival: another listener, made with address reuse, takes the
// port between the caller's bind and its listen, as another process starting at the same moment does.
std::atomic<int> racedPort{0};
int rivalListener = -1;

} // namespace

extern "C" int listen(int fd, int backlog)
{
    static auto realListen = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "listen"));
    sockaddr_in local{};
    socklen_t length = sizeof local;
    const int port = racedPort.load();
    if (port != 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        ntohs(local.sin_port) == port && racedPort.exchange(0) == port) {
        const int rival = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(rival, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(rival, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 && realListen(rival, 1) == 0)
            rivalListener = rival;
        else
            ::close(rival);
    }
    return realListen(fd, backlog);
}

namespace {

TEST(SelkTcpSocketLayer, APortTakenBetweenBindAndListenLeavesTheNextOneToTry)
{
    SelkLogChannel log("test.socket");
    // An OS-given port with a free one after it.
    uint16_t port = 0;
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
        Socket probe = kl::platform::listenLoopback(0, 1);
        const uint16_t given = probe.localPort();
        probe.close();
        if (given != 0 && given < 65535 && kl::platform::listenLoopback(given + 1, 1).valid())
            port = given;
    }
    if (port == 0)
        GTEST_SKIP() << "no OS-given port had a free one after it";
    SelkTcpSocket socket(log, 0);
    ASSERT_EQ(socket.create(), E_ok);
    racedPort.store(port);
    const int32_t result = socket.bindAndListen(port, port + 1, false);
    racedPort.store(0);
    ASSERT_GE(rivalListener, 0) << "the rival took no port";
    ::close(rivalListener);
    rivalListener = -1;
    EXPECT_EQ(result, E_ok);
    EXPECT_EQ(socket.getListeningPort(), port + 1);
    EXPECT_TRUE(socket.isServerSocket());
}

// Connects `client` to a fresh listener on a loopback port and returns the server's side of it.
std::unique_ptr<SelkTcpSocket> acceptLoopback(const SelkLogChannel& log, SelkTcpSocket& listener, SelkTcpSocket& client,
                                              const char* host)
{
    EXPECT_EQ(listener.create(), E_ok);
    Socket probe = kl::platform::listenLoopback(0, 1);
    const uint16_t port = probe.localPort();
    probe.close();
    EXPECT_EQ(listener.bindAndListen(port, port, false), E_ok);
    EXPECT_EQ(client.create(), E_ok);
    EXPECT_EQ(client.connect(host, port, kWaitMs), E_ok);
    std::unique_ptr<SelkTcpSocket> server;
    SelkTcpSocketSet set(log, 0);
    set.add(&listener);
    set.add(&listener);
    EXPECT_EQ(set.getSockets().size(), 1u);
    while (!server) {
        set.waitForEvent(kWaitMs);
        server.reset(listener.accept());
    }
    return server;
}

TEST(SelkTcpSocketLayer, ReceivesClosesAndWakes)
{
    SelkLogChannel log("test.socket");
    SelkTcpSocket listener(log, 0);
    SelkTcpSocket client(log, 0);
    std::unique_ptr<SelkTcpSocket> server = acceptLoopback(log, listener, client, "localhost");
    ASSERT_FALSE(HasFailure());
    EXPECT_THROW(client.connect("127.0.0.1", 1, kWaitMs), SelkInternalError);
    EXPECT_EQ(server->getAddressText().compare(0, 10, "127.0.0.1:"), 0);

    // An empty queue sends nothing; queued bytes arrive; more than one chunk is read in one call.
    EXPECT_EQ(server->sendPendingData(), E_ok);
    const std::string big(4096 * 3, 'x');
    client.appendToSendQueue(big);
    while (client.hasPendingSendData())
        ASSERT_EQ(client.sendPendingData(), E_ok);
    SelkTcpSocketSet serverSet(log, 0);
    serverSet.add(server.get());
    // Once all of it waits in the kernel, one call takes it all, not one 4096-byte chunk.
    for (int available = 0; available < static_cast<int>(big.size());) {
        serverSet.waitForEvent(kWaitMs);
        ASSERT_EQ(ioctl(server->fd(), FIONREAD, &available), 0);
    }
    ASSERT_EQ(server->sendReceive(), E_ok);
    EXPECT_EQ(server->pendingReceivedDataSize(), big.size());
    EXPECT_EQ(server->peekPendingReceivedData(), big);
    server->consumeReceivedData(10);
    EXPECT_EQ(server->pendingReceivedDataSize(), big.size() - 10);
    server->consumeReceivedData(big.size() * 2);
    EXPECT_EQ(server->pendingReceivedDataSize(), 0u);

    // Nothing pending: a zero wait times out; a wake-up raised before the wait ends it at once.
    EXPECT_EQ(serverSet.waitForEvent(0), E_timeout);
    serverSet.stopWaitForEvent();
    EXPECT_EQ(serverSet.waitForEvent(kWaitMs), E_ok);

    // The peer's close shows in the flag, not in the result; sending then fails.
    client.close();
    while (server->isConnected()) {
        serverSet.waitForEvent(kWaitMs);
        EXPECT_EQ(server->sendReceive(), E_ok);
    }
    EXPECT_EQ(server->sendPendingData(), E_not_connected);
}

TEST(SelkTcpSocketLayer, APeerThatKeepsTheSocketFullIsReadABoundedPartPerCall)
{
    SelkLogChannel log("test.socket");
    SelkTcpSocket listener(log, 0);
    SelkTcpSocket client(log, 0);
    std::unique_ptr<SelkTcpSocket> server = acceptLoopback(log, listener, client, "127.0.0.1");
    ASSERT_FALSE(HasFailure());
    const int room = 8 << 20;
    ASSERT_EQ(setsockopt(server->fd(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room), 0);
    ASSERT_EQ(setsockopt(client.fd(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room), 0);
    const std::string flood(2 << 20, 'y');
    client.appendToSendQueue(flood);
    SelkTcpSocketSet serverSet(log, 0);
    serverSet.add(server.get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    int available = 0;
    while (client.hasPendingSendData() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(client.sendPendingData(), E_ok);
        serverSet.waitForEvent(10);
    }
    ASSERT_EQ(ioctl(server->fd(), FIONREAD, &available), 0);
    if (available <= (1 << 20))
        GTEST_SKIP() << "the kernel holds only " << available << " bytes of the peer's";
    ASSERT_EQ(server->sendReceive(), E_ok);
    EXPECT_GE(server->pendingReceivedDataSize(), 4096u);
    EXPECT_LE(server->pendingReceivedDataSize(), 512u << 10);
    // The rest comes in later calls, in order.
    while (server->pendingReceivedDataSize() < flood.size()) {
        ASSERT_EQ(client.sendPendingData(), E_ok);
        serverSet.waitForEvent(kWaitMs);
        ASSERT_EQ(server->sendReceive(), E_ok);
    }
    EXPECT_EQ(server->peekPendingReceivedData(), flood);
}

TEST(SelkTcpSocketLayer, HostNamesResolveToTheirFirstIPv4Address)
{
    std::string address;
    EXPECT_EQ(SelkTcpSocket::resolveHostName("localhost", address), E_ok);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(SelkTcpSocket::resolveHostName("127.0.0.7", address), E_ok);
    EXPECT_EQ(address, "127.0.0.7");
    // A name that resolves to nothing has no code of its own; an empty one is refused by the resolver.
    EXPECT_EQ(SelkTcpSocket::resolveHostName("", address), E_socket_error);
    SelkLogChannel log("test.socket");
    SelkTcpSocket client(log, 0);
    ASSERT_EQ(client.create(), E_ok);
    EXPECT_EQ(client.connect("", 1, kWaitMs), E_socket_error);
    EXPECT_FALSE(client.isConnected());
}

// A set whose wake-up cannot be made could never be stopped while it waits: it is refused.
TEST(SelkTcpSocketLayer, ASetWithoutItsWakeUpIsRefused)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks of the thrown object need a free descriptor";
#endif
    SelkLogChannel log("test.socket");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY))
        taken.push_back(fd);
    try {
        SelkTcpSocketSet set(log, 0);
        ADD_FAILURE() << "made without a wake-up";
    } catch (const SelkErrorException& e) {
        EXPECT_EQ(e.getErrorCode(), E_socket_error);
        EXPECT_EQ(e.getMessage(), "SelkTcpSocketSet: Error creating event.");
    }
    for (int fd : taken)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    SelkTcpSocketSet set(log, 0);
    set.stopWaitForEvent();
    EXPECT_EQ(set.waitForEvent(SelkTcpSocketSet::kInfinite), E_ok);
}

// The path the server takes for a close frame: its events thread reads the peer's close only once the peer
// has read the backlog down to the limit (reading stays paused meanwhile), then sends the answer behind the
// rest of the backlog and closes; it never waits in the throttling for one peer.
TEST(SelkTcpConnection, TheServersThreadAnswersACloseOnceThePeerHasReadTheBacklog)
{
    SelkLogChannel log("test.close");
    SelkGlobalInstance global;
    setenv("SELK_TCP_SEND_BUFFER_LIMIT", "4096", 1);
    SelkRpcAdapterTcp adapter(log);
    unsetenv("SELK_TCP_SEND_BUFFER_LIMIT");

    SelkTcpSocket listener(log, 0);
    SelkTcpSocket peer(log, 0);
    std::unique_ptr<SelkTcpSocket> server = acceptLoopback(log, listener, peer, "127.0.0.1");
    ASSERT_FALSE(HasFailure());
    SelkTcpSocketSet serverSet(log, 0);
    serverSet.add(server.get());
    ASSERT_EQ(adapter.attachServer(1, server.get(), &serverSet, &global), E_ok);
    adapter.setState(SelkRpcAdapterTcp::AwaitingHandshake);
    SelkRpcAdapterTcp::EventsThreadScope eventsThread(&serverSet);

    SelkTcpSocketSet peerSet(log, 0);
    peerSet.add(&peer);
    std::string received;
    // One pass of the server's loop, then the peer takes what has arrived.
    auto pass = [&] {
        adapter.processServerConnection();
        peerSet.waitForEvent(20);
        ASSERT_EQ(peer.sendReceive(), E_ok);
        received += peer.peekPendingReceivedData();
        peer.consumeReceivedData(peer.pendingReceivedDataSize());
    };
    peer.appendToSendQueue("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                           "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: SelkU64Json\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_EQ(peer.sendPendingData(), E_ok);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        pass();
    ASSERT_EQ(received.compare(0, 34, "HTTP/1.1 101 Switching Protocols\r\n"), 0) << received;
    ASSERT_EQ(adapter.getEffectiveSendingFormat(), SelkRpcAdapterTcp::WebSocketSelkU64Json);
    received.clear();

    // Far more than the kernel's buffers take while the peer does not read, then the peer's close.
    testing::internal::CaptureStdout();
    const std::string backlog(32u << 20, 'b');
    server->appendToSendQueue(backlog);
    WebSocketFrame close(std::string("\x03\xe8"), kWsClose);
    close.masked = 1;
    close.maskingKey[0] = 0x5A;
    peer.appendToSendQueue(close.serialize());
    ASSERT_EQ(peer.sendPendingData(), E_ok);
    // While the backlog is above the limit the close is not read: each pass returns, the connection stays.
    adapter.processServerConnection();
    EXPECT_EQ(adapter.getState(), SelkRpcAdapterTcp::Connected);
    EXPECT_GT(server->pendingSendDataSize(), 4096u);

    while (peer.isConnected() && std::chrono::steady_clock::now() < deadline)
        pass();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(peer.isConnected());
    EXPECT_EQ(adapter.getState(), SelkRpcAdapterTcp::Disconnected);
    // The server's thread waits for no peer; that the close waits behind the backlog is said once.
    const size_t traced = output.find("throttling");
    ASSERT_NE(traced, std::string::npos) << output;
    EXPECT_EQ(output.find("throttling", traced + 1), std::string::npos) << output;
    // The backlog came whole, then the answer to the close.
    const std::string answer = WebSocketFrame(std::string("\x03\xe8") + "Client close requested", kWsClose).serialize();
    ASSERT_EQ(received.size(), backlog.size() + answer.size());
    EXPECT_EQ(received.find_first_not_of('b'), backlog.size());
    EXPECT_EQ(received.substr(backlog.size()), answer);
}

// A message of `top` (0xE1 a notification, 0xE2 a response) carrying `size` bytes of text.
Words largeMessage(unsigned top, uint64_t id, size_t size)
{
    SelkU64JsonEncoder encoder;
    encoder.writeWord(0);
    encoder.writeWord(id);
    encoder.writeWord(0);
    encoder.writeWord(0);
    encoder.writeCString(std::string(size, 'a').c_str());
    encoder.words()[0] = (uint64_t(top) << 56) | (uint64_t(0x20) << 48) | encoder.size();
    return encoder.words();
}

// Answers to a peer that reads none wait in its queue and the sender goes on: the requests behind them
// wait instead (answersMustWait). However much is queued, the peer is not taken as gone, and once it
// reads it gets every byte. A notification (an event of its streams) still waits for the peer.
TEST(SelkTcpConnection, AnswersWaitInTheQueueAndTheirPeerStays)
{
    SelkLogChannel log("test.answers");
    SelkGlobalInstance global;
    setenv("SELK_TCP_SEND_BUFFER_LIMIT", "4096", 1);
    SelkRpcAdapterTcp adapter(log);
    unsetenv("SELK_TCP_SEND_BUFFER_LIMIT");
    SelkTcpSocket listener(log, 0);
    SelkTcpSocket peer(log, 0);
    std::unique_ptr<SelkTcpSocket> server = acceptLoopback(log, listener, peer, "127.0.0.1");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(adapter.attachServer(0, server.get(), nullptr, &global), E_ok);
    adapter.setState(SelkRpcAdapterTcp::Connected);
    EXPECT_FALSE(adapter.answersMustWait());

    // More than the limit and the 256 MiB past it at which other messages take the peer as gone.
    const Words answer = largeMessage(0xE2, 7, 16u << 20);
    constexpr int kAnswers = 18;
    for (int i = 0; i < kAnswers; ++i)
        adapter.selkHandleMessage(answer.data());
    EXPECT_TRUE(server->isConnected());
    EXPECT_TRUE(adapter.answersMustWait());
    const uint64_t frame = answer.size() * 8 + 17;
    uint64_t received = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received < kAnswers * frame && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(server->sendPendingData(), E_ok);
        kl::platform::waitReadable(peer.fd(), 100);
        ASSERT_EQ(peer.sendReceive(), E_ok);
        received += peer.pendingReceivedDataSize();
        peer.consumeReceivedData(peer.pendingReceivedDataSize());
    }
    EXPECT_EQ(received, kAnswers * frame);
    EXPECT_TRUE(server->isConnected());
    EXPECT_FALSE(adapter.answersMustWait());
}

TEST(SelkTcpConnection, AnEventForAPeerThatReadsNoneWaitsForIt)
{
    SelkLogChannel log("test.events");
    SelkGlobalInstance global;
    setenv("SELK_TCP_SEND_BUFFER_LIMIT", "4096", 1);
    SelkRpcAdapterTcp adapter(log);
    unsetenv("SELK_TCP_SEND_BUFFER_LIMIT");
    SelkTcpSocket listener(log, 0);
    SelkTcpSocket peer(log, 0);
    std::unique_ptr<SelkTcpSocket> server = acceptLoopback(log, listener, peer, "127.0.0.1");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(adapter.attachServer(0, server.get(), nullptr, &global), E_ok);
    adapter.setState(SelkRpcAdapterTcp::Connected);

    const Words event = largeMessage(0xE1, 0, 32u << 20);
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        adapter.selkHandleMessage(event.data());
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned.load()) << "the event went out past a full buffer";
    size_t received = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!returned.load() && std::chrono::steady_clock::now() < deadline) {
        kl::platform::waitReadable(peer.fd(), 100);
        ASSERT_EQ(peer.sendReceive(), E_ok);
        received += peer.pendingReceivedDataSize();
        peer.consumeReceivedData(peer.pendingReceivedDataSize());
    }
    sender.join();
    EXPECT_TRUE(returned.load());
    EXPECT_GT(received, 0u);
}

// ---- server-control functions of the global instance ----

struct Answer {
    int32_t code;
    std::string text;
};

Answer callGlobal(SelkInstance& caller, const char* method, const std::vector<std::pair<const char*, uint64_t>>& numbers,
                  const char* hostname = nullptr)
{
    SelkRequest request;
    request.setMethod(method, 0);
    if (hostname != nullptr)
        request.addParam(kHostname, std::string(hostname));
    for (const auto& [name, value] : numbers)
        request.addParam(SelkU64JsonEncodedName(name, std::strlen(name)), value);
    const int32_t code = caller.getReturningCaller().call(request);
    return {code, request.getErrorText()};
}

uint16_t unusedPort()
{
    Socket probe = kl::platform::listenLoopback(0, 1);
    return probe.localPort();
}

TEST(SelkServerControl, AnswersAndTextsOfTheFiveFunctions)
{
    SelkGlobalInstance global;
    SelkInstance caller(&global, "client.control", SelkInstance::THROW_ON_ERROR);
    const uint16_t free = unusedPort();
    struct Step {
        const char* method;
        std::vector<std::pair<const char*, uint64_t>> numbers;
        const char* hostname;
        int32_t code;
        const char* text;
    };
    const Step steps[] = {
        {"tcpServer_stop", {}, nullptr, E_server_not_running, "Cannot stop Selk server. Selk server is not running"},
        {"tcpServer_getPort", {}, nullptr, E_server_not_running,
         "Failed to get server port. Selk server is not running"},
        {"tcpServer_start", {{"minPort", 70000}, {"maxPort", 70001}}, nullptr, E_data_size_error,
         "maxPort and/or minPort is too large"},
        {"tcpServer_start", {{"minPort", 0}, {"maxPort", 10}}, nullptr, E_internal_error,
         "SelkTcpSocket::bindAndListen(): Invalid ports specified"},
        {"tcpServer_start", {{"minPort", 20}, {"maxPort", 10}}, nullptr, E_internal_error,
         "SelkTcpSocket::bindAndListen(): Invalid ports specified"},
        // A refused range leaves no server behind.
        {"tcpServer_getPort", {}, nullptr, E_server_not_running,
         "Failed to get server port. Selk server is not running"},
        {"service_disconnect", {{"port", 1}}, "127.0.0.1", E_internal_error,
         "Cannot disconnect Selk Client.Selk client not created"},
        {"service_connect", {{"port", 65536}}, "127.0.0.1", E_data_size_error, "Port is too large"},
        {"service_connect", {{"port", free}}, "127.0.0.1", E_connection_refused, "Failed to connect to SelkService"},
        {"service_disconnect", {{"port", free}}, "127.0.0.1", E_not_connected, "Failed to disconnect from SelkService."},
        {"service_connect", {}, "127.0.0.1", E_missing_mandatory_argument,
         "Missing mandatory argument., data={\"name\":\"port\"}"},
    };
    for (const Step& step : steps) {
        const Answer answer = callGlobal(caller, step.method, step.numbers, step.hostname);
        EXPECT_EQ(answer.code, step.code) << step.method;
        EXPECT_EQ(answer.text, step.text) << step.method;
    }
    uint16_t port = 0;
    ASSERT_EQ(caller.getReturningCaller().tcpServer_start(free, free, port), E_ok);
    EXPECT_EQ(port, free);
    uint16_t again = 0;
    EXPECT_EQ(caller.getReturningCaller().tcpServer_getPort(again), E_ok);
    EXPECT_EQ(again, free);
    const Answer twice = callGlobal(caller, "tcpServer_start", {{"minPort", free}, {"maxPort", free}});
    EXPECT_EQ(twice.code, E_server_already_running);
    EXPECT_EQ(twice.text, "Failed to start Selk server. Selk server is already running");
    EXPECT_EQ(caller.getReturningCaller().tcpServer_stop(), E_ok);
    EXPECT_EQ(caller.getReturningCaller().tcpServer_stop(), E_server_not_running);
    // The port is free again for a new server.
    ASSERT_EQ(caller.getReturningCaller().tcpServer_start(free, free, port), E_ok);
}

// ---- service client ----

// Reads from a blocking-style loop over a non-blocking socket until the predicate holds.
bool readUntil(const Socket& socket, std::string& buffer, const std::function<bool()>& done)
{
    char chunk[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!kl::platform::waitReadable(socket.fd(), 100))
            continue;
        const ssize_t n = socket.receive(chunk, sizeof chunk);
        if (n == 0)
            return false;
        if (n > 0)
            buffer.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

std::string u64Frame(const Words& words)
{
    const uint32_t length = static_cast<uint32_t>(words.size() * 8);
    std::string frame = "SelkU64Json:";
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(words.data()), length);
    return frame + "\n";
}

// The next U64-JSON frame of the buffer, taken out of it.
bool takeFrame(std::string& buffer, Words& words)
{
    if (buffer.size() < 16 || buffer.compare(0, 12, "SelkU64Json:") != 0)
        return false;
    uint32_t length = 0;
    std::memcpy(&length, buffer.data() + 12, 4);
    if (buffer.size() < 17u + length)
        return false;
    words.resize(length / 8);
    std::memcpy(words.data(), buffer.data() + 16, length);
    buffer.erase(0, 17u + length);
    return true;
}

// A peer for the service client: listens on an OS-given port and serves one connection its way.
class FakeServer {
public:
    explicit FakeServer(std::function<void(Socket&, std::string&)> serve)
        : listener_(kl::platform::listenLoopback(0, 1)), thread_([this, serve] {
              while (!stop_.load()) {
                  if (!kl::platform::waitReadable(listener_.fd(), 50))
                      continue;
                  Socket peer = kl::platform::acceptConnection(listener_);
                  if (!peer.valid())
                      continue;
                  std::string buffer;
                  if (readUntil(peer, buffer, [&] { return buffer.find("\r\n\r\n") != std::string::npos; })) {
                      const std::string request = buffer.substr(0, buffer.find("\r\n\r\n") + 4);
                      {
                          std::lock_guard<std::mutex> lock(mutex_);
                          request_ = request;
                      }
                      buffer.erase(0, request.size());
                      serve(peer, buffer);
                  }
                  while (!stop_.load() && !closeNow_.load())
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  return;
              }
          })
    {
    }
    ~FakeServer()
    {
        stop_.store(true);
        thread_.join();
    }
    uint16_t port() const { return listener_.localPort(); }
    void closeConnection() { closeNow_.store(true); }
    std::string request() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }

private:
    Socket listener_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closeNow_{false};
    mutable std::mutex mutex_;
    std::string request_;
    std::thread thread_;
};

int32_t connectService(SelkInstance& caller, uint16_t port, std::string* text = nullptr)
{
    const Answer answer = callGlobal(caller, "service_connect", {{"port", port}}, "127.0.0.1");
    if (text != nullptr)
        *text = answer.text;
    return answer.code;
}

TEST(SelkServiceClient, RefusingAndSilentServersFailTheConnect)
{
    SelkGlobalInstance global;
    SelkInstance caller(&global, "client.b", SelkInstance::THROW_ON_ERROR);
    const std::string accepted = "SelkRpc/1.0 200 OK\r\n\r\n";
    struct Case {
        std::string answer;
        int32_t code;
    };
    const Case cases[] = {
        {"SelkRpc/1.0 200 OK\r\n\r\n", E_not_compatible},
        {"SelkRpc/1.0 200 OK\r\nSupported-Formats: JsonRpcOverHttp\r\n\r\n", E_ok},
        {"SelkRpc/1.0 404 Not found (please always specify '/' as path)\r\n\r\n", E_not_compatible},
        {"HTTP/1.1 200 OK\r\n\r\n", E_not_compatible},
        {"", E_timeout},
    };
    for (const Case& c : cases) {
        FakeServer server([&](Socket& peer, std::string&) {
            if (!c.answer.empty())
                peer.sendAll(c.answer.data(), c.answer.size(), kWaitMs);
        });
        std::string text;
        EXPECT_EQ(connectService(caller, server.port(), &text), c.code) << c.answer;
        if (c.code != E_ok) {
            EXPECT_EQ(text, "Failed to connect to SelkService");
        }
        EXPECT_EQ(server.request(), "CONNECT / SelkRpc/1.0\r\nSupported-Formats: SelkU64Json, SelkJson\r\n\r\n");
        server.closeConnection();
    }
}

TEST(SelkServiceClient, APeerRegistersThroughTheConnectionAndItsLossAnswersTheWaitingCall)
{
    SelkGlobalInstance global;
    SelkInstance caller(&global, "client.b", SelkInstance::THROW_ON_ERROR);
    std::atomic<uint64_t> fakeId{0};
    std::atomic<bool> hangUp{false};
    FakeServer server([&](Socket& peer, std::string& buffer) {
        const std::string answer = "SelkRpc/1.0 200 OK\r\nSupported-Formats: SelkU64Json\r\n\r\n";
        peer.sendAll(answer.data(), answer.size(), kWaitMs);
        SelkU64JsonEncoder registration;
        {
            SelkU64JsonRequestWriter writer = registration.beginRequest("instanceRegistry_registerInstance", 0);
            writer.setNotification(false);
            writer.addParam(kInstName, std::string("client.fake"));
        }
        registration.words()[1] = 5;
        const std::string frame = u64Frame(registration.words());
        peer.sendAll(frame.data(), frame.size(), kWaitMs);
        Words words;
        if (!readUntil(peer, buffer, [&] { return takeFrame(buffer, words); }))
            return;
        SelkU64JsonReader reader(words.data() + 4, words.size() - 4);
        SelkU64JsonObjectReader info = reader.openObject();
        uint64_t id = 0;
        info.getMember(SelkU64JsonEncodedName("instId"), id);
        fakeId.store(id);
        // Answers the first call, hangs up on the second.
        for (int call = 0;; ++call) {
            if (!readUntil(peer, buffer, [&] { return takeFrame(buffer, words); }))
                return;
            if (call == 1) {
                hangUp.store(true);
                peer.close();
                return;
            }
            Words response = {0, words[1], words[1] >> 32, 0, 0x2000000000000000ull | 2 | (uint64_t('o') << 8) |
                                                                       (uint64_t('k') << 16)};
            response[0] = (uint64_t(0xE2) << 56) | (uint64_t(0x20) << 48) | response.size();
            const std::string reply = u64Frame(response);
            peer.sendAll(reply.data(), reply.size(), kWaitMs);
        }
    });
    ASSERT_EQ(connectService(caller, server.port()), E_ok);
    std::string text;
    EXPECT_EQ(connectService(caller, server.port(), &text), E_already_connected);
    EXPECT_EQ(text, "Failed to connect to SelkService");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    InstanceInfo info;
    // The fake peer keeps its id only once it has read the answer, which may come after the registry has it.
    while ((caller.getReturningCaller().instanceRegistry_getInstanceInfoByName("client.fake", info) != E_ok ||
            fakeId.load() == 0) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(info.instId, fakeId.load());
    SelkValue answer;
    ASSERT_EQ(caller.getReturningCaller().instance_ping(info.instId, SelkValue(uint64_t(1)), answer), E_ok);
    EXPECT_EQ(answer.getType(), SelkValue::String);

    SelkRequest second;
    second.setMethod("instance_ping", info.instId);
    EXPECT_EQ(caller.getReturningCaller().call(second), E_not_connected);
    EXPECT_TRUE(hangUp.load());
    EXPECT_EQ(second.getErrorText(), "Connection lost while waiting for a response");
    // The lost connection took its instance and its key with it.
    while (caller.getReturningCaller().instanceRegistry_getInstanceInfoByName("client.fake", info) == E_ok &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(caller.getReturningCaller().instanceRegistry_getInstanceInfoByName("client.fake", info), E_ok);
    server.closeConnection();
}

TEST(SelkServiceClient, DisconnectFreesTheChannelOnBothSides)
{
    SelkGlobalInstance a;
    SelkGlobalInstance b;
    SelkInstance callerA(&a, "client.a", SelkInstance::THROW_ON_ERROR);
    SelkInstance callerB(&b, "client.b", SelkInstance::THROW_ON_ERROR);
    const size_t baseA = a.channelsInUse();
    const size_t baseB = b.channelsInUse();
    uint16_t port = 0;
    ASSERT_EQ(callerA.getReturningCaller().tcpServer_start(unusedPort(), 65535, port), E_ok);
    ASSERT_EQ(connectService(callerB, port), E_ok);
    EXPECT_EQ(connectService(callerB, port), E_already_connected);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // Each side's connection holds a channel while it lasts; the server side takes it once it has accepted.
    while (a.channelsInUse() == baseA && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(a.channelsInUse(), baseA + 1);
    EXPECT_EQ(b.channelsInUse(), baseB + 1);
    EXPECT_EQ(callGlobal(callerB, "service_disconnect", {{"port", port}}, "127.0.0.1").code, E_ok);
    // Both releases travel on their message paths.
    while ((a.channelsInUse() != baseA || b.channelsInUse() != baseB) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(a.channelsInUse(), baseA);
    EXPECT_EQ(b.channelsInUse(), baseB);
    // The key is free again.
    while (connectService(callerB, port) == E_already_connected && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(callGlobal(callerB, "service_disconnect", {{"port", port}}, "127.0.0.1").code, E_ok);
}

// ---- the frame reader ----

// A server-side adapter on loopback, past nothing yet, with the peer's socket to feed it.
struct ServedAdapter {
    SelkLogChannel log{"test.reader"};
    SelkGlobalInstance global;
    SelkRpcAdapterTcp adapter{log};
    SelkTcpSocket listener{log, 0};
    SelkTcpSocket peer{log, 0};
    std::unique_ptr<SelkTcpSocket> server = acceptLoopback(log, listener, peer, "127.0.0.1");

    bool attached() { return server && peer.isConnected() && adapter.attachServer(0, server.get(), nullptr, &global) == E_ok; }
    // Serves what arrives, as the server's events thread does.
    void serve(int waitMs)
    {
        if (kl::platform::waitReadable(server->fd(), waitMs))
            adapter.processServerConnection();
    }
    // Sends the bytes, serving meanwhile, until the adapter has read all of them.
    bool deliver(const std::string& bytes)
    {
        peer.appendToSendQueue(bytes);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int available = 1;
        while ((peer.hasPendingSendData() || available > 0 || server->pendingReceivedDataSize() > 0) &&
               server->isConnected() && std::chrono::steady_clock::now() < deadline) {
            if (peer.sendPendingData() != E_ok || ioctl(server->fd(), FIONREAD, &available) != 0)
                return false;
            serve(10);
        }
        return !peer.hasPendingSendData();
    }
    // What the peer receives until the text is in it or the server has closed.
    std::string receiveUntil(const std::string& text)
    {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (received.find(text) == std::string::npos && peer.isConnected() &&
               std::chrono::steady_clock::now() < deadline) {
            kl::platform::waitReadable(peer.fd(), 100);
            if (server->isConnected())
                serve(0);
            peer.sendReceive();
            received += peer.peekPendingReceivedData();
            peer.consumeReceivedData(peer.pendingReceivedDataSize());
        }
        return received;
    }
};

const char kWebSocketOpening[] = "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                 "Sec-WebSocket-Protocol: SelkU64Json\r\n\r\n";

// A peer that sends most of a large message at once and the rest one byte at a time: the server's
// processing of each byte costs the byte, not a look at everything buffered (which made one slow sender
// hold the thread that serves every connection), and the message is handled once whole, in each framing.
TEST(SelkTcpConnection, AMessageTrickledInAfterItsBulkCostsTheBytesThatArrive)
{
    const std::string pad(16u << 20, 'p');
    const std::string json = "{\"jsonrpc\":\"2.0\",\"method\":\"instanceRegistry_registerInstance\",\"params\":{"
                             "\"instId\":0,\"instName\":\"client.slow\",\"pad\":\"" + pad + "\"},\"id\":5}";
    SelkU64JsonEncoder registration;
    {
        SelkU64JsonRequestWriter writer = registration.beginRequest("instanceRegistry_registerInstance", 0);
        writer.setNotification(false);
        writer.addParam(kInstName, std::string("client.slow"));
        writer.addParam(SelkU64JsonEncodedName("pad"), pad);
    }
    registration.words()[1] = 5;
    const std::string u64(reinterpret_cast<const char*>(registration.words().data()), registration.words().size() * 8);
    // A binary message in three fragments.
    std::string webSocket;
    for (size_t i = 0, step = u64.size() / 3; i < 3; ++i) {
        WebSocketFrame frame(u64.substr(i * step, i == 2 ? std::string::npos : step), i == 0 ? kWsBinary : kWsContinuation);
        frame.fin = i == 2 ? 1 : 0;
        frame.masked = 1;
        webSocket += frame.serialize();
    }
    struct Case {
        const char* name;
        std::string opening;
        std::string message;
    };
    const Case cases[] = {
        {"SelkU64Json", "CONNECT / SelkRpc/1.0\r\nSupported-Formats: SelkU64Json\r\n\r\n", u64Frame(registration.words())},
        {"SelkJson", "CONNECT / SelkRpc/1.0\r\nSupported-Formats: SelkJson\r\n\r\n",
         "SelkJson:" + std::to_string(json.size()) + ":" + json + "\n"},
        {"HTTP", "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n", json},
        {"WebSocket", kWebSocketOpening, webSocket},
    };
    constexpr size_t kTrickled = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServedAdapter served;
        ASSERT_TRUE(served.attached());
        testing::internal::CaptureStdout();
        const bool delivered = served.deliver(c.opening + c.message.substr(0, c.message.size() - kTrickled));
        ASSERT_TRUE(delivered && served.adapter.isConnected()) << testing::internal::GetCapturedStdout().substr(0, 2000);
        timespec before{};
        timespec after{};
        double spent = 0;
        for (size_t i = c.message.size() - kTrickled; i < c.message.size(); ++i) {
            served.peer.appendToSendQueue(c.message.substr(i, 1));
            ASSERT_EQ(served.peer.sendPendingData(), E_ok);
            ASSERT_TRUE(kl::platform::waitReadable(served.server->fd(), kWaitMs));
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
            served.adapter.processServerConnection();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
            // The last byte completes the message, whose handling costs its size once.
            if (i + 1 < c.message.size())
                spent += double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
        }
        const std::string received = served.receiveUntil("client.slow");
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(received.find("client.slow"), std::string::npos) << "no answer to the trickled registration";
        // Looking at all 16 MiB again for each byte takes seconds; a thousand small reads take milliseconds.
        EXPECT_LT(spent, 0.25) << "CPU seconds for " << kTrickled << " bytes";
        EXPECT_EQ(output.find("selkLogError"), std::string::npos) << output.substr(0, 2000);
    }
}

// Fragments that do not make one message close the connection with the protocol's code, however the
// frames are split up.
TEST(SelkTcpConnection, WebSocketFragmentsOfMixedKindsClose)
{
    auto frame = [](const std::string& payload, int opcode, bool fin) {
        WebSocketFrame f(payload, opcode);
        f.fin = fin ? 1 : 0;
        f.masked = 1;
        return f.serialize();
    };
    struct Case {
        std::string frames;
        std::string close;
    };
    const Case cases[] = {
        {frame("ab", kWsText, false) + frame("cd", kWsBinary, true), "Mixed binary/text data"},
        {frame("ab", kWsBinary, false) + frame("cd", kWsContinuation, false) + frame("ef", kWsText, false) +
             frame("gh", kWsContinuation, true),
         "Mixed binary/text data"},
        {frame("ab", kWsContinuation, true), "Unexpected continuation frame"},
        {frame("ab", 3, true), "Unexpected frame type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.close);
        ServedAdapter served;
        ASSERT_TRUE(served.attached());
        testing::internal::CaptureStdout();
        ASSERT_TRUE(served.deliver(kWebSocketOpening));
        for (char byte : c.frames)
            served.deliver(std::string(1, byte));
        const std::string expected = WebSocketFrame(std::string("\x03\xea") + c.close, kWsClose).serialize();
        const std::string received = served.receiveUntil(expected);
        testing::internal::GetCapturedStdout();
        EXPECT_NE(received.find(expected), std::string::npos);
        EXPECT_FALSE(served.adapter.isConnected());
    }
}

// ---- threads ----

// A native client over a platform socket: handshake, registration and pings as U64-JSON frames.
class PingClient {
public:
    explicit PingClient(uint16_t port) : socket_(kl::platform::connectTcp("127.0.0.1", port, kWaitMs)) {}
    bool handshake()
    {
        const std::string request = "CONNECT / SelkRpc/1.0\r\nSupported-Formats: SelkU64Json\r\n\r\n";
        if (!socket_.sendAll(request.data(), request.size(), kWaitMs))
            return false;
        if (!readUntil(socket_, buffer_, [&] { return buffer_.find("\r\n\r\n") != std::string::npos; }))
            return false;
        buffer_.erase(0, buffer_.find("\r\n\r\n") + 4);
        return true;
    }
    bool call(const char* method, uint64_t target, uint64_t id, const std::string* name, Words& answer)
    {
        SelkU64JsonEncoder words;
        {
            SelkU64JsonRequestWriter writer = words.beginRequest(method, target);
            writer.setNotification(false);
            if (name != nullptr)
                writer.addParam(kInstName, *name);
            else
                writer.addParam(kPayload, id);
        }
        words.words()[1] = id;
        const std::string frame = u64Frame(words.words());
        return socket_.sendAll(frame.data(), frame.size(), kWaitMs) &&
               readUntil(socket_, buffer_, [&] { return takeFrame(buffer_, answer); });
    }
    bool registerAs(const std::string& name)
    {
        Words answer;
        if (!call("instanceRegistry_registerInstance", 0, 1, &name, answer) || answer.size() < 5 || answer[3] != 0)
            return false;
        SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
        SelkU64JsonObjectReader info = reader.openObject();
        info.getMember(SelkU64JsonEncodedName("instId"), instId_);
        return true;
    }
    uint64_t instId() const { return instId_; }
    bool ping(uint64_t n)
    {
        Words answer;
        const uint64_t id = (instId_ << 32) | n;
        return call("instance_ping", 0, id, nullptr, answer) && answer[1] == id && answer[3] == 0 && answer[4] == id;
    }

private:
    Socket socket_;
    std::string buffer_;
    uint64_t instId_ = 0;
};

TEST(SelkTcpServerThreads, PingsAreAnsweredWhileOtherClientsConnectAndDrop)
{
    SelkGlobalInstance global;
    SelkInstance caller(&global, "client.owner", SelkInstance::THROW_ON_ERROR);
    uint16_t port = 0;
    ASSERT_EQ(caller.getReturningCaller().tcpServer_start(unusedPort(), 65535, port), E_ok);
    std::atomic<int> answered{0};
    std::atomic<bool> done{false};
    constexpr int kPingers = 3;
    constexpr int kPings = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kPingers; ++t)
        threads.emplace_back([&, t] {
            PingClient client(port);
            if (!client.handshake() || !client.registerAs("client.pinger" + std::to_string(t)))
                return;
            for (int n = 1; n <= kPings; ++n)
                if (client.ping(static_cast<uint64_t>(n)))
                    ++answered;
        });
    std::vector<std::thread> droppers;
    for (int t = 0; t < 2; ++t)
        droppers.emplace_back([&, t] {
            for (int round = 0; !done.load() && round < 200; ++round) {
                PingClient client(port);
                if (round % 3 == 0)
                    continue;
                if (!client.handshake() || round % 3 == 1)
                    continue;
                client.registerAs("client.dropper" + std::to_string(t));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    done.store(true);
    for (std::thread& thread : droppers)
        thread.join();
    EXPECT_EQ(answered.load(), kPingers * kPings);
    EXPECT_EQ(caller.getReturningCaller().tcpServer_stop(), E_ok);
}

// An instance whose function stops the TCP server; called over TCP it runs on the server's own thread.
class Stopper {
public:
    explicit Stopper(SelkGlobalInstance& global) : instance(&global, "client.stopper", SelkInstance::THROW_ON_ERROR)
    {
        instance.getDecoder().registerFunction(this, "test_stopServer", &Stopper::stopServer,
                                               "{description:'',args:{},errors:[],retval:{type:'Null'}}", "test");
    }
    void stopServer(SelkIncomingRequest& request)
    {
        result.store(instance.getReturningCaller().tcpServer_stop());
        instance.getDecoder().sendResponse(request, request.finishResponse());
    }
    SelkInstance instance;
    std::atomic<int32_t> result{-1};
};

TEST(SelkTcpServerThreads, AStopOnTheServersOwnThreadEndsItWithoutJoiningItself)
{
    SelkGlobalInstance global;
    Stopper stopper(global);
    uint16_t port = 0;
    ASSERT_EQ(stopper.instance.getReturningCaller().tcpServer_start(unusedPort(), 65535, port), E_ok);
    PingClient client(port);
    ASSERT_TRUE(client.handshake());
    ASSERT_TRUE(client.registerAs("client.remote"));
    Words answer;
    client.call("test_stopServer", stopper.instance.getInstanceId(), (client.instId() << 32) | 9, nullptr, answer);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (stopper.result.load() == -1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stopper.result.load(), E_ok);
    uint16_t none = 0;
    EXPECT_EQ(stopper.instance.getReturningCaller().tcpServer_getPort(none), E_server_not_running);
    // The port is released and a new server can be started on it.
    while (kl::platform::connectTcp("127.0.0.1", port, kWaitMs).valid() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(kl::platform::connectTcp("127.0.0.1", port, kWaitMs).valid());
    EXPECT_EQ(stopper.instance.getReturningCaller().tcpServer_start(port, port, none), E_ok);
}

} // namespace
