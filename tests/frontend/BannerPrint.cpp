// Registers one subsystem with a new engine, which prints the banner the environment selects.
#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "tests/Framework/Runtime/EngineFixtures.h"

#include <iostream>

extern "C" __attribute__((visibility("default"))) int sc_main(int, char**)
{
    enginetest::makeEngine();
    scx::ExportedVirtualSubsystem board("board", enginetest::stubFactory());
    std::cout << std::flush;
    return 0;
}
