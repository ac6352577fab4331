#include "standalone/broker/KlVEXI2Simulation.h"

#include "debug/VEXIBroker.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/Params.h"
#include "standalone/SimulationEngine.h"
#include "standalone/broker/KlVEXI2Broker.h"
#include "standalone/broker/KlVEXI2SimulationFactory.h"
#include "trace/plugins/TracePluginInstancesManager.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace eslapi {

namespace {

const char* const kSystemNamePrefix = "Kiln Maker:";
const char* const kPluginRegistrationFailed = "Failed to register all plugins";
const char* const kPluginComponentType = "Plugin";

// Debugger calls running on this thread (a remote call, wherever the engine runs it).
thread_local int t_debuggerCalls = 0;

class CountedCall : public kl::Runnable {
public:
    explicit CountedCall(kl::Runnable& call) : call_(call) {}
    VEXIReturn_t run() override
    {
        ++t_debuggerCalls;
        const VEXIReturn_t result = call_.run();
        --t_debuggerCalls;
        return result;
    }

private:
    kl::Runnable& call_;
};

} // namespace

KlVEXI2Simulation::KlVEXI2Simulation(const kl::Params& parameters, kl::ComponentFactory* componentFactory,
                                     VEXIErrorCallback* errorCallback, VEXISimulationCallback* simulationCallback,
                                     const unsigned char* enable, KlVEXI2Broker* broker,
                                     KlVEXI2SimulationFactory* factory,
                                     const std::vector<QTV::v0::PluginInstance*>& pluginInstances)
    : pluginInstances_(std::make_unique<TracePluginInstancesManager>(pluginInstances)),
      globalRegistry_("KlVEXI2Simulation::globalInterfaceRegistry", true), componentRegistry_(&globalRegistry_),
      simulationRegistry_("KlVEXI2Simulation::simulationInterfaceRegistry", true), broker_(broker), factory_(factory)
{
    registerInterface<kl::ComponentRegistry>(&globalRegistry_, &componentRegistry_);
    registerInterface<VEXISimulation>(&simulationRegistry_, this);
    registerInterface<VEXISimulationCallback>(&simulationRegistry_, this);
    registerInterface<VEXIErrorCallback>(&simulationRegistry_, this);
    if (broker_ != nullptr)
        registerInterface<VEXIBroker>(&simulationRegistry_, broker_);
    registerInterface<kl::DebugCallRunner>(&simulationRegistry_, &callRunner_);
    componentRegistry_.registerComponent("vexiSimulation", &simulationRegistry_);

    if (simulationCallback != nullptr && enable != nullptr)
        recordCallback(simulationCallback, EnableBytes{enable[0], enable[1], enable[2]});
    addErrorCallback(errorCallback);

    const std::string factoryName = factory_ != nullptr ? factory_->GetName() : "";
    engine_ = std::make_unique<kl::SimulationEngine>(componentFactory, &globalRegistry_, &simulationRegistry_,
                                                     factoryName, static_cast<VEXISimulationCallback*>(this),
                                                     static_cast<VEXIErrorCallback*>(this));
    engine_->setVerbose(0);
    engine_->initialize(parameters);

    collectModelTargets(componentFactory, factoryName);
    collectPluginTargets(factoryName);
    if (!pluginInstances_->RegisterInstances(&globalRegistry_))
        engine_->simExecPort_stopAndFatalError(kPluginRegistrationFailed);
}

KlVEXI2Simulation::~KlVEXI2Simulation()
{
    // The model goes before the plug-ins: its teardown may still emit trace events into them,
    // and the engine's target-info map names the plug-ins' debug adapters. Plug-ins not yet released
    // are released now: one that serves debuggers from its own threads would otherwise reach into
    // this deleted simulation.
    joinPluginRelease();
    if (engine_ != nullptr)
        engine_->destroy();
    pluginInstances_->ReleaseInstances();
    pluginInstances_.reset();
    targetRecords_.clear();
    targetDescriptions_.clear();
    engine_.reset();
}

void KlVEXI2Simulation::collectModelTargets(kl::ComponentFactory* componentFactory, const std::string& factoryName)
{
    const std::string systemName = kSystemNamePrefix + factoryName;
    const uint32_t count = componentFactory != nullptr ? componentFactory->getTargetInfoCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const kl::ComponentInfoRecord* info = componentFactory->getTargetInfo(i);
        if (info == nullptr || info->targetInfo == nullptr)
            continue;
        const std::string instanceName =
            info->instancePath.empty() ? factoryName : factoryName + "." + info->instancePath;
        if (!engine_->hasTarget(instanceName))
            continue;
        const uint32_t id = static_cast<uint32_t>(targetDescriptions_.size());
        auto description = std::make_unique<VEXITargetInfo_t>(*info->targetInfo);
        description->id = id;
        copyTextField(description->instanceName, info->instancePath.c_str());
        copyTextField(description->systemName, systemName.c_str());
        targetNames_[id] = instanceName;
        targetRecords_[id] = description.get();
        targetDescriptions_.push_back(std::move(description));
    }
    modelTargetCount_ = targetDescriptions_.size();
}

void KlVEXI2Simulation::collectPluginTargets(const std::string& factoryName)
{
    const std::string systemName = kSystemNamePrefix + factoryName;
    for (const auto& [name, vexi] : pluginInstances_->collectVEXIInterfaces()) {
        const uint32_t id = static_cast<uint32_t>(targetDescriptions_.size());
        auto description = std::make_unique<VEXITargetInfo_t>();
        description->id = id;
        copyTextField(description->targetName, name.c_str());
        copyTextField(description->instanceName, name.c_str());
        copyTextField(description->componentType, kPluginComponentType);
        copyTextField(description->systemName, systemName.c_str());
        description->numberOfParameters = 0;
        description->isHardwareModel = 0;
        description->systemID = 0;
        description->executesSoftware = false;
        description->canRunInBackground = false;
        targetRecords_[id] = description.get();
        targetDescriptions_.push_back(std::move(description));
    }
}

CAInterface* KlVEXI2Simulation::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return simulationRegistry_.ObtainInterface(ifName, minRev, actualRev);
}

void KlVEXI2Simulation::Release(bool shutdown)
{
    const bool gone = engine_ != nullptr && engine_->simulationRelease(shutdown);
    // The plug-ins an earlier release let go are gone before this one tells of the end: their servers'
    // callbacks would be told on the channels their release closes.
    if (gone && mayJoinPluginRelease()) {
        bool started = false;
        {
            std::lock_guard<std::mutex> guard(releaseLock_);
            started = pluginReleaseStarted_;
        }
        if (started)
            joinPluginRelease();
    }
    if (shutdown)
        simShutdown();
    if (gone) {
        released_ = true;
        releasePluginsAfterTheModel();
    }
}

void KlVEXI2Simulation::releasePluginsAfterTheModel()
{
    {
        std::lock_guard<std::mutex> guard(releaseLock_);
        if (!pluginReleaseStarted_) {
            pluginReleaseStarted_ = true;
            try {
                pluginRelease_ = std::thread([this] {
                    // Waits for a teardown under way elsewhere, and for the simulation thread's end.
                    engine_->destroy();
                    pluginInstances_->ReleaseInstances();
                });
            } catch (const std::system_error&) {
                // Left to the simulation's destruction.
            }
        }
    }
    if (mayJoinPluginRelease())
        joinPluginRelease();
}

bool KlVEXI2Simulation::mayJoinPluginRelease() const
{
    // The plug-ins' release stops their servers and joins their threads, which wait for the
    // simulation thread and run debugger calls: neither may wait for it (single-threaded, the thread
    // that drains the engine's queue, a host's callback told of the end on it among them).
    return t_debuggerCalls == 0 && !engine_->onSimulationThread();
}

void KlVEXI2Simulation::joinPluginRelease()
{
    std::lock_guard<std::mutex> guard(joinLock_);
    if (pluginRelease_.joinable())
        pluginRelease_.join();
}

void KlVEXI2Simulation::recordCallback(VEXISimulationCallback* callback, const EnableBytes& bytes)
{
    kl::NamedLock lock(callbackLock_, "KlVEXI2Simulation::recordCallback");
    callbacks_[callback] = bytes;
}

void KlVEXI2Simulation::AddCallbackObject(VEXISimulationCallback* callbackObj)
{
    if (callbackObj != nullptr)
        recordCallback(callbackObj, EnableBytes{1, 1, 1});
}

void KlVEXI2Simulation::RemoveCallbackObject(VEXISimulationCallback* callbackObj)
{
    kl::NamedLock lock(callbackLock_, "KlVEXI2Simulation::RemoveCallbackObject");
    callbacks_.erase(callbackObj);
}

void KlVEXI2Simulation::addErrorCallback(VEXIErrorCallback* errorCallback)
{
    if (errorCallback == nullptr)
        return;
    kl::NamedLock lock(errorLock_, "KlVEXI2Simulation::addErrorCallback");
    errorCallbacks_.insert(errorCallback);
}

bool KlVEXI2Simulation::attach(VEXIErrorCallback* errorCallback, VEXISimulationCallback* simulationCallback,
                               const bool* enable)
{
    if (released_ || engine_ == nullptr)
        return false;
    if (simulationCallback != nullptr && enable != nullptr) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(enable);
        recordCallback(simulationCallback, EnableBytes{bytes[0], bytes[1], bytes[2]});
    }
    engine_->addReference();
    addErrorCallback(errorCallback);
    return true;
}

VEXIReturn_t KlVEXI2Simulation::GetTargetInfos(uint32_t startIndex, uint32_t desiredNumberOfTargetInfos,
                                               VEXITargetInfo_t* targetInfos, uint32_t* actualNumberOfTargetInfos)
{
    if (targetInfos == nullptr || actualNumberOfTargetInfos == nullptr)
        return VEXI_STATUS_IllegalArgument;
    if (startIndex >= targetDescriptions_.size()) {
        *actualNumberOfTargetInfos = 0;
        return VEXI_STATUS_IllegalArgument;
    }
    const size_t count = std::min<size_t>(desiredNumberOfTargetInfos, targetDescriptions_.size() - startIndex);
    for (size_t i = 0; i < count; ++i)
        targetInfos[i] = *targetDescriptions_[startIndex + i];
    *actualNumberOfTargetInfos = static_cast<uint32_t>(count);
    return VEXI_STATUS_OK;
}

VEXI* KlVEXI2Simulation::GetTarget(uint32_t id)
{
    // Once the model is gone the plug-ins are released too: their debug adapters must not be handed out.
    // A teardown under way (a shutdown told before it is done) hands out nothing either.
    if (engine_ == nullptr || released_ || engine_->isDestroying())
        return nullptr;
    VEXI* target = nullptr;
    if (id < modelTargetCount_)
        target = engine_->connectToTarget(targetNames_[id]);
    else
        target = pluginInstances_->getInterfaceAt(id - modelTargetCount_);
    if (target != nullptr) {
        auto record = targetRecords_.find(id);
        if (record != targetRecords_.end())
            engine_->registerTargetInfo(target, record->second);
    }
    return target;
}

size_t KlVEXI2Simulation::forEachEnabled(CallbackKind kind, void (VEXISimulationCallback::*call)())
{
    kl::NamedLock lock(callbackLock_, "KlVEXI2Simulation::forEachEnabled");
    size_t called = 0;
    for (const auto& [callback, bytes] : callbacks_) {
        if (bytes[kind] == 1) {
            (callback->*call)();
            ++called;
        }
    }
    return called;
}

void KlVEXI2Simulation::simMessage(const char* message)
{
    if (message == nullptr)
        return;
    size_t called = 0;
    {
        kl::NamedLock lock(callbackLock_, "KlVEXI2Simulation::simMessage");
        for (const auto& [callback, bytes] : callbacks_) {
            if (bytes[kMessage] == 1) {
                callback->simMessage(message);
                ++called;
            }
        }
    }
    if (called == 0) {
        std::fputs(message, stdout);
        std::fflush(stdout);
    }
}

void KlVEXI2Simulation::simShutdown()
{
    forEachEnabled(kShutdown, &VEXISimulationCallback::simShutdown);
}

void KlVEXI2Simulation::simKilled()
{
    forEachEnabled(kKilled, &VEXISimulationCallback::simKilled);
}

void KlVEXI2Simulation::Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* text)
{
    kl::NamedLock lock(errorLock_, "KlVEXI2Simulation::Error");
    for (VEXIErrorCallback* callback : errorCallbacks_)
        callback->Error(severity, errorCode, parameterId, text);
}

CAInterface* KlVEXI2Simulation::CallRunner::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return owner_.simulationRegistry_.ObtainInterface(ifName, minRev, actualRev);
}

VEXIReturn_t KlVEXI2Simulation::CallRunner::runDebuggerCall(kl::Runnable& call)
{
    kl::SimulationEngine* engine = owner_.engine_.get();
    // Once a teardown has begun nothing runs the models any more.
    if (engine == nullptr || owner_.released_.load() || engine->isDestroying())
        return VEXI_STATUS_TargetBusy;
    CountedCall counted(call);
    return engine->vexiExecPort_runRunnable(counted);
}

bool KlVEXI2Simulation::CallRunner::serveWhileWaiting(const std::function<bool()>& done, Clock::time_point deadline,
                                                      std::recursive_mutex* gate)
{
    kl::SimulationEngine* engine = owner_.engine_.get();
    return engine != nullptr &&
           engine->serveDebuggerCalls(done, deadline, [this] { return owner_.released_.load(); }, gate);
}

void KlVEXI2Simulation::CallRunner::wakeWaiting()
{
    if (kl::SimulationEngine* engine = owner_.engine_.get())
        engine->wakeDebuggerCalls();
}

kl::platform::InputWake* KlVEXI2Simulation::CallRunner::consoleWake()
{
    kl::SimulationEngine* engine = owner_.engine_.get();
    return engine != nullptr ? &engine->consoleWake() : nullptr;
}

bool KlVEXI2Simulation::instantiationFailed() const
{
    return engine_ != nullptr && engine_->getErrorStatus() != 0;
}

std::string KlVEXI2Simulation::instantiationError() const
{
    return engine_ != nullptr ? engine_->getErrorText() : std::string();
}

void KlVEXI2Simulation::releasePlugins()
{
    pluginInstances_->ReleaseInstances();
}

} // namespace eslapi
