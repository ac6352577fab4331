#pragma once

#include "debug/VEXI.h"
#include "runtime/core/CAInterface.h"
#include "trace/plugins/TracePluginManager.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace eslapi {
class CAInterfaceRegistryIF;
} // namespace eslapi

// Holds the plug-in instances the engine keeps: binds them to the simulation, presents
// those with a parameter interface as debug targets and releases them at the end.
class TracePluginInstancesManager {
public:
    using VEXIList = std::vector<std::pair<std::string, eslapi::VEXI*>>;

    // The instances are not owned: they are released, never deleted.
    explicit TracePluginInstancesManager(const std::vector<QTV::v0::PluginInstance*>& instances);
    ~TracePluginInstancesManager();
    TracePluginInstancesManager(const TracePluginInstancesManager&) = delete;
    TracePluginInstancesManager& operator=(const TracePluginInstancesManager&) = delete;

    // True when every instance accepted the simulation; a null registry still registers them.
    bool RegisterInstances(eslapi::CAInterface* simulationRegistry);
    // Copies one interface of the simulation (of a component when one is named) into target.
    static void AddInterface(eslapi::CAInterfaceRegistryIF* target, eslapi::CAInterface* source,
                             const char* componentName, const char* ifName, eslapi::if_rev_t minRev);
    // Built on the first call that finds any; the adapters live as long as this holder.
    VEXIList& collectVEXIInterfaces();
    eslapi::VEXI* getInterfaceAt(size_t index);
    // The first call releases every instance once, in order.
    void ReleaseInstances();

    const std::vector<QTV::v0::PluginInstance*>& instances() const { return instances_; }

private:
    std::vector<QTV::v0::PluginInstance*> instances_;
    VEXIList debugInterfaces_;
    std::vector<std::unique_ptr<eslapi::VEXI>> adapters_;
    bool released_ = false;
    bool verbose_;
};
