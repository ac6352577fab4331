#pragma once

#include "runtime/platform/InputWake.h"

namespace kl {

// The process's wake-up for reads of the console (standard input) on the simulation thread: raised
// by every stop request, so that a program waiting for input never holds up a stop; lowered when
// the simulation runs again. One for the process, shared by every module through the process
// singleton table.
struct ConsoleInputWake {
    platform::InputWake wake;
};

platform::InputWake& consoleInputWake();

} // namespace kl
