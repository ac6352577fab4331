#pragma once

#include "Framework/Runtime/scx_evs_IoT_Halvane_48.h"

// The simulator program's main: the front end set up, the board built from the given top factory,
// the command line applied and the simulation run. Returns the exit status (1 after SystemC errors
// or an uncaught exception).
int runSystem(int argc, char** argv, IoT_Halvane_48_NMS::TopFactoryGetter topFactory);
