#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace eslapi {
class VEXI;
}

namespace scx {

class SimulationEngine;

// One component tree as the engine drives it: the factory of its top component, the
// control connection to it ("$control") and the tables the engine reads. Registers
// itself with the engine when constructed.
class ExportedVirtualSubsystem : public kl::ComponentWithPorts {
public:
    // The factory is owned from now on.
    ExportedVirtualSubsystem(const std::string& name, kl::ComponentFactory* factory);
    ~ExportedVirtualSubsystem() override;
    ExportedVirtualSubsystem(const ExportedVirtualSubsystem&) = delete;
    ExportedVirtualSubsystem& operator=(const ExportedVirtualSubsystem&) = delete;

    // Creates the top component under the subsystem's own name and connects to its "$control".
    void instantiate();

    // Host operations: each traces and calls the same-named behaviour when it is bound.
    void configure();
    void init();
    void interconnect();
    void reset();
    void interrupt();
    void disconnect();
    void terminate();
    void populateVexiMap();
    void idle();

    // The subsystem's side of the top component's message, quit and idle.
    void controlPortMessage(const std::string& text, int severity);
    void controlPortQuit();
    void controlPortIdle();

    // Performs the loads queued before the first reset: every application, then every data image.
    void loadPendingApplicationsAndData();

    // The name and "."; instance paths follow it in target names and map keys.
    std::string getNamePrefix() const;
    uint32_t getTargetInfoCount();
    const kl::ComponentInfoRecord* getTargetInfo(uint32_t index);
    const kl::ComponentInfoRecord* findTargetInfo(const std::string& instancePath);
    // The process's null port while there is no top component.
    kl::Port* findTopComponentPort(const std::string& name);
    kl::Port* findTopComponentPort(const std::string& name, int index);

    kl::Params& params() { return m_params; }
    const std::map<std::string, eslapi::CAInterface*>& vexiMap() const { return m_vexiMap; }
    kl::KLControlProtocol& controlPort() { return m_controlPort; }
    kl::ComponentBase* topComponent() const { return m_topComponent; }
    bool resetDone() const { return m_resetDone; }
    bool terminated() const { return m_terminated; }

    // Run-time parameters.
    // Names are relative to the subsystem: instance path, ".", parameter name.
    void buildParameterTables();
    bool hasParameter(const std::string& name) const;
    bool isRunTimeParameter(const std::string& name) const;
    bool getParameter(const std::string& name, std::string& value);
    bool setParameter(const std::string& name, const std::string& value);
    // Before the first reset from the tables, afterwards through the owner's debug interface.
    bool getRunTimeParam(const std::string& name, std::string& value);
    bool setRunTimeParam(const std::string& name, const std::string& value);
    // Descriptions named by their table key; those described as "null" are left out.
    std::vector<eslapi::VEXIParameterInfo_t> getParameterInfos() const;
    std::map<std::string, std::string> getParameterValues();
    eslapi::VEXI* findTargetVexi(const std::string& name);

    // Applications and data.
    // Before the first reset a request is only queued. instance is a path below the subsystem or a
    // pattern with "*"; address is [SPACE:]ADDRESS, SPACE a memory-space name or number.
    void loadApplication(const std::string& instance, const std::string& file);
    void loadData(const std::string& instance, const std::string& file, const std::string& address);
    // The paths the argument selects; throws what the pattern matcher throws for a bad pattern.
    std::vector<std::string> expandInstancePattern(const std::string& instance);

private:
    void trace(const char* format);

    kl::Params m_params;
    std::unordered_map<std::string, eslapi::VEXIParameterValue_t> m_runTimeParamValues;
    std::unordered_map<std::string, eslapi::VEXIParameterInfo_t> m_paramInfos;
    SimulationEngine* m_simulationEngine;
    kl::ComponentFactory* m_factory;
    kl::ComponentBase* m_topComponent = nullptr;
    kl::KLControlProtocol m_controlPort;
    std::map<std::string, eslapi::CAInterface*> m_vexiMap;
    std::vector<std::pair<std::string, std::string>> m_pendingApplications;
    struct PendingData {
        std::string instance;
        std::string file;
        std::string address;
    };
    std::vector<PendingData> m_pendingData;
    bool m_resetDone = false;
    bool m_terminated = false;
};

} // namespace scx
