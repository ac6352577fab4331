#pragma once

#include "runtime/core/AsyncEvent.h"

#include <cstdint>
#include <vector>

namespace selk::r0master {
class SelkConnectionInterface;
class SelkInstance;
class SelkInterface;
} // namespace selk::r0master

namespace scx {

class SimulationEngine;

// How the engine's instance is set up; the factory that creates it takes the texts from here.
namespace selkengine {
constexpr const char* kInstanceName = "framework.SimulationEngine";
// A failed registration with the global instance is raised.
constexpr uint32_t kInstanceFlags = 2;
constexpr const char* kComponentNameProperty = "componentName";
constexpr const char* kComponentName = "scx::SimulationEngine";
constexpr const char* kRegisterGroup = "Simulation";
constexpr const char* kRegisterGroupDescription =
    "Internal state of the simulation engine. This is mainly for debugging purposes and the interface may change "
    "any time.";
constexpr const char* kThreadIdSimulation = "ThreadIdSimulation";
constexpr const char* kThreadIdSimulationDescription =
    "Thread id (as in std::this_thread::get_id() of the simulation thread.";
constexpr const char* kThreadIdResourceRd = "ThreadIdResourceRd";
constexpr const char* kThreadIdResourceRdDescription =
    "Thread id (as in std::this_thread::get_id() of the thread which read this register. This should be identical "
    "to ThreadIdSimulation.";
constexpr const char* kReadOnly = "r";
} // namespace selkengine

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
    // The instance itself, through whose function caller the engine calls the global instance.
    virtual selk::r0master::SelkInstance* getInstance() { return nullptr; }
    // Switches the global instance's log of routed messages; 0 is off.
    virtual void setLogMessages(uint64_t) {}
};

// The one place where the engine's JSON-RPC objects are made. The JSON-RPC server
// installs one; without it the engine has neither a global instance nor its own.
class SelkEngineFactory {
public:
    virtual ~SelkEngineFactory() {}
    // The process's global instance (never destroyed); null when there is none.
    virtual selk::r0master::SelkConnectionInterface* createGlobalInstance() = 0;
    // The engine's instance and its add-ons on the global instance's connection, with the
    // engine's `selkProxy()` installed as the global instance's proxy, the add-ons' delegates
    // bound to the engine's operations and the "Simulation" registers declared (texts above).
    // Never destroyed.
    virtual SelkEngineInstance* createEngineInstance(SimulationEngine& engine,
                                                     selk::r0master::SelkConnectionInterface* connection) = 0;
};

// Installed before the engine is created; null removes it.
void installSelkEngineFactory(SelkEngineFactory* factory);
SelkEngineFactory* selkEngineFactory();

// A message received on another thread, carried to the simulation thread. The message is
// copied by its header's length; a first word without the message header leaves no copy,
// and such an event is dropped when it runs.
class SelkMessageAsyncEvent : public kl::AsyncEvent {
public:
    SelkMessageAsyncEvent(selk::r0master::SelkInterface* target, const uint64_t* message);
    ~SelkMessageAsyncEvent() override;
    SelkMessageAsyncEvent(const SelkMessageAsyncEvent&) = delete;
    SelkMessageAsyncEvent& operator=(const SelkMessageAsyncEvent&) = delete;

    // Hands the message to the target, then deletes the event.
    bool run() override;
    // Deletes the event; the message is not handled.
    void cancel() override;

    bool hasMessage() const { return !message_.empty(); }

private:
    selk::r0master::SelkInterface* target_;
    std::vector<uint64_t> message_;
};

} // namespace scx
