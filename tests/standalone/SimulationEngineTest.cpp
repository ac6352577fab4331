/*
 * Tests kl::SimulationEngine from outside. A test lets a Harness make an engine around the toy
 * model, calls the engine's ports and then checks the logs kept by Recorder, DebugObject and
 * Callbacks. EngineModes tests run once for each queue mode, which the engine takes from
 * environment variables that must be set before it is made; EngineEnvironment tests start with
 * those variables unset. Calls cross threads, so the logs are locked and the tests poll with a
 * deadline. In single-threaded mode a run occupies the thread that asked for it, so tests give it
 * its own thread or skip that mode.
 */
#include "standalone/SimulationEngine.h"

#include "debug/Runnable.h"
#include "debug/VEXISimulationCallback.h"
#include "frontend/Analytics.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "selk/SelkErrorCodes.h"
#include "tests/standalone/EngineToyTop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginetoy::Recorder;
using enginetoy::ToyFactory;
using enginetoy::ToyOptions;
using kl::SimulationEngine;

// The values index the table of expected modes in the first test, so the order must match it.
enum class Mode { Scheduler, Internal, Single };

// "0", "no" or "off" selects the internal loop; unset, "1" or "true" leaves the scheduler's loop.
const char* const kInternalLoop = "KL_USE_SCHEDULER_EVENT_LOOP";
const char* const kSingleThreaded = "KL_SIMULATION_ENGINE_SINGLE_THREADED_NOT_VEXI";

// Polls every millisecond. The condition is tested before the clock, so one that already holds
// succeeds at once. The long default only bounds a failing test.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class FunctionRunnable : public kl::Runnable {
public:
    explicit FunctionRunnable(std::function<void()> body) : body_(std::move(body)) {}
    eslapi::VEXIReturn_t run() override
    {
        // The thread is stored before ran, so whoever sees ran true also reads the right thread.
        // Both are set before the body, so ran means begun, not finished.
        thread = kl::platform::currentThreadId();
        ran = true;
        body_();
        return eslapi::VEXI_STATUS_OK;
    }
    std::atomic<bool> ran{false};
    std::atomic<uint32_t> thread{0};

private:
    std::function<void()> body_;
};

// A component debug object's side of "vexiExec": hears the engine's callbacks.
struct DebugObject {
    // All four behaviours are bound before the port is connected, so no callback can meet an
    // unbound one. They point to this object, which must therefore stay where it is.
    explicit DebugObject(SimulationEngine& engine) : engine_(engine)
    {
        kl::bindMemberBehaviour<&DebugObject::onRun>(port.callbackModeChangeRun, this);
        kl::bindMemberBehaviour<&DebugObject::onStop>(port.callbackModeChangeStop, this);
        kl::bindMemberBehaviour<&DebugObject::onReset>(port.callbackReset, this);
        kl::bindMemberBehaviour<&DebugObject::onMessage>(port.callbackMessage, this);
        port.connect(engine.findPort("vexiExec"));
    }
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(text);
    }
    // Notes the engine's running flag as it is during the callback. A normal end reads "stop
    // running=1", because the flag falls only after the callback; the stop that follows a reset of
    // a stopped engine reads "stop running=0".
    void onRun() { add(std::string("run running=") + (engine_.isRunning() ? "1" : "0")); }
    void onStop() { add(std::string("stop running=") + (engine_.isRunning() ? "1" : "0")); }
    void onReset(uint32_t level) { add("reset " + std::to_string(level)); }
    void onMessage(const std::string& text) { add("message " + text); }
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }

    SimulationEngine& engine_;
    kl::VEXIExecutionControlProtocolKilnMaker port;
    std::mutex mutex;
    std::vector<std::string> calls;
};

// One object serves as both listeners, so a single log shows the order of calls across the two
// interfaces.
struct Callbacks : eslapi::VEXISimulationCallback, eslapi::VEXIErrorCallback {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    void simMessage(const char* text) override { add(std::string("simMessage ") + text); }
    void simShutdown() override { add("simShutdown"); }
    void simKilled() override { add("simKilled"); }
    void Error(uint32_t severity, uint32_t code, uint32_t id, const char* text) override
    {
        // Severity, code, id and text in that order, for example "Error 2 12 0 ERROR: bad".
        add("Error " + std::to_string(severity) + " " + std::to_string(code) + " " + std::to_string(id) + " " + text);
    }
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(text);
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// Registries as the library's simulation object gives them, the toy board and one engine.
struct Harness {
    // Puts the component registry within the engine's reach before any engine is made.
    Harness() { global.RegisterInterface(kl::ComponentRegistry::IFNAME(), 0, &components); }
    // The engine goes first, while the factory, the registries and the recorder it was given still
    // exist.
    ~Harness() { engine.reset(); }

    SimulationEngine& make(const std::string& name = "toy", eslapi::VEXISimulationCallback* simulation = nullptr,
                           eslapi::VEXIErrorCallback* error = nullptr)
    {
        // Makes no model yet; that is left to initialize(). A second call builds the new engine
        // before the old one is destroyed.
        engine = std::make_unique<SimulationEngine>(&factory, &global, &simulationRegistry, name, simulation, error);
        return *engine;
    }
    // Returns even when the model fails to build; the failure is then in the engine's error
    // status. The parameter shows up in the log as "configure a=1".
    SimulationEngine& initialized()
    {
        make();
        kl::Params params;
        params.setText("a", "1");
        engine->initialize(params);
        return *engine;
    }

    eslapi::CAInterfaceRegistry global{"test.global", true};
    kl::SimpleComponentRegistry components{nullptr};
    eslapi::CAInterfaceRegistry simulationRegistry{"test.simulation", true};
    Recorder recorder;
    // Tests change this before the model is made, or between two attempts; the factory sees the
    // change through its reference.
    ToyOptions options;
    ToyFactory factory{recorder, options};
    std::unique_ptr<SimulationEngine> engine;
};

class EngineEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears values inherited from the caller's environment, which would otherwise choose the
        // queue mode.
        QZEnvironmentVariables::unset_env(kInternalLoop);
        QZEnvironmentVariables::unset_env(kSingleThreaded);
        QZEnvironmentVariables::set_env_nonempty("TAV_DISABLE_ANALYTICS", "1");
    }
    // The environment belongs to the whole process, so what is left set would reach later tests.
    void TearDown() override
    {
        QZEnvironmentVariables::unset_env(kInternalLoop);
        QZEnvironmentVariables::unset_env(kSingleThreaded);
        QZEnvironmentVariables::unset_env("TAV_DISABLE_ANALYTICS");
    }
};

class EngineModes : public EngineEnvironment, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override
    {
        // Must come first, since it unsets the variables that are set next. The scheduler mode
        // leaves both unset.
        EngineEnvironment::SetUp();
        if (GetParam() == Mode::Internal)
            QZEnvironmentVariables::set_env_nonempty(kInternalLoop, "off");
        if (GetParam() == Mode::Single)
            QZEnvironmentVariables::set_env_nonempty(kSingleThreaded, "1");
    }
    bool single() const { return GetParam() == Mode::Single; }

    // A run blocks the pushing thread in single-threaded mode: it gets a thread of its own there.
    void startRun(SimulationEngine& engine)
    {
        // Elsewhere the run is only queued and the call returns, so its result can be checked
        // right here.
        if (single())
            runner_ = std::thread([&engine] { engine.vexiExecPort_run(); });
        else
            EXPECT_EQ(engine.vexiExecPort_run(), eslapi::VEXI_STATUS_OK);
    }
    void joinRun()
    {
        // Lets a test join early and TearDown call this again. A run without an end must have been
        // asked to stop before, or the join waits forever.
        if (runner_.joinable())
            runner_.join();
    }
    void TearDown() override
    {
        // The engine must not be destroyed under a run in progress, and destroying a std::thread
        // that is still joinable ends the process.
        joinRun();
        EngineModes::EngineEnvironment::TearDown();
    }

    Harness h;
    std::thread runner_;
};

// Supplies the last part of the test's name, as in
// "InitialiseBuildsTheModelInOrderOnTheSimulationThread/InternalLoop".
std::string modeName(const ::testing::TestParamInfo<Mode>& info)
{
    switch (info.param) {
    case Mode::Scheduler: return "SchedulerLoop";
    case Mode::Internal: return "InternalLoop";
    case Mode::Single: return "SingleThreaded";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(QueueModes, EngineModes, ::testing::Values(Mode::Scheduler, Mode::Internal, Mode::Single),
                         modeName);

TEST_P(EngineModes, QueueModeComesFromTheEnvironment)
{
    SimulationEngine& engine = h.make();
    const SimulationEngine::QueueMode expected[] = {SimulationEngine::QueueMode::SchedulerEventLoop,
                                                    SimulationEngine::QueueMode::InternalEventLoop,
                                                    SimulationEngine::QueueMode::SingleThreaded};
    EXPECT_EQ(engine.getQueueMode(), expected[static_cast<int>(GetParam())]);
    // Only the scheduler's loop allows proxying.
    EXPECT_EQ(engine.vexiExecPort_getProxyingOK(), GetParam() == Mode::Scheduler);
}

// The log must hold these seven calls in this order, all from one thread: the caller's own in
// single-threaded mode, another one otherwise.
TEST_P(EngineModes, InitialiseBuildsTheModelInOrderOnTheSimulationThread)
{
    SimulationEngine& engine = h.initialized();
    EXPECT_EQ(engine.getErrorStatus(), 0);
    EXPECT_EQ(h.recorder.snapshot(),
              (std::vector<std::string>{"instantiate toy", "getProperty is_single_stepped", "configure a=1", "init",
                                        "interconnect", "populateVEXIMap", "reset 0"}));
    const uint32_t simulationThread = engine.getSimulationThreadId();
    // Read without the lock, because initialize() has returned and the toy was not asked to idle,
    // so nothing is being added.
    for (uint32_t thread : h.recorder.threads)
        EXPECT_EQ(thread, simulationThread);
    if (single())
        EXPECT_EQ(simulationThread, kl::platform::currentThreadId());
    else
        EXPECT_NE(simulationThread, kl::platform::currentThreadId());

    EXPECT_TRUE(engine.isInitialised());
    EXPECT_FALSE(engine.isSingleStepped());
    EXPECT_EQ(engine.getConnectionCount(), 1);
    EXPECT_TRUE(engine.hasTarget("toy.cpu0"));
    EXPECT_TRUE(engine.hasTarget("toy.uart"));
    EXPECT_NE(engine.connectToTarget("toy.cpu0"), nullptr);
    // Known by name, but no debug interface.
    EXPECT_EQ(engine.connectToTarget("toy.uart"), nullptr);
    EXPECT_EQ(engine.connectToTarget("toy.none"), nullptr);
    EXPECT_NE(engine.getTraceRegistry().ObtainInterface("SystemTraceInterface1", 0, nullptr), nullptr);
    EXPECT_EQ(kl::obtainSelkInterface(&h.global), engine.getSelkRoot().getSelkInterface());
    EXPECT_NE(h.components.findComponent("qtvRegistry"), nullptr);

    // A second initialisation keeps the model and counts one more connection.
    engine.initialize(kl::Params());
    // Still seven lines: the second call's empty parameters never reach the model.
    EXPECT_EQ(h.recorder.snapshot().size(), 7u);
    EXPECT_EQ(engine.getConnectionCount(), 2);
}

// After the teardown the engine object still exists and must answer calls, although nothing serves
// its queue.
TEST_P(EngineModes, DestroyTearsDownOnceJoinsAndLaterPushesReturn)
{
    SimulationEngine& engine = h.initialized();
    engine.destroy();
    const std::vector<std::string> calls = h.recorder.snapshot();
    ASSERT_GE(calls.size(), 3u);
    // The model is disconnected, then terminated, and only then deleted.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"disconnect", "terminate", "destroyed"}));
    EXPECT_TRUE(engine.isTerminated());
    EXPECT_EQ(engine.getTopComponent(), nullptr);
    EXPECT_FALSE(engine.hasTarget("toy.cpu0"));
    EXPECT_EQ(engine.connectToTarget("toy.cpu0"), nullptr);
    EXPECT_EQ(engine.getConnectionCount(), 0);

    // Nothing executes events any more: waiting pushes return at once.
    engine.destroy();
    engine.pushEvent(SimulationEngine::KL_RESET, true);
    engine.pushEvent(SimulationEngine::RUN, true);
    EXPECT_EQ(engine.vexiExecPort_reset(1), eslapi::VEXI_STATUS_OK);
    // It is refused at once rather than waiting for a queue nobody serves (single-threaded too: the
    // thread that drained is the simulation thread only while it drains).
    FunctionRunnable runnable([] {});
    const eslapi::VEXIReturn_t result = engine.vexiExecPort_runRunnable(runnable);
    EXPECT_FALSE(runnable.ran);
    EXPECT_EQ(result, eslapi::VEXI_STATUS_TargetBusy);
    // Neither the second destroy nor the later requests reached the model.
    EXPECT_EQ(h.recorder.snapshot().size(), calls.size());
    EXPECT_EQ(h.recorder.count("terminate"), 1u);
}

// The destructor must also work when initialize() was never called and there is no model to tear
// down.
TEST_P(EngineModes, EngineWithoutAModelDestroysCleanly)
{
    h.make();
    h.engine.reset();
    EXPECT_TRUE(h.recorder.snapshot().empty());
}

// Both registries outlive the engine, so entries left behind would point to a destroyed object.
TEST_P(EngineModes, DestroyedEngineLeavesNothingInTheRegistries)
{
    SimulationEngine& engine = h.initialized();
    EXPECT_NE(kl::obtainSelkInterface(&h.global), nullptr);
    EXPECT_EQ(h.components.findComponent("qtvRegistry"), &engine.getTraceRegistry());
    h.engine.reset();
    EXPECT_EQ(kl::obtainSelkInterface(&h.global), nullptr);
    EXPECT_EQ(h.components.findComponent("qtvRegistry"), nullptr);
}

// One way to fail, with the error status and text it must leave and the calls the model sees up to
// that point.
struct FailureCase {
    const char* failAt;
    const char* failure;
    int32_t status;
    const char* text;
    std::vector<std::string> calls;
};

TEST_P(EngineModes, ModelFailuresSetTheStatusReleaseTheWaiterAndTheLoopLives)
{
    // A std::exception gives status 2 and its own text. Anything else that is thrown, or a factory
    // that returns no model, gives status 3 and a fixed text.
    const std::vector<FailureCase> cases = {
        {"instantiate", "std", 2, "toy refused", {"instantiate toy"}},
        {"instantiate", "other", 3, "an unexpected exception error has occurred inside the model\n", {"instantiate toy"}},
        {"instantiate", "null", 3, "the component factory made no model", {"instantiate toy"}},
        {"init", "std", 2, "toy refused", {"instantiate toy", "getProperty is_single_stepped", "configure a=1", "init"}},
        {"init", "other", 3, "an unexpected exception error has occurred inside the model\n",
         {"instantiate toy", "getProperty is_single_stepped", "configure a=1", "init"}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(std::string(c.failAt) + "/" + c.failure);
        // A fresh engine and log for each case; the fixture has already set the environment for
        // the mode.
        Harness local;
        local.options.failAt = c.failAt;
        local.options.failure = c.failure;
        // That this returns at all shows that the failure released the thread waiting for the
        // initialisation.
        SimulationEngine& engine = local.initialized();
        EXPECT_EQ(engine.getErrorStatus(), c.status);
        EXPECT_EQ(engine.getErrorText(), c.text);
        EXPECT_EQ(local.recorder.snapshot(), c.calls);
        EXPECT_FALSE(engine.isInitialised());
        EXPECT_EQ(engine.connectToTarget("toy.cpu0"), nullptr);
        // The simulation thread still serves requests.
        FunctionRunnable runnable([] {});
        EXPECT_EQ(engine.vexiExecPort_runRunnable(runnable), eslapi::VEXI_STATUS_OK);
        EXPECT_TRUE(runnable.ran);
        engine.destroy();
        EXPECT_TRUE(engine.isTerminated());
        // After a failure that is no std::exception the engine forgets the model without touching it
        // again; the test frees it.
        if (std::string(c.failAt) == "init" && std::string(c.failure) == "other") {
            EXPECT_EQ(engine.getTopComponent(), nullptr);
            EXPECT_EQ(local.recorder.count("terminate"), 0u);
            // Records "destroyed" in local.recorder, so it has to happen before local goes out of
            // scope.
            delete local.factory.top.load();
        }
    }
}

// Checks the order of a reset, model first and debuggers after it, and then that a reset is what
// lifts a fatal error.
TEST_P(EngineModes, ResetReachesTheModelThenTheDebuggers)
{
    SimulationEngine& engine = h.initialized();
    DebugObject debug(engine);
    EXPECT_EQ(engine.vexiExecPort_reset(3), eslapi::VEXI_STATUS_OK);
    // The reset was waited for.
    EXPECT_EQ(h.recorder.snapshot().back(), "reset 3");
    // The stop callback comes after a reset even though nothing was running.
    EXPECT_EQ(debug.snapshot(), (std::vector<std::string>{"reset 3", "stop running=0"}));

    // A fatal error refuses runs and steps until the next reset.
    engine.simExecPort_stopAndFatalError("broken");
    EXPECT_EQ(engine.vexiExecPort_run(), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(engine.vexiExecPort_stepCycle(1), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(engine.getErrorText(), "Fatal error occurred. Must reset before resuming execution.");
    engine.vexiExecPort_reset(0);
    EXPECT_FALSE(engine.hasFatalError());
    EXPECT_EQ(engine.vexiExecPort_stepCycle(0), eslapi::VEXI_STATUS_OK);
    // Two callbacks from each of the two resets, and a run and a stop from the step request with
    // count 0. The fatal error and the refused requests add none.
    EXPECT_TRUE(waitUntil([&] { return debug.size() == 6; }));
}

// A debugger's call that keeps the simulation thread busy until released.
class BusySimulationThread {
public:
    // The members are initialised in declaration order, and this depends on it: held_ locks the
    // gate before caller_ starts, so the call is sure to block on it. In single-threaded mode
    // caller_ is itself the thread kept busy.
    explicit BusySimulationThread(SimulationEngine& engine)
        : held_(gate_), call_([this] { std::lock_guard<std::mutex> wait(gate_); }),
          caller_([this, &engine] { engine.vexiExecPort_runRunnable(call_); })
    {
    }
    // A test that leaves early through a failed ASSERT still frees the simulation thread and joins
    // the caller.
    ~BusySimulationThread() { release(); }
    // Relies on ran being set before the runnable's body, which is still blocked at this point.
    bool started() { return waitUntil([this] { return call_.ran.load(); }); }
    // May be called twice, as the two checks skip what is already done. It belongs on the thread
    // that built the object, because a std::mutex must be unlocked by the thread that locked it.
    void release()
    {
        if (held_.owns_lock())
            held_.unlock();
        if (caller_.joinable())
            caller_.join();
    }

private:
    std::mutex gate_;
    std::unique_lock<std::mutex> held_;
    FunctionRunnable call_;
    std::thread caller_;
};

TEST_P(EngineModes, ARunAskedForWhileAnotherPeersResetWaitsRunsAfterTheReset)
{
    h.options.runForever = true;
    SimulationEngine& engine = h.initialized();
    DebugObject debug(engine);
    // The simulation thread is busy with a debugger's call while one peer's reset and then another
    // peer's run are asked for: the run, answered 0, comes after the reset and runs.
    BusySimulationThread busy(engine);
    ASSERT_TRUE(busy.started());
    // Needs a thread of its own, since the reset waits for the busy simulation thread.
    std::thread resetter([&] { engine.vexiExecPort_reset(0); });
    // The reset has been asked for (its stop is the first thing it does) before the run is.
    ASSERT_TRUE(waitUntil([&] { return engine.isStopRequested() || engine.consoleWake().raised(); }));
    // The stop is seen before the reset event is queued; the pause gives the event time to get
    // into the queue ahead of the run.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Can be called directly in single-threaded mode too, because another thread is draining the
    // queue and the request is only queued.
    EXPECT_EQ(engine.vexiExecPort_run(), eslapi::VEXI_STATUS_OK);
    busy.release();
    resetter.join();
    EXPECT_TRUE(waitUntil([&] { return engine.vexiExecPort_getExecMode() == 1; }, 5000))
        << "the run asked for after the reset was dropped";
    engine.vexiExecPort_stopRequest();
    ASSERT_TRUE(waitUntil([&] { return !engine.isRunning(); }));
    const std::vector<std::string> calls = debug.snapshot();
    ASSERT_GE(calls.size(), 3u);
    // Had the run overtaken the reset, a run callback would stand here.
    EXPECT_EQ(calls[0], "reset 0");
}

TEST_P(EngineModes, ResetFailureOfTheModelIsReportedAndTheEngineGoesOn)
{
    // The initial reset has level 0, so the model is built normally and only the reset below
    // fails.
    h.options.failAt = "reset5";
    h.options.failure = "std";
    SimulationEngine& engine = h.initialized();
    DebugObject debug(engine);
    engine.vexiExecPort_reset(5);
    EXPECT_EQ(engine.getErrorStatus(), 2);
    EXPECT_EQ(engine.getErrorText(), "toy refused");
    // The debuggers still hear of the reset.
    EXPECT_EQ(debug.snapshot(), (std::vector<std::string>{"reset 5", "stop running=0"}));
}

// Waiting for the queue here would block the one thread that serves it, so the event has to be
// executed on the spot.
TEST_P(EngineModes, WaitingPushOnTheSimulationThreadRunsAtOnce)
{
    SimulationEngine& engine = h.initialized();
    std::string seen;
    FunctionRunnable runnable([&] {
        engine.vexiExecPort_reset(4);
        // Read inside the runnable, right after the reset returns: the reset is done by then, not
        // queued behind this call.
        seen = h.recorder.snapshot().back();
    });
    EXPECT_EQ(engine.vexiExecPort_runRunnable(runnable), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(seen, "reset 4");
    EXPECT_EQ(runnable.thread.load(), engine.getSimulationThreadId());
}

// Single-threaded too: whichever thread drains, each waiter returns once its own event has run.
TEST_P(EngineModes, ConcurrentWaitersReturnOnlyAfterTheirOwnEvent)
{
    SimulationEngine& engine = h.initialized();
    std::atomic<bool> early{false};
    // done is new in each round, so a call that returns before its body has finished finds it
    // false and sets early.
    auto waiter = [&](int rounds, int sleepMs) {
        for (int i = 0; i < rounds; ++i) {
            std::atomic<bool> done{false};
            FunctionRunnable runnable([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
                done = true;
            });
            if (engine.vexiExecPort_runRunnable(runnable) != eslapi::VEXI_STATUS_OK || !done)
                early = true;
        }
    };
    // Twenty slow calls of 5 ms mix with a hundred quick ones, so a waiter woken by somebody
    // else's event would be noticed.
    std::thread slow(waiter, 20, 5);
    std::thread fast(waiter, 100, 0);
    std::thread resets([&] {
        for (size_t i = 0; i < 50; ++i) {
            engine.vexiExecPort_reset(1);
            // After return number i, counted from 0, at least i + 1 resets must be in the log: the
            // first return needs one.
            if (h.recorder.count("reset 1") <= i)
                early = true;
        }
    });
    slow.join();
    fast.join();
    resets.join();
    EXPECT_FALSE(early);
    // Equality also shows that no reset was lost or merged with another.
    EXPECT_EQ(h.recorder.count("reset 1"), 50u);
}

// Calls from two debugger threads run one after the other, and each caller returns once its own call
// has run: single-threaded too, where each caller's thread drains the queue (the second call runs
// after the first, on whichever of the two threads).
TEST_P(EngineModes, CallsFromTwoThreadsNeverOverlapAndEachReturnsAfterItsOwn)
{
    SimulationEngine& engine = h.initialized();
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    FunctionRunnable first([&] {
        inside = true;
        std::unique_lock<std::mutex> guard(gateLock);
        // The time limit lets the test end even if the gate is never opened.
        gateChanged.wait_for(guard, std::chrono::seconds(20), [&] { return open; });
        inside = false;
    });
    // Reads true only if it runs while the first call is still between its two assignments.
    FunctionRunnable second([&] { overlapped = inside.load(); });
    std::thread one([&] { EXPECT_EQ(engine.vexiExecPort_runRunnable(first), eslapi::VEXI_STATUS_OK); });
    // The second call must be asked for while the first is certainly running.
    ASSERT_TRUE(waitUntil([&] { return inside.load(); }));
    std::atomic<bool> secondReturned{false};
    std::atomic<bool> ranBeforeReturn{false};
    std::thread two([&] {
        EXPECT_EQ(engine.vexiExecPort_runRunnable(second), eslapi::VEXI_STATUS_OK);
        // Taken as soon as the call returns, to tell "has run" from "will run".
        ranBeforeReturn = second.ran.load();
        secondReturned = true;
    });
    // Held behind the first call, not run beside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(second.ran.load());
    EXPECT_FALSE(secondReturned.load());
    {
        // Changed under the lock that the waiting call uses, so the notification cannot fall
        // between its check and its sleep.
        std::lock_guard<std::mutex> guard(gateLock);
        open = true;
    }
    gateChanged.notify_all();
    one.join();
    two.join();
    EXPECT_TRUE(second.ran.load());
    EXPECT_TRUE(ranBeforeReturn.load());
    EXPECT_FALSE(overlapped.load());
}

// The teardown is started from the simulation thread, which cannot join itself. Joining is left to
// the next destroy(), and the model must still be terminated only once.
TEST_P(EngineModes, SimKilledOnTheSimulationThreadTearsDownAndTheNextDestroyJoins)
{
    SimulationEngine& engine = h.initialized();
    FunctionRunnable runnable([&] { engine.simExecPort_simKilled(); });
    EXPECT_EQ(engine.vexiExecPort_runRunnable(runnable), eslapi::VEXI_STATUS_OK);
    // The call may return before the teardown is finished, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return engine.isTerminated(); }));
    EXPECT_TRUE(waitUntil([&] { return h.recorder.count("destroyed") == 1; }));
    engine.destroy();
    engine.destroy();
    EXPECT_EQ(h.recorder.count("terminate"), 1u);
}

TEST_P(EngineModes, ModeCallbacksComeInOrderWithTheRunningFlag)
{
    h.options.runForever = true;
    SimulationEngine& engine = h.initialized();
    DebugObject debug(engine);
    // Stopped already: no callback.
    engine.vexiExecPort_stopRequest();
    // Waiting for this event puts everything queued earlier behind it, so a wrong callback would
    // have arrived before the check.
    if (!single())
        engine.pushEvent(SimulationEngine::COMPLETION, true);
    EXPECT_EQ(debug.size(), 0u);

    startRun(engine);
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 1; }));
    EXPECT_EQ(engine.vexiExecPort_getExecMode(), 1u);
    // A second run request while running changes nothing. (The internal loop would only take it after
    // the stop, and run again.)
    if (GetParam() == Mode::Scheduler)
        engine.vexiExecPort_run();
    // Simulated time has gone on before the stop, however slowly this host runs.
    ASSERT_TRUE(waitUntil([&] { return h.factory.top.load()->expiries() > 0; }));
    engine.vexiExecPort_stopRequest();
    ASSERT_TRUE(waitUntil([&] { return debug.size() >= 2; }));
    joinRun();
    // The stop callback comes while the flag is still set, so having seen the callback is not
    // enough.
    ASSERT_TRUE(waitUntil([&] { return !engine.isRunning(); }));
    EXPECT_EQ(debug.snapshot(), (std::vector<std::string>{"run running=1", "stop running=1"}));
    EXPECT_EQ(engine.vexiExecPort_getExecMode(), 0u);
    // The scheduler's clock has moved, unlike in the run of a single-stepped model below.
    EXPECT_GT(engine.getScheduler()->getCurrentTime(), 0u);
}

// Records the step at which the scheduler served it.
class StepProbe : public kl::AsyncEvent {
public:
    // Frees itself in run() or in cancel(), so it must be made with new and not touched once
    // pushed.
    StepProbe(std::vector<uint64_t>& served, std::atomic<uint64_t>& step) : served_(served), step_(step) {}
    bool run() override
    {
        served_.push_back(step_.load());
        delete this;
        // A literal, since no member may be read after the delete.
        return false;
    }
    void cancel() override { delete this; }

private:
    std::vector<uint64_t>& served_;
    std::atomic<uint64_t>& step_;
};

// A probe pushed in step 1 is served when the counter stands at 10001. One pushed in step 10002
// has just missed that service and waits until 20001. In the other two modes stepping serves
// neither.
TEST_P(EngineModes, SteppingServesTheSchedulerQueueEvery10000Steps)
{
    std::vector<uint64_t> served;
    std::atomic<uint64_t> step{0};
    SimulationEngine* engine = nullptr;
    h.options.onStep = [&](uint64_t n) {
        step = n;
        if (n == 1 || n == 10002)
            engine->getSchedulerControl()->pushAsyncEvent(new StepProbe(served, step));
    };
    // Assigned once the model is built. onStep uses the pointer only while stepping, which starts
    // later.
    engine = &h.initialized();
    DebugObject debug(*engine);
    EXPECT_EQ(engine->vexiExecPort_stepCycle(25000), eslapi::VEXI_STATUS_OK);
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 2; }));
    EXPECT_EQ(step.load(), 25000u);
    EXPECT_EQ(debug.snapshot(), (std::vector<std::string>{"run running=1", "stop running=1"}));
    if (GetParam() == Mode::Scheduler)
        EXPECT_EQ(served, (std::vector<uint64_t>{10001, 20001}));
    else
        EXPECT_TRUE(served.empty());

    // No steps: the mode changes are announced, no step runs.
    engine->vexiExecPort_stepCycle(0);
    // Two more callbacks, a run and a stop, although the step counter does not move.
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 4; }));
    EXPECT_EQ(step.load(), 25000u);
}

// The third of ten steps throws. The debugger gets the text as a message between run and stop, and
// the error status stays 0.
TEST_P(EngineModes, FailingStepEndsTheSteppingWithAMessage)
{
    h.options.onStep = [](uint64_t n) {
        if (n == 3)
            throw std::runtime_error("step broke");
    };
    SimulationEngine& engine = h.initialized();
    DebugObject debug(engine);
    engine.vexiExecPort_stepCycle(10);
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 3; }));
    EXPECT_EQ(debug.snapshot(), (std::vector<std::string>{"run running=1", "message Simulation stopped: step broke\n",
                                                          "stop running=1"}));
    EXPECT_EQ(engine.getErrorStatus(), 0);
}

// A model that reports is_single_stepped is run by calling its step behaviour again and again, not
// by letting the scheduler run.
TEST_P(EngineModes, SingleSteppedModelRunsByStepsUntilStopped)
{
    h.options.singleStepped = true;
    SimulationEngine& engine = h.initialized();
    EXPECT_TRUE(engine.isSingleStepped());
    DebugObject debug(engine);
    startRun(engine);
    ASSERT_TRUE(waitUntil([&] { return h.factory.top.load()->steps() > 100; }));
    EXPECT_TRUE(engine.isRunning());
    // Only the stop request is set; the lock then waits for the step in progress.
    engine.vexiExecPort_lockSimState();
    engine.vexiExecPort_releaseSimState();
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 2; }));
    joinRun();
    EXPECT_EQ(engine.vexiExecPort_getExecMode(), 0u);
    // Read after the run has ended; the comparison 20 ms later shows that no step followed.
    const uint64_t steps = h.factory.top.load()->steps();
    EXPECT_EQ(h.factory.top.load()->stepThread_.load(), engine.getSimulationThreadId());
    // The scheduler never ran: its clock stands.
    EXPECT_EQ(engine.getScheduler()->getCurrentTime(), 0u);
    EXPECT_EQ(debug.snapshot(), (std::vector<std::string>{"run running=1", "stop running=1"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(h.factory.top.load()->steps(), steps);
}

// Unlike a failing stepCycle, this failure goes into the error status and text, and the debugger
// gets no message.
TEST_P(EngineModes, FailingStepOfASingleSteppedRunEndsTheRun)
{
    h.options.singleStepped = true;
    h.options.onStep = [](uint64_t n) {
        if (n == 3)
            throw std::runtime_error("step broke");
    };
    SimulationEngine& engine = h.initialized();
    DebugObject debug(engine);
    startRun(engine);
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 2; }));
    joinRun();
    EXPECT_EQ(debug.snapshot(), (std::vector<std::string>{"run running=1", "stop running=1"}));
    EXPECT_EQ(engine.getErrorStatus(), 2);
    EXPECT_EQ(engine.getErrorText(), "step broke");
    EXPECT_FALSE(engine.isRunning());
    // The engine runs again.
    startRun(engine);
    // The step counter goes on from 3, so onStep does not throw again and the second run passes
    // step 10.
    ASSERT_TRUE(waitUntil([&] { return h.factory.top.load()->steps() > 10; }));
    engine.vexiExecPort_stopRequest();
    joinRun();
    // Two callbacks from the failed run and two from this one.
    EXPECT_TRUE(waitUntil([&] { return debug.size() == 4; }));
}

// Asks for a debugger's call during a run and again after it. What happens during the run depends
// on the mode; after the stop all three serve it.
TEST_P(EngineModes, RunRunnableWhileRunning)
{
    h.options.runForever = true;
    SimulationEngine& engine = h.initialized();
    DebugObject debug(engine);
    startRun(engine);
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 1; }));
    FunctionRunnable runnable([] {});
    const eslapi::VEXIReturn_t result = engine.vexiExecPort_runRunnable(runnable);
    // The scheduler's loop serves it between the run's steps; single-threaded the run does so too, on
    // the thread that runs it. The internal loop answers busy.
    if (GetParam() != Mode::Internal) {
        EXPECT_EQ(result, eslapi::VEXI_STATUS_OK);
        EXPECT_TRUE(runnable.ran);
        EXPECT_EQ(runnable.thread.load(), engine.getSimulationThreadId());
    } else {
        EXPECT_EQ(result, eslapi::VEXI_STATUS_TargetBusy);
        EXPECT_FALSE(runnable.ran);
    }
    engine.vexiExecPort_stopRequest();
    joinRun();
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 2; }));

    // Stopped: it runs on the simulation thread.
    FunctionRunnable later([] {});
    // In single-threaded mode the thread that drains the queue counts as the simulation thread, so
    // the check on the thread holds there too.
    EXPECT_EQ(engine.vexiExecPort_runRunnable(later), eslapi::VEXI_STATUS_OK);
    EXPECT_TRUE(later.ran);
    EXPECT_EQ(later.thread.load(), engine.getSimulationThreadId());
}

TEST_P(EngineModes, ADebuggersCallAskedForBehindAQueuedRunIsAnsweredWithoutWaitingForTheRun)
{
    h.options.runForever = true;
    SimulationEngine& engine = h.initialized();
    DebugObject debug(engine);
    // The simulation thread is busy with one call while a run is asked for and then another call.
    BusySimulationThread busy(engine);
    ASSERT_TRUE(busy.started());
    // Answered at once in every mode, because another thread holds the queue and the run only
    // lines up behind it.
    EXPECT_EQ(engine.vexiExecPort_run(), eslapi::VEXI_STATUS_OK);
    FunctionRunnable later([] {});
    std::atomic<bool> answered{false};
    std::atomic<eslapi::VEXIReturn_t> result{eslapi::VEXI_STATUS_OK};
    // On its own thread, since outside the internal loop this call may have to wait until the busy
    // one is released.
    std::thread second([&] {
        result = engine.vexiExecPort_runRunnable(later);
        answered = true;
    });
    if (GetParam() == Mode::Internal) {
        // Nothing runs it until the run: it is answered busy at once.
        EXPECT_TRUE(waitUntil([&] { return answered.load(); }, 5000)) << "the call waited for the queued run";
        EXPECT_EQ(result.load(), eslapi::VEXI_STATUS_TargetBusy);
    }
    busy.release();
    ASSERT_TRUE(waitUntil([&] { return engine.vexiExecPort_getExecMode() == 1; }));
    // Running, the call is answered (served by the run, or busy) and never waits for the stop.
    const bool beforeTheStop = waitUntil([&] { return answered.load(); }, 5000);
    // Comes before the join, so that a call which does wait for the stop fails the check below
    // instead of hanging the test.
    engine.vexiExecPort_stopRequest();
    second.join();
    EXPECT_TRUE(beforeTheStop) << "the call waited for the run's stop";
    ASSERT_TRUE(waitUntil([&] { return !engine.isRunning(); }));
}

TEST_P(EngineModes, DestroyWhileRunningStopsFirstAndTearsDownOnce)
{
    h.options.runForever = true;
    SimulationEngine& engine = h.initialized();
    DebugObject debug(engine);
    startRun(engine);
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 1; }));
    if (single()) {
        // The run holds the only thread that executes events: stop it before tearing down.
        engine.vexiExecPort_stopRequest();
        joinRun();
    }
    engine.destroy();
    EXPECT_TRUE(engine.isTerminated());
    EXPECT_EQ(h.recorder.count("terminate"), 1u);
    // One run and one stop: the teardown adds no second stop callback.
    EXPECT_EQ(debug.snapshot(), (std::vector<std::string>{"run running=1", "stop running=1"}));
}

TEST_P(EngineModes, TeardownAskedForWhileARunWaitsForTheHeldStateDoesNotRunIt)
{
    if (single())
        GTEST_SKIP() << "a run blocks the pushing thread in single-threaded mode";
    // The timer keeps the run going, so only a stop can end it.
    h.options.runForever = true;
    SimulationEngine& engine = h.initialized();
    DebugObject debug(engine);
    // The run has begun and waits for the state a debugger holds; the teardown's stop comes meanwhile.
    engine.vexiExecPort_lockSimState();
    // The run callback arrives although the run cannot advance yet, which is how the test knows
    // that it has begun.
    startRun(engine);
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 1; }));
    std::atomic<bool> destroyed{false};
    // destroy() waits for the run, and the run waits for the state this thread holds, so calling
    // it here would deadlock.
    std::thread teardown([&] {
        engine.destroy();
        destroyed = true;
    });
    // The stop must be in place before the state is released, or the run might begin with nothing
    // to end it.
    ASSERT_TRUE(waitUntil([&] { return engine.isStopRequested(); }));
    engine.vexiExecPort_releaseSimState();
    const bool ended = waitUntil([&] { return destroyed.load(); }, 5000);
    if (!ended)
        engine.vexiExecPort_stop(); // the forgotten stop: end the run so that the test itself ends
    teardown.join();
    EXPECT_TRUE(ended) << "the run went on after the teardown had stopped it";
    EXPECT_TRUE(engine.isTerminated());
}

// Outside the scheduler's queue a stop takes effect ahead of the queue: a run asked for before it,
// still queued behind the run it ends, does not begin after it.
TEST_P(EngineModes, AStopAlsoEndsTheRunsQueuedBeforeIt)
{
    if (GetParam() == Mode::Scheduler)
        GTEST_SKIP() << "the scheduler's queue takes the stop in its order";
    h.options.runForever = true;
    SimulationEngine& engine = h.initialized();
    DebugObject debug(engine);
    // The first run waits for the state this debugger holds; a second is asked for behind it.
    engine.vexiExecPort_lockSimState();
    startRun(engine);
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 1; }));
    // Queued only. In single-threaded mode as well this thread is not caught, because runner_ is
    // already inside the first run.
    EXPECT_EQ(engine.vexiExecPort_run(), eslapi::VEXI_STATUS_OK);
    engine.vexiExecPort_stopRequest();
    engine.vexiExecPort_releaseSimState();
    ASSERT_TRUE(waitUntil([&] { return debug.size() >= 2; }));
    // Waits for a callback that must not come, so a passing test spends the full 500 ms here.
    const bool ranAgain = waitUntil([&] { return debug.size() > 2; }, 500);
    // End a run that began again, so that the test itself ends.
    while (engine.isRunning() || engine.vexiExecPort_getExecMode() == 1) {
        engine.vexiExecPort_stopRequest();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    joinRun();
    EXPECT_FALSE(ranAgain) << "a run asked for before the stop began after it";
    EXPECT_EQ(debug.snapshot(), (std::vector<std::string>{"run running=1", "stop running=1"}));
}

TEST_P(EngineModes, IdlerCallsTheModelWhileEnabled)
{
    if (single())
        GTEST_SKIP() << "no simulation thread idles in single-threaded mode";
    h.options.idles = true;
    SimulationEngine& engine = h.initialized();
    enginetoy::ToyTop* top = h.factory.top.load();
    // Two calls show that idling repeats.
    ASSERT_TRUE(waitUntil([&] { return top->idles() >= 2; }));
    EXPECT_EQ(top->idleThread_.load(), engine.getSimulationThreadId());

    // Waits for the event, so the flag can be checked right after it.
    engine.pushEvent(SimulationEngine::IDLER_OFF, true);
    EXPECT_FALSE(engine.isIdlingEnabled());
    // A call already under way may still end; afterwards none starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const uint64_t stopped = top->idles();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(top->idles(), stopped);

    engine.pushEvent(SimulationEngine::IDLER_ON, true);
    // Counted from the value at rest, so calls made before the pause do not satisfy it.
    EXPECT_TRUE(waitUntil([&] { return top->idles() >= stopped + 2; }));
}

TEST_P(EngineModes, HeldSimulationStateBlocksTheNextStep)
{
    if (single())
        GTEST_SKIP() << "a step runs on the pushing thread itself in single-threaded mode";
    SimulationEngine& engine = h.initialized();
    enginetoy::ToyTop* top = h.factory.top.load();
    engine.vexiExecPort_lockSimState();
    // Returns without having made the steps; they wait on the simulation thread for the held
    // state.
    engine.vexiExecPort_stepCycle(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(top->steps(), 0u);
    engine.vexiExecPort_releaseSimState();
    // All five steps follow once the state is released; none was lost while it was held.
    EXPECT_TRUE(waitUntil([&] { return top->steps() == 5; }));
}

TEST_P(EngineModes, ShutdownTellsTheSimulationCallbackOnce)
{
    Callbacks callbacks;
    SimulationEngine& engine = h.make("toy", &callbacks, nullptr);
    engine.initialize(kl::Params());
    // Two requests by different routes, which together must give one simShutdown.
    engine.simExecPort_shutdown();
    engine.systemControlPort_quit();
    if (!single())
        engine.pushEvent(SimulationEngine::COMPLETION, true);
    ASSERT_TRUE(waitUntil([&] { return engine.isShutdownDone(); }));
    // Once this has been executed, a second callback from the other request would be in the log.
    engine.pushEvent(SimulationEngine::COMPLETION, true);
    EXPECT_EQ(callbacks.snapshot(), (std::vector<std::string>{"simShutdown"}));
    // The model is not torn down by it.
    EXPECT_NE(engine.getTopComponent(), nullptr);
    // The callbacks are a local object while the harness belongs to the fixture, so the engine
    // must go before this scope ends.
    h.engine.reset();
}

// initialize() counts as the first connection and addReference() as the second. The first release
// takes the count from 2 to 1 and returns false; the next one tears the engine down and returns
// true.
TEST_F(EngineEnvironment, ConnectionCountDecidesTheTeardown)
{
    Harness h;
    SimulationEngine& engine = h.initialized();
    engine.addReference();
    EXPECT_EQ(engine.getConnectionCount(), 2);
    EXPECT_FALSE(engine.simulationRelease(false));
    EXPECT_EQ(engine.getConnectionCount(), 1);
    EXPECT_FALSE(engine.isTerminated());
    EXPECT_TRUE(engine.simulationRelease(false));
    EXPECT_TRUE(engine.isTerminated());
    EXPECT_EQ(h.recorder.count("terminate"), 1u);

    Harness other;
    SimulationEngine& second = other.initialized();
    second.addReference();
    second.addReference();
    // With true the teardown happens at once, although three connections are counted.
    EXPECT_TRUE(second.simulationRelease(true));
    EXPECT_TRUE(second.isTerminated());
}

TEST_F(EngineEnvironment, EnvironmentSwitchesReadAsSpecified)
{
    struct Case {
        const char* value;
        bool internal;
    };
    const Case cases[] = {{"0", true}, {"no", true}, {"off", true}, {"1", false}, {"true", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Set before make(), because the engine reads the mode when it is constructed.
        QZEnvironmentVariables::set_env_nonempty(kInternalLoop, c.value);
        Harness h;
        EXPECT_EQ(h.make().getQueueMode() == SimulationEngine::QueueMode::InternalEventLoop, c.internal);
    }
    QZEnvironmentVariables::unset_env(kInternalLoop);
    Harness h;
    EXPECT_EQ(h.make().getQueueMode(), SimulationEngine::QueueMode::SchedulerEventLoop);
}

TEST_F(EngineEnvironment, VerboseMaskTracesLocksOnlyWithItsBit)
{
    struct Case {
        const char* value;
        bool traced;
        bool locks;
    };
    // The mask is read as a 32-bit strtoul: too large a number saturates to all bits.
    const Case cases[] = {{"0x1000", true, true},      {"1", true, false},         {"0", false, false},
                          {"0x100000000", true, true}, {"4294967297", true, true}, {"-1", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        QZEnvironmentVariables::set_env_nonempty("KL_SIMULATION_ENGINE_VERBOSE", c.value);
        std::string out;
        {
            // Started before the engine is made and stopped after it is gone, so the traces of its
            // whole life are included.
            testsupport::OutputCapture capture;
            Harness h;
            h.initialized().destroy();
            h.engine.reset();
            std::fflush(stdout);
            out = capture.stop();
        }
        EXPECT_EQ(out.find("SimulationEngine::destroy(); enter\n") != std::string::npos, c.traced);
        EXPECT_EQ(out.find("    stopSimulationMutex->lock() ") != std::string::npos, c.locks);
        EXPECT_EQ(out.find("    stopSimulationMutex->unlock() ") != std::string::npos, c.locks);
    }
    QZEnvironmentVariables::unset_env("KL_SIMULATION_ENGINE_VERBOSE");
    Harness h;
    SimulationEngine& engine = h.make();
    engine.setVerbose(0);
    EXPECT_EQ(engine.getVerbose(), 0u);
    engine.setVerbose(0x10);
    engine.setVerbose(0);
    // Bits are only ever added: setting 0 leaves 0x10 as it was, and adding 0x1 gives 0x11.
    EXPECT_EQ(engine.getVerbose(), 0x10u);
    engine.setVerbose(0x1);
    EXPECT_EQ(engine.getVerbose(), 0x11u);
}

// The three flags say who is listening. callbacks, debug and out say what each of them must
// receive, an empty value meaning nothing at all.
struct RouteCase {
    const char* name;
    bool simulationCallback;
    bool errorCallback;
    bool debugger;
    int32_t level;
    const char* text;
    std::vector<std::string> callbacks;
    std::vector<std::string> debug;
    const char* out;
};

// Errors go to the error callback if there is one. Otherwise a message goes to the simulation
// callback, failing that to a connected debugger, and last to standard output. The debugger and
// standard output get a closing line end, the callbacks do not.
TEST_F(EngineEnvironment, MessagesAreRoutedByLevelAndListener)
{
    const std::vector<RouteCase> cases = {
        {"error to the error callback", true, true, true, -1, "bad", {"Error 2 12 0 ERROR: bad"}, {}, ""},
        {"error without error callback", true, false, true, -1, "bad", {"simMessage ERROR: bad"}, {}, ""},
        {"warning to simMessage", true, true, true, 0, "w", {"simMessage WARNING: w"}, {}, ""},
        {"info", true, false, false, 1, "i", {"simMessage INFO: i"}, {}, ""},
        {"debug", true, false, false, 2, "d", {"simMessage DEBUG: d"}, {}, ""},
        {"other level unprefixed", true, false, false, 7, "plain", {"simMessage plain"}, {}, ""},
        {"no simulation callback: debugger", false, true, true, -1, "e", {}, {"message ERROR: e\n"}, ""},
        {"line end not doubled", false, false, true, 1, "i\n", {}, {"message INFO: i\n"}, ""},
        {"nobody: standard output", false, false, false, 2, "d", {}, {}, "DEBUG: d\n"},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Callbacks callbacks;
        Harness h;
        // No initialisation is needed, as messages are routed without a model.
        SimulationEngine& engine =
            h.make("toy", c.simulationCallback ? &callbacks : nullptr, c.errorCallback ? &callbacks : nullptr);
        std::unique_ptr<DebugObject> debug;
        if (c.debugger)
            debug = std::make_unique<DebugObject>(engine);
        testsupport::OutputCapture capture;
        engine.message(c.text, c.level);
        std::fflush(stdout);
        EXPECT_EQ(capture.stop(), c.out);
        EXPECT_EQ(callbacks.snapshot(), c.callbacks);
        EXPECT_EQ(debug ? debug->snapshot() : std::vector<std::string>{}, c.debug);
    }
}

TEST_F(EngineEnvironment, FatalMessageStopsAndShutsDown)
{
    Callbacks callbacks;
    Harness h;
    SimulationEngine& engine = h.make("toy", &callbacks, &callbacks);
    engine.initialize(kl::Params());
    // Level -2 is reported like an error but with its own prefix, and it also causes the shutdown.
    engine.message("gone", -2);
    ASSERT_TRUE(waitUntil([&] { return engine.isShutdownDone(); }));
    engine.pushEvent(SimulationEngine::COMPLETION, true);
    EXPECT_EQ(callbacks.snapshot(), (std::vector<std::string>{"Error 2 12 0 FATAL ERROR: gone", "simShutdown"}));
}

// Two threads replace the target's record while two others read it; each read must succeed and
// give one of the two ids.
TEST_F(EngineEnvironment, GetTargetRacesRegisterTargetInfo)
{
    Harness h;
    SimulationEngine& engine = h.initialized();
    eslapi::VEXI* target = engine.connectToTarget("toy.cpu0");
    ASSERT_NE(target, nullptr);
    eslapi::VEXITargetInfo_t records[2] = {};
    records[0].id = 0x20000000;
    records[1].id = 0x20000001;
    // The target is known, but nothing has been registered for it yet.
    EXPECT_EQ(engine.vexiExecPort_getTargetInfo(target, records), eslapi::VEXI_STATUS_IllegalArgument);
    engine.registerTargetInfo(target, &records[0]);

    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
                engine.registerTargetInfo(target, &records[(i + t) % 2]);
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                eslapi::VEXITargetInfo_t out{};
                if (engine.connectToTarget("toy.cpu0") != target || !engine.hasTarget("toy.cpu0") ||
                    engine.vexiExecPort_getTargetInfo(target, &out) != eslapi::VEXI_STATUS_OK ||
                    (out.id != 0x20000000 && out.id != 0x20000001))
                    bad = true;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(engine.vexiExecPort_getTargetInfo(nullptr, records), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(engine.vexiExecPort_getTargetInfo(target, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
}

TEST_F(EngineEnvironment, SystemPropertyAndGlobalInterfaceComeFromTheirOwners)
{
    Harness h;
    SimulationEngine& engine = h.make();
    // Without a model there is nobody to ask, so the answer is empty. Afterwards "0" comes from
    // the toy's getProperty.
    EXPECT_EQ(engine.vexiExecPort_getSystemProperty("is_single_stepped"), "");
    engine.initialize(kl::Params());
    EXPECT_EQ(engine.vexiExecPort_getSystemProperty("is_single_stepped"), "0");
    EXPECT_EQ(engine.simExecPort_getGlobalInterface(), &h.global);
}

// ---- JSON-RPC ----

struct RecordingEndpoint : selk::r0master::SelkInterface {
    void selkHandleMessage(const uint64_t* message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Reads the word after the header, so messages sent here need at least two words.
        handled.push_back({message[1], kl::platform::currentThreadId()});
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return handled.size();
    }
    std::mutex mutex;
    std::vector<std::pair<uint64_t, uint32_t>> handled;
};

// A message of two words: the header (length 2) and a payload word.
std::vector<uint64_t> twoWordMessage(uint64_t payload)
{
    return {0xE000000000000002ull, payload};
}

// Both names can be read, and a write to them is refused with another code than the one an unknown
// name gets.
TEST_F(EngineEnvironment, ThreadIdRegistersReadAndRefuseWrites)
{
    Harness h;
    SimulationEngine& engine = h.initialized();
    struct Case {
        const char* name;
        int32_t read;
        int32_t write;
    };
    const Case cases[] = {{"ThreadIdSimulation", 0, 0xE138}, {"ThreadIdResourceRd", 0, 0xE138}, {"Other", 0xE101, 0xE101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selk::r0master::ResourceInfo info;
        info.name = c.name;
        selk::r0master::ResourceReadResult result;
        EXPECT_EQ(engine.readThreadIdRegister(info, result), c.read);
        EXPECT_EQ(engine.writeThreadIdRegister(info, selk::r0master::ResourceWriteValue()), c.write);
        if (c.read == 0) {
            ASSERT_EQ(result.strings.size(), 1u);
        }
    }
    selk::r0master::ResourceInfo simulation;
    simulation.name = "ThreadIdSimulation";
    selk::r0master::ResourceInfo reader;
    reader.name = "ThreadIdResourceRd";
    selk::r0master::ResourceReadResult a;
    selk::r0master::ResourceReadResult b;
    engine.readThreadIdRegister(simulation, a);
    engine.readThreadIdRegister(reader, b);
    // One register names the simulation thread, the other the thread that does the reading, which
    // here is the test's own.
    EXPECT_EQ(a.strings[0], std::to_string(engine.getSimulationThreadId()));
    EXPECT_EQ(b.strings[0], std::to_string(kl::platform::currentThreadId()));
}

TEST_F(EngineEnvironment, ProxiedMessagesAreHandledOnTheSimulationThread)
{
    Harness h;
    SimulationEngine& engine = h.initialized();
    RecordingEndpoint endpoint;
    // Not the simulation thread: no queue to process.
    EXPECT_EQ(engine.processProxiedMessages(false), selk::r0master::E_current_thread_does_not_have_a_message_queue);

    // From another thread: queued, handled by the simulation thread.
    std::vector<uint64_t> first = twoWordMessage(1);
    engine.proxySelkMessage(&endpoint, first.data());
    // Changed right after the call: a payload of 99 in the log would mean that the queue had kept
    // the caller's buffer.
    first[1] = 99;
    ASSERT_TRUE(waitUntil([&] { return endpoint.size() == 1; }));

    // On the simulation thread: handled at once; waiting for a message blocks until one comes.
    size_t atOnce = 0;
    std::thread sender;
    FunctionRunnable runnable([&] {
        std::vector<uint64_t> second = twoWordMessage(2);
        engine.proxySelkMessage(&endpoint, second.data());
        // Two, the message sent earlier and this one, which was handled before proxySelkMessage
        // returned.
        atOnce = endpoint.size();
        // Nothing is queued now; with false that is no error and the call does not block.
        EXPECT_EQ(engine.processProxiedMessages(false), selk::r0master::E_ok);
        sender = std::thread([&] {
            // Gives the simulation thread time to start waiting before the third message arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::vector<uint64_t> third = twoWordMessage(3);
            engine.proxySelkMessage(&endpoint, third.data());
        });
        EXPECT_EQ(engine.processProxiedMessages(true), selk::r0master::E_ok);
    });
    EXPECT_EQ(engine.vexiExecPort_runRunnable(runnable), eslapi::VEXI_STATUS_OK);
    sender.join();
    EXPECT_EQ(atOnce, 2u);
    ASSERT_EQ(endpoint.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The queued message was copied when it was proxied.
        EXPECT_EQ(endpoint.handled[i].first, i + 1);
        // Holds for all three, though only the second was sent from that thread.
        EXPECT_EQ(endpoint.handled[i].second, engine.getSimulationThreadId());
    }
}

// The IPv4 addresses (as /proc/net/tcp writes them) with a listening socket on the port.
std::vector<std::string> listeningAddresses(int port)
{
    std::vector<std::string> addresses;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // Skips the line of column titles.
    std::getline(table, line);
    char wanted[8];
    // The table writes ports as four upper-case hex digits, so 7100 is looked up as "1BBC".
    std::snprintf(wanted, sizeof wanted, "%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const size_t colon = local.find(':');
        // The local column is "address:port", and state "0A" marks a listening socket.
        if (colon != std::string::npos && local.substr(colon + 1) == wanted && state == "0A")
            addresses.push_back(local.substr(0, colon));
    }
    return addresses;
}

// Runs an outside client against the engine's server and follows its requests in three logs: the
// model's, the debugger's and the simulation callback's.
TEST_F(EngineEnvironment, JsonRpcClientRunsStopsAndResetsThroughTheEngineInstance)
{
    QZEnvironmentVariables::set_env_nonempty("SELK_START_SERVER", "1");
    QZEnvironmentVariables::set_env_nonempty("SELK_PRINT_PORT_NUMBER", "1");
    Callbacks callbacks;
    Harness h;
    h.options.runForever = true;
    std::string out;
    {
        testsupport::OutputCapture capture;
        h.make("toy", &callbacks, nullptr);
        h.engine->initialize(kl::Params());
        // Flushes stdio into the capture before it is stopped, so that the line with the port is
        // not missed.
        std::fflush(stdout);
        out = capture.stop();
    }
    // Needed only while this engine starts, and other tests must not start a server.
    QZEnvironmentVariables::unset_env("SELK_START_SERVER");
    QZEnvironmentVariables::unset_env("SELK_PRINT_PORT_NUMBER");
    SimulationEngine& engine = *h.engine;
    std::smatch match;
    // The port is known only from the printed line; it lies somewhere in a range of 64.
    ASSERT_TRUE(std::regex_search(out, match, std::regex("Selk server started listening to port ([0-9]+)\n"))) << out;
    const int port = std::stoi(match[1]);
    EXPECT_GE(port, 7100);
    EXPECT_LE(port, 7163);
    EXPECT_EQ(listeningAddresses(port), (std::vector<std::string>{"0100007F"})) << "bound to loopback only";
    // The pair is kept although analytics are switched off by the fixture.
    const auto pending = engine.getPendingAnalytics();
    EXPECT_EQ(pending, (std::vector<std::pair<std::string, std::string>>{{"DebugServer", "Selk"}}));

    // Connected on the simulation thread, as debug objects are: the client's requests reach that
    // thread through the server's threads only.
    std::unique_ptr<DebugObject> attached;
    FunctionRunnable attach([&] { attached = std::make_unique<DebugObject>(engine); });
    engine.vexiExecPort_runRunnable(attach);
    DebugObject& debug = *attached;
    const testsupport::ChildResult result =
        testsupport::runProgram(PYTHON3_EXECUTABLE, {ENGINE_SELK_CLIENT, std::to_string(port),
                                                     std::to_string(engine.getSimulationThreadId())});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "OK\n") << result.err;
    // One from the initialisation and one asked for by the client.
    EXPECT_EQ(h.recorder.count("reset 0"), 2u);
    const std::vector<std::string> calls = debug.snapshot();
    EXPECT_EQ(calls, (std::vector<std::string>{"run running=1", "stop running=1", "reset 0", "stop running=0"}));
    EXPECT_TRUE(engine.isShutdownDone());
    EXPECT_EQ(callbacks.snapshot(), (std::vector<std::string>{"simShutdown"}));
    // The client's shutdown request, like the one tested above, leaves the model in place.
    EXPECT_NE(engine.getTopComponent(), nullptr);
}

// The first attempt fails in the factory after the server has started. The second must keep that
// server and print its port again.
TEST_F(EngineEnvironment, ModelBuiltAgainAfterAFailureReportsTheRunningServersPort)
{
    QZEnvironmentVariables::set_env_nonempty("SELK_START_SERVER", "yes");
    QZEnvironmentVariables::set_env_nonempty("SELK_PRINT_PORT_NUMBER", "1");
    Harness h;
    h.options.failAt = "instantiate";
    h.options.failure = "std";
    std::string out;
    {
        testsupport::OutputCapture capture;
        h.make();
        h.engine->initialize(kl::Params());
        // The factory reads the options through a reference, so the next attempt succeeds.
        h.options.failAt = "";
        h.engine->initialize(kl::Params());
        std::fflush(stdout);
        out = capture.stop();
    }
    QZEnvironmentVariables::unset_env("SELK_START_SERVER");
    QZEnvironmentVariables::unset_env("SELK_PRINT_PORT_NUMBER");
    EXPECT_NE(h.engine->getTopComponent(), nullptr);
    const std::regex line("Selk server started listening to port ([0-9]+)\n");
    std::vector<std::string> ports;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        ports.push_back((*it)[1]);
    // One line for each attempt. Equal ports show that no second server was opened.
    ASSERT_EQ(ports.size(), 2u) << out;
    EXPECT_EQ(ports[0], ports[1]);
    EXPECT_NE(ports[0], "0");
}

// ---- analytics ----

std::mutex g_analyticsMutex;
// Global, because the engine makes the client through a plain function pointer and the tests never
// hold the client itself.
std::vector<std::string> g_analyticsEvents;

struct RecordingClient : kl::Analytics::Client {
    explicit RecordingClient(std::string platform) : platform_(std::move(platform)) {}
    bool sendEvent(const std::string& type, const std::string& value) override
    {
        std::lock_guard<std::mutex> lock(g_analyticsMutex);
        g_analyticsEvents.push_back(platform_ + ": " + type + "=" + value);
        // Refuses this one value, so that a test can see whether track_data passes on the client's
        // answer.
        return value != "refused";
    }
    std::string platform_;
};

std::unique_ptr<kl::Analytics::Client> makeRecordingClient(const std::string& platform)
{
    return std::make_unique<RecordingClient>(platform);
}

std::vector<std::string> analyticsEvents()
{
    std::lock_guard<std::mutex> lock(g_analyticsMutex);
    return g_analyticsEvents;
}

TEST_F(EngineEnvironment, AnalyticsHookSendsPendingPairsUnlessValidation)
{
    // The fixture switches analytics off; this test needs them on.
    QZEnvironmentVariables::unset_env("TAV_DISABLE_ANALYTICS");
    QZEnvironmentVariables::set_env_nonempty("QZ_PLUGINS", "VEXIServer=<<internal><VEXIIPCRemoteConnection>>");
    // The maker is shared by the whole process, so the previous one is put back at the end.
    const kl::Analytics::ClientMaker previous = kl::Analytics::setClientMaker(&makeRecordingClient);
    struct Case {
        const char* name;
        bool client;
    };
    // "Validation" between other parts of the name suppresses the client, while the bare name does
    // not.
    const Case cases[] = {{"board", true}, {"my_Validation_board", false}, {"Validation", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(g_analyticsMutex);
            g_analyticsEvents.clear();
        }
        Harness h;
        SimulationEngine& engine = h.make(c.name);
        // There is no client yet, so the pair is queued and the answer is true.
        EXPECT_TRUE(engine.track_data("Plugin", "trace"));
        engine.initialize(kl::Params());
        EXPECT_EQ(engine.getAnalytics() != nullptr, c.client);
        if (!c.client) {
            EXPECT_TRUE(analyticsEvents().empty());
            EXPECT_TRUE(engine.track_data("Later", "x"));
            // Without a client the later pair joins the first in the queue.
            EXPECT_EQ(engine.getPendingAnalytics().size(), 2u);
            continue;
        }
        const std::string p = std::string(c.name) + ": ";
        // DebugServer is sent ahead of the pair that was queued before the initialisation.
        EXPECT_EQ(analyticsEvents(), (std::vector<std::string>{p + "DebugServer=VEXI", p + "Plugin=trace"}));
        // Sent pairs stay pending; later ones go straight to the client with its answer.
        EXPECT_EQ(engine.getPendingAnalytics().size(), 1u);
        // The false comes from RecordingClient::sendEvent, and the pair is not queued for another
        // try.
        EXPECT_FALSE(engine.track_data("Later", "refused"));
        EXPECT_EQ(engine.getPendingAnalytics().size(), 1u);
        EXPECT_EQ(analyticsEvents().back(), p + "Later=refused");
    }
    kl::Analytics::setClientMaker(previous);
    QZEnvironmentVariables::unset_env("QZ_PLUGINS");
}

// Here the fixture's switch stays on, so no client receives anything even though a maker is
// installed.
TEST_F(EngineEnvironment, DisabledAnalyticsKeepQueueingPairs)
{
    const kl::Analytics::ClientMaker previous = kl::Analytics::setClientMaker(&makeRecordingClient);
    {
        std::lock_guard<std::mutex> lock(g_analyticsMutex);
        g_analyticsEvents.clear();
    }
    Harness h;
    SimulationEngine& engine = h.initialized();
    EXPECT_TRUE(engine.track_data("a", "1"));
    // True despite the value, because the pair is only queued and never reaches the client that
    // would refuse it.
    EXPECT_TRUE(engine.track_data("b", "refused"));
    EXPECT_EQ(engine.getPendingAnalytics().size(), 2u);
    EXPECT_TRUE(analyticsEvents().empty());
    kl::Analytics::setClientMaker(previous);
}

} // namespace
