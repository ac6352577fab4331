#pragma once

#include "debug/Runnable.h"
#include "debug/VEXIRecords.h"
#include "debug/VEXISimulation.h"
#include "debug/VEXISimulationCallback.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/platform/HostMutex.h"
#include "standalone/broker/VexiExport.h"
#include "trace/plugins/PluginInterface.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class TracePluginInstancesManager;

namespace kl {
class ComponentFactory;
class Params;
class SimulationEngine;
} // namespace kl

namespace eslapi {

class KlVEXI2Broker;
class KlVEXI2SimulationFactory;

// One instantiated board behind its engine, with the targets a debugger can reach and the
// callbacks of every debugger attached to it. Its own callback faces forward the engine's
// messages and its end to those debuggers.
class VEXI_SYSTEM_EXPORT KlVEXI2Simulation : public VEXISimulation,
                                             public VEXISimulationCallback,
                                             public VEXIErrorCallback {
public:
    // enable holds the message, shutdown and killed bytes; null with no simulation callback.
    KlVEXI2Simulation(const kl::Params& parameters, kl::ComponentFactory* componentFactory,
                      VEXIErrorCallback* errorCallback, VEXISimulationCallback* simulationCallback,
                      const unsigned char* enable, KlVEXI2Broker* broker, KlVEXI2SimulationFactory* factory,
                      const std::vector<QTV::v0::PluginInstance*>& pluginInstances);
    ~KlVEXI2Simulation() override;
    KlVEXI2Simulation(const KlVEXI2Simulation&) = delete;
    KlVEXI2Simulation& operator=(const KlVEXI2Simulation&) = delete;

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override;

    void Release(bool shutdown) override;
    void AddCallbackObject(VEXISimulationCallback* callbackObj) override;
    void RemoveCallbackObject(VEXISimulationCallback* callbackObj) override;
    VEXIReturn_t GetTargetInfos(uint32_t startIndex, uint32_t desiredNumberOfTargetInfos, VEXITargetInfo_t* targetInfos,
                                uint32_t* actualNumberOfTargetInfos) override;
    VEXI* GetTarget(uint32_t id) override;
    void addErrorCallback(VEXIErrorCallback* errorCallback);

    void simMessage(const char* message) override;
    void simShutdown() override;
    void simKilled() override;
    void Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* text) override;

    // A further debugger joins (the broker's SelectSimulation); false once the model is gone.
    bool attach(VEXIErrorCallback* errorCallback, VEXISimulationCallback* simulationCallback, const bool* enable);

    bool hasEngine() const { return engine_ != nullptr; }
    bool instantiationFailed() const;
    std::string instantiationError() const;
    // Releases the plug-in instances of a simulation that will not be kept.
    void releasePlugins();
    kl::SimulationEngine* engine() const { return engine_.get(); }

private:
    // Runs a remote debugger's call on the simulation thread, as the debug-interface server asks of
    // the simulation it serves; refused with 8 once the model is gone.
    class CallRunner : public kl::DebugCallRunner {
    public:
        explicit CallRunner(KlVEXI2Simulation& owner) : owner_(owner) {}
        CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override;
        VEXIReturn_t runDebuggerCall(kl::Runnable& call) override;
        bool serveWhileWaiting(const std::function<bool()>& done, Clock::time_point deadline,
                               std::recursive_mutex* gate) override;
        void wakeWaiting() override;
        kl::platform::InputWake* consoleWake() override;

    private:
        KlVEXI2Simulation& owner_;
    };

    using EnableBytes = std::array<unsigned char, 3>;
    enum CallbackKind { kMessage = 0, kShutdown = 1, kKilled = 2 };

    void recordCallback(VEXISimulationCallback* callback, const EnableBytes& bytes);
    // Calls every callback whose byte of that kind is 1; the number called.
    size_t forEachEnabled(CallbackKind kind, void (VEXISimulationCallback::*call)());
    // After the last release: the plug-ins go once the model has, on a thread of their own, which
    // this one joins unless the server's threads may be waiting for it.
    void releasePluginsAfterTheModel();
    void joinPluginRelease();
    bool mayJoinPluginRelease() const;
    void collectModelTargets(kl::ComponentFactory* componentFactory, const std::string& factoryName);
    void collectPluginTargets(const std::string& factoryName);

    std::unique_ptr<TracePluginInstancesManager> pluginInstances_;
    std::map<uint32_t, std::string> targetNames_;
    std::map<uint32_t, VEXITargetInfo_t*> targetRecords_;
    std::vector<std::unique_ptr<VEXITargetInfo_t>> targetDescriptions_;
    kl::HostMutex callbackLock_;
    kl::HostMutex errorLock_;
    std::map<VEXISimulationCallback*, EnableBytes> callbacks_;
    std::set<VEXIErrorCallback*> errorCallbacks_;
    CAInterfaceRegistry globalRegistry_;
    kl::SimpleComponentRegistry componentRegistry_;
    CAInterfaceRegistry simulationRegistry_;
    CallRunner callRunner_{*this};
    KlVEXI2Broker* broker_;
    KlVEXI2SimulationFactory* factory_;
    size_t modelTargetCount_ = 0;
    // Set once the engine has destroyed the model.
    std::atomic<bool> released_{false};
    std::mutex releaseLock_;
    bool pluginReleaseStarted_ = false; // under releaseLock_
    std::mutex joinLock_;
    std::thread pluginRelease_;
    // Last: should the constructor throw, the engine tears the model down while everything its
    // callbacks reach still stands.
    std::unique_ptr<kl::SimulationEngine> engine_;
};

} // namespace eslapi
