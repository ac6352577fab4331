#include "frontend/SystemMain.h"
#include "gen/GeneratedComponentTypes.h"

// The simulator hosting the board: its top component from the exported factory getter.
extern "C" __attribute__((visibility("default"))) int sc_main(int argc, char** argv)
{
    return runSystem(argc, argv, &IoT_Halvane_48_NMS::IoT_Halvane_48_GetFactory);
}
