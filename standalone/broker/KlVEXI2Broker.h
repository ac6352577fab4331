#pragma once

#include "debug/VEXIBroker.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "standalone/broker/KlVEXI2SimulationFactory.h"
#include "standalone/broker/VexiExport.h"

namespace eslapi {

// What CreateVEXIBroker hands a debugger: one factory, and the simulations it made.
class VEXI_SYSTEM_EXPORT KlVEXI2Broker : public VEXIBroker {
public:
    // Takes over the component factory.
    KlVEXI2Broker(kl::ComponentFactory* componentFactory, const char* platformName);
    ~KlVEXI2Broker() override;
    KlVEXI2Broker(const KlVEXI2Broker&) = delete;
    KlVEXI2Broker& operator=(const KlVEXI2Broker&) = delete;

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override;
    void Release() override;
    VEXIReturn_t GetSimulationFactories(uint32_t startIndex, uint32_t desiredNumberOfFactories,
                                        VEXISimulationFactory** factories, uint32_t* actualNumberOfFactories) override;
    VEXIReturn_t GetSimulationInfos(uint32_t startIndex, uint32_t desiredNumberOfSimulationInfos,
                                    VEXISimulationInfo_t* simulationInfos,
                                    uint32_t* actualNumberOfSimulationInfos) override;
    VEXISimulation* SelectSimulation(uint32_t simulationId, VEXIErrorCallback* errorCallback,
                                     VEXISimulationCallback* simulationCallback, const bool* enable) override;

    KlVEXI2SimulationFactory& factory() { return factory_; }

private:
    KlVEXI2SimulationFactory factory_;
    CAInterfaceRegistry registry_;
};

} // namespace eslapi
