// Sets up console control as the program does, prints "ready" and ends: at exit the
// keep-console prompt waits for a key when standard input is a terminal.
#include "Framework/Runtime/scx_simconfig.h"

#include <cstdio>

extern "C" __attribute__((visibility("default"))) int sc_main(int, char**)
{
    scx::blockConsoleSignals();
    scx::setKeepConsole(true);
    scx::registerExitHooks();
    scx::installConsoleControlHandler();
    std::puts("ready");
    std::fflush(stdout);
    return 0;
}
