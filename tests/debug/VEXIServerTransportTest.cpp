// The dispatching server behind the real transport, over a fake target: callbacks raised on the
// target's own thread while the debugger keeps calling, waiting callbacks and their replies.
#include "FakeProfiling.h"
#include "VEXITransportFixtures.h"

#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIMarshaller.h"
#include "debug/VEXIProfiling.h"
#include "debug/VXIServerFactoryImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using eslapi::VEXIMarshaller;
using M = eslapi::VEXIMarshaller;
using namespace transporttest;

namespace {

struct Target : VEXIAllUnsupported {
    std::atomic<eslapi::VEXICallbackObj*> callback{nullptr};
    // Offered under its interface name when set.
    eslapi::VEXIProfiling* profiling = nullptr;
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (profiling != nullptr && name != nullptr && std::strcmp(name, eslapi::VEXIProfiling::IFNAME()) == 0)
            return profiling;
        return VEXIAllUnsupported::ObtainInterface(name, minRev, actualRev);
    }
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

namespace {

// The same server over a target that offers profiling.
struct ProfilingOverTransport : ServerOverTransport {
    profilingtest::Profiling profiling;
    void SetUp() override
    {
        target.profiling = &profiling;
        ServerOverTransport::SetUp();
    }

    // Bound to the core and, unless version is empty (2.0), after the handshake at that version.
    void openAt(RawClient& client, const std::string& version)
    {
        ASSERT_TRUE(client.connect(port));
        client.greeting();
        client.sendFrame(withText(words({7}), "board.cpu0"));
        ASSERT_EQ(client.frame(), words({7, 0}));
        if (version.empty())
            return;
        const std::string command = "QPDI_VERSION " + version;
        Bytes handshake = withText(words({0, 6, static_cast<uint32_t>(command.size() + 1)}), command);
        putWord(handshake, 0);
        client.sendFrame(handshake);
        ASSERT_EQ(client.frame(), words({0, 6, 0}));
    }
    // Sends one call (no sequence prefix) and gives its reply after the header, which is checked.
    Bytes call(RawClient& client, uint32_t id, const Bytes& fields)
    {
        Bytes request = words({0, id});
        request.insert(request.end(), fields.begin(), fields.end());
        client.sendFrame(request);
        const Bytes reply = client.frame();
        EXPECT_GE(reply.size(), 8u);
        if (reply.size() < 8)
            return {};
        EXPECT_EQ(wordAt(reply, 0), 0u);
        EXPECT_EQ(wordAt(reply, 4), id);
        return Bytes(reply.begin() + 8, reply.end());
    }
};

template <class Record> void put(Bytes& out, const VEXIMarshaller& m, const Record& r) { m.write(out, r); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes u64(uint64_t v)
{
    Bytes out;
    M::writeU64(out, v);
    return out;
}

} // namespace

TEST_F(ProfilingOverTransport, EveryProfilingCallReachesTheTargetsProfilingInterface)
{
    RawClient client;
    openAt(client, "7.0");
    const VEXIMarshaller m(0x70000);

    Bytes setup = words({5, 2});
    put(setup, m, eslapi::VEXIProfileSetup_t{1, 2, 3, 0x180000000ull, 4});
    put(setup, m, eslapi::VEXIProfileSetup_t{6, 7, 8, 9, 10});
    EXPECT_EQ(call(client, 32, setup), words({0x42}));
    EXPECT_EQ(profiling.got, (std::vector<uint32_t>{5, 2}));
    ASSERT_EQ(profiling.setups.size(), 2u);
    EXPECT_EQ(profiling.setups[0].address0, 0x180000000ull);
    EXPECT_EQ(profiling.setups[1].address1, 10u);

    EXPECT_EQ(call(client, 33, words({9})), words({0x43}));
    EXPECT_EQ(profiling.got, (std::vector<uint32_t>{9}));
    EXPECT_EQ(call(client, 34, words({1, 2, 3})), words({0x44}));
    EXPECT_EQ(profiling.got, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(call(client, 35, words({1, 4})), concat({words({10, 2}), u64(7), u64(8), words({0x45})}));
    EXPECT_EQ(profiling.got, (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(call(client, 36, words({0, 2})),
              concat({words({10, 2}), u64(0x100000000ull), u64(0x100000001ull), words({0x46})}));

    Bytes trace = words({3});
    for (uint32_t i = 0; i < 3; ++i)
        put(trace, m, eslapi::VEXIProfileTraceEntry_t{i, 20 + i, 0x80000000ull + i});
    putWord(trace, 0x47);
    EXPECT_EQ(call(client, 37, words({0, 5})), trace);

    Bytes regs = words({4, 1});
    put(regs, m, eslapi::VEXIProfileRegAccess_t{12, 1, 2});
    Bytes regsBack = words({1});
    put(regsBack, m, eslapi::VEXIProfileRegAccess_t{12, 99, 2});
    putWord(regsBack, 0x48);
    EXPECT_EQ(call(client, 119, regs), regsBack);
    EXPECT_EQ(call(client, 120, regs), words({31, 0x49}));
    ASSERT_EQ(profiling.regs.size(), 1u);
    EXPECT_EQ(profiling.regs[0].regNumber, 12u);

    eslapi::VEXIAddrComplete_t address;
    address.overlay = 1;
    address.location = {2, 0x80001000};
    Bytes memGet;
    put(memGet, m, address);
    putWord(memGet, 4);
    Bytes memBack = words({1});
    put(memBack, m, eslapi::VEXIProfileMemAccess_t{0x1122334455667788ull, 1, 2});
    putWord(memBack, 0x4A);
    EXPECT_EQ(call(client, 121, memGet), memBack);
    EXPECT_EQ(profiling.got, (std::vector<uint32_t>{1, 2, 0x80001000, 4}));
    Bytes memSet;
    put(memSet, m, address);
    putWord(memSet, 1);
    put(memSet, m, eslapi::VEXIProfileMemAccess_t{3, 4, 5});
    EXPECT_EQ(call(client, 122, memSet), words({32, 0x4B}));
    ASSERT_EQ(profiling.mems.size(), 1u);
    EXPECT_EQ(profiling.mems[0].value1, 5u);

    EXPECT_EQ(call(client, 123, concat({u64(0x80000000), words({3})})), concat({words({1}), u64(5), words({0x4C})}));
    EXPECT_EQ(call(client, 124, concat({u64(0x80000004), words({2}), u64(6), u64(7)})), words({33, 0x4D}));
    EXPECT_EQ(profiling.frequencies, (std::vector<uint64_t>{6, 7}));
    EXPECT_EQ(call(client, 125, {}), words({117, 0x4E}));

    eslapi::VEXIInstructionResult_t result;
    result.instructionNumber = 3;
    std::strcpy(result.text0, "addi");
    std::strcpy(result.text1, "add immediate");
    result.frequency = 4;
    Bytes init = words({1});
    put(init, m, result);
    putWord(init, 0x4F);
    EXPECT_EQ(call(client, 126, words({8})), init);
    // From 6.0.1 every record names its instruction.
    EXPECT_EQ(call(client, 127, words({2, 5, 6})), concat({words({2}), u64(1005), u64(1006), words({0x50})}));
    EXPECT_EQ(profiling.got, (std::vector<uint32_t>{2, 5, 6}));
    EXPECT_EQ(call(client, 128, concat({words({1, 9}), u64(70)})), words({34, 0x51}));
    EXPECT_EQ(profiling.got, (std::vector<uint32_t>{1, 9, 70}));

    Bytes named;
    M::writeCountedText(named, "r5");
    putWord(named, 3);
    EXPECT_EQ(call(client, 146, named), words({0x52}));
    EXPECT_EQ(profiling.resource, "r5");
    EXPECT_EQ(profiling.got, (std::vector<uint32_t>{3}));
    Bytes unnamed;
    M::writeCountedText(unnamed, "r6");
    EXPECT_EQ(call(client, 147, unnamed), words({0x53}));
    EXPECT_EQ(profiling.resource, "r6");
}

TEST_F(ProfilingOverTransport, OlderPeersGetTheirOwnLayouts)
{
    {
        // 2.0: 4-byte address words, no gated records.
        RawClient client;
        openAt(client, "");
        Bytes setup = words({0, 1, 1, 2, 3, 0x80000000, 0x80000010});
        EXPECT_EQ(call(client, 32, setup), words({0x42}));
        ASSERT_EQ(profiling.setups.size(), 1u);
        EXPECT_EQ(profiling.setups[0].address1, 0x80000010u);
        EXPECT_EQ(call(client, 123, words({0x80000000, 1})), words({1, 5, 0x4C}));
        // The register-access records are not on the wire: the count arrives, the records are empty.
        EXPECT_EQ(call(client, 119, words({0, 2})), words({2, 0x48}));
        EXPECT_EQ(profiling.got, (std::vector<uint32_t>{0, 2}));
        EXPECT_EQ(call(client, 125, {}), words({117}));
        // Without 6.0 the resource value is not sent.
        Bytes named;
        M::writeCountedText(named, "r1");
        EXPECT_EQ(call(client, 146, named), words({0x52}));
        EXPECT_EQ(profiling.got, (std::vector<uint32_t>{0}));
    }
    {
        // 6.0: records present, the instruction numbers not yet; the count alone for call 125.
        RawClient client;
        openAt(client, "6");
        EXPECT_EQ(call(client, 127, words({2})), concat({words({2}), u64(1000), u64(1000), words({0x50})}));
        EXPECT_EQ(call(client, 125, {}), words({117}));
    }
}

TEST_F(ProfilingOverTransport, ProfilingCallbacksReachDebuggersFromSevenOn)
{
    RawClient modern, older;
    open(modern); // 7.2 with every callback enabled
    openAt(older, "6");
    Bytes add = words({0, 4});
    add.insert(add.end(), 16, 1);
    older.sendFrame(add);
    ASSERT_EQ(older.frame(), words({0, 4, 0}));

    EXPECT_EQ(call(modern, 148, {}), words({0}));
    eslapi::VEXIProfilingCallbacks* callbacks = profiling.callbacks.load();
    ASSERT_NE(callbacks, nullptr);
    std::thread simulation([&] {
        callbacks->profileResourceAccess("r7", 42);
        eslapi::VEXIProfileRegisterHazard_t hazard;
        for (size_t i = 0; i < sizeof hazard.bytes; ++i)
            hazard.bytes[i] = static_cast<uint8_t>(i);
        callbacks->profileRegisterHazard(&hazard);
    });
    simulation.join();
    const Bytes access = modern.frame();
    ASSERT_GE(access.size(), 16u);
    EXPECT_EQ(wordAt(access, 8), 1u);
    EXPECT_EQ(wordAt(access, 12), 150u);
    Bytes expected;
    M::writeCountedText(expected, "r7");
    putWord(expected, 42);
    EXPECT_EQ(Bytes(access.begin() + 16, access.end()), expected);
    const Bytes hazard = modern.frame();
    ASSERT_EQ(hazard.size(), 16u + 2064u);
    EXPECT_EQ(wordAt(hazard, 12), 151u);
    EXPECT_EQ(hazard[16 + 1], 1);
    EXPECT_EQ(hazard[16 + 2063], static_cast<uint8_t>(2063));
    // A 6.0 debugger gets neither.
    EXPECT_TRUE(older.nothingPending());

    EXPECT_EQ(call(modern, 149, {}), words({0}));
    EXPECT_EQ(profiling.callbacks.load(), nullptr);
}

TEST_F(ProfilingOverTransport, ARegistrationLeftInPlaceIsUndoneWhenTheServerLetsGoOfItsTarget)
{
    RawClient client;
    openAt(client, "7.0");
    EXPECT_EQ(call(client, 148, {}), words({0}));
    ASSERT_NE(profiling.callbacks.load(), nullptr);
    registry->removeAllProfilingCallbacks();
    EXPECT_EQ(profiling.callbacks.load(), nullptr);
    EXPECT_EQ(profiling.unregistered, 1);
}

TEST_F(ProfilingOverTransport, ARecordCountBeyondThePayloadClosesTheChannel)
{
    RawClient client;
    openAt(client, "7.0");
    client.sendFrame(words({0, 32, 0, 1000}));
    EXPECT_TRUE(client.closedByServer());
    EXPECT_TRUE(profiling.setups.empty());
}
