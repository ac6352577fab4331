#pragma once

#include "selk/SelkRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace selk::r0master {
class SelkInstance;
}

namespace kl {

// The JSON-RPC functions the plug-in manager calls to load and instantiate a JSON-RPC plug-in
// library, through the engine's instance. Each answers the call's error code, 0 for success.
class SelkPluginCalls {
public:
    virtual ~SelkPluginCalls() {}
    // plugin_load on the global instance: the instances the library created.
    virtual int32_t pluginLoad(const std::string& path, std::vector<selk::r0master::InstanceInfo>& instances) = 0;
    // instance_checkFunctionSupport for one function without arguments.
    virtual int32_t checkFunctionSupport(uint64_t instId, const std::string& function, bool& supported) = 0;
    virtual int32_t getInstantiationParameterInfo(uint64_t instId,
                                                  std::vector<selk::r0master::ResourceInfo>& infos) = 0;
    // plugin_instantiate: success is the result's success flag.
    virtual int32_t instantiate(uint64_t instId, const std::string& instanceName,
                                const std::vector<selk::r0master::InstantiationParameterValue>& values,
                                bool& success) = 0;
    // Names the entry after the resource and converts the text by the resource's type.
    virtual bool setInstantiationParameter(selk::r0master::InstantiationParameterValue& entry,
                                           const std::string& text, const selk::r0master::ResourceInfo& info) = 0;
};

// The calls over an instance's returning function caller; without an instance every call fails with
// E_not_connected.
std::unique_ptr<SelkPluginCalls> makeSelkPluginCalls(selk::r0master::SelkInstance* instance);

} // namespace kl
