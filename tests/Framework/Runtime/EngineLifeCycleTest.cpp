// The engine driven by SystemC's elaboration and simulation callbacks through the
// board module. One kernel per process: ctest runs every case in a process of its own.
#include "tests/Framework/Runtime/EngineFixtures.h"

#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "runtime/core/AsyncEvent.h"
#include "tests/support/OutputCapture.h"

#include <systemc>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

// Quits through the control port once the run has started.
void quitAfterStart()
{
    // The simulated thread keeps the port by reference, so the port has to outlive it.
    scenario().onReset = [](kl::KLControlProtocol& control, kl::SimulationContext* context) {
        startThread(context, [&control, context] {
            // The wait puts the quit at a later simulated time than the reset that starts this
            // thread, so it arrives in a run that is already under way and not in the middle of
            // the reset step.
            schedulerOf(context)->wait(10);
            control.quit();
        });
    };
}

// No debugger takes part here, so phases 13 to 15 are absent from the expected list; they appear
// when a debugger resets a stopped simulation.
TEST(EngineLifeCycle, DrivesTheTopComponentAndEmitsThePhasesInOrder)
{
    scx::SimulationEngine* engine = makeEngine();
    quitAfterStart();
    auto* board = new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    // The parameter has to be set between construction and sc_start, because configure is the
    // first operation the top component sees and it already carries p=7.
    board->subsystem()->params().setText("p", "7");
    sc_core::sc_start();

    EXPECT_EQ(log().ops(), (Strings{"configure(p=7)", "init", "interconnect", "populateVEXIMap", "reset(0)",
                                    "interrupt", "disconnect", "terminate"}));
    EXPECT_EQ(log().phases, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19}));
    EXPECT_EQ(log().instantiatedNotices, 1);
    EXPECT_EQ(log().proxyWithdrawals, 1);
    EXPECT_EQ(selkDouble().globalInstances, 1);
    EXPECT_TRUE(engine->stopRequested());
    EXPECT_TRUE(engine->debugStarted());
    EXPECT_TRUE(scx::prebuiltPlatform());
    EXPECT_EQ(std::string(board->kind()), "scx_evs_IoT_Halvane_48");

    // Each step runs once: a second call only traces.
    engine->connect();
    engine->init();
    engine->reset();
    engine->end();
    // The same eight entries as in the list above: the four direct calls reached no component.
    EXPECT_EQ(log().ops().size(), 8u);
    // One trace comes from the kernel's callback and one from the direct call above. The trace is
    // therefore written even when the step itself is skipped, and it counts calls, not work done.
    EXPECT_EQ(reports().count("connect()"), 2);
    EXPECT_EQ(reports().count("end()"), 2);
    EXPECT_EQ(reports().count("before_end_of_elaboration('IoT_Halvane_48')"), 1);

    // Destroying the module deletes the top without a second disconnect or terminate.
    delete board;
    EXPECT_EQ(log().ops().back(), "deleted");
    // Eight entries plus "deleted" make nine. A repeated disconnect or terminate would raise the
    // number even with "deleted" still last.
    EXPECT_EQ(log().ops().size(), 9u);
    EXPECT_TRUE(engine->subsystems().empty());
}

TEST(EngineLifeCycle, TargetsWithoutADebugInterfaceAreDroppedAndTheRestNumbered)
{
    scx::SimulationEngine* engine = makeEngine();
    // Only the uart is listed as having a debug interface, so the cpu is the one to be dropped;
    // the board's top stays in the list as well.
    scenario().debugPaths = {"uart"};
    quitAfterStart();
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    // The board registers its three targets while it is constructed. This has to be checked before
    // sc_start, since the init step then shortens the list.
    ASSERT_EQ(engine->targets().size(), 3u);
    sc_core::sc_start();

    EXPECT_EQ(reports().count("init(): skipping 'IoT_Halvane_48.cpu'"), 1);
    Strings names;
    std::vector<uint32_t> ids;
    for (const eslapi::VEXITargetInfo_t* target : engine->targets()) {
        names.push_back(target->instanceName);
        ids.push_back(target->id);
        EXPECT_STREQ(target->systemName, "Kiln Maker:IoT_Halvane_48");
    }
    EXPECT_EQ(names, (Strings{"IoT_Halvane_48", "IoT_Halvane_48.uart"}));
    // The numbers are consecutive although the cpu stood in the list at first, so a target's id
    // matches its position among those that remain.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(engine->targetInterfaces().size(), 2u);
}

TEST(EngineLifeCycle, OnlyTheFirstModuleRunsTheEngineSteps)
{
    scx::SimulationEngine* engine = makeEngine();
    quitAfterStart();
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("first");
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("second");
    sc_core::sc_start();

    EXPECT_EQ(engine->subsystems().size(), 2u);
    // Each module receives its own elaboration callback and passes it on, so the step is traced
    // twice although the second call does nothing.
    EXPECT_EQ(reports().count("connect()"), 2);
    EXPECT_EQ(reports().count("instantiate('first')"), 1);
    EXPECT_EQ(reports().count("instantiate('second')"), 1);
    // Both tops went through every step once; the first quit interrupted both.
    Strings ops = log().ops();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "reset(0)"), 2);
    // The reset handler runs for both tops and so starts two quitting threads. Two interrupts, one
    // for each top, mean that the later quit added none.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "interrupt"), 2);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "terminate"), 2);
}

// The validation run's start notice, once, and never when quiet.
int startNotices(bool quiet)
{
    // The variable is set before the engine is made. Nothing restores it, which is fine only
    // because each case has a process to itself.
    setenv("KORROW_VALIDATION", "", 1);
    scx::SimulationEngine* engine = makeEngine();
    engine->setQuiet(quiet);
    quitAfterStart();
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    testsupport::OutputCapture out(1);
    sc_core::sc_start();
    // A repeated reset must not print the notice again, so it has to happen before the capture
    // stops.
    engine->reset();
    const std::string text = out.stop();
    int count = 0;
    // Each search starts one character behind the previous match, so that match is not found again
    // and the loop ends at npos.
    for (size_t at = text.find("Simulation is started\n"); at != std::string::npos;
         at = text.find("Simulation is started\n", at + 1))
        ++count;
    return count;
}

TEST(EngineLifeCycle, AValidationRunTellsOnceThatItStarted)
{
    EXPECT_EQ(startNotices(false), 1);
}

TEST(EngineLifeCycle, AQuietValidationRunDoesNotTellThatItStarted)
{
    EXPECT_EQ(startNotices(true), 0);
}

TEST(EngineLifeCycle, QuitTwiceInterruptsOnce)
{
    makeEngine();
    scenario().onReset = [](kl::KLControlProtocol& control, kl::SimulationContext* context) {
        startThread(context, [&control, context] {
            schedulerOf(context)->wait(10);
            control.quit();
            // There is no wait between the two calls, so the second quit comes while the first is
            // already ending the run.
            control.quit();
        });
    };
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    sc_core::sc_start();

    Strings ops = log().ops();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "interrupt"), 1);
    // Both quits reach the engine and are traced; only the first goes on to interrupt the
    // subsystem.
    EXPECT_EQ(reports().count("controlPortQuit('IoT_Halvane_48')"), 2);
    EXPECT_EQ(reports().count("interrupt('IoT_Halvane_48')"), 1);
}

TEST(EngineLifeCycle, StopRequestFromAHostThreadEndsTheRunOnTheSimulationThread)
{
    scx::SimulationEngine* engine = makeEngine();
    // These are static so that the lambdas can use them without capturing, and so that they
    // outlive the test body, which the endless simulated thread never leaves by itself.
    static std::promise<void> running;
    static uint32_t simulationThread = 0;
    scenario().onReset = [](kl::KLControlProtocol&, kl::SimulationContext* context) {
        simulationThread = kl::platform::currentThreadId();
        startThread(context, [context] {
            // A promise can be set only once. That holds here because one board gives one reset
            // and so one thread.
            running.set_value();
            // The thread never quits, so the run can end only through the host thread's request.
            // Each wait hands control back to the kernel, which lets it notice that request.
            for (;;)
                schedulerOf(context)->wait(1000);
        });
    };
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    std::thread stopper([engine] {
        running.get_future().wait();
        engine->requestStop();
        // The second request must change nothing: the checks below expect a single interrupt.
        engine->requestStop();
    });
    sc_core::sc_start();
    stopper.join();

    Strings ops = log().ops();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "interrupt"), 1);
    ASSERT_EQ(log().interruptThreads.size(), 1u);
    EXPECT_EQ(log().interruptThreads[0], simulationThread);
    EXPECT_EQ(ops.back(), "terminate");
    EXPECT_EQ(log().phases.back(), 19u);
}

TEST(EngineLifeCycle, ControlPortMessagesLoseOneTrailingLineFeed)
{
    makeEngine();
    scenario().onInit = [](kl::KLControlProtocol& control) {
        // The second argument selects the severity: 0 gives a warning, -1 an error and 1 an info;
        // the next case uses -2 for a fatal report. The message sent with 2 is looked up by its
        // text alone.
        control.message("one\n", 0);
        control.message("two\n\n", -1);
        control.message("", 1);
        control.message("three", 2);
    };
    quitAfterStart();
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    sc_core::sc_start();

    ASSERT_EQ(reports().of("warning").size(), 1u);
    EXPECT_EQ(reports().of("warning")[0].text, "one");
    EXPECT_EQ(reports().of("warning")[0].type, "IoT_Halvane_48");
    ASSERT_EQ(reports().of("error").size(), 1u);
    // Only one line feed is taken off, so "two\n\n" keeps the other.
    EXPECT_EQ(reports().of("error")[0].text, "two\n");
    ASSERT_EQ(reports().of("info").size(), 1u);
    EXPECT_EQ(reports().of("info")[0].text, "");
    EXPECT_EQ(reports().count("three"), 1);
    // The message sent with -1 is the only one counted; the warning does not add to the error
    // count.
    EXPECT_EQ(scx::getSimulationEngine()->errorCount(), 1u);
}

TEST(EngineLifeCycle, AFatalModelMessageEndsTheRun)
{
    makeEngine();
    scenario().onReset = [](kl::KLControlProtocol& control, kl::SimulationContext* context) {
        startThread(context, [&control, context] {
            schedulerOf(context)->wait(10);
            // Nothing in this case calls quit, so the fatal message alone has to end the run, and
            // the teardown still has to get as far as terminate.
            control.message("broken\n", -2);
        });
    };
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    sc_core::sc_start();

    ASSERT_EQ(reports().of("fatal").size(), 1u);
    EXPECT_EQ(reports().of("fatal")[0].text, "broken");
    EXPECT_EQ(log().ops().back(), "terminate");
}

// Work queued from a host thread runs on the simulation thread at the next callback point.
class RecordingEvent : public KLAsyncEvent {
public:
    // The event keeps a reference, so the atomic must live until the event has run.
    explicit RecordingEvent(std::atomic<uint32_t>& thread) : KLAsyncEvent(true), thread_(thread) {}
    bool execute() override
    {
        thread_.store(kl::platform::currentThreadId());
        return true;
    }

private:
    std::atomic<uint32_t>& thread_;
};

TEST(EngineLifeCycle, QueuedWorkRunsOnTheSimulationThread)
{
    scx::SimulationEngine* engine = makeEngine();
    static std::promise<void> running;
    static uint32_t simulationThread = 0;
    static std::atomic<bool> done{false};
    scenario().onReset = [](kl::KLControlProtocol& control, kl::SimulationContext* context) {
        simulationThread = kl::platform::currentThreadId();
        startThread(context, [&control, context] {
            running.set_value();
            // The run is held open until the host thread has seen its event executed. Quitting
            // earlier could end the simulation with the event still queued.
            while (!done.load())
                schedulerOf(context)->wait(1000);
            control.quit();
        });
    };
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    std::atomic<uint32_t> ranOn{0};
    std::thread debugger([&] {
        running.get_future().wait();
        // The event is on the heap because the wait below deletes it, so it must not be touched
        // after that.
        auto* event = new RecordingEvent(ranOn);
        engine->queueDebugEvent(event);
        // Deletes the event once it has run.
        EXPECT_FALSE(event->wait(0));
        done.store(true);
    });
    sc_core::sc_start();
    debugger.join();
    EXPECT_EQ(ranOn.load(), simulationThread);
}

} // namespace
