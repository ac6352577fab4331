#pragma once

#include "debug/VEXIRecords.h"
#include "trace/plugins/PluginInterface.h"

#include <functional>
#include <string>
#include <vector>

namespace selk::r0master {
class SelkInstance;
}

namespace kl {

// Turns the plug-in lists of the environment into loaded plug-ins, their parameter
// descriptions and, given the values, their instances.
class TracePluginManager {
public:
    virtual ~TracePluginManager() {}
    // Loads every entry of QZ_TRACE_PLUGINS, then of QZ_PLUGINS; reports failed entries itself.
    virtual bool loadFromEnvironment() = 0;
    // All plug-ins' descriptions, the i-th carrying id i.
    virtual std::vector<eslapi::VEXIParameterInfo_t>&
    getParameterInfos(std::vector<eslapi::VEXIParameterInfo_t>& infos) = 0;
    // The values' ids index the list getParameterInfos returns.
    virtual std::vector<QTV::v0::PluginInstance*>&
    instantiateAll(std::vector<QTV::v0::PluginInstance*>& instances,
                   const std::vector<eslapi::VEXIParameterValue_t>& values) = 0;
    virtual void setSelkInstance(selk::r0master::SelkInstance* instance) = 0;
    virtual bool selkLoadPlugin(const std::string& location) = 0;
    virtual bool selkInstantiatePlugin(const std::string& location, const std::string& instanceName) = 0;
};

// A new manager with empty tables, owned by the caller; null when none can be made.
TracePluginManager* createTracePluginManager();

using TracePluginManagerFactory = std::function<TracePluginManager*()>;
// Replaces the maker createTracePluginManager uses; an empty function restores the default,
// which makes a manager that loads no library.
void setTracePluginManagerFactory(TracePluginManagerFactory factory);

} // namespace kl
