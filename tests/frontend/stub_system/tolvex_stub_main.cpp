#include "frontend/SystemMain.h"
#include "gen/stub/StubBoard.h"

// The simulator's main on the stand-in board: the front end's black-box tests drive it with a board
// whose parameters and faults they control.
extern "C" __attribute__((visibility("default"))) int sc_main(int argc, char** argv)
{
    return runSystem(argc, argv, &stubboard::StubBoard_GetFactory);
}
