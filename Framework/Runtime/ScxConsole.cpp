#include "Framework/Runtime/scx_simconfig.h"

namespace scx {

void setQuietConsole(bool) {}
bool quietConsole() { return false; }
void setKeepConsole(bool) {}
bool keepConsole() { return false; }
bool console_ctrl_handler(int) { return false; }
void blockConsoleSignals() {}
void installConsoleControlHandler() {}
void removeConsoleControlHandler() {}
void registerExitHooks() {}
void wait_for_key_at_exit() {}

} // namespace scx
