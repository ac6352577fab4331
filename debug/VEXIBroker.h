#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterface.h"

#include <cstdint>

namespace eslapi {

class VEXIErrorCallback;
class VEXISimulation;
class VEXISimulationCallback;

// Creates a new simulation from parameter values.
class VEXISimulationFactory : public CAInterface {
public:
    static if_name_t IFNAME() { return "eslapi.VEXISimulationFactory2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual void Release() = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetDescription() = 0;
    virtual VEXIReturn_t GetParameterInfos(uint32_t startIndex, uint32_t desiredNumberOfParameterInfos,
                                           VEXIParameterInfo_t* parameterInfos,
                                           uint32_t* actualNumberOfParameterInfos) = 0;
    // values ends with a record whose parameterID is 0xFFFFFFFF; enable holds three flags
    // (simMessage, simShutdown, simKilled) for the simulation callback.
    virtual VEXISimulation* Instantiate(VEXIParameterValue_t* values, VEXIErrorCallback* errorCallback,
                                        VEXISimulationCallback* simulationCallback, const bool* enable) = 0;
};

// The entry point through which a debugger finds and selects simulations.
class VEXIBroker : public CAInterface {
public:
    static if_name_t IFNAME() { return "eslapi.VEXIBroker2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual void Release() = 0;
    virtual VEXIReturn_t GetSimulationFactories(uint32_t startIndex, uint32_t desiredNumberOfFactories,
                                                VEXISimulationFactory** factories,
                                                uint32_t* actualNumberOfFactories) = 0;
    virtual VEXIReturn_t GetSimulationInfos(uint32_t startIndex, uint32_t desiredNumberOfSimulationInfos,
                                            VEXISimulationInfo_t* simulationInfos,
                                            uint32_t* actualNumberOfSimulationInfos) = 0;
    // Null for an unknown simulation; enable as for VEXISimulationFactory::Instantiate.
    virtual VEXISimulation* SelectSimulation(uint32_t simulationId, VEXIErrorCallback* errorCallback,
                                             VEXISimulationCallback* simulationCallback, const bool* enable) = 0;
};

} // namespace eslapi
