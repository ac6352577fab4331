#include "selk/GlobalInstanceEngineFactory.h"

#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkInstanceSimulation.h"
#include "selk/SelkInstanceSimulationTime.h"
#include "selk/SelkInterfaces.h"
#include "selk/SelkLog.h"

namespace selk {

using namespace r0master;

EngineSelkInstance::EngineSelkInstance(SelkEngine& engine, SelkConnectionInterface* connection,
                                       SelkGlobalInstance* globalInstance)
    : engine_(engine), connection_(connection), globalInstance_(globalInstance)
{
    // Proxy first: the registration itself already goes through the engine.
    if (connection_ != nullptr)
        connection_->setProxyInterface(engine.selkProxy());
    instance_ = std::make_unique<SelkInstance>(connection_, engineinstance::kInstanceName,
                                               engineinstance::kInstanceFlags);
    SelkInstanceComposer& composer = instance_->getComposer();
    composer.setDefaultRegisterReadDelegate(
        ResourceReadDelegate::fromMember<EngineSelkInstance, &EngineSelkInstance::readRegister>(this));
    composer.setDefaultRegisterWriteDelegate(
        ResourceWriteDelegate::fromMember<EngineSelkInstance, &EngineSelkInstance::writeRegister>(this));
    composer.beginRegisterGroup(engineinstance::kRegisterGroup, engineinstance::kRegisterGroupDescription,
                                SelkInstanceComposer::kNone, "");
    composer.addStringRegister(engineinstance::kThreadIdSimulation, engineinstance::kThreadIdSimulationDescription)
        .info()
        .rwMode = engineinstance::kReadOnly;
    composer.addStringRegister(engineinstance::kThreadIdResourceRd, engineinstance::kThreadIdResourceRdDescription)
        .info()
        .rwMode = engineinstance::kReadOnly;

    SelkInstanceEvent& events = composer.getEventAddOn();
    simulationTime_ = std::make_unique<SelkInstanceSimulationTime>(instance_.get(), &events);
    simulationTime_->setRunDelegate(
        SimulationTimeRunDelegate::fromMember<EngineSelkInstance, &EngineSelkInstance::timeRun>(this));
    simulationTime_->setStopDelegate(
        SimulationTimeStopDelegate::fromMember<EngineSelkInstance, &EngineSelkInstance::timeStop>(this));
    simulationTime_->setGetDelegate(
        SimulationTimeGetDelegate::fromMember<EngineSelkInstance, &EngineSelkInstance::timeGet>(this));

    simulation_ = std::make_unique<SelkInstanceSimulation>(instance_.get());
    simulation_->setEventHandler(events);
    simulation_->setResetDelegate(
        SimulationResetDelegate::fromMember<EngineSelkInstance, &EngineSelkInstance::reset>(this));
    simulation_->setRequestShutdownDelegate(
        SimulationRequestShutdownDelegate::fromMember<EngineSelkInstance, &EngineSelkInstance::requestShutdown>(this));
    simulation_->setGetInstantiationParameterInfoDelegate(
        GetInstantiationParameterInfoDelegate::fromMember<EngineSelkInstance, &EngineSelkInstance::getParameterInfos>(
            this));
    simulation_->setSetInstantiationParameterValueDelegate(
        SetInstantiationParameterValueDelegate::fromMember<EngineSelkInstance, &EngineSelkInstance::setParameterValue>(
            this));
    // The parameters do not change before instantiation: listed once.
    simulation_->setParameterInfoCacheMode(1);
}

EngineSelkInstance::~EngineSelkInstance()
{
    // A call under way on another thread may be inside an add-on: the instance leaves the registry and
    // its channel first, which waits for the deliveries under way, and then the add-ons go.
    if (instance_ != nullptr && instance_->isRegistered()) {
        try {
            instance_->unregisterInstance();
        } catch (...) {
        }
    }
    simulation_.reset();
    simulationTime_.reset();
}

void EngineSelkInstance::notifySimulationPhase(uint64_t time, uint32_t phase)
{
    simulation_->notifySimulationPhase(time, phase);
}

void EngineSelkInstance::notifySimulationTimeEvent(uint32_t reason)
{
    simulationTime_->notifySimulationTimeEvent(static_cast<int32_t>(reason));
}

void EngineSelkInstance::unregisterFunctions()
{
    // simulation_instantiate succeeding has switched already.
    if (instance_->getDecoder().hasFunction("simulation_instantiate"))
        simulation_->switchToInstantiatedFunctions();
}

int32_t EngineSelkInstance::readRegister(const ResourceInfo& resource, ResourceReadResult& result)
{
    return engine_.readThreadIdRegister(resource, result);
}

int32_t EngineSelkInstance::writeRegister(const ResourceInfo& resource, const ResourceWriteValue& value)
{
    return engine_.writeThreadIdRegister(resource, value);
}

int32_t EngineSelkInstance::reset(const SimulationResetOptions& options)
{
    return engine_.selkSimulationReset(options.allowPartialReset ? 1u : 0u);
}

int32_t EngineSelkInstance::requestShutdown()
{
    return engine_.selkRequestShutdown();
}

int32_t EngineSelkInstance::getParameterInfos(std::vector<ResourceInfo>& infos, int32_t)
{
    infos.clear();
    engine_.getParameterResourceInfos(infos);
    return E_ok;
}

int32_t EngineSelkInstance::setParameterValue(const InstantiationParameterValue& value)
{
    const int32_t code = engine_.setInstantiationParameterValue(value);
    if (code != E_ok)
        selkLogWarning(instance_->getLogChannel(), "instantiation parameter %s refused: %s\n", value.name.c_str(),
                       selkErrorCodeToString(code).c_str());
    return code;
}

int32_t EngineSelkInstance::timeRun()
{
    return engine_.selkSimulationTimeRun();
}

int32_t EngineSelkInstance::timeStop()
{
    return engine_.selkSimulationTimeStop();
}

int32_t EngineSelkInstance::timeGet(uint64_t& ticks, uint64_t& tickHz, bool& running)
{
    return engine_.selkSimulationTimeGet(ticks, tickHz, running);
}

void EngineSelkInstance::withdrawProxy()
{
    if (connection_ != nullptr)
        connection_->setProxyInterface(nullptr);
}

void EngineSelkInstance::setLogMessages(uint64_t level)
{
    if (globalInstance_ != nullptr)
        globalInstance_->setLogMessages(level);
}

r0master::SelkConnectionInterface* GlobalInstanceEngineFactory::createGlobalInstance()
{
    // One per process and kept to its end: instances of plug-ins may outlive the engine.
    if (globalInstance_ == nullptr)
        globalInstance_ = new r0master::SelkGlobalInstance;
    return globalInstance_;
}

SelkEngineInstance* GlobalInstanceEngineFactory::createEngineInstance(SelkEngine& engine,
                                                                      r0master::SelkConnectionInterface* connection)
{
    r0master::SelkGlobalInstance* global = connection == globalInstance_ ? globalInstance_ : nullptr;
    engineInstances_.push_back(std::make_unique<EngineSelkInstance>(engine, connection, global));
    return engineInstances_.back().get();
}

void GlobalInstanceEngineFactory::shutdownGlobalInstance()
{
    if (globalInstance_ != nullptr)
        globalInstance_->shutdown();
}

GlobalInstanceEngineFactory& installGlobalInstanceEngineFactory()
{
    static GlobalInstanceEngineFactory* factory = new GlobalInstanceEngineFactory;
    installSelkEngineFactory(factory);
    return *factory;
}

} // namespace selk
