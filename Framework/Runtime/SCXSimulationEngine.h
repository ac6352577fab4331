#pragma once

#include "Framework/Runtime/SCXSimulationContext.h"
#include "debug/AnalyticsPort.h"
#include "debug/Runnable.h"
#include "debug/VEXIBroker.h"
#include "debug/VEXISimulation.h"
#include "frontend/Analytics.h"
#include "gen/scx_control_target_if.h"
#include "gen/scx_simcallback_if.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/CASelkInterface.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/Params.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/core/SimExecutionControlProtocolKilnMake.h"
#include "runtime/core/VEXIExecutionControlProtocolKilnMaker.h"
#include "runtime/platform/HostConditionVariable.h"
#include "runtime/platform/HostEvent.h"
#include "runtime/platform/HostMutex.h"
#include "selk/SelkEngine.h"
#include "selk/SelkInterfaces.h"
#include "selk/SelkRecords.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kl {
class AsyncEvent;
class Runnable;
class TracePluginManager;
} // namespace kl

class KLTraceManager;
class VEXISelkAdapterManager;
class TracePluginInstancesManager;

namespace scx {

class ExportedVirtualSubsystem;
class SCXSimulationEngineCP;
class SelkCheckpointFunctions;
class scx_simcontrol_if;

// The one engine of the process: it instantiates and drives the registered exported
// subsystems through their life-cycle steps, is the debug-interface simulation and
// broker, holds the JSON-RPC global instance and carries work from other host threads
// onto the simulation thread.
class SimulationEngine : public kl::ComponentWithPorts,
                         public eslapi::VEXISimulation,
                         public eslapi::VEXIBroker,
                         public kl::CASelkInterface,
                         public kl::DebugCallRunner,
                         public scx_simcallback_if,
                         public selk::SelkEngine {
public:
    // Calls one engine operation at the scheduler's next callback point on the simulation
    // thread: the drain of the work queue, or a stop requested from another thread.
    class SchedulerCallback : public kl::v1_scheduler::SchedulerCallback {
    public:
        SchedulerCallback(SimulationEngine* engine, void (SimulationEngine::*body)(), const char* name)
            : engine_(engine), body_(body), name_(name)
        {
        }
        const char* getName() override { return name_; }
        void schedulerCallback() override { (engine_->*body_)(); }

    private:
        SimulationEngine* engine_;
        void (SimulationEngine::*body_)();
        const char* name_;
    };

    // A debugger's reset, carried out on the simulation thread.
    class ResetVEXIEvent;

    // The first call makes the engine; later calls only trace.
    static void create(const std::string& name, scx_simcontrol_if* controller);
    // Runs the destructor in place; the caller ends the process right afterwards.
    static void destroy();
    // The engine, or the fatal text and exit status 1 when there is none.
    static SimulationEngine* get();
    // The engine or null, without ending the process.
    static SimulationEngine* instance();

    ~SimulationEngine() override;
    SimulationEngine(const SimulationEngine&) = delete;
    SimulationEngine& operator=(const SimulationEngine&) = delete;

    // Every interface part answers from the debug-interface registry.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    // eslapi::VEXISimulation
    void Release(bool shutdown) override;
    void AddCallbackObject(eslapi::VEXISimulationCallback* callbackObj) override;
    void RemoveCallbackObject(eslapi::VEXISimulationCallback* callbackObj) override;
    eslapi::VEXIReturn_t GetTargetInfos(uint32_t startIndex, uint32_t desiredNumberOfTargetInfos,
                                        eslapi::VEXITargetInfo_t* targetInfos,
                                        uint32_t* actualNumberOfTargetInfos) override;
    eslapi::VEXI* GetTarget(uint32_t id) override;

    // kl::DebugCallRunner
    eslapi::VEXIReturn_t runDebuggerCall(kl::Runnable& call) override;
    bool serveWhileWaiting(const std::function<bool()>& done, Clock::time_point deadline,
                           std::recursive_mutex* gate) override;
    void wakeWaiting() override;

    // eslapi::VEXIBroker
    void Release() override;
    eslapi::VEXIReturn_t GetSimulationFactories(uint32_t startIndex, uint32_t desiredNumberOfFactories,
                                                eslapi::VEXISimulationFactory** factories,
                                                uint32_t* actualNumberOfFactories) override;
    eslapi::VEXIReturn_t GetSimulationInfos(uint32_t startIndex, uint32_t desiredNumberOfSimulationInfos,
                                            eslapi::VEXISimulationInfo_t* simulationInfos,
                                            uint32_t* actualNumberOfSimulationInfos) override;
    eslapi::VEXISimulation* SelectSimulation(uint32_t simulationId, eslapi::VEXIErrorCallback* errorCallback,
                                             eslapi::VEXISimulationCallback* simulationCallback,
                                             const bool* enable) override;

    // kl::CASelkInterface: the global instance's connection, null without one.
    selk::r0master::SelkConnectionInterface* getSelkInterface() override;

    // scx_simcallback_if, on the simulation thread.
    void notify_running() override;
    void notify_stopped() override;
    void notify_debuggable() override;
    void notify_idle() override;

    // The limit watcher's thread body.
    virtual void runThread();

    void registerSubsystem(ExportedVirtualSubsystem* subsystem);
    void unregisterSubsystem(ExportedVirtualSubsystem* subsystem);

    // The four life-cycle steps; each runs once.
    void connect();
    void init();
    void reset();
    void end();

    // A debugger's reset of the running simulation.
    void resetSimulation();
    // Any thread; the first call interrupts every subsystem and shuts the controller down
    // on the simulation thread.
    void requestStop();
    void schedulerCallback();
    // Runs (or with reject cancels) the queued work, including work queued meanwhile.
    void processDebug(bool reject);
    // Runs the debugger calls queued while the stop was being told, then lets calls run directly again.
    void runCallsQueuedWhileTellingStop();
    // Any thread: hands the event to the simulation thread and wakes it.
    void queueDebugEvent(kl::AsyncEvent* event);
    void addSimulationThreadId(uint32_t threadId);

    // "vexiExec": debuggers run, stop and reset the simulation and hand calls to its thread.
    eslapi::VEXIReturn_t vexiExecPortRun();
    eslapi::VEXIReturn_t vexiExecPortStepCycle(uint64_t cycles);
    eslapi::VEXIReturn_t vexiExecPortStop();
    eslapi::VEXIReturn_t vexiExecPortReset(uint32_t level);
    std::string vexiExecPortGetSystemProperty(const std::string& name);
    eslapi::VEXIReturn_t vexiExecPortGetTargetInfo(eslapi::VEXI* vexi, eslapi::VEXITargetInfo_t* targetInfo);
    uint32_t vexiExecPortGetExecMode();
    void* vexiExecPortLockSimState();
    void vexiExecPortReleaseSimState(void* handle);
    eslapi::VEXIReturn_t vexiExecPortRunRunnable(kl::Runnable& runnable);
    bool vexiExecPortGetProxyingOK();

    // "simExec": models stop the simulation, end it and talk to the debuggers.
    void simExecPortStop();
    void simExecPortStopAndFatalError(const std::string& text);
    void simExecPortSimShutdown();
    void simExecPortSimMessage(const char* text);
    void simExecPortSimKilled();
    eslapi::CAInterface* simExecPortGetGlobalInterface();

    // Run and stop requests, with the control targets that must reach a debug point first.
    bool broadcastRunOrStep(scx_control_target_if* target, uint32_t count);
    bool runControlTargets() { return broadcastRunOrStep(nullptr, 0); }
    bool stepControlTarget(scx_control_target_if* target, uint32_t count) { return broadcastRunOrStep(target, count); }
    bool stopAtDebugPoint(scx_control_target_if* target);
    bool stopAllAtDebug();
    void registerControlTarget(scx_control_target_if* target, const std::string& instanceName);
    // Forgets every entry of the target; an unknown target changes nothing.
    void unregisterControlTarget(scx_control_target_if* target);
    void controlTargetHalted(scx_control_target_if* target, bool atDebug);
    bool isControlTargetAtDebugPoint(scx_control_target_if* target);
    void startStopTimer();
    void resetStopTimer();
    // Reads WV_SCX_DEBUG_ONE again and sets the stop-all flag.
    void setStopMode();
    bool hasDebuggerConnection();
    // Starts a run bounded by the cycle limit by stepping the first software target.
    void runCycleLimited();
    void setCycleLimit(uint64_t cycles) { cycleLimit_ = cycles; }
    uint64_t cycleLimit() const { return cycleLimit_; }
    bool isSimulationThread() const;
    // An instance's name as the target list (and the port map and call logs) give it.
    std::string listedName(const std::string& instanceName) const;
    // Work queued and not yet run or cancelled.
    size_t pendingWork();

    // The target table: the engine owns the records it registers itself (external false),
    // a refused one included.
    void registerTarget(eslapi::VEXITargetInfo_t* record, eslapi::CAInterface* iface, bool external);
    void unregisterTarget(const std::string& instanceName);

    // A model message that came through a control port (severity -2 fatal ... 2 debug).
    void message(const std::string& text, int severity);
    // Set while a control port's message is handled.
    void setControlPortMessage(bool on) { controlPortMessage_ = on; }
    void setMessageForwarding(bool on) { messageForwarding_ = on; }

    // "track_data" of the "$analytics" port.
    bool recordDebugServer(const std::string& type, const std::string& value);

    void setSingleSubsystemMode(bool on) { singleSubsystem_ = on; }
    void setShutdownOnRelease(bool on) { shutdownOnRelease_ = on; }
    // The debuggers attached through SelectSimulation and not yet released.
    uint32_t connectionCount();
    std::vector<eslapi::VEXISimulationCallback*> simulationCallbacks();
    void setQuiet(bool on) { quiet_ = on; }
    // Seconds of process CPU time and of wall-clock time the run may use; negative: no limit.
    // Set before the reset step starts the limit watcher.
    void setCpuTimeLimit(double seconds) { cpuTimeLimit_ = seconds; }
    void setRunTimeLimit(double seconds) { runTimeLimit_ = seconds; }
    // What is left of each limit once the watcher has ended.
    double cpuTimeLimit() const { return cpuTimeLimit_; }
    double runTimeLimit() const { return runTimeLimit_; }
    uint32_t stopTimeoutMilliseconds() const { return stopTimeoutMs_; }

    SimulationContext& simulationContext() { return context_; }
    scx_simcontrol_if* controller() const { return controller_; }
    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler() const { return scheduler_; }
    bool proxyingEnabled() const { return proxyingEnabled_; }
    bool stopRequested() const { return stopRequested_.load(); }
    bool debugStarted();
    uint32_t simulationThreadId() const { return simulationThreadId_; }
    const std::vector<uint32_t>& simulationThreadIds() const { return simulationThreads_; }
    const std::vector<ExportedVirtualSubsystem*>& subsystems() const { return subsystemOrder_; }
    const std::list<eslapi::VEXITargetInfo_t*>& targets() const { return targets_; }
    const std::map<std::string, eslapi::CAInterface*>& targetInterfaces() const { return nameToInterface_; }
    const std::deque<std::pair<std::string, std::string>>& pendingAnalytics() const { return pendingAnalytics_; }
    uint32_t errorCount() const { return errorCount_; }
    // Limit stops count in the error count, which model errors share.
    uint32_t getLimitStopCount() const { return errorCount_; }

    // Listings of the platform, memory dumps and run statistics. A listing's empty file name
    // means the standard output; the setters never clear a request.
    void setListInstances(const std::string& file);
    void setListMemory(const std::string& file);
    void setListRegisters(const std::string& file);
    void setCheckRegisters(const std::string& file);
    void printInstances(std::ostream& out);
    void printMemory(std::ostream& out);
    void printRegisters(std::ostream& out);
    // groupId 0xFFFFFFFF lists every group and makes the result the target's register table.
    void printRegisterMap(uint32_t groupId, uint32_t expected, eslapi::VEXI* vexi, const std::string& instanceName,
                          std::ostream& out);
    void printRegister(const eslapi::VEXIRegisterInfo_t& reg, const std::string& indent, eslapi::VEXI* vexi,
                       const std::string& instanceName, std::ostream& out);
    // Writes the requested listings; any request then stops the run.
    void printListings();
    void addDumpRequest(const std::string& instance, const std::string& file, const std::string& memorySpace,
                        uint64_t address, uint64_t size);
    // Ignored (left off) once init has run.
    void setStatisticsEnabled(bool on);
    bool statisticsEnabled() const { return statEnabled_; }
    void initStatistics();
    void printPortNumber(bool on);

    // Applications, data, breakpoints and start addresses.
    // Every subsystem loads the file for all its cores; warns when the platform has no core.
    void loadApplication(const std::string& file);
    void loadApplicationToTarget(const std::string& instance, const std::string& file);
    void loadData(const std::string& file, const std::string& address);
    void loadDataToTarget(const std::string& instance, const std::string& file, const std::string& address);
    // Recorded now, set by the reset step.
    void addBreakpoint(const std::string& instance, uint64_t address, bool threadGiven, uint32_t threadId);
    void addStartAddress(const std::string& instance, uint64_t address);

    // Usage analytics of the run.
    // Makes the client holder for the platform and hands it every event queued so far.
    void doAnalytics();
    kl::Analytics* analytics() const { return analytics_.get(); }

    // Plug-ins, parameters and the configuration file.
    // Names: a plug-in's parameters first, then an external target's, then a subsystem's.
    bool getExternalParameter(const std::string& name, std::string& value);
    bool setExternalParameter(const std::string& name, const std::string& value);
    // Enters the parameters of the external targets not yet known; known values stay.
    void collectTargetParameters();
    std::map<std::string, std::string> getExternalParameterValues();
    // In: the full name; out: the parameter's own name when a target is found.
    eslapi::VEXI* findParameterTarget(std::string& name);
    // The target of an external parameter and its description; null after a warning.
    eslapi::VEXI* findExternalParameter(const std::string& name, eslapi::VEXIParameterInfo_t& info);
    // In: the full name; out: the name as the subsystem knows it.
    ExportedVirtualSubsystem* findSubsystemForName(std::string& name);
    const kl::Params& pluginParameterValues() const { return pluginValues_; }
    const std::map<std::string, eslapi::VEXIParameterInfo_t>& pluginParameterInfos() const { return pluginInfos_; }
    const kl::Params& targetParameterValues() const { return targetValues_; }
    bool pluginsLoaded() const { return pluginManager_ != nullptr; }
    TracePluginInstancesManager* pluginInstancesManager() const { return pluginInstances_; }
    KLTraceManager* traceManager() const { return traceManager_; }
    void loadPlugin(const std::string& spec);
    bool setParameter(const std::string& name, const std::string& value);
    bool getParameter(const std::string& name, std::string& value);
    std::vector<eslapi::VEXIParameterInfo_t> getParameterInfos();
    std::map<std::string, std::string> getParameterValues();
    void getParameterResourceInfos(std::vector<selk::r0master::ResourceInfo>& infos) override;
    // Ends the process when the file has errors.
    void loadConfigurationFile(const std::string& file);

    // Debug servers and call logging.
    void enableDebug(bool vexiServer, bool runSimulation, bool debugOnly);
    void enableLogging(bool on);
    void enableSelkLog(uint32_t level);
    void startSelkServer();
    void stopSelkServer();
    void setSelkPortRange(uint16_t minimum, uint16_t maximum);
    bool vexiServerEnabled() const { return vexiServer_; }
    bool debugEnabled() const { return debugEnabled_; }
    bool runSimulationEnabled() const { return runSimulation_; }
    bool callLoggingEnabled() const { return vexiLogging_; }
    uint16_t selkMinPort() const { return selkMinPort_; }
    uint16_t selkMaxPort() const { return selkMaxPort_; }
    size_t callbackObjectCount() const { return callbackObjects_.size(); }
    size_t callLoggerCount() const { return callLoggers_.size(); }
    VEXISelkAdapterManager* adapterManager() const { return adapterManager_.get(); }

    // The engine as the JSON-RPC global instance's proxy: messages from other threads are
    // handled on the simulation thread.
    class SelkProxy : public selk::r0master::SelkProxyInterface {
    public:
        explicit SelkProxy(SimulationEngine* engine) : engine_(engine) {}
        void forwardMessage(selk::r0master::SelkInterface* channelEndpoint, uint64_t targetInstId,
                            const uint64_t* message) override;
        int32_t processProxiedMessages(bool waitForAMessage) override;
        bool deliverWhileWaiting(const std::function<bool()>& done, Clock::time_point deadline,
                                 const std::function<bool(selk::r0master::SelkInterface*, const uint64_t*)>& heldBack)
            override;

    private:
        SimulationEngine* engine_;
    };
    selk::r0master::SelkProxyInterface* selkProxy() override { return &selkProxy_; }
    // Any thread: at once on a simulation thread or with proxying off, else queued for the simulation thread.
    void proxySelkMessage(selk::r0master::SelkInterface* target, const uint64_t* message);
    // Simulation threads only: runs the queued work, first waiting for some when asked.
    int32_t processProxiedMessages(bool wait);
    // Simulation threads only: while a sender waits for a slow peer, runs the debugger calls and the
    // messages queued meanwhile that `heldBack` (where given) does not keep back, in their order.
    bool deliverSelkWhileWaiting(const std::function<bool()>& done, Clock::time_point deadline,
                                 const std::function<bool(selk::r0master::SelkInterface*, const uint64_t*)>& heldBack,
                                 std::recursive_mutex* gate = nullptr);

    // Operations behind the functions and registers of the engine's JSON-RPC instance; each
    // answers a JSON-RPC error code.
    int32_t readThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                 selk::r0master::ResourceReadResult& result) override;
    int32_t writeThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                  const selk::r0master::ResourceWriteValue& value) override;
    int32_t selkRequestShutdown() override;
    // Bit 0 of flags allows a partial reset.
    int32_t selkSimulationReset(uint32_t flags) override;
    int32_t setInstantiationParameterValue(const selk::r0master::InstantiationParameterValue& value) override;
    int32_t selkSimulationTimeRun() override;
    int32_t selkSimulationTimeStop() override;
    int32_t selkSimulationTimeGet(uint64_t& ticks, uint64_t& ticksPerSecond, bool& running) override;

    // The engine's own checkpoint: 0, or the JSON-RPC error of a failed save or restore.
    uint32_t saveEngineCheckpoint(const std::string& directory);
    uint32_t restoreEngineCheckpoint(const std::string& directory);
    // Installs the two handlers above in the engine's JSON-RPC instance.
    void registerCheckpointFunctions();
    // The checkpoint directories of --save and --restore; empty: no save at the end, no restore at reset.
    void setSaveDirectory(const std::string& directory);
    void setRestoreDirectory(const std::string& directory);
    const std::string& saveDirectory() const { return saveDirectory_; }
    const std::string& restoreDirectory() const { return restoreDirectory_; }
    // Every target with a checkpoint object, in registration order, then the engine itself.
    void saveCheckpoint();
    void restoreCheckpoint();
    // Null when the engine's own simulation interface was not found at construction.
    SCXSimulationEngineCP* checkpointObject() const { return checkpoint_.get(); }
    // Where registerCheckpointFunctions installs the handlers; set by the JSON-RPC side.
    void setSelkCheckpointFunctions(SelkCheckpointFunctions* functions) { selkCheckpointFunctions_ = functions; }

private:
    SimulationEngine(const std::string& name, scx_simcontrol_if* controller);

    void bindMethods();
    void setupSelkInstance();
    void createSelkAdapters();
    void emitPhases(std::initializer_list<uint32_t> phases);
    bool onSimulationThread() const;
    // The stop's work, on the simulation thread, run once.
    void performPendingStop();
    void printBanner();

    // Hooks of the steps whose work belongs to later parts of the engine.
    void loadPlugins();
    bool instantiatePlugins();
    void deletePlugins();
    // The init step's trace manager and plug-in registration; false when a plug-in refused.
    bool registerPlugins();
    void initDebug();
    void startDebug();
    void endDebug();
    void initCpuTimeLimits();
    void endCpuTimeLimits();
    void collectStatistics();
    // The instruction count of each registered target that executes software, under its instance name.
    std::map<std::string, uint64_t> readInstructionCounts();
    void printStatistics();
    void dumpMemory();
    void setBreakpoints();
    void setStartAddresses();
    void releasePlugins();
    void startStopTimeoutThread();
    void threadStopTimeout();
    void stopStopTimeoutThread();
    // The steps of requestStop for a stop the engine itself decides.
    void requestStopIfNone();

    // Members in construction order.
    SimulationContext context_;
    eslapi::CAInterfaceRegistry vexiSimulationRegistry_;
    eslapi::CAInterfaceRegistry qtvRegistry_;
    eslapi::CAInterfaceRegistry schedulerRegistry_;

    std::unordered_map<std::string, ExportedVirtualSubsystem*> subsystemMap_;
    std::vector<ExportedVirtualSubsystem*> subsystemOrder_;
    bool singleSubsystem_ = false;
    bool connected_ = false;
    bool initialised_ = false;
    bool resetDone_ = false;
    std::atomic<bool> ended_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> stopPending_{false};
    uint32_t simulationThreadId_;
    std::vector<uint32_t> simulationThreads_;
    scx_simcontrol_if* controller_;
    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;

    std::deque<kl::AsyncEvent*> workQueue_;
    kl::HostMutex workMutex_;
    // Held by a debugger thread while it runs a call directly (stopped); taken before workMutex_.
    kl::HostMutex directRunMutex_;
    kl::HostConditionVariable workCondition_;
    SchedulerCallback workCallback_;
    SchedulerCallback stopCallback_;
    bool debugStarted_ = false;
    // Set by notify_stopped while it tells the debuggers of the stop (under workMutex_).
    bool tellingStop_ = false;
    bool proxyingEnabled_ = true;
    bool quiet_ = false;
    bool validation_;
    bool vexiLogging_;

    std::list<eslapi::VEXITargetInfo_t*> targets_;
    std::unordered_map<std::string, eslapi::VEXITargetInfo_t*> instanceIndex_;
    std::unordered_map<uint32_t, std::string> idIndex_;
    std::map<std::string, eslapi::CAInterface*> nameToInterface_;
    std::unordered_map<eslapi::CAInterface*, std::string> interfaceToName_;
    std::map<std::string, eslapi::CAInterface*> externalTargets_;

    kl::VEXIExecutionControlProtocolKilnMaker vexiExecPort_;
    kl::SimExecutionControlProtocolKilnMake simExecPort_;
    kl::AnalyticsPort analyticsPort_;
    std::deque<std::pair<std::string, std::string>> pendingAnalytics_;

    std::vector<eslapi::VEXISimulationCallback*> simulationCallbacks_;
    kl::HostMutex callbackMutex_;
    // A model's shutdown came while debuggers were attached.
    std::atomic<bool> shutdownLeftToDebuggers_{false};
    uint32_t connectionCount_ = 0;
    kl::HostMutex connectionMutex_;
    bool shutdownOnRelease_ = false;

    // Control targets: 1 running, 2 at a debug point, 3 halted elsewhere.
    std::map<scx_control_target_if*, uint32_t> controlTargetStates_;
    std::map<scx_control_target_if*, std::string> controlTargetNames_;
    kl::HostMutex controlTargetMutex_;
    bool stopTimeoutThreadStarted_ = false;
    bool stopAll_ = true;
    bool stopMode_ = true;
    std::atomic<bool> stopTimerArmed_{false};
    kl::HostEvent startEvent_;
    kl::HostEvent resetEvent_;
    uint64_t cycleLimit_ = 0;
    // The cycle-limited start failed: the run's end is no limit stop.
    bool cycleLimitFailed_ = false;

    bool controlPortMessage_ = false;
    bool messageForwarding_ = false;
    std::atomic<uint32_t> errorCount_{0};
    bool debugEnabled_ = false;
    bool vexiServer_ = false;
    bool runSimulation_ = true;

    selk::r0master::SelkConnectionInterface* selkConnection_ = nullptr;
    selk::SelkEngineInstance* selkInstance_ = nullptr;

    // Run-time and CPU-time limits and the stop time-out.
    double cpuTimeLimit_ = -1;
    double runTimeLimit_ = -1;
    kl::HostEvent limitEvent_;
    std::thread limitWatcher_;
    uint32_t stopTimeoutMs_ = 0;
    std::atomic<bool> stopTimeoutRunning_{false};
    std::thread stopTimeoutThread_;

    // Listings, memory dumps and run statistics.
    struct DumpRequest {
        std::string instance;
        std::string file;
        std::string memorySpace;
        uint64_t address;
        uint64_t size;
    };
    bool listInstances_ = false;
    bool listMemory_ = false;
    bool listRegisters_ = false;
    bool checkRegisters_ = false;
    std::string instanceListFile_;
    std::string memoryListFile_;
    std::string registerListFile_;
    std::vector<eslapi::VEXIRegisterInfo_t> allRegisters_;
    std::set<uint32_t> listedMembers_;
    // Compound registers being expanded, outermost first: a cycle is not followed.
    std::vector<uint32_t> compoundPath_;
    std::vector<DumpRequest> dumpRequests_;
    bool statEnabled_ = false;
    bool statHasSubsystem_ = false;
    uint64_t statStartUser_ = 0;
    uint64_t statStartKernel_ = 0;
    uint64_t statStartWall_ = 0;
    uint64_t statEndUser_ = 0;
    uint64_t statEndKernel_ = 0;
    uint64_t statEndWall_ = 0;
    // Where the run began: after a restore the counts and the time go on from the saved run's, and
    // the block tells of this run alone.
    double statStartSimulated_ = 0;
    std::map<std::string, uint64_t> instructionsAtStart_;
    std::map<std::string, uint64_t> instructionCounts_;

    // Plug-ins and parameters.
    kl::TracePluginManager* pluginManager_ = nullptr;
    std::map<std::string, eslapi::VEXIParameterInfo_t> pluginInfos_;
    kl::Params pluginValues_;
    TracePluginInstancesManager* pluginInstances_ = nullptr;
    KLTraceManager* traceManager_ = nullptr;
    std::map<std::string, eslapi::VEXIParameterInfo_t> targetInfos_;
    kl::Params targetValues_;

    // Applications, data, breakpoints and start addresses.
    struct Breakpoint {
        std::string instance;
        uint64_t address;
        bool threadGiven;
        uint32_t threadId;
    };
    struct StartAddress {
        std::string instance;
        uint64_t address;
    };
    std::vector<Breakpoint> breakpoints_;
    std::vector<StartAddress> startAddresses_;
    // The targets that execute software, in registration order.
    std::vector<const eslapi::VEXITargetInfo_t*> cores() const;
    // The only core's name for a breakpoint or start address without an instance; else a warning and false.
    bool defaultCoreInstance(const char* messageId, const char* multipleCores, const char* noCore,
                             std::string& name) const;
    // The debug interface of a breakpoint's or start address's instance, found as loads find it: through
    // the subsystem the name selects, else by the name as it stands; null when neither knows it.
    eslapi::CAInterface* findTargetInterface(const std::string& instance);

    // Checkpoints.
    struct CheckpointDeleter {
        void operator()(SCXSimulationEngineCP* object) const;
    };
    void createCheckpointObject();
    void runCheckpointPass(const std::string& directory, bool save);
    std::string saveDirectory_;
    std::string restoreDirectory_;
    std::unique_ptr<SCXSimulationEngineCP, CheckpointDeleter> checkpoint_;
    SelkCheckpointFunctions* selkCheckpointFunctions_ = nullptr;
    // Every target and trace component as a JSON-RPC instance, from init to endDebug.
    std::unique_ptr<VEXISelkAdapterManager> adapterManager_;

    // Debug servers, call logging and the JSON-RPC instance.
    // Owned, in creation order; a logger stands in front of its target's debug interface.
    std::vector<eslapi::VEXI*> callLoggers_;
    std::vector<eslapi::VEXICallbackObj*> callbackObjects_;
    uint16_t selkMinPort_ = 7100;
    uint16_t selkMaxPort_ = 7163;
    SelkProxy selkProxy_{this};

    // Usage analytics of the run.
    std::unique_ptr<kl::Analytics> analytics_;
};

// The process's engine; the fatal text and exit status 1 when there is none.
SimulationEngine* getSimulationEngine();

} // namespace scx
