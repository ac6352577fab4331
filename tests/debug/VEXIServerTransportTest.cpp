// The dispatching server behind the real transport, over a fake target: callbacks raised on the
// target's own thread while the debugger keeps calling, waiting callbacks and their replies.
#include "VEXITransportFixtures.h"

#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIMarshaller.h"
#include "debug/VXIServerFactoryImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using eslapi::VEXIMarshaller;
using M = eslapi::VEXIMarshaller;
using namespace transporttest;

namespace {

struct Target : VEXIAllUnsupported {
    std::atomic<eslapi::VEXICallbackObj*> callback{nullptr};
    eslapi::VEXIReturn_t VEXIXfaceAddCallback(eslapi::VEXICallbackObj* cb, const char*) override
    {
        callback = cb;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj*) override
    {
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIExecGetMode(uint32_t* mode) override
    {
        *mode = 1;
        return eslapi::VEXI_STATUS_OK;
    }
};

struct Wrapper : eslapi::VEXIWrapperHostInterface {
    explicit Wrapper(eslapi::VEXI* t) : target(t) {}
    eslapi::VEXI* target;
    void setServer(eslapi::VEXIServer*) override {}
    eslapi::VEXI* getWrappedInterface() override { return target; }
    uint32_t addReference(uint32_t*) override { return 0; }
    uint32_t release(uint32_t*) override { return 0; }
    void releaseLegacy() override {}
    void setPeerVersion(uint32_t) override {}
    uint32_t setApplication(const char*) override { return 0; }
    void sendMessage(const std::string&) override {}
    void readConsoleLine(uint32_t, uint32_t, uint32_t* count, char*) override { *count = 0; }
};

struct Host : eslapi::VEXIHostInterface {
    void onSimulationSelected() override {}
    void onShutdown(bool) override {}
    int runRequest(eslapi::ChannelPacket request, eslapi::IRequestServer* server) override
    {
        return server->handleRequest(request);
    }
    void getTargetInfo(const char*, const char*, eslapi::VEXITargetInfo_t&) override {}
};

int freePort()
{
    kl::platform::Socket probe = kl::platform::listenLoopback(0, 1);
    return probe.valid() ? probe.localPort() : -1;
}

struct ServerOverTransport : testing::Test {
    eslapi::VXIServerFactoryImpl factory;
    Target target;
    Wrapper wrapper{&target};
    Host host;
    eslapi::DefaultVXIRegistry* registry = nullptr;
    int port = -1;

    void SetUp() override
    {
        eslapi::DefaultVXIRegistry::setServerFactory(&factory);
        registry = eslapi::DefaultVXIRegistry::getInstance();
        registry->setHostInterface(&host);
        registry->registerTarget("board.cpu0", &wrapper, "core");
        const int first = freePort();
        ASSERT_GT(first, 0);
        port = registry->startServer("127.0.0.1", first, first + 20);
        ASSERT_GT(port, 0);
        registry->resumeCalls();
    }
    void TearDown() override
    {
        registry->release();
        registry->shutdown();
        eslapi::DefaultVXIRegistry::destroyInstance();
        eslapi::DefaultVXIRegistry::setServerFactory(nullptr);
    }

    // Bound to the core at 7.2, with every callback enabled.
    void open(RawClient& client)
    {
        ASSERT_TRUE(client.connect(port));
        client.greeting();
        client.sendFrame(withText(words({7}), "board.cpu0"));
        ASSERT_EQ(client.frame(), words({7, 0}));
        const std::string command = "QPDI_VERSION 7.2";
        Bytes handshake = withText(words({0, 6, static_cast<uint32_t>(command.size() + 1)}), command);
        putWord(handshake, 0);
        client.sendFrame(handshake);
        ASSERT_EQ(client.frame(), words({0, 6, 0}));
        Bytes add = words({3, 1, 0, 4});
        add.insert(add.end(), 16, 1);
        client.sendFrame(add);
        ASSERT_EQ(client.frame(), words({3, 1, 0, 4, 0}));
    }
};

} // namespace

TEST_F(ServerOverTransport, CallbacksFromTheTargetsThreadWhileTheDebuggerKeepsCalling)
{
    RawClient client;
    open(client);
    ASSERT_NE(target.callback.load(), nullptr);
    constexpr int kStrings = 300;
    std::thread simulation([&] {
        for (int i = 0; i < kStrings; ++i)
            target.callback.load()->doString(("line " + std::to_string(i)).c_str());
    });
    std::vector<std::string> strings;
    uint32_t seq = 10, answered = 0;
    client.sendFrame(words({3, seq, 0, 14}));
    while (strings.size() < size_t(kStrings) || answered < 50) {
        const Bytes f = client.frame();
        ASSERT_GE(f.size(), 16u);
        if (wordAt(f, 8) == 1) {
            ASSERT_EQ(wordAt(f, 12), 4u);
            strings.emplace_back(reinterpret_cast<const char*>(f.data() + 16));
            continue;
        }
        ASSERT_EQ(f, words({3, seq, 0, 14, 1, 0}));
        ++answered;
        if (answered < 50)
            client.sendFrame(words({3, ++seq, 0, 14}));
    }
    simulation.join();
    ASSERT_EQ(strings.size(), size_t(kStrings));
    for (int i = 0; i < kStrings; ++i)
        EXPECT_EQ(strings[i], "line " + std::to_string(i));
}

TEST_F(ServerOverTransport, WaitingCallbacksMatchTheirRepliesBySequence)
{
    RawClient client;
    open(client);
    uint32_t result = 0;
    std::thread simulation([&] { result = target.callback.load()->appliOpen("file.txt", "r"); });
    const Bytes request = client.frame();
    ASSERT_GE(request.size(), 16u);
    EXPECT_EQ(wordAt(request, 0), 3u);
    EXPECT_EQ(wordAt(request, 8), 1u);
    EXPECT_EQ(wordAt(request, 12), 0u);
    Bytes expected;
    M::writeCountedText(expected, "file.txt");
    M::writeCountedText(expected, "r");
    EXPECT_EQ(Bytes(request.begin() + 16, request.end()), expected);
    const uint32_t seq = wordAt(request, 4);
    // A reply with another sequence number is dropped; the matching one is taken.
    client.sendFrame(words({3, seq + 7, 2, 0, 99}));
    client.sendFrame(words({3, seq, 2, 0, 5}));
    simulation.join();
    EXPECT_EQ(result, 5u);
    // The debugger's calls go on.
    client.sendFrame(words({3, 2, 0, 14}));
    EXPECT_EQ(client.frame(), words({3, 2, 0, 14, 1, 0}));
}

TEST_F(ServerOverTransport, KillInterfaceIsSentThenTheChannelCloses)
{
    RawClient client;
    open(client);
    std::thread simulation([&] { target.callback.load()->killInterface(); });
    simulation.join();
    const Bytes kill = client.frame();
    ASSERT_EQ(kill.size(), 16u);
    EXPECT_EQ(wordAt(kill, 8), 1u);
    EXPECT_EQ(wordAt(kill, 12), 8u);
    EXPECT_TRUE(client.closedByServer());
}
