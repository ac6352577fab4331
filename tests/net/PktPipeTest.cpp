// The packet pipe against a server on loopback: its arguments, the bytes it sends, what it accepts from
// the server and how a bad server ends the connection. Also the status word of a frame through the pipe.
#include "net/PktPipe.h"
#include "runtime/platform/Socket.h"
#include "tests/net/SmscBench.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using kl::platform::Socket;

class SinkRecorder : public MsgInterface {
public:
    void message(int level, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::to_string(level) + " " + text);
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class CountingListener : public PktInterface::Listener {
public:
    void packetReceived(PktInterface*) override { ++arrivals; }
    VirtualEthernet& ethernetPort() override { return port; }
    std::atomic<int> arrivals{0};
    VirtualEthernet port;
};

template <typename Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<uint8_t> message(uint8_t type, const std::vector<uint8_t>& payload, uint8_t magic = 'S')
{
    std::vector<uint8_t> bytes = {magic, type, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    for (uint8_t byte : payload)
        bytes.push_back(byte);
    return bytes;
}

std::vector<uint8_t> data(uint16_t channel, size_t frameLength, uint8_t seed = 0)
{
    std::vector<uint8_t> payload = {uint8_t(channel), uint8_t(channel >> 8)};
    for (size_t i = 0; i < frameLength; ++i)
        payload.push_back(static_cast<uint8_t>(seed + i * 3));
    return message(3, payload);
}

const std::vector<uint8_t> kWelcome = message(2, {1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0});

// The server's end of one pipe.
class PipeServer {
public:
    PipeServer() : listener_(kl::platform::listenLoopback(0, 1)) { EXPECT_TRUE(listener_.valid()); }
    uint16_t port() const { return listener_.localPort(); }
    void accept()
    {
        ASSERT_TRUE(kl::platform::waitReadable(listener_.fd(), 20000));
        client_ = kl::platform::acceptConnection(listener_);
        ASSERT_TRUE(client_.valid());
    }
    void send(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(client_.sendAll(bytes.data(), bytes.size(), 20000)); }
    // Exactly n bytes, or fewer when the client closed or nothing came for 20 s.
    std::vector<uint8_t> read(size_t n)
    {
        std::vector<uint8_t> bytes;
        while (bytes.size() < n && kl::platform::waitReadable(client_.fd(), 20000)) {
            uint8_t buffer[4096];
            const ssize_t got = client_.receive(buffer, std::min(sizeof buffer, n - bytes.size()));
            if (got <= 0 && !(got < 0 && errno == EAGAIN))
                break;
            if (got > 0)
                bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }
    // True once the client has ended the connection.
    bool sawEnd()
    {
        uint8_t byte;
        return kl::platform::waitReadable(client_.fd(), 20000) && client_.receive(&byte, 1) == 0;
    }

private:
    Socket listener_;
    Socket client_;
};

struct PipeRig {
    PipeRig() : pipe(&listener, &sink)
    {
        EXPECT_TRUE(pipe.open(std::to_string(server.port()), false));
        EXPECT_TRUE(pipe.start());
        server.accept();
    }
    SinkRecorder sink;
    CountingListener listener;
    PipeServer server;
    PktPipe pipe;
};

TEST(PktPipe, ArgumentTable)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"", true, "127.0.0.1", 4152},          {"5000", true, "127.0.0.1", 5000},
        {":5000", true, "127.0.0.1", 5000},     {"example.test:5000", true, "example.test", 5000},
        {"example.test:", true, "example.test", 4152}, {"1024", true, "127.0.0.1", 1024},
        {"65535", true, "127.0.0.1", 65535},    {" 6000x", true, "127.0.0.1", 6000},
        {"1023", false, "", 0},                 {"65536", false, "", 0},
        {"abc", false, "", 0},                  {"-5000", false, "", 0},
        {"99999999999999999999", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SinkRecorder sink;
        CountingListener listener;
        PktPipe pipe(&listener, &sink);
        EXPECT_EQ(pipe.open(c.text, true), c.ok);
        if (c.ok) {
            EXPECT_EQ(pipe.host(), c.host);
            EXPECT_EQ(pipe.port(), c.port);
            EXPECT_TRUE(sink.lines().empty());
        } else {
            EXPECT_EQ(sink.lines(), std::vector<std::string>{"0 Invalid port number " + std::string(c.text) +
                                                            ". Use a number between MIN_PORT and MAX_PORT"});
        }
    }
}

TEST(PktPipe, StartFailsWithoutAServer)
{
    SinkRecorder sink;
    CountingListener listener;
    PktPipe pipe(&listener, &sink);
    // A port the system has just handed out and nobody listens on any more.
    Socket probe = kl::platform::listenLoopback(0, 1);
    const std::string freePort = std::to_string(probe.localPort());
    probe.close();
    ASSERT_TRUE(pipe.open(freePort, false));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pipe.start());
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Failed to connect to port " + freePort + ". Error=", 0), 0u);
    EXPECT_FALSE(pipe.receiving());
}

TEST(PktPipe, SettingsAndFramesOnTheWire)
{
    PipeRig rig;
    const uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    rig.pipe.resetReceiver();
    rig.pipe.setMacAddress(address);
    const std::vector<uint8_t> header = {'S', 1, 28, 0, 1, 0, 0, 0, 28, 0, 0, 0};
    std::vector<uint8_t> first = header;
    first.resize(4 + 28, 0);
    std::vector<uint8_t> second = first;
    std::copy(address, address + 6, second.begin() + 4 + 19);
    EXPECT_EQ(rig.server.read(32), first) << "receive enable 0, nothing else set";
    EXPECT_EQ(rig.server.read(32), second);

    const uint8_t table[8] = {1, 2, 3, 4, 5, 6, 7, 0x80};
    rig.pipe.setAddressFilter(false);
    rig.pipe.setAllMulticast(true);
    rig.pipe.setMulticastTable(table);
    rig.pipe.setReceiveEnable(true);
    rig.server.read(32 * 3);
    std::vector<uint8_t> last = second;
    last[4 + 8] = 1;
    last[4 + 9] = 1;
    last[4 + 10] = 1;
    std::copy(table, table + 8, last.begin() + 4 + 11);
    EXPECT_EQ(rig.server.read(32), last) << "every setter sends the whole block";

    std::vector<uint8_t> frame(61);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(0xF0 - i);
    EXPECT_TRUE(rig.pipe.send(frame.data(), 61));
    std::vector<uint8_t> expected = {'S', 3, 63, 0, 0, 0};
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(rig.server.read(expected.size()), expected);

    rig.pipe.stop();
    rig.pipe.setReceiveEnable(false);
    EXPECT_TRUE(rig.server.sawEnd()) << "nothing is sent after stop, and the socket is closed";
}

TEST(PktPipe, DataOnlyAfterTheWelcomeWithItsChannel)
{
    PipeRig rig;
    rig.server.send(data(0x1111, 60, 1));
    rig.server.send(message(1, std::vector<uint8_t>(28, 0)));
    rig.server.send(message(9, {}));
    rig.server.send(message(3, {0x55}));
    rig.server.send(kWelcome);
    rig.server.send(message(3, {0x77}));
    rig.server.send(data(0x1234, 2042, 2));
    rig.server.send(data(0xFFFF, 0, 3));
    ASSERT_TRUE(eventually([&] { return rig.listener.arrivals == 2; }));
    ASSERT_TRUE(rig.pipe.hasPacket());
    EXPECT_EQ(rig.pipe.nextPacketLength(), 2042u) << "the largest message: payload 2044";
    PacketRecord* record = rig.pipe.takePacket();
    EXPECT_EQ(record->channel, 0x1234);
    const std::vector<uint8_t> sent = data(0x1234, 2042, 2);
    EXPECT_EQ(std::vector<uint8_t>(record->data, record->data + record->length),
              std::vector<uint8_t>(sent.begin() + 6, sent.end()));
    rig.pipe.freePacket(record);
    record = rig.pipe.takePacket();
    EXPECT_EQ(record->length, 0u);
    EXPECT_EQ(record->channel, 0xFFFF);
    rig.pipe.freePacket(record);
    EXPECT_FALSE(rig.pipe.hasPacket());
    EXPECT_TRUE(rig.sink.lines().empty());
}

TEST(PktPipe, FullRingDropsWithOneWarningAndReceiveEnableDiscards)
{
    PipeRig rig;
    rig.server.send(kWelcome);
    for (int i = 0; i < 130; ++i)
        rig.server.send(data(static_cast<uint16_t>(i), 60, static_cast<uint8_t>(i)));
    rig.server.send(message(4, {}));
    ASSERT_TRUE(eventually([&] { return rig.pipe.receiveEnded(); })) << "a stop message ends the receive loop";
    EXPECT_FALSE(rig.pipe.receiving());
    EXPECT_EQ(rig.listener.arrivals, 127);
    EXPECT_EQ(rig.sink.lines(), std::vector<std::string>{"2 Receive lost due to full buffer"});
    PacketRecord* record = rig.pipe.takePacket();
    EXPECT_EQ(record->channel, 0) << "the oldest frames stay, the newest are lost";
    rig.pipe.freePacket(record);
    rig.pipe.setReceiveEnable(true);
    EXPECT_FALSE(rig.pipe.hasPacket()) << "enabling discards the waiting frames too";
}

TEST(PktPipe, BadServerMessagesEndTheConnection)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> sink;
        std::string output;
    };
    std::vector<uint8_t> tooLong = {'S', 3, 0xFD, 0x07};
    const Case cases[] = {
        {"bad magic", message(2, {}, 'T'), {"0 Invalid message received. Aborting connection."}, ""},
        {"payload 2045", tooLong, {}, "Message too long at 2049. Only space for 2048\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig;
        testing::internal::CaptureStdout();
        rig.server.send(c.bytes);
        EXPECT_TRUE(rig.server.sawEnd());
        ASSERT_TRUE(eventually([&] { return rig.pipe.receiveEnded(); }));
        rig.pipe.stop();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(rig.sink.lines(), c.sink);
    }
}

TEST(PktPipe, ServerClosingIsReported)
{
    testing::internal::CaptureStdout();
    {
        PipeRig rig;
        rig.server = PipeServer();
        ASSERT_TRUE(eventually([&] { return rig.pipe.receiveEnded(); }));
        rig.pipe.stop();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connection Closed.\n");
}

TEST(PktPipe, ChannelWordBecomesTheReceiveStatusWord)
{
    using namespace smscbench;
    SmscRig rig(params({{"enabled", "1"}}), false);
    PipeServer server;
    auto owned = std::make_unique<PktPipe>(&rig.smsc, rig.smsc.hostInterface().messageSink());
    PktPipe* pipe = owned.get();
    ASSERT_TRUE(rig.smsc.hostInterface().installPacketInterface(std::move(owned), std::to_string(server.port()),
                                                                false, false));
    server.accept();
    rig.control.reset(0);
    rig.write16(0, RCR, 0x0100);
    server.send(kWelcome);
    server.send(data(0x1234, 64, 9));
    ASSERT_TRUE(eventually([&] { return pipe->hasPacket(); }));
    rig.smsc.receivePendingPackets();
    const std::vector<uint8_t> head = rig.readReceivePacket(4);
    ASSERT_EQ(head.size(), 4u);
    EXPECT_EQ(head[0] | head[1] << 8, 0x1234);
}

} // namespace
