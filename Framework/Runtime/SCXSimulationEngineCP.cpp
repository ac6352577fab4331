#include "Framework/Runtime/SCXSimulationEngine.h"

namespace scx {

uint32_t SimulationEngine::saveEngineCheckpoint(const std::string&)
{
    return 0xE151;
}

uint32_t SimulationEngine::restoreEngineCheckpoint(const std::string&)
{
    return 0xE152;
}

void SimulationEngine::registerCheckpointFunctions() {}

} // namespace scx
