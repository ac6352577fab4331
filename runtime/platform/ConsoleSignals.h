#pragma once

#include <signal.h>
#include <spawn.h>

// Console control events and key presses. The host has no console events: the signals
// that stand for them are blocked in every thread and taken by one sigwait thread.
namespace kl::platform {

// Console event codes and the signals that carry them.
enum ConsoleEvent : int {
    CONSOLE_CTRL_C = 0,     // SIGINT
    CONSOLE_CTRL_BREAK = 1, // SIGQUIT
    CONSOLE_CLOSE = 2,      // SIGHUP
    CONSOLE_SHUTDOWN = 6,   // SIGTERM
};

// Answers true when it handled the event; false lets the signal take its default action.
using ConsoleEventHandler = bool (*)(int code);

// SIGINT, SIGQUIT, SIGHUP and SIGTERM.
sigset_t consoleSignalSet();
// The event code of one of those signals, -1 for any other.
int consoleEventCode(int signal);

// Blocks the console signals in the calling thread. Called before any other thread exists,
// every later thread inherits the mask; a signal that comes meanwhile stays pending.
void blockConsoleSignals();

// Sets the handler and, the first time, starts the thread that waits for the signals; a
// signal pending from before is delivered then. Replaces an earlier handler.
void setConsoleEventHandler(ConsoleEventHandler handler);
// Without a handler a console signal takes its default action (the process ends).
void clearConsoleEventHandler();

// True once a console signal has come: taken by the waiting thread, or still pending because none
// waits yet. Long reads before the run (configuration files) end on it.
bool consoleSignalSeen();

// Gives a spawned child the default signal mask, without the blocked console signals.
bool resetChildConsoleSignals(posix_spawnattr_t& attributes);

// While it lives, SIGINT and SIGTERM without a handler of their own have an empty one, so a library
// starting meanwhile (one that takes over signals left at their default) leaves them alone; its end
// gives those two their default disposition back. Signals that had a handler keep it throughout.
class TerminationSignalGuard {
public:
    TerminationSignalGuard();
    ~TerminationSignalGuard();
    TerminationSignalGuard(const TerminationSignalGuard&) = delete;
    TerminationSignalGuard& operator=(const TerminationSignalGuard&) = delete;

private:
    bool defaulted_[2] = {};
};

// True when standard input is a terminal.
bool standardInputIsTerminal();
// On a terminal, waits for one key press read without echo and without a line end and
// returns its byte (-1 at end of input); otherwise returns -1 at once.
int waitForKeyWithoutEcho();

// Ends the process at once with the status: no exit hooks, no destructors. A terminal left
// in key-wait mode gets its settings back first.
[[noreturn]] void exitProcessNow(int status);

} // namespace kl::platform
