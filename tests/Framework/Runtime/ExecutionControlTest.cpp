// Debuggers and models running, stopping and resetting the simulation through the engine's
// execution-control ports, and debugger calls carried onto the simulation thread. One
// kernel per process: ctest runs every case in a process of its own.
#include "tests/Framework/Runtime/EngineFixtures.h"
#include "tests/support/Eventually.h"

#include "debug/Runnable.h"
#include "debug/VEXISimulationCallback.h"
#include "runtime/core/VEXIExecutionControlProtocolKilnMaker.h"
#include "tests/support/OutputCapture.h"
#include "gen/stub/StubCore.h"

#include <systemc>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

// A component debug interface's side of "vexiExec": it calls the requests and records the callbacks.
class DebuggerPort {
public:
    // Connecting looks up a port of the existing engine, so makeEngine has to come first. The
    // cases that keep this object static still satisfy that, because a static local is constructed
    // when control reaches it.
    DebuggerPort()
    {
        kl::bindMemberBehaviour<&DebuggerPort::onRun>(port.callbackModeChangeRun, this);
        kl::bindMemberBehaviour<&DebuggerPort::onStop>(port.callbackModeChangeStop, this);
        kl::bindMemberBehaviour<&DebuggerPort::onReset>(port.callbackReset, this);
        port.connect(scx::getSimulationEngine()->findPort("vexiExec"));
    }
    void onRun() { ++runs; }
    void onStop() { ++stops; }
    void onReset(uint32_t level)
    {
        resetLevel = level;
        ++resets;
    }

    kl::VEXIExecutionControlProtocolKilnMaker port;
    // The counters are atomic because notices may arrive on the simulation thread while a client
    // thread polls them.
    std::atomic<int> runs{0};
    std::atomic<int> stops{0};
    std::atomic<int> resets{0};
    // The start value 99 differs from level 0, the one the tests reset with, so a missing callback
    // cannot pass for a reset to 0.
    std::atomic<uint32_t> resetLevel{99};
};

class ThreadRecordingRunnable : public kl::Runnable {
public:
    eslapi::VEXIReturn_t run() override
    {
        // The thread is stored before the call is counted, so whoever sees the new count also sees
        // the matching thread.
        thread = kl::platform::currentThreadId();
        ++calls;
        return eslapi::VEXI_STATUS_OK;
    }
    std::atomic<uint32_t> thread{0};
    std::atomic<int> calls{0};
};

// One promise serves the whole process, which fits one case per process. The simulated thread sets
// it once and a single client takes its future; a second set or a second get_future would throw.
std::promise<void>& running()
{
    static auto* promise = new std::promise<void>;
    return *promise;
}

// Zero means that no reset has happened yet; keepRunning relies on that to recognise the first
// one.
std::atomic<uint32_t> g_simulationThread{0};

// The first reset starts a thread that keeps simulated time moving until the run ends.
void keepRunning(std::function<void()> eachQuantum = {})
{
    // The function is copied into the handler because the handler is called long after keepRunning
    // has returned.
    scenario().onReset = [eachQuantum](kl::KLControlProtocol&, kl::SimulationContext* context) {
        // The first reset finds 0 and goes on. A later one, such as the debugger's reset(0), finds
        // a thread id and leaves; otherwise a second thread would start and set the promise again.
        if (g_simulationThread.exchange(kl::platform::currentThreadId()) != 0)
            return;
        startThread(context, [context, eachQuantum] {
            running().set_value();
            for (;;) {
                // The wait comes first, so eachQuantum runs once simulated time has moved, and it
                // runs on the simulation thread: as long as it blocks, the simulation stands
                // still.
                schedulerOf(context)->wait(1000);
                if (eachQuantum)
                    eachQuantum();
            }
        });
    };
}

size_t countOf(const Strings& ops, const std::string& op)
{
    return static_cast<size_t>(std::count(ops.begin(), ops.end(), op));
}

TEST(ExecutionControl, ADebuggerRunsStopsResetsAndMarshalsCalls)
{
    scx::SimulationEngine* engine = makeEngine();
    keepRunning();
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    // The debugger port is static so that the capture-free lambdas polling it below can name it.
    static DebuggerPort debugger;
    static ThreadRecordingRunnable whileRunning, whileStopped;
    std::atomic<uint32_t> debuggerThread{0};
    // The debugger's release ends the run also when an assertion cut the session short, so that a
    // failure shows as one instead of holding the simulation until the test's time-out.
    const auto session = [&] {
        debuggerThread = kl::platform::currentThreadId();
        // The simulated thread has started once this returns, so the first requests below meet a
        // running simulation.
        running().get_future().wait();
        // This attaches a debugger, here without a callback object. It is what makes the later
        // stop a pause: with none attached, the same stop ends the run.
        engine->SelectSimulation(0, nullptr, nullptr, nullptr);
        kl::VEXIExecutionControlProtocolKilnMaker& port = debugger.port;

        EXPECT_EQ(port.getExecMode(), 1u);
        // Level 0 is the only one accepted in these tests, and the argument is checked before the
        // state: during a run, level 1 is illegal while level 0 is merely busy.
        EXPECT_EQ(port.reset(1), eslapi::VEXI_STATUS_IllegalArgument);
        EXPECT_EQ(port.reset(0), eslapi::VEXI_STATUS_TargetBusy);
        EXPECT_TRUE(port.getProxyingOK());
        // The call returns only after the runnable has executed on the simulation thread, so its
        // count can be read straight away.
        EXPECT_EQ(port.runRunnable(whileRunning), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(whileRunning.calls.load(), 1);
        EXPECT_EQ(port.stepCycle(5), eslapi::VEXI_STATUS_CmdNotSupported);
        EXPECT_EQ(port.getSystemProperty("anything"), "");
        EXPECT_EQ(port.lockSimState(), nullptr);

        // OK means that the request was accepted, not that the simulation has halted; the stop
        // callback tells that, so the test polls for it.
        EXPECT_EQ(port.stop(), eslapi::VEXI_STATUS_OK);
        ASSERT_TRUE(eventually([] { return debugger.stops.load() == 1; }));
        EXPECT_EQ(port.getExecMode(), 0u);
        // In the stopped state the runnable executes on the calling thread, as the comparison with
        // debuggerThread at the end shows.
        EXPECT_EQ(port.runRunnable(whileStopped), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(whileStopped.calls.load(), 1);

        // This marks where the reset's own phases begin, so that the phases of the start are left
        // out of the comparison.
        const size_t phasesBefore = log().phases.size();
        EXPECT_EQ(port.reset(0), eslapi::VEXI_STATUS_OK);
        ASSERT_TRUE(eventually([] { return debugger.resets.load() == 1; }));
        EXPECT_EQ(debugger.resetLevel.load(), 0u);
        {
            std::lock_guard<std::mutex> lock(log().mutex);
            EXPECT_EQ(std::vector<uint32_t>(log().phases.begin() + phasesBefore, log().phases.end()),
                      (std::vector<uint32_t>{13, 14, 15}));
        }

        // Running again, then the debugger's release ends the run. The run of the start counted
        // already when it came while the simulation was still running.
        const int runsBefore = debugger.runs.load();
        EXPECT_EQ(port.run(), eslapi::VEXI_STATUS_OK);
        ASSERT_TRUE(eventually([runsBefore] { return debugger.runs.load() == runsBefore + 1; }));
    };
    std::thread client([&] {
        // A failed ASSERT returns only from the session lambda, so Release is still reached.
        session();
        engine->Release(true);
    });
    sc_core::sc_start();
    client.join();

    EXPECT_EQ(whileRunning.thread.load(), g_simulationThread.load());
    EXPECT_EQ(whileStopped.thread.load(), debuggerThread.load());
    const Strings ops = log().ops();
    // One reset comes from the start of the run and one from the debugger.
    EXPECT_EQ(countOf(ops, "reset(0)"), 2u);
    EXPECT_EQ(countOf(ops, "interrupt"), 1u);
    EXPECT_EQ(ops.back(), "terminate");
    EXPECT_EQ(reports().count("Cycle limit has been exceeded."), 0);
    // Every run and stop notice also reaches the engine's JSON-RPC instance, with reason 0.
    std::lock_guard<std::mutex> lock(log().mutex);
    EXPECT_EQ(log().timeEvents.size(), size_t(debugger.runs.load() + debugger.stops.load()));
    EXPECT_EQ(std::count(log().timeEvents.begin(), log().timeEvents.end(), 0u),
              std::ptrdiff_t(log().timeEvents.size()));
}

TEST(ExecutionControl, ARunnableQueuedBeforeAStopRequestAnswersBusy)
{
    scx::SimulationEngine* engine = makeEngine();
    // The two flags order the threads: the client sets holdTheSimulation, the simulation thread
    // answers with held, and only then is the runnable queued.
    static std::atomic<bool> holdTheSimulation{false};
    static std::atomic<bool> held{false};
    // Holds the simulation thread until the runnable waits in the queue, then requests the stop.
    keepRunning([engine] {
        // The exchange takes the request back, so the hold happens once; quanta before or after it
        // pass straight through.
        if (!holdTheSimulation.exchange(false))
            return;
        held = true;
        // The simulation thread is inside this wait and cannot serve the queue, so a count of 1
        // means that the runnable is waiting. The stop request is then certain to come before the
        // runnable could be executed.
        eventually([engine] { return engine->pendingWork() == 1; });
        engine->requestStop();
    });
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    static DebuggerPort debugger;
    static ThreadRecordingRunnable queued, late;
    std::thread client([&] {
        running().get_future().wait();
        holdTheSimulation = true;
        ASSERT_TRUE(eventually([] { return held.load(); }));
        // This call blocks while its runnable is queued and is answered when the stop takes
        // effect. The two calls after it arrive when the stop has already been requested, and get
        // the same answer.
        EXPECT_EQ(debugger.port.runRunnable(queued), eslapi::VEXI_STATUS_TargetBusy);
        EXPECT_EQ(debugger.port.runRunnable(late), eslapi::VEXI_STATUS_TargetBusy);
        EXPECT_EQ(debugger.port.reset(0), eslapi::VEXI_STATUS_TargetBusy);
        // Marshalling is still reported as possible; it is the individual request that is answered
        // busy.
        EXPECT_TRUE(debugger.port.getProxyingOK());
    });
    sc_core::sc_start();
    client.join();

    // Busy has to mean that the runnable did not run at all, so a caller may treat the work as not
    // done.
    EXPECT_EQ(queued.calls.load(), 0);
    EXPECT_EQ(late.calls.load(), 0);
    EXPECT_EQ(log().ops().back(), "terminate");
}

TEST(ExecutionControl, AStopWithoutADebuggerEndsTheRun)
{
    makeEngine();
    keepRunning();
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    static DebuggerPort debugger;
    std::thread client([&] {
        running().get_future().wait();
        // SelectSimulation was not called, so nobody could resume a paused simulation, and the
        // stop ends the run instead. The port still gets its one stop callback.
        debugger.port.stop();
    });
    sc_core::sc_start();
    client.join();

    EXPECT_EQ(debugger.stops.load(), 1);
    EXPECT_EQ(reports().count("notify_stopped()"), 1);
    EXPECT_EQ(reports().count("Cycle limit has been exceeded."), 0);
    const Strings ops = log().ops();
    EXPECT_EQ(countOf(ops, "interrupt"), 1u);
    EXPECT_EQ(ops.back(), "terminate");
}

TEST(ExecutionControl, AStopRequestWhilePausedEndsTheRunOnTheSimulationThread)
{
    scx::SimulationEngine* engine = makeEngine();
    keepRunning();
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    static DebuggerPort debugger;
    std::thread client([&] {
        running().get_future().wait();
        engine->SelectSimulation(0, nullptr, nullptr, nullptr);
        debugger.port.stop();
        // Waiting for the notice makes sure that the request below meets a paused simulation and
        // not one still on its way to the pause.
        ASSERT_TRUE(eventually([] { return debugger.stops.load() == 1; }));
        engine->requestStop();
    });
    sc_core::sc_start();
    client.join();

    const Strings ops = log().ops();
    EXPECT_EQ(countOf(ops, "interrupt"), 1u);
    ASSERT_EQ(log().interruptThreads.size(), 1u);
    // The request comes from the client, yet the interrupt must be carried out by the paused
    // simulation thread once it wakes.
    EXPECT_EQ(log().interruptThreads[0], g_simulationThread.load());
    EXPECT_EQ(ops.back(), "terminate");
}

// A register read that blocks on the debugger's thread until the test releases it.
class BlockingRead : public kl::Runnable {
public:
    eslapi::VEXIReturn_t run() override
    {
        started = true;
        // The future can be taken only once, so an object of this class serves a single run.
        released.get_future().wait();
        // Long enough for a teardown that does not wait to reach the subsystems' terminate.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // The loop turns a wrong order into a visible one. If the teardown does not wait,
        // "terminate" appears within the 300 ms and "read done" is logged after it; if it does
        // wait, the time runs out and "read done" comes first.
        while (countOf(log().ops(), "terminate") == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log().add("read done");
        return eslapi::VEXI_STATUS_OK;
    }
    std::atomic<bool> started{false};
    std::promise<void> released;
};

TEST(ExecutionControl, AShutdownFromTheStoppedStateWaitsForADirectCallAndRefusesLaterOnes)
{
    scx::SimulationEngine* engine = makeEngine();
    keepRunning();
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    static DebuggerPort debugger;
    static BlockingRead read;
    static ThreadRecordingRunnable late;
    // The reader is declared out here because the client assigns it and the test body joins it;
    // the client must be joined first, so that the assignment is complete.
    std::thread reader;
    std::thread client([&] {
        running().get_future().wait();
        engine->SelectSimulation(0, nullptr, nullptr, nullptr);
        debugger.port.stop();
        ASSERT_TRUE(eventually([] { return debugger.stops.load() == 1; }));
        // The direct call blocks its caller, so it gets a thread of its own and the client stays
        // free to request the stop.
        reader = std::thread([] { EXPECT_EQ(debugger.port.runRunnable(read), eslapi::VEXI_STATUS_OK); });
        ASSERT_TRUE(eventually([] { return read.started.load(); }));
        engine->requestStop();
        // The trace shows that the teardown has begun while the read is still blocked. From here
        // on a new direct call is refused, although the same call was accepted in the stopped
        // state before.
        ASSERT_TRUE(eventually([] { return reports().count("end()") == 1; }));
        EXPECT_EQ(debugger.port.runRunnable(late), eslapi::VEXI_STATUS_TargetBusy);
        // The teardown waits for the read, so the run cannot end before this line lets the read
        // finish.
        read.released.set_value();
    });
    sc_core::sc_start();
    client.join();
    reader.join();

    EXPECT_EQ(late.calls.load(), 0);
    const Strings ops = log().ops();
    const auto done = std::find(ops.begin(), ops.end(), "read done");
    const auto terminated = std::find(ops.begin(), ops.end(), "terminate");
    ASSERT_NE(done, ops.end());
    ASSERT_NE(terminated, ops.end());
    EXPECT_LT(done - ops.begin(), terminated - ops.begin());
}

// Records how the engine asked for the limited run, then steps a few cycles instead.
class LimitedCore : public stubboard::StubCore {
public:
    using StubCore::StubCore;
    // The request is recorded in full, for example "step 4294967295 cycles", but only three cycles
    // are passed on, because the real number would take far too long to simulate.
    eslapi::VEXIReturn_t VEXIExecSingleStep(uint32_t count, bool stepCycle, bool stepOver) override
    {
        requests.push_back("step " + std::to_string(count) + (stepCycle ? " cycles" : "") + (stepOver ? " over" : ""));
        return StubCore::VEXIExecSingleStep(3, stepCycle, stepOver);
    }
    eslapi::VEXIReturn_t VEXIXfaceBypass(uint32_t length, const char* command, uint32_t maxResponse,
                                         char* response) override
    {
        // The command comes with a length, so the string is built from both. " +reply" is appended
        // unless the response buffer is null and its size 0, which makes a request for an answer
        // show up in the comparison.
        requests.push_back(std::string(command, length) + (response == nullptr && maxResponse == 0 ? "" : " +reply"));
        // The prefix stays and only the count behind it is replaced by 3, so the base class parses
        // a command of the same form.
        const std::string small = std::string(kStepBypass) + "3";
        return StubCore::VEXIXfaceBypass(static_cast<uint32_t>(small.size()), small.c_str(), 0, nullptr);
    }
    Strings requests;
};

// The limit and the software target are both set up before the run starts. Nothing here quits or
// stops the simulation, so sc_start returns only because the limit was reached.
Strings runWithCycleLimit(uint64_t limit)
{
    scx::SimulationEngine* engine = makeEngine();
    engine->setCycleLimit(limit);
    // The static core is bound to the engine of the first call, so this helper can serve one case
    // per process.
    static LimitedCore core("core", &engine->simulationContext());
    auto* record = new eslapi::VEXITargetInfo_t(stubboard::StubCore::targetInfo("core"));
    engine->registerTarget(record, static_cast<eslapi::VEXI*>(&core), false);
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    sc_core::sc_start();

    const std::vector<Report> infos = reports().of("info");
    EXPECT_EQ(std::count_if(infos.begin(), infos.end(),
                            [](const Report& r) {
                                return r.type == "Simulation is stopping. Reason" &&
                                       r.text == "Cycle limit has been exceeded.";
                            }),
              1);
    uint64_t cycles = 0;
    core.VEXIGetCycleCount(cycles, false);
    // Three is the shortened count from LimitedCore, so the request was really passed on to the
    // core and not only recorded.
    EXPECT_EQ(cycles, 3u);
    EXPECT_EQ(log().ops().back(), "terminate");
    // Reaching the limit is a normal end; the case without a software target, in contrast, counts
    // an error.
    EXPECT_EQ(engine->errorCount(), 0u);
    return core.requests;
}

TEST(ExecutionControl, ACycleLimitThatFitsThirtyTwoBitsIsASingleStep)
{
    // 4294967295 is 2^32 - 1, the largest value the uint32_t count of a single step can hold.
    EXPECT_EQ(runWithCycleLimit(4294967295ull), (Strings{"step 4294967295 cycles"}));
}

TEST(ExecutionControl, ALargerCycleLimitGoesThroughTheBypass)
{
    // One more is 2^32, which would become 0 if cut to 32 bits, so the engine sends the number as
    // decimal text instead.
    EXPECT_EQ(runWithCycleLimit(4294967296ull), (Strings{"Korrow-Step64:4294967296"}));
}

// No core is registered here, so there is nothing that could step the cycles. The engine writes
// the error to descriptor 2 and still takes the run down to terminate.
TEST(ExecutionControl, ACycleLimitWithoutASoftwareTargetIsAnError)
{
    scx::SimulationEngine* engine = makeEngine();
    engine->setCycleLimit(100);
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    testsupport::OutputCapture err(2);
    sc_core::sc_start();
    const std::string text = err.stop();

    EXPECT_NE(text.find("Fatal Error: "), std::string::npos) << text;
    EXPECT_EQ(engine->errorCount(), 1u);
    EXPECT_EQ(reports().count("Cycle limit has been exceeded."), 0);
    EXPECT_EQ(log().ops().back(), "terminate");
}

// A SystemC-side control target whose answers a test sets.
class FakeControlTarget : public scx::scx_control_target_if {
public:
    // The answer says whether the target takes part in the run; the engine combines these answers
    // in runControlTargets.
    bool debug_run() override
    {
        ++runs;
        return takesPart;
    }
    bool debug_step(uint32_t count) override
    {
        steps.push_back(count);
        return takesPart;
    }
    // True means that the target is still on its way to a halt, so the engine has to ask again or
    // wait for controlTargetHalted; false means that it already stands.
    bool debug_stop() override
    {
        ++stops;
        return stopOnItsWay;
    }
    bool is_debuggable() override { return debuggable; }

    // With these defaults a target runs when asked and stands still at the first stop request.
    bool takesPart = true;
    bool stopOnItsWay = false;
    bool debuggable = false;
    int runs = 0;
    int stops = 0;
    std::vector<uint32_t> steps;
};

TEST(ExecutionControl, InStopAllModeEveryRunningTargetIsAskedUntilAllStandStill)
{
    scx::SimulationEngine* engine = makeEngine();
    FakeControlTarget slow, quick;
    slow.stopOnItsWay = true;
    engine->registerControlTarget(&slow, "slow");
    engine->registerControlTarget(&quick, "quick");
    // Targets are told apart by pointer, not by name, so the second registration of quick is
    // turned down with a warning. The null one is ignored without a warning, which leaves exactly
    // one.
    engine->registerControlTarget(&quick, "again");
    engine->registerControlTarget(nullptr, "none");
    ASSERT_EQ(reports().of("warning").size(), 1u);
    EXPECT_EQ(reports().of("warning")[0].type, "again");
    EXPECT_EQ(reports().of("warning")[0].text, "control target already registered");

    const char* const armed = "startStopTimer():clear reset_event; set start_event";
    // Both targets are asked once. The answer is false because slow is still moving, and the stop
    // timer is armed to wait for it.
    EXPECT_FALSE(engine->stopAtDebugPoint(nullptr));
    EXPECT_EQ(slow.stops, 1);
    EXPECT_EQ(quick.stops, 1);
    EXPECT_FALSE(engine->isControlTargetAtDebugPoint(&slow));
    EXPECT_TRUE(engine->isControlTargetAtDebugPoint(&quick));
    // Null is answered with true although slow is still moving, so a null argument does not ask
    // about all targets together.
    EXPECT_TRUE(engine->isControlTargetAtDebugPoint(nullptr));
    EXPECT_EQ(reports().count(armed), 1);

    // Only the target still on its way is asked again; the armed timer is not started twice.
    EXPECT_EQ(engine->vexiExecPortStop(), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(slow.stops, 2);
    EXPECT_EQ(quick.stops, 1);
    EXPECT_EQ(reports().count(armed), 1);

    // Its halt is recorded (a mismatch with is_debuggable only traces) but completes nothing by itself.
    const size_t resets = static_cast<size_t>(reports().count("resetStopTimer():set reset_event"));
    engine->controlTargetHalted(&slow, true);
    EXPECT_TRUE(engine->isControlTargetAtDebugPoint(&slow));
    EXPECT_EQ(reports().count("slow: controlTargetHalted(at_debug=true) does mot match is_debuggable(), could be a "
                              "model state machine issue?"),
              1);
    EXPECT_EQ(static_cast<size_t>(reports().count("resetStopTimer():set reset_event")), resets);
    // Only this further stop call finds all targets standing. It asks none of them again, so the
    // requests stay at 2 + 1 = 3, and it is the call that resets the timer.
    EXPECT_TRUE(engine->stopAtDebugPoint(nullptr));
    EXPECT_EQ(slow.stops + quick.stops, 3);
    EXPECT_EQ(static_cast<size_t>(reports().count("resetStopTimer():set reset_event")), resets + 1);

    // A step steps its target and runs the others.
    EXPECT_TRUE(engine->stepControlTarget(&quick, 4));
    EXPECT_EQ(quick.steps, (std::vector<uint32_t>{4}));
    EXPECT_EQ(slow.runs, 1);
    EXPECT_FALSE(engine->isControlTargetAtDebugPoint(&quick));
    slow.takesPart = quick.takesPart = false;
    engine->controlTargetHalted(&slow, false);
    // The result is false because both targets now answer that they do not take part.
    EXPECT_FALSE(engine->runControlTargets());
    EXPECT_FALSE(engine->isControlTargetAtDebugPoint(&slow));
}

TEST(ExecutionControl, AnUnregisteredTargetIsNeitherAskedNorWarnedAboutAgain)
{
    scx::SimulationEngine* engine = makeEngine();
    FakeControlTarget kept, gone;
    gone.stopOnItsWay = true;
    engine->registerControlTarget(&kept, "kept");
    engine->registerControlTarget(&gone, "gone");
    engine->unregisterControlTarget(&gone);
    // Removing a target that is already gone and removing null both have no effect.
    engine->unregisterControlTarget(&gone);
    engine->unregisterControlTarget(nullptr);
    // Only the remaining target is asked, and the stop completes without the one that would not stop.
    EXPECT_TRUE(engine->stopAtDebugPoint(nullptr));
    EXPECT_EQ(kept.stops, 1);
    EXPECT_EQ(gone.stops, 0);
    EXPECT_TRUE(engine->runControlTargets());
    EXPECT_EQ(gone.runs, 0);
    // Registered again under another name: no "already registered" warning.
    engine->registerControlTarget(&gone, "back");
    EXPECT_TRUE(reports().of("warning").empty());
    // The target is asked again after its return, and since it still reports being on its way, the
    // stop is incomplete: false, with one request counted.
    EXPECT_FALSE(engine->stopAtDebugPoint(nullptr));
    EXPECT_EQ(gone.stops, 1);
}

TEST(ExecutionControl, InStopOneModeOnlyTheFirstCompletedStopAsksAllTargets)
{
    // The mode is chosen while the engine is made, so the variable has to be set first; the trace
    // is checked before anything else happens.
    setenv("WV_SCX_DEBUG_ONE", "0", 1);
    scx::SimulationEngine* engine = makeEngine();
    EXPECT_EQ(reports().count("Using stop_mode=SCX_STOP_ONE_DEBUGGABLE."), 1);
    FakeControlTarget target;
    engine->registerControlTarget(&target, "target");
    // The first stop without a named target asks the one registered and completes at once.
    EXPECT_TRUE(engine->stopAtDebugPoint(nullptr));
    EXPECT_EQ(target.stops, 1);
    engine->runControlTargets();
    // After that first completed stop, a stop without a target answers true without asking, so the
    // count stays at 1 even though the target was run in between.
    EXPECT_TRUE(engine->stopAtDebugPoint(nullptr));
    EXPECT_EQ(target.stops, 1);
    // A stop that names the target still asks it.
    target.stopOnItsWay = true;
    // Naming the target bypasses that shortcut: the count goes to 2, and the answer is false
    // because the target now reports being on its way.
    EXPECT_FALSE(engine->stopAtDebugPoint(&target));
    EXPECT_EQ(target.stops, 2);
    EXPECT_FALSE(engine->isControlTargetAtDebugPoint(&target));
}

class RecordingCallback : public eslapi::VEXISimulationCallback {
public:
    // The debugger offers no further interfaces, so each query gets null.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    // The text is appended to a std::string, so it must not be null; the engine has to replace a
    // null message before it gets here.
    void simMessage(const char* message) override { calls.push_back(std::string("message ") + message); }
    void simShutdown() override { calls.push_back("shutdown"); }
    void simKilled() override { calls.push_back("killed"); }
    Strings calls;
};

TEST(ExecutionControl, ModelNoticesReachTheDebuggersOrTheConsole)
{
    scx::SimulationEngine* engine = makeEngine();
    static RecordingCallback debugger;
    kl::SimExecutionControlProtocolKilnMake model;
    model.connect(engine->findPort("simExec"));
    EXPECT_EQ(model.getGlobalInterface(), engine->simulationContext().getInterfaceRegistry());

    testsupport::OutputCapture out(1);
    // With no debugger attached, the message goes to the console, with a line feed before and
    // after it.
    model.simMessage("alone");
    engine->SelectSimulation(0, nullptr, &debugger, nullptr);
    model.simMessage("seen");
    // The debugger receives an empty text for null, recorded as "message " with nothing behind it.
    model.simMessage(nullptr);
    // With a debugger attached a model's shutdown is the debugger's to carry out.
    model.simShutdown();
    EXPECT_FALSE(engine->stopRequested());
    // Unlike a shutdown, a kill stops the run at once even with a debugger attached.
    model.simKilled();
    EXPECT_TRUE(engine->stopRequested());
    // The kill has emptied the callback list, so this message goes to the console again.
    model.simMessage("after");
    // SystemC tells of the stop in between.
    const std::string text = out.stop();
    // "\nalone\n" and "\nafter\n" are seven characters each. Only the two ends of the output are
    // compared, because the kernel writes its own text between them.
    EXPECT_EQ(text.substr(0, 7), "\nalone\n");
    EXPECT_EQ(text.substr(text.size() - 7), "\nafter\n");
    EXPECT_EQ(text.find("seen"), std::string::npos);
    EXPECT_EQ(debugger.calls, (Strings{"message seen", "message ", "shutdown", "killed"}));
    EXPECT_TRUE(engine->simulationCallbacks().empty());
}

// A model's shutdown left to the attached debuggers is carried out when the last of them goes
// without ending the run itself (its channel closed); with no shutdown, its going ends nothing.
TEST(ExecutionControl, AShutdownLeftToTheDebuggersIsCarriedOutWhenTheLastOfThemGoes)
{
    scx::SimulationEngine* engine = makeEngine();
    static RecordingCallback first;
    static RecordingCallback second;
    kl::SimExecutionControlProtocolKilnMake model;
    model.connect(engine->findPort("simExec"));
    engine->SelectSimulation(0, nullptr, &first, nullptr);
    // No shutdown is outstanding yet, so the last debugger may leave without ending anything.
    engine->RemoveCallbackObject(&first);
    EXPECT_FALSE(engine->stopRequested());
    engine->SelectSimulation(0, nullptr, &first, nullptr);
    engine->SelectSimulation(0, nullptr, &second, nullptr);
    model.simShutdown();
    EXPECT_FALSE(engine->stopRequested());
    // The second debugger is still attached and may yet act on the shutdown, so the run goes on.
    engine->RemoveCallbackObject(&first);
    EXPECT_FALSE(engine->stopRequested());
    engine->RemoveCallbackObject(&second);
    EXPECT_TRUE(engine->stopRequested());
    // Carrying out the shutdown later does not announce it a second time.
    EXPECT_EQ(second.calls, (Strings{"shutdown"}));
}

// A debugger that resets after the model's end starts a new run; leaving it afterwards ends nothing.
TEST(ExecutionControl, AResetAfterTheShutdownTakesItBackFromTheDebuggers)
{
    scx::SimulationEngine* engine = makeEngine();
    static RecordingCallback debugger;
    kl::SimExecutionControlProtocolKilnMake model;
    model.connect(engine->findPort("simExec"));
    engine->SelectSimulation(0, nullptr, &debugger, nullptr);
    model.simShutdown();
    // The reset drops the outstanding shutdown. Without that, the removal on the next line would
    // count as the last debugger leaving and would stop the new run.
    engine->resetSimulation();
    engine->RemoveCallbackObject(&debugger);
    EXPECT_FALSE(engine->stopRequested());
    // The new run's own end is left to the debuggers again.
    engine->SelectSimulation(0, nullptr, &debugger, nullptr);
    model.simShutdown();
    EXPECT_FALSE(engine->stopRequested());
    engine->RemoveCallbackObject(&debugger);
    EXPECT_TRUE(engine->stopRequested());
    // One shutdown for each run: the reset clears what was outstanding but does not keep the next
    // one from being announced.
    EXPECT_EQ(debugger.calls, (Strings{"shutdown", "shutdown"}));
}

// A debugger that detaches while it is told of the model's shutdown.
class DetachingOnShutdown : public RecordingCallback {
public:
    void simShutdown() override
    {
        RecordingCallback::simShutdown();
        // The object leaves the engine's callback list while the engine is still delivering the
        // notice, so the delivery must cope with a list that changes under it.
        engine->RemoveCallbackObject(this);
    }
    // Has to be set before the first notice, because simShutdown uses it without a check.
    scx::SimulationEngine* engine = nullptr;
};

// The model's shutdown reaches the only debugger on the simulation thread, mid-run; the
// debugger leaves from inside the notice, and so the run ends.
TEST(ExecutionControl, ADebuggerThatDetachesWhileToldOfTheShutdownLetsTheRunEnd)
{
    scx::SimulationEngine* engine = makeEngine();
    static DetachingOnShutdown debugger;
    debugger.engine = engine;
    static kl::SimExecutionControlProtocolKilnMake model;
    model.connect(engine->findPort("simExec"));
    static std::atomic<int> quanta{0};
    keepRunning([] {
        // The counter equals 3 only once, so the shutdown is sent a single time, on the simulation
        // thread and with the run well under way.
        if (++quanta == 3)
            model.simShutdown();
    });
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    // The debugger is attached before the run starts, so it is already there when the third
    // quantum sends the shutdown.
    engine->SelectSimulation(0, nullptr, &debugger, nullptr);
    // Ends a run that the shutdown left going, so that the case fails rather than hangs.
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
        running().get_future().wait();
        // The wait ends when a stop is requested or the run is over. If neither happens in time,
        // the watchdog reports the failure and stops the run itself.
        if (!eventually([&] { return engine->stopRequested() || ended.load(); })) {
            ADD_FAILURE() << "the run went on after the last debugger left";
            engine->requestStop();
        }
    });
    sc_core::sc_start();
    // This lets the watchdog leave even if it has not seen the stop request, so the join does not
    // have to sit out its time limit.
    ended = true;
    watchdog.join();

    // At least three and not exactly three, because more quanta may pass between the shutdown and
    // the end of the run.
    EXPECT_GE(quanta.load(), 3);
    EXPECT_EQ(debugger.calls, (Strings{"shutdown"}));
    EXPECT_TRUE(engine->simulationCallbacks().empty());
    EXPECT_EQ(log().ops().back(), "terminate");
}

TEST(ExecutionControl, TargetInfoOnlyForARegisteredDebugInterface)
{
    scx::SimulationEngine* engine = makeEngine("sys");
    static stubboard::StubCore core("core", nullptr);
    static stubboard::StubCore stranger("stranger", nullptr);
    // The target is registered by its debug interface pointer, and getTargetInfo looks it up by
    // that pointer: stranger is a core of the same type but is not found.
    engine->registerTarget(new eslapi::VEXITargetInfo_t(stubboard::StubCore::targetInfo("core")),
                           static_cast<eslapi::VEXI*>(&core), false);
    DebuggerPort debugger;
    eslapi::VEXITargetInfo_t info = stubboard::StubCore::targetInfo("untouched");
    EXPECT_EQ(debugger.port.getTargetInfo(&stranger, &info), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(debugger.port.getTargetInfo(nullptr, &info), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(debugger.port.getTargetInfo(&core, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    // The refused calls must leave the caller's record as it was.
    EXPECT_STREQ(info.instanceName, "untouched");
    ASSERT_EQ(debugger.port.getTargetInfo(&core, &info), eslapi::VEXI_STATUS_OK);
    EXPECT_STREQ(info.instanceName, "core");
    // The system name is put together from a fixed maker part and the name given to makeEngine,
    // here "sys".
    EXPECT_STREQ(info.systemName, "Kiln Maker:sys");
    // Outside a run nothing is running and the debugger's thread may call directly or marshal.
    EXPECT_EQ(debugger.port.getExecMode(), 0u);
}

TEST(ExecutionControl, ProxyingAnswersDependOnTheThreadAndTheDebugState)
{
    scx::SimulationEngine* engine = makeEngine();
    static DebuggerPort debugger;
    // Asks from a fresh host thread. The join makes sure that the answer is written before it is
    // read.
    auto fromHostThread = [] {
        bool ok = false;
        std::thread other([&] { ok = debugger.port.getProxyingOK(); });
        other.join();
        return ok;
    };
    // The simulation thread always calls directly.
    EXPECT_FALSE(debugger.port.getProxyingOK());
    EXPECT_TRUE(fromHostThread());
    // The reset starts the debug state; with marshalling enabled this does not change the answer
    // for host threads.
    engine->resetSimulation();
    EXPECT_TRUE(fromHostThread());
    // On the simulation thread a runnable runs at once instead of waiting for itself.
    ThreadRecordingRunnable direct;
    EXPECT_EQ(debugger.port.runRunnable(direct), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(direct.thread.load(), kl::platform::currentThreadId());
}

TEST(ExecutionControl, WithProxyingDisabledAStartedDebugRefusesMarshalledWork)
{
    // Set before the engine is made, so that the engine has the setting from the start.
    setenv("QZ_SCX_DISABLE_VEXI_PROXYING", "1", 1);
    scx::SimulationEngine* engine = makeEngine();
    static DebuggerPort debugger;
    // This brings the engine into the started debug state without running the kernel; the
    // assertion below makes sure of it, because the refusals depend on that state.
    engine->resetSimulation();
    ASSERT_TRUE(engine->debugStarted());
    ThreadRecordingRunnable runnable;
    std::thread other([&] {
        // For a host thread false means that the work is refused: the runnable and the reset are
        // both answered busy instead of being carried out on this thread.
        EXPECT_FALSE(debugger.port.getProxyingOK());
        EXPECT_EQ(debugger.port.runRunnable(runnable), eslapi::VEXI_STATUS_TargetBusy);
        EXPECT_EQ(debugger.port.reset(0), eslapi::VEXI_STATUS_TargetBusy);
    });
    other.join();
    EXPECT_FALSE(debugger.port.getProxyingOK());
    EXPECT_EQ(runnable.calls.load(), 0);
    // Refused work must not stay in the queue, where it could still run after its caller was told
    // that the target is busy.
    EXPECT_EQ(engine->pendingWork(), 0u);
}

} // namespace
