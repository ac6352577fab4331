#pragma once

#include "debug/AnalyticsPort.h"
#include "debug/VEXIRecords.h"
#include "runtime/core/AsyncEvent.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/CASelkInterface.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/SimExecutionControlProtocolKilnMake.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/core/VEXIExecutionControlProtocolKilnMaker.h"
#include "runtime/platform/HostEvent.h"
#include "runtime/platform/HostMutex.h"
#include "runtime/platform/InputWake.h"
#include "selk/SelkEngine.h"
#include "selk/SelkInterfaces.h"
#include "standalone/SchedulerControlInterface.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace eslapi {
class VEXI;
class VEXIErrorCallback;
class VEXISimulationCallback;
} // namespace eslapi

namespace selk {
class EngineSelkInstance;
namespace r0master {
class SelkGlobalInstance;
}
} // namespace selk

class KLTraceManager;
class VEXISelkAdapterManager;

namespace kl {

class Analytics;
class ComponentBase;
class ComponentFactory;
class Runnable;
class SimulationEngine;
class StandaloneSchedulerControlInterface;

namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}

// One engine event handed to the scheduler's asynchronous queue.
// The parameters of KL_RESET, STEP and RUN_RUNNABLE, travelling with the event.
struct SimEngineEventParameters {
    int32_t resetLevel = 0;
    uint64_t stepCount = 0;
    Runnable* runnable = nullptr;
    // SHUTDOWN: the resets done when the end was asked for; one that came since overtook the end.
    // RUN, STEP: the resets asked for by then. KL_RESET: its own number among the resets asked for.
    uint64_t resets = 0;
};

class KlSimEngineAsyncEvent : public KLAsyncEvent {
public:
    KlSimEngineAsyncEvent(bool synchronous, SimulationEngine* engine, uint32_t event,
                          const SimEngineEventParameters& parameters = SimEngineEventParameters());
    // Runs the event on the simulation thread; false without an engine.
    bool process();
    bool execute() override { return process(); }

private:
    SimulationEngine* engine_;
    uint32_t event_;
    SimEngineEventParameters parameters_;
};

// The scheduler's idler: calls the model's idle behaviour while idling is enabled.
class KlSimEngineAsyncIdler : public AsyncIdler {
public:
    explicit KlSimEngineAsyncIdler(SimulationEngine* engine, int32_t timeoutMs = 50)
        : engine_(engine), timeoutMs_(timeoutMs)
    {
    }
    void idle() override;
    uint32_t getTimeout() override { return timeoutMs_ < 0 ? 0u : static_cast<uint32_t>(timeoutMs_); }
    void setTimeout(int32_t milliseconds) { timeoutMs_ = milliseconds; }

private:
    SimulationEngine* engine_;
    int32_t timeoutMs_;
};

// What the component factory hands the board's components: the engine and the global registry.
class KRSimulationContext : public SimulationContext {
public:
    KRSimulationContext(SimulationEngine* engine, eslapi::CAInterface* registry)
        : engine_(engine), registry_(registry)
    {
    }
    ComponentBase* getSimulationEngine() override;
    eslapi::CAInterface* getInterfaceRegistry() override { return registry_; }

private:
    SimulationEngine* engine_;
    eslapi::CAInterface* registry_;
};

// Owns and drives one instance of the board on its own simulation thread. Requests from other
// threads become event codes that the simulation thread executes in order.
class SimulationEngine : public ComponentWithPorts, public selk::r0master::SelkProxyInterface {
public:
    enum Event : uint32_t {
        INITIALISE = 0,
        DESTROY = 1,
        KL_RESET = 2,
        STEP = 3,
        RUN = 4,
        STOP = 5,
        MODE_CHANGE_STOP = 6,
        SHUTDOWN = 7,
        IDLER_OFF = 8,
        IDLER_ON = 9,
        COMPLETION = 10,
        RUN_RUNNABLE = 11,
    };

    // How the event queue runs, chosen from the environment at construction.
    enum class QueueMode {
        SchedulerEventLoop, // the scheduler's asynchronous queue and main event loop (default)
        InternalEventLoop,  // KL_USE_SCHEDULER_EVENT_LOOP read as false: the engine's own FIFO
        SingleThreaded,     // KL_SIMULATION_ENGINE_SINGLE_THREADED_NOT_VEXI: events run on the pushing thread
    };

    enum ErrorStatus : int32_t { ErrorNone = 0, ErrorStdException = 2, ErrorOther = 3 };

    // Verbose-mask bits with a trace of their own.
    static constexpr uint32_t kLockTrace = 0x1000;
    static constexpr uint32_t kRunRunnableTrace = 0x2000;
    // Between two servings of the scheduler's queue while stepping.
    static constexpr uint64_t kStepsPerAsyncService = 10000;
    static constexpr int32_t kIdleTimeoutMs = 50;
    static constexpr uint16_t kSelkMinPort = 7100;
    static constexpr uint16_t kSelkMaxPort = 7163;

    // The JSON-RPC root of the engine, published in the global registry as "kl.CASelkInterface".
    class SelkInterface : public CASelkInterface {
    public:
        SelkInterface(eslapi::CAInterface* globalRegistry, selk::r0master::SelkConnectionInterface* connection)
            : globalRegistry_(globalRegistry), connection_(connection)
        {
        }
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t minRev,
                                             eslapi::if_rev_t* actualRev) override;
        selk::r0master::SelkConnectionInterface* getSelkInterface() override { return connection_; }

    private:
        eslapi::CAInterface* globalRegistry_;
        selk::r0master::SelkConnectionInterface* connection_;
    };

    // Asks the simulation thread to handle the proxy queue.
    class SelkMessageAsyncEvent : public AsyncEvent {
    public:
        explicit SelkMessageAsyncEvent(SimulationEngine* engine) : engine_(engine) {}
        // Handles the proxy queue, deletes the event, returns false.
        bool run() override;
        // Deletes the event; the messages stay queued.
        void cancel() override;

    private:
        SimulationEngine* engine_;
    };

    // Starts the simulation thread (unless single-threaded); the model is built by initialize.
    // Any registry or callback may be null.
    SimulationEngine(ComponentFactory* factory, eslapi::CAInterfaceRegistryIF* globalRegistry,
                     eslapi::CAInterfaceRegistryIF* simulationRegistry, const std::string& instanceName,
                     eslapi::VEXISimulationCallback* simulationCallback, eslapi::VEXIErrorCallback* errorCallback);
    ~SimulationEngine() override;
    SimulationEngine(const SimulationEngine&) = delete;
    SimulationEngine& operator=(const SimulationEngine&) = delete;

    // Builds the model on the simulation thread and waits; then see getErrorStatus/getErrorText.
    void initialize(const Params& params);
    // ORs a non-zero mask into the verbose mask; 0 changes nothing.
    void setVerbose(uint32_t mask);
    uint32_t getVerbose() const { return verbose_.load(); }
    // Queues one event; after DESTROY has run it does nothing. A waiting push made on the
    // simulation thread runs the event at once.
    void pushEvent(uint32_t event, bool waitForCompletion);
    // Executes one event on the calling thread; true asks the scheduler's queue to return at once.
    bool processEvent(uint32_t event);
    // The simulation thread's body; in single-threaded mode it drains the queue and returns.
    void runThread();
    // Stops the simulation, leaves JSON-RPC, tears the model down and joins the thread. Repeatable.
    void destroy();

    void handleInitialiseEvent();
    void handleDestroyEvent();
    void handleResetEvent();

    // 0 none, 2 a std::exception (text = its message), 3 another failure.
    int32_t getErrorStatus() const { return errorStatus_.load(); }
    std::string getErrorText() const;

    QueueMode getQueueMode() const { return queueMode_; }
    bool usesSchedulerEventLoop() const { return queueMode_ == QueueMode::SchedulerEventLoop; }
    bool isSingleThreaded() const { return queueMode_ == QueueMode::SingleThreaded; }
    bool isInitialised() const { return initialised_.load(); }
    bool isTerminated() const { return terminated_.load(); }
    // A teardown has begun (destroy): the models are about to go.
    bool isDestroying() const { return deleting_.load(); }
    bool isShutdownDone() const { return shutdownDone_.load(); }
    bool isSingleStepped() const { return singleStepped_.load(); }
    bool hasFatalError() const { return fatalError_.load(); }
    bool isRunning();
    bool isStopRequested();
    bool isIdlingEnabled() const { return idlingEnabled_.load(); }
    uint32_t getSimulationThreadId() const { return simulationThreadId_.load(); }
    bool onSimulationThread() const;

    // Parameters of KL_RESET, STEP and RUN_RUNNABLE, stored before the event is pushed; pushEvent
    // takes them with the event, so a later store does not change a queued event.
    void setResetLevel(int32_t level) { resetLevel_ = level; }
    void setStepCount(uint64_t count) { stepCount_ = count; }
    void setPendingRunnable(Runnable* runnable) { pendingRunnable_ = runnable; }
    int32_t getResetLevel() const { return resetLevel_.load(); }

    // "vexiExec" behaviours, called on debugger threads.
    eslapi::VEXIReturn_t vexiExecPort_run();
    eslapi::VEXIReturn_t vexiExecPort_stepCycle(uint64_t count);
    // The port's stop request: queued STOP in scheduler-event-loop mode, else vexiExecPort_stop at once.
    eslapi::VEXIReturn_t vexiExecPort_stopRequest();
    eslapi::VEXIReturn_t vexiExecPort_reset(uint32_t level);
    std::string vexiExecPort_getSystemProperty(const std::string& name);
    eslapi::VEXIReturn_t vexiExecPort_getTargetInfo(eslapi::VEXI* target, eslapi::VEXITargetInfo_t* record);
    uint32_t vexiExecPort_getExecMode();
    // Holds simulationStateMutex until vexiExecPort_releaseSimState; returns null.
    void* vexiExecPort_lockSimState();
    void vexiExecPort_releaseSimState(void* handle = nullptr);
    // 8 (TargetBusy) when the runnable cannot be run now.
    eslapi::VEXIReturn_t vexiExecPort_runRunnable(Runnable& runnable);
    bool vexiExecPort_getProxyingOK();
    // On the simulation thread, while it waits for a debugger (a callback's answer): runs the
    // debugger calls other channels queue meanwhile, until done() holds or the deadline passes, and
    // true; they are answered busy once the engine ends or refuse() holds. False on other threads.
    bool serveDebuggerCalls(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                            const std::function<bool()>& refuse, std::recursive_mutex* gate);
    // Has a serving wait ask its done() again.
    void wakeDebuggerCalls();
    // Raised from a stop request until the stop has taken effect: a console read that waits for input
    // gives way to it.
    platform::InputWake& consoleWake() { return consoleWake_; }

    // "simExec" behaviours, called by model code.
    void simExecPort_stop();
    void simExecPort_stopAndFatalError(const std::string& text);
    void simExecPort_shutdown();
    void simExecPort_simMessage(const char* text);
    void simExecPort_simKilled();
    eslapi::CAInterface* simExecPort_getGlobalInterface();

    // "systemControl" behaviours the engine implements.
    void systemControlPort_quit();
    // Levels: -2 fatal error, -1 error, 0 warning, 1 info, 2 debug, others without a prefix.
    void message(const std::string& text, int32_t level);

    // Execution on the simulation thread.
    void simulationRun();
    void announceShutdown();
    void announceShutdownAfterRun();
    void simulationStepCycles(uint64_t count);
    void simulationStepSingleCycle();
    // Event STOP.
    void vexiExecPort_stop();
    void modeChangeRun();
    void modeChangeStop();
    void simulationStoppedMessage(const std::string& text);

    // Connections and targets, called by the library's simulation object.
    void addReference();
    // True exactly when no connection is left (the simulation is then destroyed).
    bool simulationRelease(bool shutdown);
    int32_t getConnectionCount();
    bool hasTarget(const std::string& name);
    // Null for an unknown name or once the error status is non-zero.
    eslapi::VEXI* connectToTarget(const std::string& name);
    // Enters or replaces the record (kept by pointer, owned by the caller).
    void registerTargetInfo(eslapi::VEXI* target, const eslapi::VEXITargetInfo_t* record);

    // JSON-RPC hooks.
    void setupSelkInstance();
    void forwardMessage(selk::r0master::SelkInterface* target, uint64_t targetInstanceId,
                        const uint64_t* message) override;
    int32_t processProxiedMessages(bool wait) override;
    // On the simulation thread, while a sender waits for a slow peer: the queued messages that
    // `heldBack` does not keep back, in their order.
    bool deliverWhileWaiting(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                             const std::function<bool(selk::r0master::SelkInterface*, const uint64_t*)>& heldBack)
        override;
    // The wait of either kind: debugger calls, and the queued messages `heldBack` (where given) does not
    // keep back.
    bool serveWaiting(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                      const std::function<bool()>& refuse, std::recursive_mutex* gate,
                      const std::function<bool(selk::r0master::SelkInterface*, const uint64_t*)>& heldBack);
    // The first queued message not held back, taken out; null where none is.
    AsyncEvent* takeProxiedMessage(
        const std::function<bool(selk::r0master::SelkInterface*, const uint64_t*)>& heldBack);
    void proxySelkMessage(selk::r0master::SelkInterface* target, const uint64_t* message);
    void processQueuedSelkMessages();
    int32_t selkSimTimeRun();
    int32_t selkSimTimeStop();
    int32_t selkSimTimeGet(uint64_t& ticks, uint64_t& tickRate, bool& running);
    int32_t selkRequestShutdown();
    int32_t selkReset();
    void notifySimulationPhase(uint32_t phase);
    int32_t readThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                 selk::r0master::ResourceReadResult& result);
    int32_t writeThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                  const selk::r0master::ResourceWriteValue& value);
    SelkInterface& getSelkRoot() { return selkRoot_; }
    selk::SelkEngineInstance* getSelkEngineInstance() const { return selkInstance_; }

    // Usage analytics.
    bool track_data(const std::string& key, const std::string& value);
    void doAnalytics();
    Analytics* getAnalytics() const { return analytics_.get(); }
    std::vector<std::pair<std::string, std::string>> getPendingAnalytics();

    // Linux has no console to allocate: nothing happens.
    static void allocateConsole();

    // What the engine holds.
    ComponentBase* getTopComponent() const { return topComponent_.get(); }
    SimulationContext* getSimulationContext() { return &context_; }
    eslapi::CAInterfaceRegistryIF* getGlobalInterface() const { return globalRegistry_; }
    eslapi::CAInterfaceRegistry& getTraceRegistry() { return traceRegistry_; }
    SchedulerControlInterface* getSchedulerControl() const;
    v1_scheduler::SchedulerInterfaceForComponents* getScheduler() const { return scheduler_; }
    KLTraceManager* getTraceManager() const { return traceManager_.get(); }
    std::vector<std::string> getTargetNames();

private:
    friend class KlSimEngineAsyncIdler;
    friend class KlSimEngineAsyncEvent;
    class EngineLock;
    // A named lock of the engine: its takes and releases are traced under kLockTrace.
    class NamedMutex {
    public:
        NamedMutex(SimulationEngine& engine, const char* name) : engine_(engine), name_(name) {}
        void lock(int site);
        void unlock(int site);

    private:
        SimulationEngine& engine_;
        const char* name_;
        HostMutex mutex_;
    };

    // The seam through which the shared JSON-RPC instance reaches the engine.
    class SelkEngineSide : public selk::SelkEngine {
    public:
        explicit SelkEngineSide(SimulationEngine& engine) : engine_(engine) {}
        selk::r0master::SelkProxyInterface* selkProxy() override { return &engine_; }
        int32_t readThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                     selk::r0master::ResourceReadResult& result) override;
        int32_t writeThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                      const selk::r0master::ResourceWriteValue& value) override;
        int32_t selkRequestShutdown() override;
        int32_t selkSimulationReset(uint32_t flags) override;
        int32_t setInstantiationParameterValue(const selk::r0master::InstantiationParameterValue& value) override;
        void getParameterResourceInfos(std::vector<selk::r0master::ResourceInfo>& infos) override;
        int32_t selkSimulationTimeRun() override;
        int32_t selkSimulationTimeStop() override;
        int32_t selkSimulationTimeGet(uint64_t& ticks, uint64_t& ticksPerSecond, bool& running) override;

    private:
        SimulationEngine& engine_;
    };

    void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void bindBehaviours();
    // processEvent with the failure handling of one event; the loop always lives on.
    bool processGuarded(uint32_t event, const SimEngineEventParameters& parameters);
    // The end has been told and no reset has come since; while it is being told, known once it has.
    bool endTold();
    // The DESTROY event: the teardown once the model has stopped.
    bool processDestroy();
    // The teardown's first step: every caller waiting for the simulation thread is answered as once
    // the simulation is gone, and later ones are at once. The teardown waits for the deliveries under
    // way on other threads; none may be waiting for it.
    void beginTeardown();
    // Single-threaded: runs the queue on this thread, which has taken the drain, until it is empty.
    void drainSingleThreaded();
    // Until its event has run (or nothing will run it any more).
    void waitForTicket(uint64_t ticket, bool leavesAtTeardown);
    // Hands the call to an open serving wait of the simulation thread and waits for it, with its
    // status in result; false (nothing done) where no such wait is open. Single-threaded every call is
    // handed over: to a serving wait, to the run under way, or to the drain of the engine's queue.
    bool queueToServingWait(Runnable& runnable, eslapi::VEXIReturn_t& result);
    // Single-threaded: the calls handed over, run on this (the draining) thread.
    void serveQueuedCalls();
    // Single-threaded: whether the run under way serves handed-over calls between its steps.
    void serveCallsInRun(bool serving);
    class ServedCallsAsyncEvent;
    void pushEventWith(uint32_t event, bool waitForCompletion, const SimEngineEventParameters& parameters);
    void idleModel();
    void setError(int32_t status, const std::string& text);
    void reportUnknownFailure(const char* where);
    void setStopRequested(bool value);
    void announce(std::initializer_list<uint32_t> phases);
    void startSelkServer();
    // Stops as the port's stop request does.
    void stopRequest();

    ComponentFactory* factory_;
    std::string instanceName_;
    Params params_;
    eslapi::VEXISimulationCallback* simulationCallback_;
    eslapi::VEXIErrorCallback* errorCallback_;
    eslapi::CAInterfaceRegistryIF* globalRegistry_;
    eslapi::CAInterfaceRegistryIF* simulationRegistry_;

    VEXIExecutionControlProtocolKilnMaker vexiExecPort_;
    SimExecutionControlProtocolKilnMake simExecPort_;
    AnalyticsPort analyticsPort_;
    KLControlProtocol systemControlPort_;

    eslapi::CAInterfaceRegistry traceRegistry_;
    // This simulation's waits for peers: its servers, channels and streams serve it alone.
    std::shared_ptr<kl::PeerWaits> peerWaits_ = std::make_shared<kl::PeerWaits>();
    std::unique_ptr<selk::r0master::SelkGlobalInstance> globalInstance_;
    SelkInterface selkRoot_;
    SelkEngineSide selkEngineSide_;
    std::unique_ptr<selk::EngineSelkInstance> engineInstance_;
    selk::SelkEngineInstance* selkInstance_ = nullptr;

    std::atomic<uint32_t> verbose_{0};
    QueueMode queueMode_ = QueueMode::SchedulerEventLoop;
    std::atomic<uint32_t> simulationThreadId_{0};
    KRSimulationContext context_;
    std::unique_ptr<StandaloneSchedulerControlInterface> control_;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
    std::unique_ptr<KlSimEngineAsyncIdler> idler_;

    NamedMutex eventQueueMutex_;
    NamedMutex execModeMutex_;
    NamedMutex simulationStateMutex_;
    NamedMutex stopSimulationMutex_;
    NamedMutex targetMapMutex_;
    NamedMutex simConnectCountMutex_;
    struct QueuedEvent {
        uint32_t code;
        SimEngineEventParameters parameters;
    };
    std::deque<QueuedEvent> eventQueue_;
    // Outside the scheduler's queue mode: the calls handed to a serving wait of the simulation
    // thread, and how many such waits are open (nested callbacks).
    HostMutex servedCallsMutex_;
    std::deque<AsyncEvent*> servedCalls_;
    uint32_t servingDepth_ = 0;
    bool runServesCalls_ = false; // under servedCallsMutex_
    HostEvent servedCallWake_;
    platform::InputWake consoleWake_;
    HostEvent newEvent_;
    HostEvent completion_;
    HostEvent started_;
    std::thread thread_;
    std::atomic<bool> threadExited_{false};
    // The completion of one waiting push in the internal queue (beside the event codes 0-11).
    static constexpr uint32_t kWaiterCompletion = 0x80000000u;
    // Outside the scheduler's queue mode: the JSON-RPC messages (single-threaded, and the debugger calls)
    // queued while the model stands.
    static constexpr uint32_t kServeMessages = 0x80000001u;
    // One kServeMessages is queued at a time (set as it is queued, cleared as it is taken).
    std::atomic<bool> messagesQueued_{false};
    // Single-threaded: drains the queue for the servers' peers (JSON-RPC messages, debugger calls) that
    // come while no thread drains: a server's own thread must not run the model its peer asks to run.
    std::thread messageDrainer_;
    std::mutex messageDrainerMutex_;
    bool messageDrainersEnded_ = false; // under messageDrainerMutex_
    void queueMessageService();
    void startMessageDrainer();
    // Outside the scheduler's queue: a SHUTDOWN waits in the engine's queue.
    bool shutdownQueued();
    void joinMessageDrainer();
    uint64_t ticketsIssued_ = 0; // under eventQueueMutex
    // Internal queue: a run or step has been taken from the queue and has not yet stopped (under
    // eventQueueMutex): a debugger's call queued now would wait for the whole run.
    bool runTaken_ = false;
    // The queued runnable a drain has taken and runs (set under eventQueueMutex_ as it is taken): its
    // waiter, leaving at the teardown, waits for it rather than free what it runs.
    std::mutex takenRunnableMutex_;
    std::condition_variable takenRunnableDone_;
    Runnable* takenRunnable_ = nullptr; // under takenRunnableMutex_
    void leaveQueuedRunnable(Runnable* runnable);
    std::mutex completionMutex_;
    std::condition_variable completionCondition_;
    uint64_t ticketsDone_ = 0; // under completionMutex_

    std::unique_ptr<ComponentBase> topComponent_;
    std::atomic<bool> idlingEnabled_{true};
    std::atomic<bool> deleting_{false};
    std::atomic<bool> terminated_{false};
    // Set by the thread that tears the model down, as it begins.
    std::atomic<bool> teardownBegun_{false};
    // Held by a teardown off the simulation thread (not single-threaded).
    std::mutex destroyMutex_;
    // Single-threaded: a thread drains the event queue (under eventQueueMutex_), and which one; only it
    // is the simulation thread meanwhile.
    bool draining_ = false;
    std::atomic<uint32_t> drainerId_{0};
    std::atomic<bool> destroyed_{false};
    bool running_ = false;
    bool stopRequested_ = false;
    uint32_t execMode_ = 0;
    std::atomic<bool> fatalError_{false};
    std::atomic<bool> singleStepped_{false};
    std::atomic<bool> initialised_{false};
    std::atomic<bool> shutdownDone_{false};
    // The end has been announced and no reset has come since: the model stays where the host was told.
    std::atomic<bool> endTold_{false};
    // A SHUTDOWN met while the model ran: announced once the run has stopped (simulation thread only).
    bool shutdownAfterRun_ = false;
    // Resets done so far: an end asked for before the latest reset is not told.
    std::atomic<uint64_t> resets_{0};
    // Resets asked for so far (never fewer than done), and the number of the one being done.
    std::atomic<uint64_t> resetsAsked_{0};
    std::atomic<uint64_t> resetTicket_{0};
    // Held while the end is told: a run asked for meanwhile on another thread is refused only once the
    // host has been told. Recursive: the host may ask from its callback.
    std::recursive_mutex endTellingMutex_;
    std::atomic<int32_t> errorStatus_{0};
    mutable std::mutex errorTextMutex_;
    std::string errorText_;
    std::atomic<int32_t> resetLevel_{0};
    std::atomic<uint64_t> stepCount_{0};
    std::atomic<Runnable*> pendingRunnable_{nullptr};
    int32_t connectionCount_ = 0;

    std::map<std::string, eslapi::CAInterface*> targetNameMap_;
    std::map<std::string, eslapi::VEXI*> targetMap_;
    std::map<eslapi::VEXI*, const eslapi::VEXITargetInfo_t*> targetInfoMap_;
    std::unique_ptr<KLTraceManager> traceManager_;
    std::unique_ptr<VEXISelkAdapterManager> adapterManager_;

    // Messages from other threads waiting for the simulation thread.
    std::mutex proxyMutex_;
    std::condition_variable proxyCondition_;
    std::deque<std::unique_ptr<selk::SelkMessageAsyncEvent>> proxyQueue_;

    std::unique_ptr<Analytics> analytics_;
    std::mutex analyticsMutex_;
    std::vector<std::pair<std::string, std::string>> pendingAnalytics_;
};

} // namespace kl
