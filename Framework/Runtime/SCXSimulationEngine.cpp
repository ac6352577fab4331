/*
 * Runs one simulation through connect, init, reset and end, each of which acts once and walks the
 * subsystems in registration order. Debugger threads hand their calls over through workQueue_,
 * guarded by workMutex_, and the simulation thread serves them; while the simulation is stopped a
 * call may run on its own thread under directRunMutex_ instead. Targets live in a list and several
 * indexes by name, id and interface that have to change together. A stop may be requested on any
 * thread, but with a scheduler it is carried out on the simulation thread.
 */
#include "Framework/Runtime/SCXSimulationEngine.h"

#include "Framework/Runtime/SCXExitStatus.h"

#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "selk/SelkEngine.h"
#include "selk/adapter/VEXISelkAdapterManager.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "debug/Runnable.h"
#include "debug/VEXISimulationCallback.h"
#include "frontend/VersionBanner.h"
#include "gen/scx_report_handler_if.h"
#include "gen/scx_simcontrol_if.h"
#include "runtime/BuildVersion.h"
#include "runtime/core/AsyncEvent.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ServingWait.h"
#include "runtime/platform/Process.h"
#include "runtime/services/ConsoleInputWake.h"
#include "runtime/services/ConversionHelpers.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "runtime/services/SingletonRegistry.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <mutex>
#include <new>
#include <typeinfo>

#define SCX_ENGINE_TRACE(...) getReportHandler()->message(500, kEngineType, __FILE__, __LINE__, __VA_ARGS__)

namespace scx {

namespace {

const char* const kEngineType = "SimulationEngine";
const char* const kSchedulerIfName = "kl.SchedulerInterfaceForComponents";
const eslapi::if_rev_t kSchedulerIfRevision = 1;

const char* const kProxyingWarning = "Marshalling Selk and VEXI function calls onto the simulation thread is globally\n"
                                     "disabled because QZ_SCX_DISABLE_VEXI_PROXYING is set to 1.\n"
                                     "This is only safe when calling Selk or VEXI functions from threads which are\n"
                                     "inherently synchronized with the simulation thread (e.g. while the simulation\n"
                                     "thread is blocked by a surrounding tool).\n"
                                     "Calling Selk or VEXI functions from threads without any additional\n"
                                     "synchronization will lead to random crashes or other misbehavior.\n"
                                     "The intended way is to not set this environment variable and instead declare\n"
                                     "each thread that is inherently synchronous with the simulation thread by\n"
                                     "calling scx_register_synchronous_thread(). For these threads the marshalling is\n"
                                     "then disabled.";

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The engine lives in static storage made once; destroy() ends it early and the
// exit-time destructor then leaves it alone.
struct EngineStorage {
    // Raw bytes instead of an engine object, so that create() decides when the constructor runs
    // and destroy() may run the destructor before the storage itself goes away.
    alignas(SimulationEngine) unsigned char bytes[sizeof(SimulationEngine)];
    ~EngineStorage()
    {
        // The engine's destructor clears g_engine, so after destroy() this finds null and the
        // object is not destroyed a second time.
        if (SimulationEngine* engine = SimulationEngine::instance())
            engine->~SimulationEngine();
    }
};

std::atomic<SimulationEngine*> g_engine{nullptr};
// Never rearmed: create() after destroy() makes no new engine, and instance() then stays null.
std::once_flag g_engineOnce;

} // namespace

void SimulationEngine::create(const std::string& name, scx_simcontrol_if* controller)
{
    getReportHandler()->message(500, kEngineType, __FILE__, __LINE__, "create('%s', %p)", name.c_str(),
                                static_cast<void*>(controller));
    // Concurrent callers wait here until the first has built the engine, and the name and
    // controller of later calls are ignored. The pointer is published only after the constructor
    // has finished, so instance() is still null for code that the constructor calls.
    std::call_once(g_engineOnce, [&] {
        static EngineStorage storage;
        auto* engine = ::new (storage.bytes) SimulationEngine(name, controller);
        g_engine.store(engine);
    });
}

void SimulationEngine::destroy()
{
    getReportHandler()->message(500, kEngineType, __FILE__, __LINE__, "destroy()");
    if (SimulationEngine* engine = g_engine.load())
        engine->~SimulationEngine();
}

SimulationEngine* SimulationEngine::instance()
{
    return g_engine.load();
}

SimulationEngine* SimulationEngine::get()
{
    // Unlike instance(), which answers null, this is for callers that cannot go on without an
    // engine.
    SimulationEngine* engine = g_engine.load();
    if (engine == nullptr)
        exitNotInitialized();
    return engine;
}

SimulationEngine* getSimulationEngine()
{
    return SimulationEngine::get();
}

// Without a scheduler the constructor returns early. The object exists and create() publishes it,
// but no component is registered, no port is bound and the controller does not know the engine.
// The other methods therefore have to test scheduler_ and controller_ before they use them.
SimulationEngine::SimulationEngine(const std::string& name, scx_simcontrol_if* controller)
    : kl::ComponentWithPorts(name), context_(nullptr),
      vexiSimulationRegistry_("scx::SimulationEngine::m_vexiSimulationInterfaceRegistry", true),
      qtvRegistry_("scx::SimulationEngine::m_qtvInterfaceRegistry", true),
      schedulerRegistry_("scx::SimulationEngine::m_schedulerInterfaceRegistry", true),
      simulationThreadId_(kl::platform::currentThreadId()), controller_(controller),
      workCallback_(this, &SimulationEngine::schedulerCallback, "scx::SimulationEngine::SchedulerCallback"),
      stopCallback_(this, &SimulationEngine::performPendingStop, "scx::SimulationEngine::StopCallback"),
      validation_(QZEnvironmentVariables::is_env_present("KORROW_VALIDATION")),
      vexiLogging_(QZEnvironmentVariables::is_env_present("KL_ENABLE_VEXI_LOG"))
{
    kl::resumePeerWaits();
    // Two notions of simulation thread start out equal here. simulationThreadId_ is the one thread
    // that carries out a stop, see onSimulationThread(); simulationThreads_ lists the threads
    // whose debugger calls run at once, see isSimulationThread().
    simulationThreads_.push_back(simulationThreadId_);
    workCondition_.create();
    startEvent_.create(true, false);
    resetEvent_.create(true, false);
    limitEvent_.create(true, false);
    if (selk::SelkEngineFactory* factory = selk::selkEngineFactory())
        selkConnection_ = factory->createGlobalInstance();

    SCX_ENGINE_TRACE("SimulationEngine('%s', %p)", name.c_str(), static_cast<void*>(controller));
    context_.setEngine(this);

    // A null controller is treated like one without a scheduler, so behind the two checks
    // controller_ is known not to be null and add_callback() below needs no test.
    eslapi::CAInterface* schedulerObject = controller != nullptr ? controller->get_scheduler() : nullptr;
    if (schedulerObject == nullptr) {
        getReportHandler()->error("get scheduler failed", __FILE__, __LINE__, "%s: null pointer returned",
                                  name.c_str());
        return;
    }
    scheduler_ = static_cast<kl::v1_scheduler::SchedulerInterfaceForComponents*>(
        schedulerObject->ObtainInterface(kSchedulerIfName, kSchedulerIfRevision, nullptr));
    if (scheduler_ == nullptr) {
        getReportHandler()->error("get scheduler failed", __FILE__, __LINE__, "%s: %s:%u: interface not found",
                                  name.c_str(), kSchedulerIfName, kSchedulerIfRevision);
        return;
    }

    kl::SimpleComponentRegistry& components = context_.componentRegistry();
    components.registerComponent("scheduler", &schedulerRegistry_);
    schedulerRegistry_.RegisterInterface(kSchedulerIfName, kSchedulerIfRevision, scheduler_);
    components.registerComponent("vexiSimulation", &vexiSimulationRegistry_);
    components.registerComponent("qtvRegistry", &qtvRegistry_);
    components.registerComponent(ExitStatusInterface::kComponentName, exit_status_record());
    // ObtainInterface() answers from this registry alone, so a debugger can reach an interface of
    // the engine only if it is entered here.
    eslapi::registerInterface<eslapi::VEXISimulation>(&vexiSimulationRegistry_, this);
    eslapi::registerInterface<eslapi::VEXIBroker>(&vexiSimulationRegistry_, this);
    eslapi::registerInterface<kl::CASelkInterface>(&vexiSimulationRegistry_, this);
    eslapi::registerInterface<kl::DebugCallRunner>(&vexiSimulationRegistry_, this);
    if (auto* contextRegistry = eslapi::obtainInterface<eslapi::CAInterfaceRegistryIF>(&context_.interfaceRegistry()))
        eslapi::registerInterface<kl::CASelkInterface>(contextRegistry, this);

    createCheckpointObject();

    controller_->add_callback(this);
    // The ports get their functions before they are published, so that a peer which looks one up
    // can call it right away.
    bindMethods();
    publishPeerPort("vexiExec", &vexiExecPort_);
    publishPeerPort("simExec", &simExecPort_);
    publishPeerPort("$analytics", &analyticsPort_);

    std::string proxying;
    // Setting the variable is not enough: its text has to convert to true, so a value that
    // converts to false leaves marshalling on.
    if (QZEnvironmentVariables::try_get_env("QZ_SCX_DISABLE_VEXI_PROXYING", proxying, true) &&
        kl::stringToBool(proxying)) {
        proxyingEnabled_ = false;
        getReportHandler()->warning("disabling thread marshalling", __FILE__, __LINE__, "%s", kProxyingWarning);
    }

    // The constructing thread is already the first entry of the simulation threads.
    setupSelkInstance();

    setStopMode();
}

// Only the engine published in g_engine is torn down. end() does nothing if the run was ended
// before, for example by unregisterSubsystem(). Plugins are deleted after end(), because end()
// still calls releasePlugins().
SimulationEngine::~SimulationEngine()
{
    SCX_ENGINE_TRACE("~SimulationEngine()");
    if (g_engine.load() == this) {
        // Joined before the teardown, so that no forced stop reaches a simulation being ended.
        stopStopTimeoutThread();
        end();
        deletePlugins();
        while (!targets_.empty()) {
            eslapi::VEXITargetInfo_t* record = targets_.back();
            targets_.pop_back();
            // The engine owns the records it was handed; the record of an external target belongs
            // to its owner and is only dropped from the list.
            if (externalTargets_.count(record->instanceName) == 0)
                delete record;
        }
        // Cleared after the teardown, so that code called by the steps above still finds the
        // engine through instance().
        g_engine.store(nullptr);
    }
    // On the normal path this is the second call, so stopStopTimeoutThread() has to bear being
    // called with the thread already joined.
    stopStopTimeoutThread();
}

eslapi::CAInterface* SimulationEngine::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                       eslapi::if_rev_t* actualRev)
{
    SCX_ENGINE_TRACE("ObtainInterface()");
    return vexiSimulationRegistry_.ObtainInterface(ifName, minRev, actualRev);
}

// Each call gives back one connection counted by SelectSimulation(). With two connections and
// shutdown false, the first call leaves 1 and nothing more happens; the second leaves 0 and stops
// the simulation if shutdownOnRelease_ is set. With shutdown true the stop is requested whatever
// the count. The count does not go below zero.
void SimulationEngine::Release(bool shutdown)
{
    SCX_ENGINE_TRACE("Release(shutdown=%s)", boolText(shutdown));
    bool last = false;
    {
        kl::NamedLock lock(connectionMutex_, "");
        if (connectionCount_ != 0)
            --connectionCount_;
        last = connectionCount_ == 0;
    }
    if (shutdown)
        kl::endPeerWaits();
    // Requested with connectionMutex_ released, since on the simulation thread the whole stop is
    // carried out inside this call and code it reaches may ask for connectionCount().
    if (shutdown || (last && shutdownOnRelease_))
        requestStop();
}

void SimulationEngine::AddCallbackObject(eslapi::VEXISimulationCallback* callbackObj)
{
    SCX_ENGINE_TRACE("AddCallbackObject(callbackObj=%p)", static_cast<void*>(callbackObj));
    kl::NamedLock lock(callbackMutex_, "");
    if (callbackObj != nullptr)
        simulationCallbacks_.push_back(callbackObj);
}

void SimulationEngine::RemoveCallbackObject(eslapi::VEXISimulationCallback* callbackObj)
{
    SCX_ENGINE_TRACE("RemoveCallbackObject(callbackObj=%p)", static_cast<void*>(callbackObj));
    bool none = false;
    {
        kl::NamedLock lock(callbackMutex_, "");
        if (callbackObj == nullptr)
            return;
        // AddCallbackObject() does not look for duplicates, so an object added twice is called
        // twice; this takes out all its entries at once.
        simulationCallbacks_.erase(std::remove(simulationCallbacks_.begin(), simulationCallbacks_.end(), callbackObj),
                                   simulationCallbacks_.end());
        none = simulationCallbacks_.empty();
    }
    // A shutdown left to the attached debuggers is carried out once the last of them has gone.
    if (none && shutdownLeftToDebuggers_.load())
        requestStop();
}

eslapi::VEXIReturn_t SimulationEngine::GetTargetInfos(uint32_t startIndex, uint32_t desiredNumberOfTargetInfos,
                                                      eslapi::VEXITargetInfo_t* targetInfos,
                                                      uint32_t* actualNumberOfTargetInfos)
{
    SCX_ENGINE_TRACE("GetTargetInfos(desiredNumberOfTargetInfos=%u)", desiredNumberOfTargetInfos);
    if (targetInfos == nullptr || actualNumberOfTargetInfos == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    uint32_t stored = 0;
    uint32_t position = 0;
    // A start index past the end is no error: the answer is OK with zero entries. With five
    // targets, start index 3 and room for four, positions 3 and 4 are copied and the reported
    // number is 2.
    if (startIndex < targets_.size()) {
        for (auto it = targets_.begin(); it != targets_.end() && stored < desiredNumberOfTargetInfos;
             ++it, ++position) {
            if (position < startIndex)
                continue;
            const eslapi::VEXITargetInfo_t* record = *it;
            SCX_ENGINE_TRACE("GetTargetInfos(%p): instanceName='%s', id=%u, targetName='%s', executesSoftware=%s, "
                             "componentType='%s'",
                             static_cast<const void*>(record), record->instanceName, record->id, record->targetName,
                             record->executesSoftware ? "yes" : "no", record->componentType);
            // The name is shortened in a copy, because the stored record's full name is the key of
            // the engine's indexes.
            eslapi::VEXITargetInfo_t copy = *record;
            eslapi::copyTextField(copy.instanceName, listedName(record->instanceName).c_str());
            targetInfos[stored++] = copy;
        }
    }
    *actualNumberOfTargetInfos = stored;
    return eslapi::VEXI_STATUS_OK;
}

std::string SimulationEngine::listedName(const std::string& instanceName) const
{
    // A debugger of a single board sees the component paths without the board's name.
    const size_t dot = instanceName.find('.');
    // With a single subsystem "board.cpu0.core" is listed as "cpu0.core", and "board" without a
    // dot stays as it is.
    return singleSubsystem_ && dot != std::string::npos ? instanceName.substr(dot + 1) : instanceName;
}

// Goes from id to instance name to component and asks that for its debug interface. A subsystem's
// targets are registered without an interface, so they give null until init() has joined them.
// init() also numbers the targets again, so an id obtained before it must not be used afterwards.
eslapi::VEXI* SimulationEngine::GetTarget(uint32_t id)
{
    SCX_ENGINE_TRACE("GetTarget(id=%u)", id);
    auto name = idIndex_.find(id);
    if (name == idIndex_.end())
        return nullptr;
    auto iface = nameToInterface_.find(name->second);
    if (iface == nameToInterface_.end() || iface->second == nullptr)
        return nullptr;
    return static_cast<eslapi::VEXI*>(iface->second->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
}

// Drops all callbacks and connections at once and, unlike Release(bool), requests no stop. The two
// mutexes are taken one after the other and are not held together.
void SimulationEngine::Release()
{
    SCX_ENGINE_TRACE("Release()");
    {
        kl::NamedLock lock(callbackMutex_, "");
        simulationCallbacks_.clear();
    }
    kl::NamedLock lock(connectionMutex_, "");
    connectionCount_ = 0;
}

eslapi::VEXIReturn_t SimulationEngine::GetSimulationFactories(uint32_t, uint32_t,
                                                              eslapi::VEXISimulationFactory** factories,
                                                              uint32_t* actualNumberOfFactories)
{
    SCX_ENGINE_TRACE("GetSimulationFactories()");
    // The arguments are checked before the refusal, so a null pointer gives IllegalArgument and
    // valid ones give CmdNotSupported; neither output is written.
    if (factories != nullptr && actualNumberOfFactories != nullptr)
        return eslapi::VEXI_STATUS_CmdNotSupported;
    return eslapi::VEXI_STATUS_IllegalArgument;
}

eslapi::VEXIReturn_t SimulationEngine::GetSimulationInfos(uint32_t startIndex, uint32_t desiredNumberOfSimulationInfos,
                                                          eslapi::VEXISimulationInfo_t* simulationInfos,
                                                          uint32_t* actualNumberOfSimulationInfos)
{
    SCX_ENGINE_TRACE("GetSimulationInfos()");
    if (simulationInfos == nullptr || actualNumberOfSimulationInfos == nullptr || desiredNumberOfSimulationInfos == 0)
        return eslapi::VEXI_STATUS_IllegalArgument;
    // There is exactly one simulation, with id 0, so any other start index lies past the end and
    // yields OK with zero entries. Asking for zero entries was already refused above.
    if (startIndex != 0) {
        *actualNumberOfSimulationInfos = 0;
        return eslapi::VEXI_STATUS_OK;
    }
    simulationInfos[0].id = 0;
    eslapi::copyTextField(simulationInfos[0].name, getName().c_str());
    eslapi::copyTextField(simulationInfos[0].description, getName().c_str());
    *actualNumberOfSimulationInfos = 1;
    return eslapi::VEXI_STATUS_OK;
}

// Every successful call counts as a connection and needs a Release(bool) of its own. The callback
// object is not tied to that: it stays until RemoveCallbackObject(), Release() or
// simExecPortSimKilled(). The result is the engine itself and is not the caller's to delete.
eslapi::VEXISimulation* SimulationEngine::SelectSimulation(uint32_t simulationId, eslapi::VEXIErrorCallback*,
                                                           eslapi::VEXISimulationCallback* simulationCallback,
                                                           const bool*)
{
    SCX_ENGINE_TRACE("SelectSimulation(simulationId=%u)", simulationId);
    if (simulationId != 0)
        return nullptr;
    if (simulationCallback != nullptr)
        AddCallbackObject(simulationCallback);
    {
        kl::NamedLock lock(connectionMutex_, "");
        ++connectionCount_;
    }
    return this;
}

uint32_t SimulationEngine::connectionCount()
{
    kl::NamedLock lock(connectionMutex_, "");
    return connectionCount_;
}

std::vector<eslapi::VEXISimulationCallback*> SimulationEngine::simulationCallbacks()
{
    kl::NamedLock lock(callbackMutex_, "");
    // A copy, so that callers can notify the objects without holding callbackMutex_ and an object
    // may remove itself from inside its own notice.
    return simulationCallbacks_;
}

selk::r0master::SelkConnectionInterface* SimulationEngine::getSelkInterface()
{
    return selkConnection_;
}

void SimulationEngine::notify_running()
{
    SCX_ENGINE_TRACE("notify_running()");
    {
        // Waits for a runnable that runs directly on a debugger thread before the run resumes.
        kl::NamedLock lock(directRunMutex_, "direct call mutex for notify_running");
    }
    if (vexiExecPort_.callbackModeChangeRun.isBound())
        vexiExecPort_.callbackModeChangeRun();
    if (selkInstance_ != nullptr)
        selkInstance_->notifySimulationTimeEvent(0);
}

void SimulationEngine::notify_stopped()
{
    SCX_ENGINE_TRACE("notify_stopped()");
    if (vexiExecPort_.callbackModeChangeStop.isBound()) {
        // Debugger calls run on their own threads while stopped; until the stop has been told they
        // are queued to this thread instead. The mutex is not held across the callbacks: a
        // debugger's callback takes the callback object's lock and then serves the queue under
        // this mutex while it waits for its answer.
        {
            kl::NamedLock lock(workMutex_, "work queue mutex for notify_stopped");
            tellingStop_ = true;
        }
        // A call that began to run directly before the flag was set ends first.
        directRunMutex_.lock();
        directRunMutex_.unlock();
        vexiExecPort_.callbackModeChangeStop();
        runCallsQueuedWhileTellingStop();
    }
    if (selkInstance_ != nullptr)
        selkInstance_->notifySimulationTimeEvent(0);
    // A debugger can resume a stopped simulation, so with one attached or debugging enabled the
    // engine just stays paused. Otherwise nothing would continue it and the stop becomes the end.
    // The cycle limit is given as the reason only if it was set and its start succeeded.
    if (debugEnabled_ || hasDebuggerConnection())
        return;
    if (cycleLimit_ != 0 && !cycleLimitFailed_)
        getReportHandler()->info("Simulation is stopping. Reason", __FILE__, __LINE__, "%s",
                                 "Cycle limit has been exceeded.");
    requestStop();
}

void SimulationEngine::notify_debuggable()
{
    // The queue comes first: if a stop was requested meanwhile, processDebug() cancels the waiting
    // calls, so their threads get an answer before the shutdown.
    processDebug(false);
    performPendingStop();
}

void SimulationEngine::notify_idle()
{
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_) {
        // Tested before each subsystem, because a stop may be requested while the one before is in
        // idle().
        if (stopRequested_.load())
            break;
        subsystem->idle();
    }
}

void SimulationEngine::printBanner()
{
    if (QZEnvironmentVariables::is_env_present("QZ_SCX_DISABLE_BANNER"))
        return;
    if (QZEnvironmentVariables::is_env_present("QZ_SCX_PRINT_VALIDATION_PLATFORM_BANNER"))
        std::cout << frontend::formatVersionBanner("ZPN Target Model", frontend::releaseVersion(), true,
                                                   frontend::buildDate())
                  << std::endl;
    else
        std::cout << "\n" << frontend::formatProductBanner() << std::endl;
}

void SimulationEngine::registerSubsystem(ExportedVirtualSubsystem* subsystem)
{
    if (subsystem == nullptr)
        return;
    const std::string name = subsystem->getName();
    SCX_ENGINE_TRACE("registerSubsystem(): evsPtr->getName()='%s'", name.c_str());
    // A refused subsystem leaves no trace: both tests come before the banner, the tables and the
    // targets.
    if (subsystemMap_.count(name) != 0) {
        getReportHandler()->error("EVS already exists", __FILE__, __LINE__, "'%s'", name.c_str());
        return;
    }
    if (singleSubsystem_ && !subsystemOrder_.empty()) {
        getReportHandler()->error(
            "EVS already exists", __FILE__, __LINE__,
            "scx::scx_set_single_evs() called but multiple EVSes are attempting to be registered.(%s)", name.c_str());
        return;
    }
    if (subsystemOrder_.empty())
        printBanner();
    subsystemMap_[name] = subsystem;
    subsystemOrder_.push_back(subsystem);

    const uint32_t count = subsystem->getTargetInfoCount();
    for (uint32_t index = 0; index < count; ++index) {
        const kl::ComponentInfoRecord* info = subsystem->getTargetInfo(index);
        if (info == nullptr || info->targetInfo == nullptr)
            continue;
        // The engine writes its own names and id into the record, so it needs a copy of the
        // factory's. registerTarget() takes over the ownership and deletes the copy if the name is
        // already taken.
        auto* record = new eslapi::VEXITargetInfo_t(*info->targetInfo);
        const std::string instanceName =
            info->instancePath.empty() ? name : subsystem->getNamePrefix() + info->instancePath;
        eslapi::copyTextField(record->instanceName, instanceName.c_str());
        eslapi::copyTextField(record->systemName, ("Kiln Maker:" + getName()).c_str());
        // Registered without an interface. init() joins the target with its component by name, so
        // the name built above has to equal the key in the subsystem's vexiMap(); a target that
        // finds no partner is dropped there.
        registerTarget(record, nullptr, false);
    }
}

void SimulationEngine::unregisterSubsystem(ExportedVirtualSubsystem* subsystem)
{
    if (subsystem == nullptr)
        return;
    SCX_ENGINE_TRACE("unregisterSubsystem(): evsPtr->getName()='%s'", subsystem->getName().c_str());
    // Taking out one subsystem ends the whole simulation. This has to happen while the subsystem
    // is still listed, because end() disconnects and terminates the listed ones.
    end();
    auto found = subsystemMap_.find(subsystem->getName());
    // The pointer is compared as well as the name, so a subsystem that was refused as a duplicate
    // does not remove the one registered under that name.
    if (found != subsystemMap_.end() && found->second == subsystem) {
        subsystemMap_.erase(found);
        subsystemOrder_.erase(std::remove(subsystemOrder_.begin(), subsystemOrder_.end(), subsystem),
                              subsystemOrder_.end());
    }
}

// Enters a target in the list and the indexes. The first registration of a name wins. Records that
// are not external pass to the engine in every case; an external one stays with its owner, and its
// entry in externalTargets_ is what later keeps the engine from deleting it.
void SimulationEngine::registerTarget(eslapi::VEXITargetInfo_t* record, eslapi::CAInterface* iface, bool external)
{
    if (record == nullptr)
        return;
    if (instanceIndex_.count(record->instanceName) != 0) {
        getReportHandler()->warning(record->instanceName, __FILE__, __LINE__, "%s", "target already registered");
        // The caller handed the record over; only an external target's stays with its owner.
        if (!external && instanceIndex_[record->instanceName] != record)
            delete record;
        return;
    }
    // The id holds until init(), which counts again from 0 after dropping the targets without a
    // component.
    record->id = static_cast<uint32_t>(targets_.size());
    eslapi::copyTextField(record->systemName, ("Kiln Maker:" + getName()).c_str());
    targets_.push_back(record);
    instanceIndex_[record->instanceName] = record;
    idIndex_[record->id] = record->instanceName;
    if (iface != nullptr) {
        nameToInterface_[record->instanceName] = iface;
        interfaceToName_[iface] = record->instanceName;
        if (external)
            externalTargets_[record->instanceName] = iface;
    }
    SCX_ENGINE_TRACE("registerTarget(%p, %p): instanceName='%s', id=%u, targetName='%s', componentType='%s'",
                     static_cast<void*>(record), static_cast<void*>(iface), record->instanceName, record->id,
                     record->targetName, record->componentType);
}

void SimulationEngine::unregisterTarget(const std::string& instanceName)
{
    SCX_ENGINE_TRACE("unregisterTarget('%s')", instanceName.c_str());
    auto found = instanceIndex_.find(instanceName);
    if (found == instanceIndex_.end())
        return;
    // The record is taken out of every index and the list before it may be deleted, and its id is
    // read while it still exists.
    eslapi::VEXITargetInfo_t* record = found->second;
    auto iface = nameToInterface_.find(instanceName);
    if (iface != nameToInterface_.end()) {
        interfaceToName_.erase(iface->second);
        nameToInterface_.erase(iface);
    }
    // The number of erased entries doubles as the ownership test: an external target had an entry,
    // and its record is not deleted.
    const bool external = externalTargets_.erase(instanceName) != 0;
    idIndex_.erase(record->id);
    targets_.remove(record);
    if (!external)
        delete record;
    instanceIndex_.erase(instanceName);
}

// The phase numbers follow the life cycle: 0 to 7 in connect(), 8 in init(), 9 to 12 in reset(),
// 13 to 15 for a repeated reset and 16 to 19 in end(). A new step has to keep that order. Without
// a JSON-RPC instance nothing is sent, and without a scheduler the time is given as 0.
void SimulationEngine::emitPhases(std::initializer_list<uint32_t> phases)
{
    if (selkInstance_ == nullptr)
        return;
    for (uint32_t phase : phases)
        selkInstance_->notifySimulationPhase(scheduler_ != nullptr ? scheduler_->getCurrentTime() : 0, phase);
}

void SimulationEngine::connect()
{
    SCX_ENGINE_TRACE("connect()");
    const uint32_t caller = kl::platform::currentThreadId();
    // Done before the test of connected_, so the thread that really runs the simulation is
    // recorded even on a repeated call. requestStop() compares against this id to decide whether
    // it may stop at once.
    if (caller != simulationThreadId_) {
        SCX_ENGINE_TRACE("connect(): simulation started in a thread different from where scx_initialize() was called");
        simulationThreadId_ = caller;
        // Its own debugger calls would otherwise wait for themselves.
        if (std::find(simulationThreads_.begin(), simulationThreads_.end(), caller) == simulationThreads_.end())
            simulationThreads_.push_back(caller);
    }
    if (connected_)
        return;
    connected_ = true;

    loadPlugins();
    // When the plugins fail, no subsystem is instantiated and phases 0 to 7 are not sent.
    // connected_ stays set, so another call does not try again.
    if (!instantiatePlugins()) {
        requestStop();
        return;
    }
    // One step is finished for all subsystems before the next begins, so in configure() a
    // subsystem can count on the others being instantiated. After a stop request the remaining
    // calls are skipped, but the phase events are still sent.
    auto forEach = [this](void (ExportedVirtualSubsystem::*step)()) {
        for (ExportedVirtualSubsystem* subsystem : subsystemOrder_) {
            if (stopRequested_.load())
                break;
            (subsystem->*step)();
        }
    };
    emitPhases({0, 1, 2});
    forEach(&ExportedVirtualSubsystem::instantiate);
    emitPhases({3});
    if (selkInstance_ != nullptr)
        selkInstance_->unregisterFunctions();
    forEach(&ExportedVirtualSubsystem::configure);
    emitPhases({4, 5});
    forEach(&ExportedVirtualSubsystem::init);
    emitPhases({6});
    forEach(&ExportedVirtualSubsystem::interconnect);
    // Has to come before init(), which reads the maps filled here to join targets and components.
    forEach(&ExportedVirtualSubsystem::populateVexiMap);
    emitPhases({7});
}

void SimulationEngine::init()
{
    SCX_ENGINE_TRACE("init()");
    if (initialised_)
        return;
    initialised_ = true;

    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_)
        for (const auto& [name, iface] : subsystem->vexiMap())
            nameToInterface_[name] = iface;
    // Built from the merged table, so it also covers the interfaces that registerTarget() had
    // entered. If one interface has several names, the last one visited is kept.
    for (const auto& [name, iface] : nameToInterface_)
        interfaceToName_[iface] = name;

    uint32_t counter = 0;
    idIndex_.clear();
    // Targets without a component are removed and the rest are numbered without gaps. If A, B and
    // C have the ids 0, 1 and 2 and B has no component, A keeps 0 and C becomes 1. The id index
    // was cleared first, so no old id survives.
    for (auto it = targets_.begin(); it != targets_.end();) {
        eslapi::VEXITargetInfo_t* record = *it;
        if (nameToInterface_.count(record->instanceName) == 0) {
            SCX_ENGINE_TRACE("init(): skipping '%s'", record->instanceName);
            instanceIndex_.erase(record->instanceName);
            if (externalTargets_.count(record->instanceName) == 0)
                delete record;
            it = targets_.erase(it);
            continue;
        }
        record->id = counter;
        idIndex_[counter] = record->instanceName;
        ++counter;
        ++it;
    }

    // The adapter manager joins with the JSON-RPC services.
    if (!registerPlugins()) {
        requestStop();
        return;
    }
    initDebug();
    emitPhases({8});
    printListings();
}

void SimulationEngine::reset()
{
    SCX_ENGINE_TRACE("reset()");
    // Only the first reset of a run passes here, as it also loads the applications and starts the
    // run. A later reset asked for by a debugger goes through resetSimulation().
    if (resetDone_)
        return;
    resetDone_ = true;

    if (!subsystemOrder_.empty() && scheduler_ != nullptr) {
        SCX_ENGINE_TRACE("reset(): getGlobalQuantum()=%llu",
                         static_cast<unsigned long long>(scheduler_->getGlobalQuantum()));
        SCX_ENGINE_TRACE("reset(): getMinSyncLatency()=%llu",
                         static_cast<unsigned long long>(scheduler_->getMinSyncLatency()));
    }
    emitPhases({9, 10});
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_) {
        if (stopRequested_.load())
            break;
        subsystem->reset();
    }
    emitPhases({11, 12});
    // Loading is a second pass, so no subsystem is reset here after another one has already loaded
    // its applications and data.
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_) {
        if (stopRequested_.load())
            break;
        subsystem->loadPendingApplicationsAndData();
    }
    restoreCheckpoint();
    setBreakpoints();
    setStartAddresses();
    startDebug();
    initCpuTimeLimits();
    initStatistics();
    // With debugging enabled and no request to run, the simulation stays stopped at time of reset
    // until a debugger starts it.
    if (debugEnabled_ && !runSimulation_)
        return;
    // A limited run is started by stepping one target through its debug interface, an unlimited
    // one by the same function that a debugger's run command uses.
    if (cycleLimit_ != 0)
        runCycleLimited();
    else
        vexiExecPortRun();
    if (validation_ && !quiet_)
        std::cout << "Simulation is started\n" << std::flush;
}

void SimulationEngine::resetSimulation()
{
    // A reset starts a new run: the end of the one before is no longer the debuggers' to carry out.
    shutdownLeftToDebuggers_.store(false);
    {
        // While debugStarted_ is false, vexiExecPortRunRunnable() does not run another thread's
        // call directly, so no new one starts on models that are halfway through their reset.
        kl::NamedLock lock(workMutex_, "work queue mutex for resetSimulation");
        debugStarted_ = false;
    }
    emitPhases({13, 14});
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_) {
        if (stopRequested_.load())
            break;
        subsystem->reset();
    }
    emitPhases({15});
    {
        kl::NamedLock lock(workMutex_, "work queue mutex for resetSimulation");
        debugStarted_ = true;
    }
    // Told last, when debugStarted_ is set again, so that a debugger which reacts to the notice
    // finds the engine ready for direct calls.
    if (vexiExecPort_.callbackReset.isBound())
        vexiExecPort_.callbackReset(0);
}

void SimulationEngine::requestStop()
{
    // Only the first request gets past this point. stopRequested_ stays set and makes the other
    // methods refuse or cancel work, while stopPending_ is used up by the one call that carries
    // out the stop.
    bool expected = false;
    if (!stopRequested_.compare_exchange_strong(expected, true))
        return;
    stopPending_.store(true);
    // A program waiting for console input on the simulation thread gives way to the stop.
    kl::consoleInputWake().raise();
    // Without a scheduler there is no callback to bring the stop to the simulation thread, so it
    // is carried out on the calling thread.
    if (onSimulationThread() || scheduler_ == nullptr) {
        performPendingStop();
        return;
    }
    // Interrupting and stopping SystemC happen on the simulation thread: at the scheduler's
    // next callback point, or in the paused loop's debuggable notification.
    scheduler_->addCallback(&stopCallback_);
    if (controller_ != nullptr)
        controller_->wake();
}

void SimulationEngine::performPendingStop()
{
    // The exchange lets just one caller through, whichever of the scheduler callback and the
    // debuggable notification comes first. The subsystems are interrupted before the controller is
    // told to shut down.
    if (!stopPending_.exchange(false))
        return;
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_)
        subsystem->interrupt();
    if (controller_ != nullptr)
        controller_->shutdown();
}

bool SimulationEngine::onSimulationThread() const
{
    return kl::platform::currentThreadId() == simulationThreadId_;
}

// Ends the run once, from the destructor or from unregisterSubsystem(). First the outside is cut
// off, meaning direct debugger calls, the JSON-RPC proxy, the debuggers and the callbacks; then
// results are gathered from the models while they are still connected; only then are the
// subsystems taken down.
void SimulationEngine::end()
{
    SCX_ENGINE_TRACE("end()");
    {
        // Under the queue's mutex, so that no runnable is queued after the final drain.
        kl::NamedLock lock(workMutex_, "work queue mutex for end");
        if (ended_)
            return;
        ended_ = true;
    }
    noteRunEnding();
    // A debugger call that began to run directly while stopped ends before the models are torn
    // down; later ones find the engine ended and answer busy. A shutdown from the stopped state
    // never passes notify_running, which waits for it otherwise.
    directRunMutex_.lock();
    directRunMutex_.unlock();

    if (selkInstance_ != nullptr)
        selkInstance_->withdrawProxy();
    emitPhases({16});
    simExecPortSimShutdown();
    // The step above leaves the stop to attached debuggers. Here the run ends regardless, so it is
    // requested again; if it was already requested, this does nothing.
    requestStop();
    if (controller_ != nullptr)
        controller_->remove_callback(this);
    if (scheduler_ != nullptr) {
        // Both callback objects are members of the engine, so the scheduler must not keep pointers
        // to them beyond the engine's life.
        scheduler_->removeCallback(&workCallback_);
        scheduler_->removeCallback(&stopCallback_);
    }
    // Collected, like the memory dump and the checkpoint, before disconnect() and terminate(). The
    // printing can wait until after them because it comes from what was collected.
    collectStatistics();
    endCpuTimeLimits();
    endDebug();
    dumpMemory();
    saveCheckpoint();
    // All subsystems are disconnected before the first is terminated, so none is terminated while
    // another has still to be disconnected.
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_)
        subsystem->disconnect();
    emitPhases({17, 18});
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_)
        subsystem->terminate();
    emitPhases({19});
    releasePlugins();
    printStatistics();
    kl::releaseSingletonRegistry(&context_);
}

void SimulationEngine::schedulerCallback()
{
    SCX_ENGINE_TRACE("schedulerCallback()");
    processDebug(false);
}

// Serves the queue in order until it is empty. Each event is taken out before the mutex is
// released, so an event that serves the queue itself does not meet itself again, and the mutex is
// free while it runs, so it can queue more. If the first of three events requests a stop, it
// completes and the other two are cancelled, which releases the threads waiting for them.
void SimulationEngine::processDebug(bool reject)
{
    if (!proxyingEnabled_)
        SCX_ENGINE_TRACE("processDebug(reject=%s)", boolText(reject));
    workMutex_.lock();
    while (!workQueue_.empty()) {
        kl::AsyncEvent* event = workQueue_.front();
        workQueue_.pop_front();
        workMutex_.unlock();
        if (reject || ended_ || stopRequested_.load())
            event->cancel();
        else
            event->run();
        workMutex_.lock();
    }
    workMutex_.unlock();
}

void SimulationEngine::runCallsQueuedWhileTellingStop()
{
    // The mutex is held from the test that finds no call until tellingStop_ is cleared. If it were
    // released in between, a call could still be queued in that gap instead of running directly,
    // and this loop would no longer pick it up.
    workMutex_.lock();
    while (kl::AsyncEvent* call = kl::takeDebuggerCall(workQueue_)) {
        workMutex_.unlock();
        if (ended_ || stopRequested_.load())
            call->cancel();
        else
            call->run();
        workMutex_.lock();
    }
    // Cleared with no call left queued: later ones run directly again.
    tellingStop_ = false;
    workMutex_.unlock();
}

void SimulationEngine::queueDebugEvent(kl::AsyncEvent* event)
{
    if (event == nullptr)
        return;
    {
        kl::NamedLock lock(workMutex_, "work queue mutex for queueDebugEvent");
        workQueue_.push_back(event);
    }
    // Three wake-ups for three states: the condition reaches a simulation thread that waits inside
    // the engine, the scheduler callback a running simulation, and the controller a paused one.
    // They come after the event is queued, so whoever wakes finds it.
    workCondition_.notifyAll();
    if (scheduler_ != nullptr)
        scheduler_->addCallback(&workCallback_);
    if (controller_ != nullptr)
        controller_->wake();
}

void SimulationEngine::addSimulationThreadId(uint32_t threadId)
{
    simulationThreads_.push_back(threadId);
}

bool SimulationEngine::debugStarted()
{
    kl::NamedLock lock(workMutex_, "work queue mutex for debugStarted");
    return debugStarted_;
}

// Severity -2 is fatal and also stops the simulation, -1 is an error and 0 a warning; the two
// negative ones raise errorCount_. Severity 2 is reported at level 0 if messages are forwarded and
// at 500 if not. Any other value becomes a forwarded message or an information. Forwarding needs
// both flags.
void SimulationEngine::message(const std::string& text, int severity)
{
    SCX_ENGINE_TRACE("message('%s')", getName().c_str());
    const std::string id = getName();
    scx_report_handler_if* reports = getReportHandler();
    const bool forwarded = messageForwarding_ && controlPortMessage_;
    switch (severity) {
    case -2:
        ++errorCount_;
        reports->fatal(id.c_str(), "(unknown)", 0, "%s", text.c_str());
        requestStop();
        break;
    case -1:
        ++errorCount_;
        reports->error(id.c_str(), "(unknown)", 0, "%s", text.c_str());
        break;
    case 0: reports->warning(id.c_str(), "(unknown)", 0, "%s", text.c_str()); break;
    case 2: reports->message(forwarded ? 0 : 500, id.c_str(), "(unknown)", 0, "%s", text.c_str()); break;
    default:
        if (forwarded)
            reports->message(0, id.c_str(), "(unknown)", 0, "%s", text.c_str());
        else
            reports->info(id.c_str(), "(unknown)", 0, "%s", text.c_str());
        break;
    }
}

// Connects the functions that peers call on the engine's ports with its methods. The callback
// functions of vexiExecPort_ go the other way and are not bound here, which is why the engine
// tests isBound() before it calls one.
void SimulationEngine::bindMethods()
{
    SCX_ENGINE_TRACE("bindMethods()");
    kl::bindMemberBehaviour<&SimulationEngine::vexiExecPortRun>(vexiExecPort_.run, this);
    kl::bindMemberBehaviour<&SimulationEngine::vexiExecPortStepCycle>(vexiExecPort_.stepCycle, this);
    kl::bindMemberBehaviour<&SimulationEngine::vexiExecPortStop>(vexiExecPort_.stop, this);
    kl::bindMemberBehaviour<&SimulationEngine::vexiExecPortReset>(vexiExecPort_.reset, this);
    kl::bindMemberBehaviour<&SimulationEngine::vexiExecPortGetSystemProperty>(vexiExecPort_.getSystemProperty, this);
    kl::bindMemberBehaviour<&SimulationEngine::vexiExecPortGetTargetInfo>(vexiExecPort_.getTargetInfo, this);
    kl::bindMemberBehaviour<&SimulationEngine::vexiExecPortGetExecMode>(vexiExecPort_.getExecMode, this);
    kl::bindMemberBehaviour<&SimulationEngine::vexiExecPortLockSimState>(vexiExecPort_.lockSimState, this);
    kl::bindMemberBehaviour<&SimulationEngine::vexiExecPortReleaseSimState>(vexiExecPort_.releaseSimState, this);
    kl::bindMemberBehaviour<&SimulationEngine::vexiExecPortRunRunnable>(vexiExecPort_.runRunnable, this);
    kl::bindMemberBehaviour<&SimulationEngine::vexiExecPortGetProxyingOK>(vexiExecPort_.getProxyingOK, this);
    kl::bindMemberBehaviour<&SimulationEngine::simExecPortStop>(simExecPort_.stop, this);
    kl::bindMemberBehaviour<&SimulationEngine::simExecPortStopAndFatalError>(simExecPort_.stopAndFatalError, this);
    kl::bindMemberBehaviour<&SimulationEngine::simExecPortSimShutdown>(simExecPort_.simShutdown, this);
    kl::bindMemberBehaviour<&SimulationEngine::simExecPortSimMessage>(simExecPort_.simMessage, this);
    kl::bindMemberBehaviour<&SimulationEngine::simExecPortSimKilled>(simExecPort_.simKilled, this);
    kl::bindMemberBehaviour<&SimulationEngine::simExecPortGetGlobalInterface>(simExecPort_.getGlobalInterface, this);
    kl::bindMemberBehaviour<&SimulationEngine::recordDebugServer>(analyticsPort_.track_data, this);
}

// Brings a debugger's reset to the simulation thread. vexiExecPortReset() queues it and does not
// wait, so the debugger hears of the finished reset through callbackReset at the end of
// resetSimulation().
class SimulationEngine::ResetVEXIEvent : public KLAsyncEvent {
public:
    explicit ResetVEXIEvent(SimulationEngine* engine) : KLAsyncEvent(false), engine_(engine) {}
    bool execute() override
    {
        engine_->resetSimulation();
        return true;
    }

private:
    SimulationEngine* engine_;
};

eslapi::VEXIReturn_t SimulationEngine::vexiExecPortRun()
{
    SCX_ENGINE_TRACE("vexiExecPortRun()");
    // A null target matches no control target, so all of them run freely and none is stepped. The
    // result is not passed on: the port answers OK in every case.
    broadcastRunOrStep(nullptr, 0);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t SimulationEngine::vexiExecPortStepCycle(uint64_t)
{
    SCX_ENGINE_TRACE("vexiExecPortStepCycle()");
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t SimulationEngine::vexiExecPortStop()
{
    SCX_ENGINE_TRACE("vexiExecPortStop()");
    stopAtDebugPoint(nullptr);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t SimulationEngine::vexiExecPortReset(uint32_t level)
{
    SCX_ENGINE_TRACE("vexiExecPortReset(level=%u)", level);
    if (level != 0)
        return eslapi::VEXI_STATUS_IllegalArgument;
    // A reset is accepted only while the simulation is stopped, and only with level 0. OK means
    // that it was queued, not that it has been done.
    if ((controller_ != nullptr && controller_->status()) || ended_ || stopRequested_.load())
        return eslapi::VEXI_STATUS_TargetBusy;
    {
        kl::NamedLock lock(workMutex_, "work queue mutex for vexiExecPortReset");
        // ended_ is tested again under the mutex with which end() sets it, so that no reset is
        // queued after the run has ended.
        if ((!proxyingEnabled_ && debugStarted_) || ended_)
            return eslapi::VEXI_STATUS_TargetBusy;
        workQueue_.push_back(new ResetVEXIEvent(this));
    }
    workCondition_.notifyAll();
    return eslapi::VEXI_STATUS_OK;
}

std::string SimulationEngine::vexiExecPortGetSystemProperty(const std::string&)
{
    return std::string();
}

// First looks the pointer up directly, then asks each component for its debug interface and
// compares. The record is copied with its full instance name, while GetTargetInfos() may leave out
// the subsystem's part.
eslapi::VEXIReturn_t SimulationEngine::vexiExecPortGetTargetInfo(eslapi::VEXI* vexi,
                                                                 eslapi::VEXITargetInfo_t* targetInfo)
{
    SCX_ENGINE_TRACE("vexiExecPortGetTargetInfo(vexi=%p, targetInfo=%p)", static_cast<void*>(vexi),
                     static_cast<void*>(targetInfo));
    if (vexi == nullptr || targetInfo == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    std::string name;
    auto found = interfaceToName_.find(static_cast<eslapi::CAInterface*>(vexi));
    if (found != interfaceToName_.end()) {
        name = found->second;
    } else {
        // A map entry may be the component that hands out the debug interface.
        for (const auto& [instance, iface] : nameToInterface_) {
            if (iface != nullptr && iface->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr) == vexi) {
                name = instance;
                break;
            }
        }
    }
    auto record = name.empty() ? instanceIndex_.end() : instanceIndex_.find(name);
    if (record == instanceIndex_.end())
        return eslapi::VEXI_STATUS_IllegalArgument;
    *targetInfo = *record->second;
    return eslapi::VEXI_STATUS_OK;
}

uint32_t SimulationEngine::vexiExecPortGetExecMode()
{
    // 1 while the controller reports that it is running, 0 when it is stopped or there is no
    // controller.
    return controller_ != nullptr && controller_->status() ? 1 : 0;
}

void* SimulationEngine::vexiExecPortLockSimState()
{
    return nullptr;
}

void SimulationEngine::vexiExecPortReleaseSimState(void*)
{
}

// Takes one of three ways. On a simulation thread the call runs at once. On another thread it runs
// directly if debugging has started and the simulation is stopped. Otherwise it is queued for the
// simulation thread and the caller waits. TargetBusy means in each case that the call did not run.
eslapi::VEXIReturn_t SimulationEngine::vexiExecPortRunRunnable(kl::Runnable& runnable)
{
    if (!proxyingEnabled_) {
        SCX_ENGINE_TRACE("vexiExecPortRunRunnable(%s)", typeid(runnable).name());
        if (controller_ != nullptr && controller_->status())
            return eslapi::VEXI_STATUS_TargetBusy;
    }
    if (ended_ || stopRequested_.load())
        return eslapi::VEXI_STATUS_TargetBusy;

    // The simulation thread cannot wait for itself. It runs the call holding none of the engine's
    // locks, as the calls it serves from the queue.
    if (isSimulationThread()) {
        {
            kl::NamedLock lock(workMutex_, "work queue mutex for vexiExecPortRunRunnable");
            if (ended_ || stopRequested_.load() || (!proxyingEnabled_ && debugStarted_))
                return eslapi::VEXI_STATUS_TargetBusy;
        }
        runnable.run();
        return eslapi::VEXI_STATUS_OK;
    }
    // Stopped, a call runs on its own thread under directRunMutex_, which keeps the run from
    // resuming and other direct calls out. Not under workMutex_: a call takes the server's and the
    // callback object's locks, and the simulation thread serves the queue under workMutex_ while
    // it holds those.
    directRunMutex_.lock();
    workMutex_.lock();
    // Tested again now that both mutexes are held, because the run may have ended while this
    // thread waited for another direct call. directRunMutex_ is taken before workMutex_; the
    // opposite order elsewhere could block both threads.
    if (ended_ || stopRequested_.load() || (!proxyingEnabled_ && debugStarted_)) {
        workMutex_.unlock();
        directRunMutex_.unlock();
        return eslapi::VEXI_STATUS_TargetBusy;
    }
    // Until debugging has started, while the stop is being told or while the simulation runs, the
    // models belong to the simulation thread and the call has to go through the queue.
    if (debugStarted_ && !tellingStop_ && (controller_ == nullptr || !controller_->status())) {
        workMutex_.unlock();
        runnable.run();
        directRunMutex_.unlock();
        return eslapi::VEXI_STATUS_OK;
    }
    directRunMutex_.unlock();
    // Without a scheduler only the loop that follows the telling of a stop would serve the queue,
    // so outside it the caller would wait in vain.
    if (scheduler_ == nullptr && !tellingStop_) {
        workMutex_.unlock();
        return eslapi::VEXI_STATUS_TargetBusy;
    }
    bool ran = false;
    // The event holds pointers to the caller's runnable and to the local flag. Both stay valid
    // because this thread does not return before the wait below is over.
    auto* event = new KLRunnableVEXIEvent(&runnable, &ran);
    workQueue_.push_back(event);
    workMutex_.unlock();
    workCondition_.notifyAll();
    if (scheduler_ != nullptr)
        scheduler_->addCallback(&workCallback_);
    if (controller_ != nullptr)
        controller_->wake();
    // A cancelled runnable never ran: its result is not valid either.
    const bool abandoned = event->wait(0);
    // If a stop is requested while the call is queued, processDebug() cancels it, ran stays false
    // and the caller gets TargetBusy.
    return abandoned || !ran ? eslapi::VEXI_STATUS_TargetBusy : eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t SimulationEngine::runDebuggerCall(kl::Runnable& call)
{
    // Once a stop was requested the models are being torn down on the simulation thread: nothing
    // runs them any more, on any thread.
    if (ended_ || stopRequested_.load())
        return eslapi::VEXI_STATUS_TargetBusy;
    // Where the engine does not marshal (marshalling off, the simulation thread itself), the call
    // runs on the caller's thread as it would without the engine.
    if (!vexiExecPortGetProxyingOK()) {
        // With marshalling off and debugging started, vexiExecPortRunRunnable() would answer busy
        // from another thread, so such a call must not be sent there.
        call.run();
        return eslapi::VEXI_STATUS_OK;
    }
    return vexiExecPortRunRunnable(call);
}

bool SimulationEngine::serveWhileWaiting(const std::function<bool()>& done, Clock::time_point deadline,
                                         std::recursive_mutex* gate)
{
    // The debugger calls and the JSON-RPC messages of every other peer, in their order.
    return deliverSelkWhileWaiting(done, deadline, nullptr, gate);
}

void SimulationEngine::wakeWaiting()
{
    // Under the mutex, so that a wake between the waiter's test and its wait is not lost.
    workMutex_.lock();
    workMutex_.unlock();
    workCondition_.notifyAll();
}

bool SimulationEngine::vexiExecPortGetProxyingOK()
{
    kl::NamedLock lock(workMutex_, "work queue mutex for vexiExecPortGetProxyingOK");
    // True sends a call through the engine. After the end or a stop request it is true even with
    // marshalling off, so that the call reaches vexiExecPortRunRunnable() and is refused there. A
    // simulation thread always gets false, since it would wait for itself.
    return (proxyingEnabled_ || !debugStarted_ || ended_ || stopRequested_.load()) && !isSimulationThread();
}

bool SimulationEngine::isSimulationThread() const
{
    const uint32_t caller = kl::platform::currentThreadId();
    // Threads added by addSimulationThreadId() count as well: their calls run at once on their own
    // thread and are not queued.
    return std::find(simulationThreads_.begin(), simulationThreads_.end(), caller) != simulationThreads_.end();
}

size_t SimulationEngine::pendingWork()
{
    kl::NamedLock lock(workMutex_, "work queue mutex for pendingWork");
    return workQueue_.size();
}

void SimulationEngine::simExecPortStop()
{
    SCX_ENGINE_TRACE("simExecPortStop()");
    stopAtDebugPoint(nullptr);
}

void SimulationEngine::simExecPortStopAndFatalError(const std::string& text)
{
    SCX_ENGINE_TRACE("simExecPortStop()");
    // The stop is asked for before the report, so that it has been made even if the handling of a
    // fatal report does not come back.
    stopAtDebugPoint(nullptr);
    getReportHandler()->fatal(getName().c_str(), __FILE__, __LINE__, "%s", text.c_str());
}

void SimulationEngine::simExecPortSimShutdown()
{
    SCX_ENGINE_TRACE("simExecPortSimShutdown()");
    // Attached debuggers decide themselves when the simulation ends, and it ends once the last of
    // them has gone. Set before they are told: one may leave from inside its notice.
    shutdownLeftToDebuggers_.store(true);
    // Told from a copy, since a debugger may remove itself in its notice. If the last one does,
    // RemoveCallbackObject() requests the stop, as the flag is already set. With no debugger at
    // all, the stop is requested below.
    const std::vector<eslapi::VEXISimulationCallback*> callbacks = simulationCallbacks();
    for (eslapi::VEXISimulationCallback* callback : callbacks)
        callback->simShutdown();
    if (callbacks.empty())
        requestStop();
}

void SimulationEngine::simExecPortSimMessage(const char* text)
{
    SCX_ENGINE_TRACE("simExecPortSimMessage()");
    if (text == nullptr)
        text = "";
    // The text goes to the first kind of receiver there is: the debuggers' callback objects, else
    // the port's callbackMessage, else standard output. A null text is sent as an empty one.
    const std::vector<eslapi::VEXISimulationCallback*> callbacks = simulationCallbacks();
    for (eslapi::VEXISimulationCallback* callback : callbacks)
        callback->simMessage(text);
    if (!callbacks.empty())
        return;
    if (vexiExecPort_.callbackMessage.isBound())
        vexiExecPort_.callbackMessage(text);
    else
        std::cout << "\n" << text << "\n" << std::flush;
}

void SimulationEngine::simExecPortSimKilled()
{
    SCX_ENGINE_TRACE("simExecPortSimKilled()");
    std::vector<eslapi::VEXISimulationCallback*> callbacks;
    {
        kl::NamedLock lock(callbackMutex_, "");
        // The list is emptied before the notices, so an object that removes itself finds nothing
        // to remove, and the shutdown notice in end() does not reach the killed debuggers again.
        // The stop is then requested without leaving it to them.
        callbacks.swap(simulationCallbacks_);
    }
    for (eslapi::VEXISimulationCallback* callback : callbacks)
        callback->simKilled();
    requestStop();
}

eslapi::CAInterface* SimulationEngine::simExecPortGetGlobalInterface()
{
    return context_.getInterfaceRegistry();
}

// Lets the given target step and all others run; with a null target all run. The states in
// controlTargetStates_ are 1 for moving, 2 for halted at a debug point and 3 for halted elsewhere.
// Targets that do not take part keep their state. The controller is started in every case, after
// the mutex is released.
bool SimulationEngine::broadcastRunOrStep(scx_control_target_if* target, uint32_t count)
{
    bool anyTarget = false;
    {
        kl::NamedLock lock(controlTargetMutex_, "");
        for (auto& [candidate, state] : controlTargetStates_) {
            const bool takesPart = candidate == target ? candidate->debug_step(count) : candidate->debug_run();
            if (!takesPart)
                continue;
            state = 1;
            anyTarget = true;
            SCX_ENGINE_TRACE("broadcastRunOrStep: target(%p,%s') running/stepping", static_cast<void*>(candidate),
                             controlTargetNames_[candidate].c_str());
        }
    }
    // A simulation with subsystems counts as started even if no control target took part.
    const bool result = anyTarget || !subsystemOrder_.empty();
    if (target == nullptr)
        resetStopTimer();
    else
        startStopTimer();
    if (controller_ != nullptr)
        controller_->run();
    return result;
}

// Stops the controller and returns true only when the targets that matter have halted. If one is
// still on its way, the stop timer is started and false is returned while the controller goes on,
// so that the target can reach its debug point.
bool SimulationEngine::stopAtDebugPoint(scx_control_target_if* target)
{
    {
        kl::NamedLock lock(controlTargetMutex_, "");
        if (stopAll_) {
            // stopAllAtDebug() takes controlTargetMutex_ again on this thread, so the mutex has to
            // be recursive.
            if (!stopAllAtDebug()) {
                startStopTimer();
                return false;
            }
            // The first stop always waits for all targets. In stop-all mode the flag stays true;
            // in stop-one mode it becomes false here, and later stops ask only the target given.
            stopAll_ = stopMode_;
        } else if (target != nullptr) {
            const bool onItsWay = target->debug_stop();
            auto state = controlTargetStates_.find(target);
            if (state != controlTargetStates_.end())
                state->second = onItsWay ? 1 : 2;
            if (onItsWay) {
                startStopTimer();
                return false;
            }
        }
    }
    SCX_ENGINE_TRACE("resetStopTimer():set reset_event");
    resetEvent_.set();
    if (controller_ != nullptr)
        controller_->stop();
    return true;
}

// Asks each moving target to stop and goes on after one that needs more time, so that all get the
// request in the same pass. If A halts and B is on its way, A becomes 2, B stays 1 and the result
// is false; the next call asks only B.
bool SimulationEngine::stopAllAtDebug()
{
    kl::NamedLock lock(controlTargetMutex_, "");
    bool complete = true;
    for (auto& [target, state] : controlTargetStates_) {
        if (state != 1)
            continue;
        const std::string& name = controlTargetNames_[target];
        SCX_ENGINE_TRACE("stopAllAtDebug(): calling target (%p:'%s')::debug_stop().", static_cast<void*>(target),
                         name.c_str());
        if (target->debug_stop()) {
            complete = false;
            continue;
        }
        state = 2;
        SCX_ENGINE_TRACE("stopAllAtDebug(): target (%p:'%s') stopped.", static_cast<void*>(target), name.c_str());
    }
    return complete;
}

void SimulationEngine::registerControlTarget(scx_control_target_if* target, const std::string& instanceName)
{
    if (target == nullptr)
        return;
    kl::NamedLock lock(controlTargetMutex_, "");
    if (controlTargetStates_.count(target) != 0 || controlTargetNames_.count(target) != 0) {
        getReportHandler()->warning(instanceName.c_str(), __FILE__, __LINE__, "%s", "control target already registered");
        return;
    }
    // A new target counts as moving, so the next stop of all targets asks it too.
    controlTargetStates_[target] = 1;
    controlTargetNames_[target] = instanceName;
    SCX_ENGINE_TRACE("registerControlTarget(%p): instanceName='%s'", static_cast<void*>(target), instanceName.c_str());
    // The timeout thread is started with the first control target and only once; a simulation
    // without control targets does not get one.
    if (!stopTimeoutThreadStarted_) {
        stopTimeoutThreadStarted_ = true;
        startStopTimeoutThread();
    }
}

void SimulationEngine::unregisterControlTarget(scx_control_target_if* target)
{
    kl::NamedLock lock(controlTargetMutex_, "");
    controlTargetStates_.erase(target);
    controlTargetNames_.erase(target);
}

void SimulationEngine::controlTargetHalted(scx_control_target_if* target, bool atDebug)
{
    if (target == nullptr)
        return;
    kl::NamedLock lock(controlTargetMutex_, "");
    auto state = controlTargetStates_.find(target);
    if (state == controlTargetStates_.end())
        return;
    const std::string& name = controlTargetNames_[target];
    SCX_ENGINE_TRACE("controlTargetHalted(%p): instanceName='%s'at_debug = %s", static_cast<void*>(target),
                     name.c_str(), boolText(atDebug));
    // What the target reports decides the state: 2 at a debug point, 3 elsewhere. A stop of all
    // targets then passes over it until the next run or step sets it to 1. If is_debuggable()
    // disagrees, that is only traced.
    state->second = atDebug ? 2 : 3;
    if (target->is_debuggable() != atDebug)
        SCX_ENGINE_TRACE("%s: controlTargetHalted(at_debug=%s) does mot match is_debuggable(), could be a model state "
                         "machine issue?",
                         name.c_str(), boolText(atDebug));
}

bool SimulationEngine::isControlTargetAtDebugPoint(scx_control_target_if* target)
{
    kl::NamedLock lock(controlTargetMutex_, "");
    auto state = controlTargetStates_.find(target);
    // An unregistered target counts as being at a debug point, so that nobody waits for a target
    // the engine does not track.
    return state == controlTargetStates_.end() || state->second == 2;
}

void SimulationEngine::startStopTimer()
{
    // While the timer is armed, further calls leave it alone, so repeated stop attempts do not
    // extend the time. resetEvent_ is cleared before startEvent_ is set, so a waiter woken by the
    // start does not find a reset left from an earlier stop.
    if (stopTimerArmed_.load())
        return;
    SCX_ENGINE_TRACE("startStopTimer():clear reset_event; set start_event");
    resetEvent_.reset();
    startEvent_.set();
    stopTimerArmed_.store(true);
}

void SimulationEngine::resetStopTimer()
{
    SCX_ENGINE_TRACE("resetStopTimer():set reset_event");
    resetEvent_.set();
}

void SimulationEngine::setStopMode()
{
    kl::NamedLock lock(controlTargetMutex_, "");
    // The presence of the variable alone selects stopping one target; its value is not read.
    stopMode_ = !QZEnvironmentVariables::is_env_present("WV_SCX_DEBUG_ONE");
    SCX_ENGINE_TRACE(stopMode_ ? "Using stop_mode=SCX_STOP_ALL_DEBUGGABLE." : "Using stop_mode=SCX_STOP_ONE_DEBUGGABLE.");
    stopAll_ = true;
}

bool SimulationEngine::hasDebuggerConnection()
{
    return connectionCount() != 0;
}

void SimulationEngine::runCycleLimited()
{
    eslapi::VEXI* vexi = nullptr;
    for (const eslapi::VEXITargetInfo_t* record : targets_) {
        if (record->executesSoftware == 0)
            continue;
        auto iface = nameToInterface_.find(record->instanceName);
        if (iface != nameToInterface_.end() && iface->second != nullptr)
            vexi = static_cast<eslapi::VEXI*>(iface->second->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
        // Only the first target that executes software is considered. If it has no debug
        // interface, the search does not go on to the next and the start fails below.
        break;
    }
    bool failed = false;
    if (vexi == nullptr) {
        std::cerr << "Fatal Error: no target executes software, so the cycle limit cannot be applied.\n" << std::flush;
        failed = true;
    } else if (cycleLimit_ > 0xFFFFFFFFull) {
        // VEXIExecSingleStep() takes a 32-bit count. A limit of 4294967295 still fits and goes
        // that way; 4294967296 would be cut to 0, so it is sent as a text command with the count
        // in decimal.
        const std::string command = "Korrow-Step64:" + std::to_string(cycleLimit_);
        const eslapi::VEXIReturn_t status =
            vexi->VEXIXfaceBypass(static_cast<uint32_t>(command.size()), command.c_str(), 0, nullptr);
        if (status != eslapi::VEXI_STATUS_OK) {
            if (status == eslapi::VEXI_STATUS_UnknownCommand)
                std::cerr << "Model does not support cyclelimit >= 2^32.\n";
            std::cerr << "Fatal Error: VEXIXfaceBypass(..) returned error.\n" << std::flush;
            failed = true;
        }
    } else if (vexi->VEXIExecSingleStep(static_cast<uint32_t>(cycleLimit_), true, false) != eslapi::VEXI_STATUS_OK) {
        std::cerr << "Fatal Error: VEXIExecSingleStep(..) returned error.\n" << std::flush;
        failed = true;
    }
    // A failed start is an error, not a run that reached its limit.
    if (failed) {
        // Counted as an error, and the flag keeps notify_stopped() from giving the cycle limit as
        // the reason for the stop that follows.
        ++errorCount_;
        cycleLimitFailed_ = true;
        requestStop();
    }
}

} // namespace scx
