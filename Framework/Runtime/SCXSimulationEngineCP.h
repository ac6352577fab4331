#pragma once

#include "runtime/services/BaseCheckpoint.h"

#include <cstdint>
#include <string>

namespace scx {

class SimulationEngine;

// The engine's own checkpoint object: the stream "root" holds the scheduler's global
// quantum and minimum synchronisation latency, which a restore applies, and the
// simulated time of the save, which a restore leaves alone.
class SCXSimulationEngineCP : public cp::BaseCheckpoint {
public:
    // simulation: the engine's "eslapi.VEXISimulation2" interface; the engine is kept, not owned.
    SCXSimulationEngineCP(eslapi::CAInterface* simulation, SimulationEngine* engine);

    void serializeState(cp::StreamInterface* store, int32_t mode) override;
    std::string componentName() override;

private:
    SimulationEngine* engine_;
};

// The checkpoint functions of the engine's JSON-RPC instance, as the engine installs its
// handlers there. A handler takes the request's checkpointDir and answers 0 or the
// JSON-RPC error code of the request.
class SelkCheckpointFunctions {
public:
    using Handler = uint32_t (SimulationEngine::*)(const std::string& checkpointDir);

    virtual ~SelkCheckpointFunctions() {}
    // Creates the instance's checkpoint add-on on first use (which offers checkpoint_save
    // and checkpoint_restore) and lets it call the two handlers on the engine.
    virtual void installCheckpointHandlers(SimulationEngine& engine, Handler save, Handler restore) = 0;
};

} // namespace scx
