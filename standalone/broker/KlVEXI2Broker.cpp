#include "standalone/broker/KlVEXI2Broker.h"

#include "standalone/broker/KlVEXI2Simulation.h"

namespace eslapi {

KlVEXI2Broker::KlVEXI2Broker(kl::ComponentFactory* componentFactory, const char* platformName)
    : factory_(componentFactory, platformName, this), registry_("KlVEXI2Broker", true)
{
    registerInterface<VEXIBroker>(&registry_, this);
}

KlVEXI2Broker::~KlVEXI2Broker() = default;

CAInterface* KlVEXI2Broker::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return registry_.ObtainInterface(ifName, minRev, actualRev);
}

void KlVEXI2Broker::Release()
{
    delete this;
}

VEXIReturn_t KlVEXI2Broker::GetSimulationFactories(uint32_t startIndex, uint32_t desiredNumberOfFactories,
                                                   VEXISimulationFactory** factories,
                                                   uint32_t* actualNumberOfFactories)
{
    if (factories == nullptr || actualNumberOfFactories == nullptr || desiredNumberOfFactories == 0)
        return VEXI_STATUS_IllegalArgument;
    *actualNumberOfFactories = 0;
    if (startIndex == 0) {
        factories[0] = &factory_;
        *actualNumberOfFactories = 1;
    }
    return VEXI_STATUS_OK;
}

VEXIReturn_t KlVEXI2Broker::GetSimulationInfos(uint32_t startIndex, uint32_t desiredNumberOfSimulationInfos,
                                               VEXISimulationInfo_t* simulationInfos,
                                               uint32_t* actualNumberOfSimulationInfos)
{
    if (simulationInfos == nullptr || actualNumberOfSimulationInfos == nullptr)
        return VEXI_STATUS_IllegalArgument;
    *actualNumberOfSimulationInfos = 0;
    const size_t count = factory_.simulationCount();
    for (size_t position = startIndex; position < count && *actualNumberOfSimulationInfos < desiredNumberOfSimulationInfos;
         ++position) {
        VEXISimulationInfo_t& info = simulationInfos[*actualNumberOfSimulationInfos];
        info.id = static_cast<uint32_t>(position);
        copyTextField(info.name, factory_.GetName());
        copyTextField(info.description, factory_.GetDescription());
        ++*actualNumberOfSimulationInfos;
    }
    return VEXI_STATUS_OK;
}

VEXISimulation* KlVEXI2Broker::SelectSimulation(uint32_t simulationId, VEXIErrorCallback* errorCallback,
                                                VEXISimulationCallback* simulationCallback, const bool* enable)
{
    KlVEXI2Simulation* simulation = factory_.simulationAt(simulationId);
    if (simulation == nullptr)
        return nullptr;
    // A simulation whose model is gone stays listed but can no longer be joined.
    if (!simulation->attach(errorCallback, simulationCallback, enable))
        return nullptr;
    return simulation;
}

} // namespace eslapi
