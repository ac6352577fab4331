#pragma once

#include "debug/VEXIBroker.h"
#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/Params.h"
#include "standalone/broker/VexiExport.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kl {
class ComponentFactory;
class TracePluginManager;
} // namespace kl

namespace eslapi {

class KlVEXI2Broker;
class KlVEXI2Simulation;

// The one simulation factory of the library: offers the board's (and the loaded plug-ins')
// parameters and instantiates simulations of the board. Owned by its broker.
class VEXI_SYSTEM_EXPORT KlVEXI2SimulationFactory : public VEXISimulationFactory {
public:
    static constexpr uint32_t kModelParameterBase = 0x20000000;
    static constexpr uint32_t kPluginParameterBase = 0x30000000;
    static constexpr uint32_t kEndOfValues = 0xFFFFFFFF;

    // Takes over the component factory (released with this object).
    KlVEXI2SimulationFactory(kl::ComponentFactory* componentFactory, const char* platformName, KlVEXI2Broker* broker);
    ~KlVEXI2SimulationFactory() override;
    KlVEXI2SimulationFactory(const KlVEXI2SimulationFactory&) = delete;
    KlVEXI2SimulationFactory& operator=(const KlVEXI2SimulationFactory&) = delete;

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override;
    void Release() override;
    const char* GetName() override;
    const char* GetDescription() override;
    VEXIReturn_t GetParameterInfos(uint32_t startIndex, uint32_t desiredNumberOfParameterInfos,
                                   VEXIParameterInfo_t* parameterInfos,
                                   uint32_t* actualNumberOfParameterInfos) override;
    VEXISimulation* Instantiate(VEXIParameterValue_t* values, VEXIErrorCallback* errorCallback,
                                VEXISimulationCallback* simulationCallback, const bool* enable) override;
    void removeSimulation(VEXISimulation* simulation);

    size_t simulationCount() const;
    // Null past the end of the list.
    KlVEXI2Simulation* simulationAt(size_t position) const;
    const kl::Params& parameterMap() const { return parameterMap_; }

private:
    // The board's parameters, then the plug-ins' named by the environment.
    void collectParameters();
    void storeModelValue(const VEXIParameterValue_t& value, VEXIErrorCallback* errorCallback);

    kl::ComponentFactory* componentFactory_;
    std::string name_;
    std::vector<VEXIParameterInfo_t> parameters_;
    // Full names of the listed records, by position.
    std::vector<std::string> fullNames_;
    // Listed from the debug-interface server's threads as well as the debugger's, so guarded;
    // never held while a simulation is destroyed (that joins its thread, which may be listing).
    mutable std::mutex simulationsMutex_;
    std::vector<std::unique_ptr<KlVEXI2Simulation>> simulations_;
    kl::Params parameterMap_;
    std::unique_ptr<kl::TracePluginManager> pluginManager_;
    KlVEXI2Broker* broker_;
    CAInterfaceRegistry registry_;
};

} // namespace eslapi
