#pragma once

#include <cstdint>

namespace selk::r0master {
class SelkConnectionInterface;
class SelkInstance;
} // namespace selk::r0master

namespace scx {

class SimulationEngine;

// The engine's JSON-RPC instance "framework.SimulationEngine" as the life cycle uses it:
// its simulation add-on and the proxying of the global instance's messages.
class SelkEngineInstance {
public:
    virtual ~SelkEngineInstance() {}
    // Emits simulation-phase event `phase` (0 to 19) stamped with the scheduler time.
    virtual void notifySimulationPhase(uint64_t time, uint32_t phase) = 0;
    // The simulation is instantiated: withdraw the instantiation functions, offer reset.
    virtual void unregisterFunctions() = 0;
    // The engine stops being the proxy of the global instance.
    virtual void withdrawProxy() = 0;
    // The instance itself, handed to the plug-in manager; null without one.
    virtual selk::r0master::SelkInstance* selkInstance() { return nullptr; }
};

// The one place where the engine's JSON-RPC objects are made. The JSON-RPC server
// installs one; without it the engine has neither a global instance nor its own.
class SelkEngineFactory {
public:
    virtual ~SelkEngineFactory() {}
    // The process's global instance (never destroyed); null when there is none.
    virtual selk::r0master::SelkConnectionInterface* createGlobalInstance() = 0;
    // The engine's instance and its add-ons on the global instance's connection,
    // with the engine installed as the global instance's proxy. Never destroyed.
    virtual SelkEngineInstance* createEngineInstance(SimulationEngine& engine,
                                                     selk::r0master::SelkConnectionInterface* connection) = 0;
};

// Installed before the engine is created; null removes it.
void installSelkEngineFactory(SelkEngineFactory* factory);
SelkEngineFactory* selkEngineFactory();

} // namespace scx
