#include "Framework/Runtime/SCXSimulationEngine.h"

namespace scx {

void SimulationEngine::enableDebug(bool vexiServer, bool runSimulation, bool)
{
    vexiServer_ = vexiServer;
    runSimulation_ = runSimulation;
    debugEnabled_ = true;
}

void SimulationEngine::enableLogging(bool) {}
void SimulationEngine::enableSelkLog(uint32_t) {}
void SimulationEngine::startSelkServer() {}
void SimulationEngine::stopSelkServer() {}
void SimulationEngine::setSelkPortRange(uint16_t, uint16_t) {}

} // namespace scx
