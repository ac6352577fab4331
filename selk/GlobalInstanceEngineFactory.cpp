#include "selk/GlobalInstanceEngineFactory.h"

#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInterfaces.h"

namespace selk {

EngineSelkInstance::EngineSelkInstance(SelkEngine& engine, r0master::SelkConnectionInterface* connection,
                                       r0master::SelkGlobalInstance* globalInstance)
    : connection_(connection), globalInstance_(globalInstance)
{
    // Proxy first: the registration itself already goes through the engine.
    if (connection_ != nullptr)
        connection_->setProxyInterface(engine.selkProxy());
    instance_ = std::make_unique<r0master::SelkInstance>(connection_, engineinstance::kInstanceName,
                                                         engineinstance::kInstanceFlags);
}

EngineSelkInstance::~EngineSelkInstance() = default;

void EngineSelkInstance::notifySimulationPhase(uint64_t, uint32_t) {}

void EngineSelkInstance::notifySimulationTimeEvent(uint32_t) {}

void EngineSelkInstance::unregisterFunctions() {}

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

GlobalInstanceEngineFactory& installGlobalInstanceEngineFactory()
{
    static GlobalInstanceEngineFactory* factory = new GlobalInstanceEngineFactory;
    installSelkEngineFactory(factory);
    return *factory;
}

} // namespace selk
