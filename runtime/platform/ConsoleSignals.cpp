#include "runtime/platform/ConsoleSignals.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace kl::platform {

namespace {

struct SignalCode {
    int signal;
    int code;
};

constexpr SignalCode kConsoleSignals[] = {
    {SIGINT, CONSOLE_CTRL_C},
    {SIGQUIT, CONSOLE_CTRL_BREAK},
    {SIGHUP, CONSOLE_CLOSE},
    {SIGTERM, CONSOLE_SHUTDOWN},
};

std::atomic<ConsoleEventHandler> g_handler{nullptr};
std::atomic<bool> g_signalSeen{false};
std::once_flag g_threadStarted;

// The terminal settings a key wait replaced, for an exit in the middle of it.
termios g_savedTerminal;
std::atomic<bool> g_terminalChanged{false};

// The signal's default action, taken on this thread; it ends the process for all four.
void takeDefaultAction(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_kill(pthread_self(), signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    pthread_sigmask(SIG_BLOCK, &one, nullptr);
}

void waitForSignals()
{
    const sigset_t set = consoleSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            continue;
        g_signalSeen.store(true);
        ConsoleEventHandler handler = g_handler.load();
        if (handler == nullptr || !handler(consoleEventCode(signal)))
            takeDefaultAction(signal);
    }
}

void restoreTerminal()
{
    if (g_terminalChanged.exchange(false))
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
}

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM};

void emptySignalHandler(int)
{
}

void setDisposition(int signal, void (*handler)(int), struct sigaction* previous)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, previous);
}

} // namespace

TerminationSignalGuard::TerminationSignalGuard()
{
    for (size_t i = 0; i < 2; ++i) {
        struct sigaction previous = {};
        setDisposition(kTerminationSignals[i], emptySignalHandler, &previous);
        const bool hadHandler = (previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL;
        if (hadHandler)
            sigaction(kTerminationSignals[i], &previous, nullptr);
        defaulted_[i] = !hadHandler;
    }
}

TerminationSignalGuard::~TerminationSignalGuard()
{
    for (size_t i = 0; i < 2; ++i)
        if (defaulted_[i])
            setDisposition(kTerminationSignals[i], SIG_DFL, nullptr);
}

sigset_t consoleSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const SignalCode& entry : kConsoleSignals)
        sigaddset(&set, entry.signal);
    return set;
}

int consoleEventCode(int signal)
{
    for (const SignalCode& entry : kConsoleSignals)
        if (entry.signal == signal)
            return entry.code;
    return -1;
}

bool consoleSignalSeen()
{
    if (g_signalSeen.load())
        return true;
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (const SignalCode& entry : kConsoleSignals)
        if (sigismember(&pending, entry.signal) == 1)
            return true;
    return false;
}

void blockConsoleSignals()
{
    const sigset_t set = consoleSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void setConsoleEventHandler(ConsoleEventHandler handler)
{
    g_handler.store(handler);
    std::call_once(g_threadStarted, [] {
        // The new thread inherits the mask, so no signal reaches it before its sigwait.
        blockConsoleSignals();
        std::thread(waitForSignals).detach();
    });
}

void clearConsoleEventHandler()
{
    g_handler.store(nullptr);
}

bool resetChildConsoleSignals(posix_spawnattr_t& attributes)
{
    // Only the mask: the signals' actions are never changed here, and an action the user
    // set to ignore (nohup) stays inherited.
    sigset_t none;
    sigemptyset(&none);
    short flags = 0;
    return posix_spawnattr_getflags(&attributes, &flags) == 0 && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
           posix_spawnattr_setflags(&attributes, flags | POSIX_SPAWN_SETSIGMASK) == 0;
}

bool standardInputIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

int waitForKeyWithoutEcho()
{
    termios saved;
    if (!standardInputIsTerminal() || tcgetattr(STDIN_FILENO, &saved) != 0)
        return -1;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_savedTerminal = saved;
    g_terminalChanged.store(true);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        g_terminalChanged.store(false);
        return -1;
    }
    unsigned char key = 0;
    ssize_t n;
    do {
        n = read(STDIN_FILENO, &key, 1);
    } while (n < 0 && errno == EINTR);
    restoreTerminal();
    return n == 1 ? key : -1;
}

void exitProcessNow(int status)
{
    restoreTerminal();
    _exit(status);
}

} // namespace kl::platform
