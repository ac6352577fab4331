#pragma once

#include "runtime/core/AsyncEvent.h"
#include "selk/SelkRecords.h"
#include "selk/SelkRequestGate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace selk::r0master {
class SelkConnectionInterface;
class SelkInstance;
class SelkInterface;
class SelkProxyInterface;
} // namespace selk::r0master

namespace selk {

// How the engine's instance is set up; the factory that creates it takes the texts from here.
namespace engineinstance {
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
} // namespace engineinstance

// What a simulation engine offers its JSON-RPC instance. The SystemC engine and the standalone
// one both implement it; the operations answer JSON-RPC error codes.
class SelkEngine {
public:
    virtual ~SelkEngine() {}
    // Moves messages that arrive on other threads onto the simulation thread.
    virtual r0master::SelkProxyInterface* selkProxy() = 0;
    virtual int32_t readThreadIdRegister(const r0master::ResourceInfo& resource,
                                         r0master::ResourceReadResult& result) = 0;
    virtual int32_t writeThreadIdRegister(const r0master::ResourceInfo& resource,
                                          const r0master::ResourceWriteValue& value) = 0;
    virtual int32_t selkRequestShutdown() = 0;
    // Bit 0 of flags allows a partial reset.
    virtual int32_t selkSimulationReset(uint32_t flags) = 0;
    virtual int32_t setInstantiationParameterValue(const r0master::InstantiationParameterValue& value) = 0;
    virtual void getParameterResourceInfos(std::vector<r0master::ResourceInfo>& infos) = 0;
    virtual int32_t selkSimulationTimeRun() = 0;
    virtual int32_t selkSimulationTimeStop() = 0;
    virtual int32_t selkSimulationTimeGet(uint64_t& ticks, uint64_t& ticksPerSecond, bool& running) = 0;
};

// The engine's JSON-RPC instance "framework.SimulationEngine" as the life cycle uses it:
// its simulation and simulation-time add-ons and the proxying of the global instance's messages.
class SelkEngineInstance {
public:
    virtual ~SelkEngineInstance() {}
    // Emits simulation-phase event `phase` (0 to 19) stamped with the scheduler time.
    virtual void notifySimulationPhase(uint64_t time, uint32_t phase) = 0;
    // The simulation started or stopped running (reason 0).
    virtual void notifySimulationTimeEvent(uint32_t reason) = 0;
    // The simulation is instantiated: withdraw the instantiation functions, offer reset.
    virtual void unregisterFunctions() = 0;
    // The engine stops being the proxy of the global instance.
    virtual void withdrawProxy() = 0;
    // The instance itself, through whose function caller the engine calls the global instance.
    virtual r0master::SelkInstance* getInstance() { return nullptr; }
    // Switches the global instance's log of routed messages; 0 is off.
    virtual void setLogMessages(uint64_t) {}
};

// The one place where the engine's JSON-RPC objects are made. The JSON-RPC server
// installs one; without it the engine has neither a global instance nor its own.
class SelkEngineFactory {
public:
    virtual ~SelkEngineFactory() {}
    // The process's global instance (never destroyed); null when there is none.
    virtual r0master::SelkConnectionInterface* createGlobalInstance() = 0;
    // The engine's instance and its add-ons on the global instance's connection, with the
    // engine's `selkProxy()` installed as the global instance's proxy. Never destroyed.
    virtual SelkEngineInstance* createEngineInstance(SelkEngine& engine,
                                                     r0master::SelkConnectionInterface* connection) = 0;
    // The end of the run: the global instance's shutdown events and the end of its servers.
    virtual void shutdownGlobalInstance() {}
};

// Installed before the engine is created; null removes it.
void installSelkEngineFactory(SelkEngineFactory* factory);
SelkEngineFactory* selkEngineFactory();

// A message received on another thread, carried to the simulation thread. The message is
// copied by its header's length; a first word without the message header leaves no copy,
// and such an event is dropped when it runs.
class SelkMessageAsyncEvent : public kl::AsyncEvent {
public:
    SelkMessageAsyncEvent(r0master::SelkInterface* target, const uint64_t* message);
    ~SelkMessageAsyncEvent() override;
    SelkMessageAsyncEvent(const SelkMessageAsyncEvent&) = delete;
    SelkMessageAsyncEvent& operator=(const SelkMessageAsyncEvent&) = delete;

    // Hands the message to the target, then deletes the event.
    bool run() override;
    // Deletes the event; the message is not handled.
    void cancel() override;

    bool hasMessage() const { return !message_.empty(); }
    r0master::SelkInterface* target() const { return target_; }
    const uint64_t* message() const { return message_.data(); }

private:
    r0master::SelkInterface* target_;
    std::vector<uint64_t> message_;
    // The gate of the peer whose request this is, where its connection handed it on inside one.
    std::shared_ptr<SelkRequestGate> gate_;
};

} // namespace selk
