// A component's debug object on the simulation engine: debugger calls from a foreign thread that touch the
// model run on the simulation thread, the others stay on the caller's, and the engine's mode changes reach
// the debugger clients. One kernel per process: ctest runs every case in a process of its own.
#include "tests/Framework/Runtime/EngineFixtures.h"
#include "tests/support/Eventually.h"

#include "debug/Runnable.h"
#include "debug/VEXIBase.h"

#include <algorithm>
#include <systemc>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

std::promise<void>& running()
{
    static auto* promise = new std::promise<void>;
    return *promise;
}

std::atomic<uint32_t> g_simulationThread{0};

// The first reset starts a thread that keeps simulated time moving until the run ends.
void keepRunning()
{
    scenario().onReset = [](kl::KLControlProtocol&, kl::SimulationContext* context) {
        if (g_simulationThread.exchange(kl::platform::currentThreadId()) != 0)
            return;
        startThread(context, [context] {
            running().set_value();
            for (;;)
                schedulerOf(context)->wait(1000);
        });
    };
}

// A debug object whose model-facing implementations record the thread they ran on.
class ThreadRecordingBase : public kl::VEXIBase {
public:
    ThreadRecordingBase(const std::string& name, kl::ComponentBase* engine) : VEXIBase(name, engine) {}

    eslapi::VEXIReturn_t memReadImpl(eslapi::VEXIAddrComplete_t, uint32_t units, uint32_t, uint8_t* data,
                                     uint32_t* actual, uint8_t) override
    {
        note("memRead");
        std::memset(data, 0x5A, units);
        *actual = units;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t memWriteImpl(eslapi::VEXIAddrComplete_t, uint32_t units, uint32_t, const uint8_t*,
                                      uint32_t* actual, uint8_t) override
    {
        note("memWrite");
        *actual = units;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t loadApplicationImpl(const char*, bool, bool, const char*) override
    {
        note("load");
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t handleBypassCommand(uint32_t length, const char* command, uint32_t, char*) override
    {
        note(std::string(command, length));
        return eslapi::VEXI_STATUS_OK;
    }

    // Which thread each call ran on, by call.
    std::map<std::string, uint32_t> threads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    void note(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_[call] = kl::platform::currentThreadId();
    }

    std::mutex mutex_;
    std::map<std::string, uint32_t> threads_;
};

// A debugger client that only keeps the mode changes it hears of.
class ModeClient : public eslapi::VEXICallbackObj {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    void appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override {}
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t mode, uint32_t bpt) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        modes.push_back(std::to_string(mode) + "," + std::to_string(bpt));
    }
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 1; }
    void refresh(uint32_t) override {}

    Strings seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return modes;
    }

    std::mutex mutex;
    Strings modes;
};

TEST(VEXIBaseOnEngine, ModelCallsFromAForeignThreadRunOnTheSimulationThread)
{
    scx::SimulationEngine* engine = makeEngine();
    keepRunning();
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    static ThreadRecordingBase base("core", engine);
    static ModeClient client;
    std::string enable(eslapi::VEXI_CALLBACK_ENABLE_COUNT, '\0');
    enable[eslapi::VEXI_CB_ModeChange] = 1;
    ASSERT_EQ(base.VEXIXfaceAddCallback(&client, enable.c_str()), eslapi::VEXI_STATUS_OK);

    std::atomic<uint32_t> debuggerThread{0};
    uint8_t data[4] = {};
    uint32_t actual = 0;
    char response[16] = {};
    std::thread debugger([&] {
        debuggerThread = kl::platform::currentThreadId();
        running().get_future().wait();
        engine->SelectSimulation(0, nullptr, nullptr, nullptr);
        const eslapi::VEXIAddrComplete_t address{0, {0, 0x80}};
        EXPECT_EQ(base.VEXIMemRead(address, 4, 1, data, &actual, 0), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(base.VEXIMemWrite(address, 2, 1, data, &actual, 0), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(base.VEXIExecLoadApplication("app.elf", true, false, nullptr), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(base.VEXIXfaceBypass(15, "LoadApp:app.elf", sizeof response, response), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(base.VEXIXfaceBypass(14, "GetProperty:pc", sizeof response, response), eslapi::VEXI_STATUS_OK);

        // The engine reports the stop the base asked for to the debugger clients.
        EXPECT_EQ(base.stopSimulation(), eslapi::VEXI_STATUS_OK);
        // The start after the set-up's stop is heard first; the stop asked for follows.
        const auto heardStop = [] {
            const Strings seen = client.seen();
            return std::find(seen.begin(), seen.end(), "0,0") != seen.end();
        };
        EXPECT_TRUE(eventually(heardStop));
        engine->Release(true);
    });
    sc_core::sc_start();
    debugger.join();

    EXPECT_EQ(data[0], 0x5A);
    EXPECT_EQ(actual, 2u);
    std::map<std::string, uint32_t> threads = base.threads();
    const uint32_t simulation = g_simulationThread.load();
    ASSERT_NE(simulation, debuggerThread.load());
    EXPECT_EQ(threads["memRead"], simulation);
    EXPECT_EQ(threads["memWrite"], simulation);
    EXPECT_EQ(threads["load"], simulation);
    EXPECT_EQ(threads["LoadApp:app.elf"], simulation);
    EXPECT_EQ(threads["GetProperty:pc"], debuggerThread.load());
    const Strings seen = client.seen();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "0,0"), seen.end());

    // After the run the engine refuses marshalled work: the caller gets its answer, the buffers stay.
    std::thread late([&] {
        uint8_t untouched[4] = {1, 2, 3, 4};
        uint32_t count = 99;
        EXPECT_EQ(base.VEXIMemRead(eslapi::VEXIAddrComplete_t{0, {0, 0}}, 4, 1, untouched, &count, 0),
                  eslapi::VEXI_STATUS_TargetBusy);
        EXPECT_EQ(untouched[0], 1);
        EXPECT_EQ(count, 99u);
        EXPECT_EQ(base.VEXIExecLoadApplication("late.elf", true, false, nullptr), eslapi::VEXI_STATUS_TargetBusy);
    });
    late.join();
    EXPECT_EQ(base.threads().size(), 5u);
}

// Records the thread it ran on.
class ThreadRecordingCall : public kl::Runnable {
public:
    eslapi::VEXIReturn_t run() override
    {
        thread = kl::platform::currentThreadId();
        return eslapi::VEXI_STATUS_OK;
    }
    std::atomic<uint32_t> thread{0};
};

TEST(VEXIBaseOnEngine, RemoteDebuggerCallsRunOnTheSimulationThreadWhileItRuns)
{
    scx::SimulationEngine* engine = makeEngine();
    keepRunning();
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    auto* runner = static_cast<kl::DebugCallRunner*>(
        engine->ObtainInterface(kl::DebugCallRunner::IFNAME(), kl::DebugCallRunner::IFREVISION(), nullptr));
    ASSERT_NE(runner, nullptr);

    ThreadRecordingCall during;
    std::atomic<uint32_t> debuggerThread{0};
    std::thread debugger([&] {
        debuggerThread = kl::platform::currentThreadId();
        running().get_future().wait();
        engine->SelectSimulation(0, nullptr, nullptr, nullptr);
        EXPECT_EQ(runner->runDebuggerCall(during), eslapi::VEXI_STATUS_OK);
        engine->Release(true);
        // From the stop request on, calls are refused busy and run nowhere, while the simulation
        // thread ends the run.
        ThreadRecordingCall stopping;
        EXPECT_EQ(runner->runDebuggerCall(stopping), eslapi::VEXI_STATUS_TargetBusy);
        EXPECT_EQ(stopping.thread.load(), 0u);
    });
    sc_core::sc_start();
    debugger.join();
    EXPECT_EQ(during.thread.load(), g_simulationThread.load());
    EXPECT_NE(during.thread.load(), debuggerThread.load());

    // After the end nothing takes the call over: it is refused and runs on no thread.
    ThreadRecordingCall late;
    std::thread caller([&] { EXPECT_EQ(runner->runDebuggerCall(late), eslapi::VEXI_STATUS_TargetBusy); });
    caller.join();
    EXPECT_EQ(late.thread.load(), 0u);
}

// Told of the stop, waits for its debugger's answer as the remote server's callbacks do: serving
// the calls other debuggers queue meanwhile, until one has run.
class ServingStopClient : public ModeClient {
public:
    void modeChange(uint32_t mode, uint32_t bpt) override
    {
        ModeClient::modeChange(mode, bpt);
        if (mode != 0 || runner == nullptr || telling.exchange(true))
            return;
        served = runner->serveWhileWaiting([this] { return other.thread.load() != 0; },
                                           std::chrono::steady_clock::now() + std::chrono::seconds(20), nullptr);
    }

    kl::DebugCallRunner* runner = nullptr;
    ThreadRecordingCall other;
    std::atomic<bool> telling{false};
    std::atomic<bool> served{false};
};

TEST(VEXIBaseOnEngine, ACallWhileTheStopIsToldIsServedByTheWaitingSimulationThread)
{
    scx::SimulationEngine* engine = makeEngine();
    keepRunning();
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    static ThreadRecordingBase base("core", engine);
    static ServingStopClient client;
    client.runner = static_cast<kl::DebugCallRunner*>(
        engine->ObtainInterface(kl::DebugCallRunner::IFNAME(), kl::DebugCallRunner::IFREVISION(), nullptr));
    ASSERT_NE(client.runner, nullptr);
    std::string enable(eslapi::VEXI_CALLBACK_ENABLE_COUNT, '\0');
    enable[eslapi::VEXI_CB_ModeChange] = 1;
    ASSERT_EQ(base.VEXIXfaceAddCallback(&client, enable.c_str()), eslapi::VEXI_STATUS_OK);

    std::atomic<uint32_t> debuggerThread{0};
    std::thread debugger([&] {
        debuggerThread = kl::platform::currentThreadId();
        running().get_future().wait();
        engine->SelectSimulation(0, nullptr, nullptr, nullptr);
        EXPECT_EQ(base.stopSimulation(), eslapi::VEXI_STATUS_OK);
        ASSERT_TRUE(eventually([] { return client.telling.load(); }));
        // Stopped, a call would run on this thread; while the stop is told it waits for the
        // simulation thread, which serves it.
        EXPECT_EQ(client.runner->runDebuggerCall(client.other), eslapi::VEXI_STATUS_OK);
        engine->Release(true);
    });
    sc_core::sc_start();
    debugger.join();
    EXPECT_TRUE(client.served.load());
    EXPECT_EQ(client.other.thread.load(), g_simulationThread.load());
    EXPECT_NE(client.other.thread.load(), debuggerThread.load());
}

} // namespace
