#pragma once

#include "selk/SelkCConnection.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstantiationContext.h"
#include "selk/SelkRecords.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace selk::r0master {

// The plug-in side of a plug-in library: the instance "framework.plugin.<name>Factory" on the host's C
// connection, which describes the plug-in's instantiation parameters and creates T objects from
// checked values (T is constructed from the InstantiationContext).
template <typename T>
class SelkPluginFactory {
public:
    SelkPluginFactory(const SelkCConnectionTable& table, const std::string& pluginName,
                      std::vector<ResourceInfo> parameters, std::vector<ResourceInfo> moreParameters = {},
                      const std::string& defaultInstanceName = std::string())
        : connection_(table), instance_(&connection_, std::string(), SelkInstance::THROW_ON_ERROR),
          parameters_(std::move(parameters)), moreParameters_(std::move(moreParameters)), name_(pluginName),
          defaultName_(defaultInstanceName)
    {
        instance_.getDecoder().registerFunction(this, "plugin_getInstantiationParameterInfo",
                                                &SelkPluginFactory::plugin_getInstantiationParameterInfo,
                                                kParameterInfoText, "Self");
        const std::string defval = defaultName_.empty() ? name_ : defaultName_;
        instance_.getDecoder().registerFunction(
            this, "plugin_instantiate", &SelkPluginFactory::plugin_instantiate,
            "{description:'Instantiate an instance of the " + name_ +
                " plugin',args:{  instName:{type:'String', description:'Used to construct the instance name for the "
                "new instance. Instance name will be \"" +
                std::string(kPrefix) + "<instName>\"',defval:'" + defval +
                "', optional:true},  paramValues:{type:'Array', description:'Instantiation parameter values'}},"
                "retval:{type:'InstantiationResult', description:'Indicates success of and errors/warnings that "
                "occurred during plugin instantiation.'}}",
            "Self");
        const int32_t code = instance_.init("framework.plugin." + name_ + "Factory",
                                            SelkInstance::UNIQUIFY | SelkInstance::THROW_ON_ERROR);
        if (code != E_ok)
            throw SelkErrorExceptionCString(code, "Failed to register instance.");
        instance_.setProperty("componentType", SelkValue("SelkPluginFactory"));
    }
    SelkPluginFactory(const SelkPluginFactory&) = delete;
    SelkPluginFactory& operator=(const SelkPluginFactory&) = delete;

    SelkInstance& getInstance() { return instance_; }
    size_t instanceCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return plugins_.size();
    }

private:
    static constexpr const char* kPrefix = "client.plugin";
    static constexpr const char* kParameterInfoText =
        "{description:'Gets the list of ParameterInfo used to instantiate instances of a plug-in.',"
        "args:{instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'},},"
        "errors:['E_unknown_instance_id'],"
        "retval:{type:'ResourceInfo[]', description:'ResourceInfo for the instantiation parameters of the plug-in.'}}";

    void plugin_getInstantiationParameterInfo(SelkIncomingRequest& request)
    {
        selkWriteValue(request.beginResult(), parameters_);
        instance_.getDecoder().sendResponse(request, request.closeResponse());
    }

    void plugin_instantiate(SelkIncomingRequest& request)
    {
        std::string name;
        const bool named = request.getOptionalArg(SelkU64JsonEncodedName("instName"), name);
        if (!named)
            name = defaultName_.empty() ? name_ : defaultName_;
        std::vector<InstantiationParameterValue> values;
        request.getOptionalArg(SelkU64JsonEncodedName("paramValues"), values);
        std::vector<ResourceInfo> descriptions = parameters_;
        descriptions.insert(descriptions.end(), moreParameters_.begin(), moreParameters_.end());

        InstantiationResult result;
        InstantiationContext context(this, &result, descriptions, values, name_, name, named ? 2 : 3);
        try {
            if (result.success) {
                auto plugin = std::make_unique<T>(context);
                std::lock_guard<std::mutex> lock(mutex_);
                plugins_.push_back(std::move(plugin));
            }
        } catch (const SelkErrorException& e) {
            context.addError("error_general_error", "%s", e.getMessage().c_str());
        } catch (...) {
            context.addError("error_general_error", "Internal error while instantiating plugin");
        }
        writeInstantiationResult(request.beginResult(), result);
        instance_.getDecoder().sendResponse(request, request.closeResponse());
    }

    SelkCConnection connection_;
    SelkInstance instance_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> plugins_;
    std::vector<ResourceInfo> parameters_;
    std::vector<ResourceInfo> moreParameters_;
    std::string name_;
    std::string defaultName_;
};

} // namespace selk::r0master
