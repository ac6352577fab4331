#pragma once

#include "selk/SelkEngine.h"

#include <memory>
#include <vector>

namespace selk {

namespace r0master {
class SelkGlobalInstance;
class SelkInstanceSimulation;
class SelkInstanceSimulationTime;
struct InstantiationParameterValue;
struct ResourceInfo;
struct SimulationResetOptions;
} // namespace r0master

// The engine's instance "framework.SimulationEngine" (id 1) on the global instance, with the
// engine as the global instance's proxy: its "Simulation" registers, its simulation and
// simulation-time add-ons served by the engine, their events on the instance's event add-on.
class EngineSelkInstance : public SelkEngineInstance {
public:
    EngineSelkInstance(SelkEngine& engine, r0master::SelkConnectionInterface* connection,
                       r0master::SelkGlobalInstance* globalInstance);
    ~EngineSelkInstance() override;

    void notifySimulationPhase(uint64_t time, uint32_t phase) override;
    void notifySimulationTimeEvent(uint32_t reason) override;
    void unregisterFunctions() override;
    void withdrawProxy() override;
    r0master::SelkInstance* getInstance() override { return instance_.get(); }
    void setLogMessages(uint64_t level) override;
    r0master::SelkInstanceSimulation* getSimulationAddOn() const { return simulation_.get(); }
    r0master::SelkInstanceSimulationTime* getSimulationTimeAddOn() const { return simulationTime_.get(); }

private:
    int32_t readRegister(const r0master::ResourceInfo& resource, r0master::ResourceReadResult& result);
    int32_t writeRegister(const r0master::ResourceInfo& resource, const r0master::ResourceWriteValue& value);
    int32_t reset(const r0master::SimulationResetOptions& options);
    int32_t requestShutdown();
    int32_t getParameterInfos(std::vector<r0master::ResourceInfo>& infos, int32_t cacheMode);
    int32_t setParameterValue(const r0master::InstantiationParameterValue& value);
    int32_t timeRun();
    int32_t timeStop();
    int32_t timeGet(uint64_t& ticks, uint64_t& tickHz, bool& running);

    SelkEngine& engine_;
    r0master::SelkConnectionInterface* connection_;
    r0master::SelkGlobalInstance* globalInstance_;
    std::unique_ptr<r0master::SelkInstance> instance_;
    // Destroyed before the instance: they withdraw their functions from it and their streams from its event
    // add-on.
    std::unique_ptr<r0master::SelkInstanceSimulationTime> simulationTime_;
    std::unique_ptr<r0master::SelkInstanceSimulation> simulation_;
};

// The factory `tolvex_system` installs: one global instance for the process and the engine's instance on it.
class GlobalInstanceEngineFactory : public SelkEngineFactory {
public:
    r0master::SelkConnectionInterface* createGlobalInstance() override;
    SelkEngineInstance* createEngineInstance(SelkEngine& engine, r0master::SelkConnectionInterface* connection) override;
    void shutdownGlobalInstance() override;

private:
    r0master::SelkGlobalInstance* globalInstance_ = nullptr;
    // Kept reachable to the end of the process, as the engine expects.
    std::vector<std::unique_ptr<EngineSelkInstance>> engineInstances_;
};

// The process's factory, installed once; later calls return the same one.
GlobalInstanceEngineFactory& installGlobalInstanceEngineFactory();

} // namespace selk
