// The dispatching server behind the real transport, over a fake target: callbacks raised on the
// target's own thread while the debugger keeps calling, waiting callbacks and their replies.
#include "FakeProfiling.h"
#include "VEXITransportFixtures.h"

#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIBroker.h"
#include "debug/VEXIMarshaller.h"
#include "debug/VEXIProfiling.h"
#include "debug/VEXISimulation.h"
#include "debug/VXIServerFactoryImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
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

struct ServerOverTransport : testing::Test {
    eslapi::VXIServerFactoryImpl factory;
    Target target;
    Wrapper wrapper{&target};
    Host host;
    // Set before SetUp to serve with another host, or with a broker channel.
    eslapi::VEXIHostInterface* hostInterface = &host;
    eslapi::VEXIBroker* broker = nullptr;
    eslapi::DefaultVXIRegistry* registry = nullptr;
    int port = -1;

    void SetUp() override
    {
        eslapi::DefaultVXIRegistry::setServerFactory(&factory);
        registry = eslapi::DefaultVXIRegistry::getInstance();
        registry->setHostInterface(hostInterface);
        registry->setBroker(broker);
        registry->registerTarget("board.cpu0", &wrapper, "core");
        // Port 0: the OS gives the port.
        port = registry->startServer("127.0.0.1", 0, 0);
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

namespace {

// Runs the target's calls on one simulation thread, which serves them also while it waits for a
// debugger's answer, as the engine does.
struct SimulationHost : Host {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    std::atomic<std::thread::id> simulationThread;
    bool stopped = false;

    int runRequest(eslapi::ChannelPacket request, eslapi::IRequestServer* server) override
    {
        if (server->answersItself(request))
            return server->handleRequest(request);
        int result = 0;
        bool done = false;
        std::unique_lock<std::mutex> guard(lock);
        if (stopped) {
            guard.unlock();
            return server->refuseRequest(request);
        }
        queue.push_back([&] {
            const int r = server->handleRequest(request);
            std::lock_guard<std::mutex> g(lock);
            result = r;
            done = true;
            changed.notify_all();
        });
        changed.notify_all();
        changed.wait(guard, [&] { return done; });
        return result;
    }
    bool serveWhileWaiting(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                           std::recursive_mutex*) override
    {
        if (std::this_thread::get_id() != simulationThread)
            return false;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            serveOne(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
        return true;
    }
    void wakeWaiting() override
    {
        std::lock_guard<std::mutex> guard(lock);
        changed.notify_all();
    }
    // Runs one queued call, waiting for one until the time given.
    void serveOne(std::chrono::steady_clock::time_point until)
    {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> guard(lock);
            if (!changed.wait_until(guard, until, [&] { return !queue.empty(); }))
                return;
            job = std::move(queue.front());
            queue.pop_front();
        }
        job();
    }
    // No more calls are taken; those queued run here.
    void stop()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopped = true;
        }
        while (true) {
            std::function<void()> job;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (queue.empty())
                    return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            job();
        }
    }
};

struct Simulation : eslapi::VEXISimulation {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    void Release(bool) override {}
    void AddCallbackObject(eslapi::VEXISimulationCallback*) override {}
    void RemoveCallbackObject(eslapi::VEXISimulationCallback*) override {}
    eslapi::VEXIReturn_t GetTargetInfos(uint32_t, uint32_t, eslapi::VEXITargetInfo_t*, uint32_t* actual) override
    {
        *actual = 0;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXI* GetTarget(uint32_t) override { return nullptr; }
};

struct Broker : eslapi::VEXIBroker {
    Simulation simulation;
    std::atomic<eslapi::VEXIErrorCallback*> errors{nullptr};
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    void Release() override {}
    eslapi::VEXIReturn_t GetSimulationFactories(uint32_t, uint32_t, eslapi::VEXISimulationFactory**,
                                                uint32_t* actual) override
    {
        *actual = 0;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t GetSimulationInfos(uint32_t, uint32_t, eslapi::VEXISimulationInfo_t* infos,
                                            uint32_t* actual) override
    {
        infos[0] = eslapi::VEXISimulationInfo_t(0, "sim", "");
        *actual = 1;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXISimulation* SelectSimulation(uint32_t, eslapi::VEXIErrorCallback* errorCallback,
                                             eslapi::VEXISimulationCallback*, const bool*) override
    {
        errors = errorCallback;
        return &simulation;
    }
};

struct StressOverTransport : ServerOverTransport {
    SimulationHost simulationHost;
    Broker theBroker;
    void SetUp() override
    {
        hostInterface = &simulationHost;
        broker = &theBroker;
        ServerOverTransport::SetUp();
    }
};

// A debugger's channel read on a thread of its own: application output callbacks are answered at
// once, other callbacks dropped, and the ids of call replies handed to the debugger.
struct ReadChannel {
    RawClient client;
    std::mutex sendLock;
    std::mutex lock;
    std::condition_variable replied;
    std::deque<uint32_t> replies;
    std::atomic<uint32_t> outputs{0};
    std::thread reader;

    void send(const Bytes& frame)
    {
        std::lock_guard<std::mutex> guard(sendLock);
        client.sendFrame(frame);
    }
    void start()
    {
        reader = std::thread([this] {
            Bytes f;
            while (client.readFrame(f) && f.size() >= 16) {
                if (wordAt(f, 8) == 1 && wordAt(f, 12) == 2 && f.size() >= 24) {
                    send(words({3, wordAt(f, 4), 2, 2, wordAt(f, 20)}));
                    ++outputs;
                } else if (wordAt(f, 8) == 0) {
                    std::lock_guard<std::mutex> guard(lock);
                    replies.push_back(wordAt(f, 12));
                    replied.notify_all();
                }
            }
        });
    }
    // The next reply is the one to call id.
    void awaitReply(uint32_t id)
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(replied.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return !replies.empty(); }));
        EXPECT_EQ(replies.front(), id);
        replies.pop_front();
    }
    void finish()
    {
        ::shutdown(client.fd(), SHUT_RDWR);
        if (reader.joinable())
            reader.join();
        client.close();
    }
};

// One debugger: a channel on the core taking application output, and one on the broker, calling
// at random: run and stop on the core, selection and release on the broker.
struct StressDebugger {
    ReadChannel core;
    ReadChannel broker;
    uint32_t coreSeq = 100;
    uint32_t brokerSeq = 100;

    void run(uint32_t seed, int steps)
    {
        std::mt19937 random(seed);
        for (int i = 0; i < steps; ++i) {
            switch (random() % 4) {
            case 0:
            case 1: {
                const uint32_t id = random() % 2 == 0 ? 17 : 18;
                core.send(words({3, ++coreSeq, 0, id}));
                core.awaitReply(id);
                break;
            }
            case 2: {
                Bytes select = words({3, ++brokerSeq, 0, 163, 0});
                M::writeU64(select, 0x1000 + seed);
                M::writeU64(select, 0x2000 + seed);
                select.insert(select.end(), {1, 1, 1});
                broker.send(select);
                broker.awaitReply(163);
                break;
            }
            default: {
                Bytes release = words({3, ++brokerSeq, 0, 165});
                M::writeU64(release, 0);
                release.push_back(0);
                broker.send(release);
                break;
            }
            }
        }
    }
};

} // namespace

// Two debuggers on one core take its output and call at random while the simulation thread sends
// output callbacks and serves their calls during each wait, a second thread sends output callbacks
// too, and another raises errors for the broker's debuggers: every call is answered and the run
// ends (under ThreadSanitizer: without a report).
TEST_F(StressOverTransport, TwoDebuggersTakingOutputWhileErrorsComeFromAnotherThread)
{
    std::vector<StressDebugger> debuggers(2);
    for (StressDebugger& d : debuggers) {
        open(d.core.client);
        ASSERT_TRUE(d.broker.client.connect(port));
        d.broker.client.greeting();
        d.broker.client.sendFrame(withText(words({7}), "_BROKER_CHANNEL_"));
        ASSERT_EQ(d.broker.client.frame(), words({7, 0}));
        const std::string command = "QPDI_VERSION 7.2";
        Bytes handshake = withText(words({0, 6, static_cast<uint32_t>(command.size() + 1)}), command);
        putWord(handshake, 0);
        d.broker.client.sendFrame(handshake);
        ASSERT_EQ(d.broker.client.frame(), words({0, 6, 0}));
        d.core.start();
        d.broker.start();
    }
    eslapi::VEXICallbackObj* callbacks = target.callback.load();
    ASSERT_NE(callbacks, nullptr);
    std::atomic<bool> stop{false};
    auto output = [&](const char* text) {
        uint32_t actual = 0;
        callbacks->appliOutput(1, static_cast<uint32_t>(std::strlen(text)), &actual, text);
    };
    std::thread simulation([&] {
        simulationHost.simulationThread = std::this_thread::get_id();
        std::thread second([&] {
            while (!stop.load())
                output("from the second thread\n");
        });
        while (!stop.load()) {
            output("tick\n");
            simulationHost.serveOne(std::chrono::steady_clock::now());
        }
        second.join();
    });
    std::thread errors([&] {
        while (!stop.load()) {
            if (eslapi::VEXIErrorCallback* to = theBroker.errors.load())
                to->Error(1, 2, 3, "an error from another thread");
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::vector<std::thread> running;
    for (size_t i = 0; i < debuggers.size(); ++i)
        running.emplace_back([&, i] { debuggers[i].run(static_cast<uint32_t>(i + 1), 300); });
    for (std::thread& t : running)
        t.join();
    stop = true;
    simulation.join();
    errors.join();
    for (StressDebugger& d : debuggers) {
        EXPECT_GT(d.core.outputs.load(), 0u);
        d.core.finish();
        d.broker.finish();
    }
    simulationHost.stop();
}
