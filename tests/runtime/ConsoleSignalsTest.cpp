// Console signals taken by one waiting thread, the child's signal mask and the key wait. Each
// case that changes the signal mask or sends a signal does so in a forked child.
#include "runtime/platform/ConsoleSignals.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using testsupport::ChildResult;
using testsupport::runInChild;

// Atomic because the handler runs on another thread than the one that sends the signals and reads
// these values.
std::atomic<int> g_lastCode{-1};
std::atomic<int> g_calls{0};

bool recordingHandler(int code)
{
    g_lastCode.store(code);
    // Counted after the code is stored, so whoever sees the new count in awaitCalls also reads the
    // code that belongs to it.
    ++g_calls;
    return true;
}

bool refusingHandler(int)
{
    // Returning false reports the event as unhandled, which must lead to the signal's default
    // action.
    return false;
}

// Waits for the handler's next call; a child that never gets it ends with 99.
void awaitCalls(int calls)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_calls.load() < calls) {
        if (std::chrono::steady_clock::now() > deadline)
            std::_Exit(99);
        // Polling with a short sleep keeps the wait free of locks shared with the handler's
        // thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A child that is not ended by a signal within the deadline ends with 99.
[[noreturn]] void lingerThenFail()
{
    // Returning instead would let the child exit normally before the signal's default action had
    // ended it.
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(99);
}

TEST(ConsoleSignals, EachSignalMapsToItsConsoleEventCode)
{
    // Signals that are no console event, here SIGUSR1 and SIGPIPE, map to -1.
    const struct {
        int signal;
        int code;
    } cases[] = {{SIGINT, 0}, {SIGQUIT, 1}, {SIGHUP, 2}, {SIGTERM, 6}, {SIGUSR1, -1}, {SIGPIPE, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(kl::platform::consoleEventCode(c.signal), c.code) << c.signal;
    const sigset_t set = kl::platform::consoleSignalSet();
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
        EXPECT_EQ(sigismember(&set, signal), 1) << signal;
    EXPECT_EQ(sigismember(&set, SIGUSR1), 0);
}

TEST(ConsoleSignals, EverySignalReachesTheHandlerOnItsThreadWithItsCode)
{
    ChildResult child = runInChild([] {
        // Blocking comes before the first kill: a blocked signal stays pending until a thread
        // waits for it, while an unblocked SIGINT could end the child by its default action.
        kl::platform::blockConsoleSignals();
        kl::platform::setConsoleEventHandler(&recordingHandler);
        int calls = 0;
        for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
            kill(getpid(), signal);
            // Each signal is awaited before the next is sent. Several pending at once need not be
            // taken in sending order, and g_lastCode holds just the latest code, so the printed
            // sequence would no longer be certain.
            awaitCalls(++calls);
            std::printf("%d ", g_lastCode.load());
        }
    });
    ASSERT_TRUE(child.exited) << child.signal;
    EXPECT_EQ(child.exitStatus, 0);
    EXPECT_EQ(child.out, "0 1 2 6 ");
}

TEST(ConsoleSignals, ASignalSentBeforeTheHandlerIsHandledOnceItIsSet)
{
    ChildResult child = runInChild([] {
        kl::platform::blockConsoleSignals();
        kill(getpid(), SIGINT);
        // The pause gives a premature delivery time to show up in the count, which must still be
        // 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::printf("calls before: %d\n", g_calls.load());
        kl::platform::setConsoleEventHandler(&recordingHandler);
        awaitCalls(1);
        // A second pause after the first call would expose the same signal being delivered twice.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::printf("calls after: %d, code %d\n", g_calls.load(), g_lastCode.load());
    });
    ASSERT_TRUE(child.exited) << child.signal;
    EXPECT_EQ(child.exitStatus, 0);
    EXPECT_EQ(child.out, "calls before: 0\ncalls after: 1, code 0\n");
}

TEST(ConsoleSignals, AnUnhandledOrClearedEventTakesTheSignalsDefaultAction)
{
    ChildResult refused = runInChild([] {
        kl::platform::blockConsoleSignals();
        kl::platform::setConsoleEventHandler(&refusingHandler);
        kill(getpid(), SIGTERM);
        lingerThenFail();
    });
    EXPECT_FALSE(refused.exited);
    EXPECT_EQ(refused.signal, SIGTERM);

    ChildResult cleared = runInChild([] {
        kl::platform::blockConsoleSignals();
        kl::platform::setConsoleEventHandler(&recordingHandler);
        kill(getpid(), SIGHUP);
        // SIGHUP has to be handled before the handler is cleared; otherwise its own default action
        // could end the child and the test would see SIGHUP instead of SIGINT.
        awaitCalls(1);
        kl::platform::clearConsoleEventHandler();
        kill(getpid(), SIGINT);
        lingerThenFail();
    });
    EXPECT_FALSE(cleared.exited);
    EXPECT_EQ(cleared.signal, SIGINT);
}

// The blocked-signal mask of a program spawned from a process that blocks the console signals.
std::string spawnedSignalMask(bool reset)
{
    // The spawn happens inside a forked child so that the test process keeps its own signal mask.
    // The exit codes 97 and 98 tell a failed spawn from a failed reset.
    ChildResult child = runInChild([reset] {
        kl::platform::blockConsoleSignals();
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (reset && !kl::platform::resetChildConsoleSignals(attributes))
            std::_Exit(98);
        // /proc/self names the process that opens it, so grep reports its own mask, and the line
        // arrives in the captured output through the inherited standard output.
        const char* argv[] = {"grep", "^SigBlk:", "/proc/self/status", nullptr};
        pid_t pid = 0;
        // posix_spawnp returns an error number rather than setting errno, so anything but 0 is a
        // failure.
        if (posix_spawnp(&pid, "grep", nullptr, &attributes, const_cast<char**>(argv), environ) != 0)
            std::_Exit(97);
        int status = 0;
        // Waiting for grep makes sure its line is written before the child ends and its output is
        // compared.
        waitpid(pid, &status, 0);
        posix_spawnattr_destroy(&attributes);
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitStatus, 0);
    return child.out;
}

TEST(ConsoleSignals, ASpawnedChildGetsTheDefaultSignalMask)
{
    EXPECT_EQ(spawnedSignalMask(true), "SigBlk:\t0000000000000000\n");
    // Without the reset the child would inherit the blocked console signals.
    EXPECT_NE(spawnedSignalMask(false), "SigBlk:\t0000000000000000\n");
}

TEST(ConsoleSignals, WithoutATerminalTheKeyWaitReturnsAtOnceAndReadsNothing)
{
    ChildResult child = runInChild([] {
        int input[2];
        if (pipe(input) != 0)
            std::_Exit(98);
        // The writer stays open with a byte ready: a read would take it, a blocking one would hang.
        if (write(input[1], "k", 1) != 1)
            std::_Exit(98);
        // The pipe takes the place of standard input, so the terminal check sees something that is
        // no terminal even when the tests are started from one.
        dup2(input[0], STDIN_FILENO);
        // If the key wait blocks after all, SIGALRM ends the child after 20 s and the check that
        // it exited fails instead of hanging the run.
        alarm(20);
        std::printf("terminal %d, key %d, ", kl::platform::standardInputIsTerminal(),
                    kl::platform::waitForKeyWithoutEcho());
        char left = 0;
        // Reading the byte back proves that the key wait left it in the pipe; '-' would mean it
        // had been consumed.
        std::printf("left %c\n", read(STDIN_FILENO, &left, 1) == 1 ? left : '-');
    });
    ASSERT_TRUE(child.exited) << child.signal;
    EXPECT_EQ(child.out, "terminal 0, key -1, left k\n");
}

// Does nothing; its address serves as a recognisable handler for dispositionOf to compare with.
void ownHandler(int)
{
}

// "default", "own" or "other" for a signal's disposition.
const char* dispositionOf(int signal)
{
    // Passing a null new action makes sigaction a pure query that leaves the disposition as it is.
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_DFL)
        return "default";
    return current.sa_handler == ownHandler ? "own" : "other";
}

TEST(ConsoleSignals, TheTerminationGuardCoversOnlyDefaultedSignalsAndGivesThemTheirDefaultBack)
{
    ChildResult child = runInChild([] {
        struct sigaction own = {};
        own.sa_handler = ownHandler;
        sigemptyset(&own.sa_mask);
        // SIGTERM gets its own handler before the guard exists, while SIGINT stays at its default,
        // so one guard meets both situations: it must replace the second and leave the first
        // alone.
        sigaction(SIGTERM, &own, nullptr);
        {
            // The inner scope ends the guard's life before the second report, which therefore
            // shows what its destructor put back.
            kl::platform::TerminationSignalGuard guard;
            std::printf("inside: INT %s, TERM %s; ", dispositionOf(SIGINT), dispositionOf(SIGTERM));
        }
        std::printf("after: INT %s, TERM %s\n", dispositionOf(SIGINT), dispositionOf(SIGTERM));
    });
    ASSERT_TRUE(child.exited) << child.signal;
    EXPECT_EQ(child.out, "inside: INT other, TERM own; after: INT default, TERM own\n");
}

TEST(ConsoleSignals, ExitingNowSkipsTheExitHooks)
{
    ChildResult child = runInChild([] {
        // An ordinary exit would run this hook and add its line to the output, so its absence is
        // the proof.
        std::atexit([] { std::puts("exit hook"); });
        std::printf("before\n");
        // Flushed by hand so that the line reaches the capture whether or not the immediate exit
        // flushes the stream.
        std::fflush(stdout);
        kl::platform::exitProcessNow(5);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitStatus, 5);
    EXPECT_EQ(child.out, "before\n");
}

} // namespace
