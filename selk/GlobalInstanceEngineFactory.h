#pragma once

#include "selk/SelkEngine.h"

#include <memory>
#include <vector>

namespace selk {

namespace r0master {
class SelkGlobalInstance;
}

// The engine's instance "framework.SimulationEngine" (id 1) on the global instance, with the
// engine as the global instance's proxy. The simulation and simulation-time add-ons are not
// built yet: their notices are accepted and dropped.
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

private:
    r0master::SelkConnectionInterface* connection_;
    r0master::SelkGlobalInstance* globalInstance_;
    std::unique_ptr<r0master::SelkInstance> instance_;
};

// The factory `tolvex_system` installs: one global instance for the process and the engine's instance on it.
class GlobalInstanceEngineFactory : public SelkEngineFactory {
public:
    r0master::SelkConnectionInterface* createGlobalInstance() override;
    SelkEngineInstance* createEngineInstance(SelkEngine& engine, r0master::SelkConnectionInterface* connection) override;

private:
    r0master::SelkGlobalInstance* globalInstance_ = nullptr;
    // Kept reachable to the end of the process, as the engine expects.
    std::vector<std::unique_ptr<EngineSelkInstance>> engineInstances_;
};

// The process's factory, installed once; later calls return the same one.
GlobalInstanceEngineFactory& installGlobalInstanceEngineFactory();

} // namespace selk
