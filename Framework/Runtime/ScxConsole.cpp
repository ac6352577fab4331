#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "runtime/core/ServingWait.h"
#include "runtime/platform/ConsoleSignals.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace scx {

namespace {

const char* const STOPPING_TEXT = "\nStopping simulation...\n\n";
const char* const RECEIVED_TEXT = "\nSimulation received ";
const char* const CTRL_C_TEXT = "Ctrl-C";
const char* const CTRL_BREAK_TEXT = "Ctrl-Break";
const char* const TERMINATING_TEXT = "\nTerminating simulation...\n\n";
const char* const PRESS_ANY_KEY_TEXT = "Press any key to continue . . .";

// Shared by the signal thread, the option parser and the exit hooks on the main thread.
std::atomic<bool> g_stopRequested{false};
// The run's end is under way (the program's own end, a shutdown call, the time limit).
std::atomic<bool> g_runEnding{false};
std::atomic<int> g_eventCode{-1};
std::atomic<bool> g_quiet{false};
std::atomic<bool> g_keepConsole{false};
std::once_flag g_hooksRegistered;
// Keeps the engine's destruction at exit apart from a stop request on the signal thread;
// once the exit hooks ran, an event no longer reaches the engine.
std::mutex g_engineUse;
bool g_engineClosing = false;

void flushOutput()
{
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

// After a handled console event the process ends with the event's code, whatever sc_main
// returned. Runs on the main thread once sc_main is done, so the engine may be destroyed here.
void ctrlCExitHook()
{
    std::lock_guard<std::mutex> lock(g_engineUse);
    g_engineClosing = true;
    const int code = g_eventCode.load();
    if (code == -1)
        return;
    removeConsoleControlHandler();
    if (SimulationEngine::instance() != nullptr)
        SimulationEngine::destroy();
    flushOutput();
    kl::platform::exitProcessNow(code);
}

} // namespace

void setQuietConsole(bool on)
{
    g_quiet.store(on);
}

bool quietConsole()
{
    return g_quiet.load();
}

void noteRunEnding()
{
    g_runEnding.store(true);
}

void setKeepConsole(bool on)
{
    g_keepConsole.store(on);
}

bool keepConsole()
{
    return g_keepConsole.load();
}

bool console_ctrl_handler(int code)
{
    bool first = false;
    if (g_stopRequested.compare_exchange_strong(first, true)) {
        // No peer is waited for any more, also after the engine has gone (the last events to clients).
        // The end of a run stopped by this signal still serves its peers for the grace; an end already
        // under way for another reason waits for none of them any more.
        if (g_runEnding.load() || kl::peerWaitsEnded())
            kl::currentPeerWaits().endGrace();
        else
            kl::endPeerWaits();
        if (!quietConsole()) {
            std::fputs(STOPPING_TEXT, stdout);
            std::fflush(stdout);
        }
        std::lock_guard<std::mutex> lock(g_engineUse);
        g_eventCode.store(code);
        SimulationEngine* engine = SimulationEngine::instance();
        if (engine != nullptr && !g_engineClosing)
            engine->requestStop();
        return true;
    }
    // The simulation thread may be inside the engine: it is not destroyed from here.
    removeConsoleControlHandler();
    if (!quietConsole()) {
        if (code == kl::platform::CONSOLE_CTRL_C || code == kl::platform::CONSOLE_CTRL_BREAK) {
            std::fputs(RECEIVED_TEXT, stdout);
            std::fputs(code == kl::platform::CONSOLE_CTRL_C ? CTRL_C_TEXT : CTRL_BREAK_TEXT, stdout);
        }
        std::fputs(TERMINATING_TEXT, stdout);
    }
    flushOutput();
    kl::platform::exitProcessNow(code);
}

void blockConsoleSignals()
{
    kl::platform::blockConsoleSignals();
}

void installConsoleControlHandler()
{
    kl::platform::setConsoleEventHandler(&console_ctrl_handler);
}

void removeConsoleControlHandler()
{
    kl::platform::clearConsoleEventHandler();
}

void registerExitHooks()
{
    std::call_once(g_hooksRegistered, [] {
        std::atexit(&wait_for_key_at_exit);
        std::atexit(&ctrlCExitHook);
    });
}

void wait_for_key_at_exit()
{
    if (!keepConsole())
        return;
    std::fputs(PRESS_ANY_KEY_TEXT, stdout);
    flushOutput();
    kl::platform::waitForKeyWithoutEcho();
}

} // namespace scx
