// The console control handler and the two exit hooks, each scenario in a forked child that
// ends through exit() so that the hooks run; one engine per child.
#include "tests/Framework/Runtime/EngineFixtures.h"

#include "tests/support/ChildProcess.h"

#include "runtime/core/ServingWait.h"

#include <systemc>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

namespace {

using namespace enginetest;
using testsupport::ChildResult;
using testsupport::runInChild;

const std::string STOPPING = "\nStopping simulation...\n\n";
const std::string TERMINATING = "\nTerminating simulation...\n\n";
const std::string PROMPT = "Press any key to continue . . .";
const std::string DESTROYED = "[engine destroyed]\n";

// Shows the engine's destruction on standard output, where the parent sees it.
class DestructionReports : public testsupport::RecordingReports {
public:
    DestructionReports() : testsupport::RecordingReports(500) {}
    void message(int, const char*, const char*, int, const char* format, ...) override
    {
        if (std::strcmp(format, "destroy()") == 0)
            std::fputs(DESTROYED.c_str(), stdout);
    }
};

// The console texts alone on standard output: no banner, no SystemC notices.
scx::SimulationEngine* quietEngine()
{
    setenv("QZ_SCX_DISABLE_BANNER", "1", 1);
    sc_core::sc_report_handler::set_actions(sc_core::SC_INFO, sc_core::SC_DO_NOTHING);
    return makeEngine();
}

// An engine in place; its destruction is printed.
scx::SimulationEngine* engineShowingDestruction()
{
    scx::SimulationEngine* engine = quietEngine();
    static DestructionReports* destruction = new DestructionReports;
    scx::setReportHandler(destruction);
    return engine;
}

void stdinFromDevNull()
{
    int fd = open("/dev/null", O_RDONLY);
    dup2(fd, STDIN_FILENO);
    close(fd);
}

// Polls until the condition holds; a child that waits in vain ends with 99.
void awaitOrFail(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            std::_Exit(99);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(ConsoleControl, TheFirstEventStopsTheRunAndTheExitHookEndsWithItsCode)
{
    const struct {
        int code;
        bool quiet;
    } cases[] = {{0, false}, {1, false}, {2, false}, {6, false}, {0, true}, {1, true}};
    for (const auto& c : cases) {
        ChildResult child = runInChild([&c] {
            stdinFromDevNull();
            scx::SimulationEngine* engine = engineShowingDestruction();
            scx::setQuietConsole(c.quiet);
            // The keep-console prompt is not reached after a handled event.
            scx::setKeepConsole(true);
            scx::registerExitHooks();
            const bool handled = scx::console_ctrl_handler(c.code);
            std::printf("handled %d, stop %d\n", handled, engine->stopRequested());
            std::exit(42);
        });
        ASSERT_TRUE(child.exited) << c.code;
        EXPECT_EQ(child.exitStatus, c.code);
        EXPECT_EQ(child.out, (c.quiet ? "" : STOPPING) + "handled 1, stop 1\n" + DESTROYED) << c.code;
    }
}

TEST(ConsoleControl, ALaterEventEndsTheProcessAtOnceWithoutDestroyingTheEngine)
{
    const struct {
        bool quiet;
        int second;
        std::string out;
    } cases[] = {
        {false, 0, STOPPING + "\nSimulation received Ctrl-C" + TERMINATING},
        {false, 1, STOPPING + "\nSimulation received Ctrl-Break" + TERMINATING},
        {false, 2, STOPPING + TERMINATING},
        {false, 6, STOPPING + TERMINATING},
        {true, 0, ""},
        {true, 1, ""},
    };
    for (const auto& c : cases) {
        ChildResult child = runInChild([&c] {
            stdinFromDevNull();
            engineShowingDestruction();
            scx::setQuietConsole(c.quiet);
            scx::setKeepConsole(true);
            scx::registerExitHooks();
            scx::console_ctrl_handler(0);
            scx::console_ctrl_handler(c.second);
            std::puts("returned");
            std::exit(42);
        });
        ASSERT_TRUE(child.exited) << c.second;
        EXPECT_EQ(child.exitStatus, c.second);
        EXPECT_EQ(child.out, c.out) << c.second;
    }
}

// The first event's stop still serves the calls of its end for the grace; once the end is under way for
// another reason (a shutdown call or the time limit ended the waits, the run's end began), the first event
// ends every call of the end at once, those sent after it too. The exit hook still ends with its code.
TEST(ConsoleControl, TheFirstEventDuringAnEndUnderWayEndsItsCallsAtOnce)
{
    enum class Begun { notYet, waitsEnded, runEnding };
    for (Begun begun : {Begun::notYet, Begun::waitsEnded, Begun::runEnding}) {
        ChildResult child = runInChild([begun] {
            stdinFromDevNull();
            setenv("SELK_END_OF_RUN_GRACE", "600000", 1);
            scx::SimulationEngine* engine = engineShowingDestruction();
            scx::setQuietConsole(true);
            scx::registerExitHooks();
            const kl::PeerCallWait before(1);
            if (begun == Begun::waitsEnded)
                kl::endPeerWaits();
            if (begun == Begun::runEnding)
                scx::noteRunEnding();
            const kl::PeerCallWait during(2);
            scx::console_ctrl_handler(6);
            const kl::PeerCallWait after(3);
            std::printf("before %d, during %d, after %d, stop %d\n", before.over(), during.over(), after.over(),
                        engine->stopRequested());
            std::exit(42);
        });
        ASSERT_TRUE(child.exited) << static_cast<int>(begun);
        EXPECT_EQ(child.exitStatus, 6);
        const std::string waits = begun == Begun::notYet ? "before 1, during 1, after 0" : "before 1, during 1, after 1";
        EXPECT_EQ(child.out, waits + ", stop 1\n" + DESTROYED) << static_cast<int>(begun);
    }
}

TEST(ConsoleControl, KeepConsolePromptsAndWithoutATerminalReturnsAtOnce)
{
    for (bool keep : {false, true}) {
        ChildResult child = runInChild([keep] {
            // An open pipe with nothing in it: a read would block.
            int input[2];
            if (pipe(input) != 0)
                std::_Exit(98);
            dup2(input[0], STDIN_FILENO);
            alarm(20);
            scx::setKeepConsole(keep);
            scx::registerExitHooks();
            std::puts("done");
            std::exit(3);
        });
        ASSERT_TRUE(child.exited) << child.signal;
        EXPECT_EQ(child.exitStatus, 3);
        EXPECT_EQ(child.out, keep ? "done\n" + PROMPT : "done\n");
    }
}

TEST(ConsoleControl, AnEventAfterTheExitHooksRanNoLongerReachesTheEngine)
{
    ChildResult child = runInChild([] {
        static scx::SimulationEngine* engine = engineShowingDestruction();
        // Registered first, so it runs after the two hooks, while the engine still exists.
        std::atexit([] {
            scx::console_ctrl_handler(0);
            std::printf("stop %d\n", engine->stopRequested());
            std::fflush(stdout);
            std::_Exit(7);
        });
        scx::registerExitHooks();
        std::exit(5);
    });
    ASSERT_TRUE(child.exited) << child.signal;
    EXPECT_EQ(child.exitStatus, 7);
    EXPECT_EQ(child.out, STOPPING + "stop 0\n");
}

TEST(ConsoleControl, ASignalSentBeforeInstallationIsHandledOnceInstalled)
{
    ChildResult child = runInChild([] {
        scx::blockConsoleSignals();
        scx::SimulationEngine* engine = engineShowingDestruction();
        scx::registerExitHooks();
        kill(getpid(), SIGQUIT);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::printf("before: stop %d\n", engine->stopRequested());
        scx::installConsoleControlHandler();
        awaitOrFail([engine] { return engine->stopRequested(); });
        std::puts("stopped");
        std::exit(42);
    });
    ASSERT_TRUE(child.exited) << child.signal;
    EXPECT_EQ(child.exitStatus, 1);
    EXPECT_EQ(child.out, "before: stop 0\n" + STOPPING + "stopped\n" + DESTROYED);
}

TEST(ConsoleControl, TwoSignalsEndTheProcessWithTheSecondOnesCode)
{
    const struct {
        int signal;
        int status;
        std::string received;
    } cases[] = {
        {SIGINT, 0, "\nSimulation received Ctrl-C"},
        {SIGQUIT, 1, "\nSimulation received Ctrl-Break"},
        {SIGHUP, 2, ""},
        {SIGTERM, 6, ""},
    };
    for (const auto& c : cases) {
        ChildResult child = runInChild([&c] {
            scx::blockConsoleSignals();
            scx::SimulationEngine* engine = engineShowingDestruction();
            scx::registerExitHooks();
            scx::installConsoleControlHandler();
            kill(getpid(), c.signal);
            awaitOrFail([engine] { return engine->stopRequested(); });
            kill(getpid(), c.signal);
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(99);
        });
        ASSERT_TRUE(child.exited) << c.signal << " " << child.signal;
        EXPECT_EQ(child.exitStatus, c.status);
        EXPECT_EQ(child.out, STOPPING + c.received + TERMINATING);
    }
}

std::promise<void>& running()
{
    static auto* promise = new std::promise<void>;
    return *promise;
}

// The first reset starts a thread that keeps simulated time moving until the run ends.
void keepRunning()
{
    static std::atomic<bool> started{false};
    scenario().onReset = [](kl::KLControlProtocol&, kl::SimulationContext* context) {
        if (started.exchange(true))
            return;
        startThread(context, [context] {
            running().set_value();
            for (;;)
                schedulerOf(context)->wait(1000);
        });
    };
}

TEST(ConsoleControl, CtrlCDuringARunEndsItNormallyWithStatusZero)
{
    ChildResult child = runInChild([] {
        scx::blockConsoleSignals();
        quietEngine();
        keepRunning();
        new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
        scx::registerExitHooks();
        scx::installConsoleControlHandler();
        std::thread user([] {
            running().get_future().wait();
            kill(getpid(), SIGINT);
        });
        sc_core::sc_start();
        user.join();
        const std::vector<std::string> ops = log().ops();
        std::printf("interrupts %d, last %s\n", static_cast<int>(std::count(ops.begin(), ops.end(), "interrupt")),
                    ops.back().c_str());
        std::exit(42);
    });
    ASSERT_TRUE(child.exited) << child.signal;
    EXPECT_EQ(child.exitStatus, 0);
    EXPECT_EQ(child.out, STOPPING + "interrupts 1, last terminate\n");
}

} // namespace
