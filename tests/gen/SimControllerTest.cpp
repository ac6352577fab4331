// The simulation controller driven from a host thread while SystemC runs on
// the test's main thread, as a debugger or a limit watcher drives it.
#include "SchedulerFixtures.h"

#include "gen/scx_report_handler.h"
#include "gen/scx_simcallback_if.h"
#include "gen/scx_simcontroller.h"
#include "runtime/services/ConsoleInputWake.h"
#include "runtime/services/ProcessSingletonRegistry.h"

#include <gtest/gtest.h>

using namespace schedtest;

namespace {

// Counts the notifications and can run a hook on two of them. The counters are atomic because the
// host thread polls them while SystemC runs on another thread.
class RecordingCallbacks : public scx::scx_simcallback_if {
public:
    void notify_running() override { ++running; }
    void notify_stopped() override
    {
        // Counted before the hook runs, so the count already includes this stop when the hook
        // drives the controller further.
        ++stopped;
        if (onStopped)
            onStopped();
    }
    void notify_debuggable() override
    {
        ++debuggable;
        if (onDebuggable)
            onDebuggable();
    }
    void notify_idle() override { ++idle; }

    std::atomic<int> running{0};
    std::atomic<int> stopped{0};
    std::atomic<int> debuggable{0};
    std::atomic<int> idle{0};
    std::function<void()> onDebuggable;
    std::function<void()> onStopped;
};

// A controller with its scheduler and a plain SystemC thread that keeps
// simulated time moving until the host script lets the run end.
class SimController : public ::testing::Test {
public:
    // The ticking thread is spawned here, before sc_start. It keeps the simulation from running
    // out of activity; once finish is set it leaves its loop, and sc_start can return.
    SimController()
    {
        controller.add_callback(&callbacks);
        scheduler = controller.get_scheduler();
        spawnThread([this] {
            while (!finish) {
                waitTicks(1000);
                ++ticks;
            }
        });
    }

    // Runs SystemC until it ends while the script drives the controller from a
    // host thread; a script that loses its way shuts the run down.
    void runWithHostScript(const std::function<bool()>& script)
    {
        std::thread host([&] {
            // Waiting for the first tick guarantees that the simulation is under way before the
            // script touches the controller. If that fails, the script is skipped and the run
            // counts as failed.
            const bool ok = waitUntil([&] { return ticks > 0; }) && script();
            if (!ok) {
                scriptFailed = true;
                // Both steps are needed to get sc_start to return: finish ends the ticking thread,
                // and shutdown also ends a run that is paused, in which that thread would not get
                // to see the flag.
                finish = true;
                controller.shutdown();
            }
        });
        sc_core::sc_start();
        // After the join the host thread's writes to ordinary members, such as the statuses, can
        // be read without further locking.
        host.join();
        EXPECT_FALSE(scriptFailed);
    }

    bool until(const std::function<bool()>& condition) { return waitUntil(condition); }

    scx::scx_simcontroller controller;
    RecordingCallbacks callbacks;
    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    std::atomic<bool> finish{false};
    std::atomic<uint64_t> ticks{0};
    std::atomic<bool> scriptFailed{false};
    // Filled by the host script and compared after the host thread has been joined, hence not
    // atomic.
    std::vector<bool> statuses;
};

struct ControllerCase {
    const char* name;
    std::function<bool(SimController&)> script;
    int running;
    int stopped;
    std::vector<bool> statuses;
    // True if the run ended through sc_stop, false if SystemC simply had nothing left to do after
    // finish was set.
    bool endedBySystemCStop;
};

void PrintTo(const ControllerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ControllerTable : public SimController, public ::testing::WithParamInterface<ControllerCase> {};

const ControllerCase kControllerCases[] = {
    {"RunBeforeAnyStopSkipsThePause",
     [](SimController& c) {
         c.statuses.push_back(c.controller.status());
         // Called while nothing is stopped, this run is remembered. The stop request that follows
         // uses it up: the run is announced once, no stop is reported, and the status stays true.
         c.controller.run();
         c.scheduler->stopRequest();
         if (!c.until([&] { return c.callbacks.running == 1; }))
             return false;
         c.statuses.push_back(c.controller.status());
         c.finish = true;
         return true;
     },
     1,
     0,
     {true, true},
     false},
    {"StopCancelsAnEarlierRun",
     [](SimController& c) {
         c.controller.run();
         // The later call wins. The run requested just before is forgotten and the simulation
         // really pauses, so the status reads false until the next run().
         c.controller.stop();
         if (!c.until([&] { return c.callbacks.stopped == 1 && c.callbacks.debuggable > 0; }))
             return false;
         c.statuses.push_back(c.controller.status());
         c.controller.run();
         if (!c.until([&] { return c.callbacks.running == 1; }))
             return false;
         c.statuses.push_back(c.controller.status());
         c.finish = true;
         return true;
     },
     1,
     1,
     {false, true},
     false},
    {"RunWhileTheStopIsToldResumesAndAnnouncesIt",
     [](SimController& c) {
         // A debugger told of the stop runs at once, before the pause begins.
         c.callbacks.onStopped = [&c] { c.controller.run(); };
         c.controller.stop();
         if (!c.until([&] { return c.callbacks.running == 1; }))
             return false;
         // The hook is removed so that the second stop is not answered by an immediate run and
         // leads to a real pause.
         c.callbacks.onStopped = nullptr;
         c.statuses.push_back(c.controller.status());
         // The resumed run takes the next stop.
         c.controller.stop();
         if (!c.until([&] { return c.callbacks.stopped == 2 && c.callbacks.debuggable > 0; }))
             return false;
         c.statuses.push_back(c.controller.status());
         c.controller.run();
         if (!c.until([&] { return c.callbacks.running == 2; }))
             return false;
         c.finish = true;
         return true;
     },
     2,
     2,
     {true, false},
     false},
    {"StopWhilePausedAndRunWhileResumingDoNothingMore",
     [](SimController& c) {
         c.controller.stop();
         if (!c.until([&] { return c.callbacks.debuggable > 0; }))
             return false;
         // Already paused, so this must not be reported as a second stop. Likewise the two runs
         // that follow lead to one running notification.
         c.controller.stop();
         c.controller.run();
         c.controller.run();
         if (!c.until([&] { return c.callbacks.running == 1; }))
             return false;
         c.finish = true;
         return true;
     },
     1,
     1,
     {},
     false},
    {"ShutdownWhilePausedEndsTheRun",
     [](SimController& c) {
         c.controller.stop();
         if (!c.until([&] { return c.callbacks.debuggable > 0; }))
             return false;
         c.controller.shutdown();
         c.statuses.push_back(c.controller.status());
         // A run after the shutdown has no effect, so the expected number of running notifications
         // is zero.
         c.controller.run();
         return true;
     },
     0,
     1,
     {false},
     true},
    {"ShutdownWhileRunningEndsTheRun",
     [](SimController& c) {
         c.controller.shutdown();
         // Repeating the shutdown changes nothing: the run ends once, without a stop or running
         // notification.
         c.controller.shutdown();
         return true;
     },
     0,
     0,
     {},
     true},
};

TEST_P(ControllerTable, DrivenFromAHostThread)
{
    const ControllerCase& c = GetParam();
    runWithHostScript([&] { return c.script(*this); });
    EXPECT_EQ(callbacks.running, c.running);
    EXPECT_EQ(callbacks.stopped, c.stopped);
    EXPECT_EQ(statuses, c.statuses);
    // SC_STOPPED is reached through sc_stop alone. A simulation that ran out of events ends in a
    // different status, which tells a shutdown from a normal finish.
    EXPECT_EQ(sc_core::sc_get_status() == sc_core::SC_STOPPED, c.endedBySystemCStop);
    // A run that SystemC ended for want of activity still counts as running.
    EXPECT_EQ(controller.status(), !c.endedBySystemCStop);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerTable, ::testing::ValuesIn(kControllerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop raises the console wake-up at once (a console read on the simulation thread gives way to
// it) and keeps it raised while paused; the run lowers it again.
TEST_F(SimController, AStopRaisesTheConsoleWakeUpUntilTheRunResumes)
{
    kl::platform::InputWake& wake = kl::consoleInputWake();
    // Starts from a known state, so that the raised flag seen below can come only from the stop.
    wake.lower();
    std::vector<bool> raised;
    runWithHostScript([&] {
        controller.stop();
        // Read straight after stop() returns, without waiting for the pause, since the wake-up
        // must not depend on the simulation thread getting there first.
        raised.push_back(wake.raised());
        if (!until([&] { return callbacks.debuggable > 0; }))
            return false;
        raised.push_back(wake.raised());
        controller.run();
        if (!until([&] { return callbacks.running == 1; }))
            return false;
        raised.push_back(wake.raised());
        finish = true;
        return true;
    });
    EXPECT_EQ(raised, (std::vector<bool>{true, true, false}));
}

// The status depends on the simulation and not on the controller's existence: false before
// sc_start, true once time is moving.
TEST_F(SimController, StatusIsFalseBeforeTheSimulationStarts)
{
    EXPECT_FALSE(controller.status());
    bool whileRunning = false;
    runWithHostScript([&] {
        whileRunning = controller.status();
        finish = true;
        return true;
    });
    EXPECT_TRUE(whileRunning);
}

TEST_F(SimController, SchedulerIsCreatedOnceWithTheController)
{
    EXPECT_EQ(controller.get_scheduler(), scheduler);
    EXPECT_EQ(scheduler->ObtainInterface("kl.SchedulerInterfaceForComponents", 1, nullptr),
              static_cast<eslapi::CAInterface*>(scheduler));
    // The controller uses the same report handler object that the factory function returns, so the
    // two pointers must be equal.
    EXPECT_EQ(controller.get_report_handler(), scx::create_report_handler());
    EXPECT_NE(kl::ProcessSingletonRegistry::instance()->lookup("scx::simulation_controller_mutexes", false), nullptr);
}

TEST(DefaultSimController, IsOneObjectPerProcess)
{
    scx::scx_simcontrol_if* controller = scx::default_simcontroller();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(scx::default_simcontroller(), controller);
    EXPECT_EQ(controller->get_scheduler(), controller->get_scheduler());
}

// Runs without a simulation by calling the notification methods directly. A callback added during
// a round is first called in the next round, so changing the list from inside a callback does not
// disturb the walk over it.
TEST(SimControllerCallbacks, AreCalledFromACopyOfTheList)
{
    scx::scx_simcontroller controller;
    RecordingCallbacks first, added;
    first.onDebuggable = [&] { controller.add_callback(&added); };
    // A null callback must be ignored; otherwise the next round would call through it.
    controller.add_callback(nullptr);
    controller.add_callback(&first);
    controller.notify_debuggable_all();
    EXPECT_EQ(first.debuggable, 1);
    EXPECT_EQ(added.debuggable, 0);
    // Without this the next round would register the second callback once more and spoil its
    // counts.
    first.onDebuggable = nullptr;
    controller.notify_debuggable_all();
    EXPECT_EQ(added.debuggable, 1);

    // The list keeps duplicates: registered twice, this callback is called twice by a single
    // process_idle().
    controller.add_callback(&first);
    controller.process_idle();
    EXPECT_EQ(first.idle, 2);
    controller.remove_callback(&first);
    // After two removals for two registrations no entry is left, so the counts of this callback
    // stay at 2 while the other one goes on counting.
    controller.remove_callback(&first);
    controller.notify_debuggable_all();
    controller.process_idle();
    EXPECT_EQ(first.debuggable, 2);
    EXPECT_EQ(first.idle, 2);
    EXPECT_EQ(added.debuggable, 2);
    EXPECT_EQ(added.idle, 2);
}

// With a stop period of 1 ms the paused loop passes many stop periods quickly.
// The environment is set before the controller is made, which reads it.
class IdleEnvironment : public ::testing::WithParamInterface<bool> {
public:
    IdleEnvironment()
    {
        setEnvironment("QZ_SCX_STOP_PERIOD", "0");
        if (GetParam())
            setEnvironment("QZ_SCX_DISABLE_IDLE", "");
    }
};

// The order of the base classes matters. IdleEnvironment is constructed first and sets the
// variables; swapped, the controller inside SimController would be built before they are set.
class IdleNotices : public IdleEnvironment, public SimController {};

TEST_P(IdleNotices, FollowPausesUnlessDisabled)
{
    const bool disabled = GetParam();
    int idleWhilePaused = -1;
    runWithHostScript([&] {
        controller.stop();
        // Each debuggable notice marks progress of the paused loop, so ten of them give it enough
        // rounds for an idle notice to be due.
        if (!until([&] { return callbacks.debuggable >= 10; }))
            return false;
        // Taken before the shutdown, so that the value covers the pause alone.
        idleWhilePaused = callbacks.idle;
        controller.shutdown();
        return true;
    });
    if (disabled)
        EXPECT_EQ(idleWhilePaused, 0);
    else
        EXPECT_GE(idleWhilePaused, 1);

    // The direct calls check the switch apart from the pause: two calls add two notices, or none
    // when idle notices are disabled.
    const int before = callbacks.idle;
    controller.process_idle();
    controller.process_idle();
    EXPECT_EQ(callbacks.idle - before, disabled ? 0 : 2);
    // With idle notices disabled, the controller reports under this message type exactly once,
    // however many notices were suppressed.
    EXPECT_EQ(sc_core::sc_report_handler::get_count("scx_simcontroller"), disabled ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Idle, IdleNotices, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Disabled" : "Enabled"; });

} // namespace
