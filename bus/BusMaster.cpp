#include "bus/BusMaster.h"

#include "debug/VEXITraceStub.h"
#include "runtime/core/TypedConnector.h"

namespace pv {

BusMaster::BusMaster(const std::string& instanceName, kl::SimulationContext* context)
    : kl::Component(instanceName, context), cache_(&pvbus_m)
{
    cache_.decideDirectMemory(instanceName);
    publishPeerPort("control", &control);
    publishPeerPort("reset", &reset);
    publishPeerPort("pvbus_m", &pvbus_m);
    kl::bindMemberBehaviour<&BusMaster::busMapChanged>(pvbus_m.busMapChanged, this);
    kl::bindMemberBehaviour<&BusMaster::controlReset>(controlPort().reset, this);
    if (context != nullptr) {
        stub_ = std::make_unique<kr::VEXITraceStub>(context, "PVBusMaster", getHierarchicalName(), this);
        stub_->trace().addTraceSource(&cache_.busDeadlockTrace);
    }
}

BusMaster::~BusMaster() = default;

bool BusMaster::handleMessage(uint32_t kind, const char* text)
{
    switch (kind) {
    case BusMapSingleton::kStartDiscovery:
        node_.discoverBus(pvbus_m, getHierarchicalName());
        node_.setName(getHierarchicalName(), true);
        return true;
    case BusMapSingleton::kExitRequest:
        if (controlPort().quit.isUnbound())
            return false;
        controlPort().quit();
        return true;
    case BusMapSingleton::kError:
    case BusMapSingleton::kWarning:
        if (controlPort().message.isUnbound())
            return false;
        controlPort().message(text != nullptr ? text : "", kind == BusMapSingleton::kError ? -1 : 0);
        return true;
    default: return false;
    }
}

void BusMaster::busMapChanged(uint64_t base, uint64_t size)
{
    cache_.busMapChanged(base, size);
}

void BusMaster::controlReset(int)
{
    BusDiscoveryMutex* mutex = BusDiscoveryMutex::instance();
    mutex->lock();
    busMapReport(BusMapSingleton::kBuildOnce, "");
    mutex->unlock();
}

LegacyTransactionGeneratorFactory::LegacyTransactionGeneratorFactory() : BusMaster(std::string(), nullptr)
{
    kl::bindMemberBehaviour<&LegacyTransactionGeneratorFactory::createTransactionGenerator>(
        control.createTransactionGenerator, this);
    kl::bindMemberBehaviour<&LegacyTransactionGeneratorFactory::onReset>(control.reset, this);
    kl::bindMemberBehaviour<&LegacyTransactionGeneratorFactory::onSignal>(reset.setValue, this);
}

LegacyTransactionGeneratorFactory::~LegacyTransactionGeneratorFactory()
{
    deleteGenerators();
}

TransactionGenerator* LegacyTransactionGeneratorFactory::createTransactionGenerator()
{
    return remember(new TransactionGeneratorImpl(this, &channelBusMaster()));
}

void LegacyTransactionGeneratorFactory::onReset()
{
    channelBusMaster().noteMasterReset();
}

void LegacyTransactionGeneratorFactory::onSignal(kl::Signal::State state)
{
    if (noteResetLevel(state))
        channelBusMaster().noteMasterReset();
}

StreamingTransactionGeneratorFactory::StreamingTransactionGeneratorFactory() : BusMaster(std::string(), nullptr)
{
    kl::bindMemberBehaviour<&StreamingTransactionGeneratorFactory::createStreamingTransactionGenerator>(
        control.createStreamingTransactionGenerator, this);
    kl::bindMemberBehaviour<&StreamingTransactionGeneratorFactory::onReset>(control.reset, this);
    kl::bindMemberBehaviour<&StreamingTransactionGeneratorFactory::onSignal>(reset.setValue, this);
}

StreamingTransactionGeneratorFactory::~StreamingTransactionGeneratorFactory()
{
    deleteGenerators();
}

StreamingTransactionGenerator* StreamingTransactionGeneratorFactory::createStreamingTransactionGenerator()
{
    return remember(new StreamingTransactionGeneratorImpl(this, &channelBusMaster()));
}

void StreamingTransactionGeneratorFactory::onReset()
{
    channelBusMaster().noteMasterReset();
}

void StreamingTransactionGeneratorFactory::onSignal(kl::Signal::State state)
{
    if (noteResetLevel(state))
        channelBusMaster().noteMasterReset();
}

RandomContextTransactionGeneratorFactory::RandomContextTransactionGeneratorFactory() : BusMaster(std::string(), nullptr)
{
    kl::bindMemberBehaviour<&RandomContextTransactionGeneratorFactory::createRandomContextTransactionGenerator>(
        control.createRandomContextTransactionGenerator, this);
    kl::bindMemberBehaviour<&RandomContextTransactionGeneratorFactory::onReset>(control.reset, this);
    kl::bindMemberBehaviour<&RandomContextTransactionGeneratorFactory::onSignal>(reset.setValue, this);
}

RandomContextTransactionGeneratorFactory::~RandomContextTransactionGeneratorFactory()
{
    deleteGenerators();
}

RandomContextTransactionGenerator* RandomContextTransactionGeneratorFactory::createRandomContextTransactionGenerator()
{
    return remember(new RandomContextTransactionGeneratorImpl(this, &channelBusMaster()));
}

void RandomContextTransactionGeneratorFactory::onReset()
{
    channelBusMaster().noteMasterReset();
}

void RandomContextTransactionGeneratorFactory::onSignal(kl::Signal::State state)
{
    if (noteResetLevel(state))
        channelBusMaster().noteMasterReset();
}

BusMasterImpl::BusMasterImpl(const std::string& instanceName, kl::SimulationContext* context)
    : BusMaster(instanceName, context)
{
}

BusMasterImpl::~BusMasterImpl() = default;

kl::ComponentBase* BusMasterFactory::instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                                 const kl::Params&)
{
    return new BusMasterImpl(instanceName, context);
}

BusMasterFactory* BusMaster_GetFactory()
{
    return new BusMasterFactory();
}

} // namespace pv
