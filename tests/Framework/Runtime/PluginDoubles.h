#pragma once

#include "debug/ParameterInterface.h"
#include "debug/VEXIRecords.h"
#include "trace/plugins/TracePluginManager.h"

#include <cstring>
#include <string>
#include <vector>

// A plug-in manager double: it reports the descriptions and instances a test gives it and
// keeps what the engine handed in.
namespace plugintest {

// A plug-in instance, with a parameter interface when asked for.
class FakeInstance : public QTV::v0::PluginInstance, public ParameterInterface {
public:
    FakeInstance(std::string name, bool parameters) : name_(std::move(name)), parameters_(parameters) {}
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        if (std::strcmp(ifName, QTV::v0::PluginInstance::IFNAME()) == 0)
            return static_cast<QTV::v0::PluginInstance*>(this);
        if (parameters_ && std::strcmp(ifName, ParameterInterface::IFNAME()) == 0)
            return static_cast<ParameterInterface*>(this);
        return nullptr;
    }
    eslapi::VEXIReturn_t RegisterSimulation(eslapi::CAInterface*) override
    {
        ++registrations;
        return registerStatus;
    }
    void Release() override { ++releases; }
    const char* GetName() const override { return name_.c_str(); }

    eslapi::VEXIReturn_t GetParameters(uint32_t, uint32_t, uint32_t* actual, eslapi::VEXIParameterInfo_t*) override
    {
        *actual = 0;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t GetParameterInfo(const char*, eslapi::VEXIParameterInfo_t*) override
    {
        return eslapi::VEXI_STATUS_IllegalArgument;
    }
    eslapi::VEXIReturn_t GetParameterValues(uint32_t, uint32_t* actual, eslapi::VEXIParameterValue_t*) override
    {
        *actual = 0;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t SetParameters(uint32_t, eslapi::VEXIParameterValue_t*,
                                       eslapi::VEXIFactoryErrorMessage_t*) override
    {
        return eslapi::VEXI_STATUS_OK;
    }

    int registrations = 0;
    int releases = 0;
    eslapi::VEXIReturn_t registerStatus = eslapi::VEXI_STATUS_OK;

private:
    std::string name_;
    bool parameters_;
};

struct ManagerLog {
    int created = 0;
    int loads = 0;
    int instantiations = 0;
    std::string pluginsSeen;
    std::vector<eslapi::VEXIParameterValue_t> values;
    std::vector<eslapi::VEXIParameterInfo_t> infos;
    std::vector<QTV::v0::PluginInstance*> instances;
};

inline ManagerLog& managerLog()
{
    static auto* log = new ManagerLog;
    return *log;
}

class FakeManager : public kl::TracePluginManager {
public:
    bool loadFromEnvironment() override
    {
        ++managerLog().loads;
        const char* plugins = std::getenv("QZ_PLUGINS");
        managerLog().pluginsSeen = plugins != nullptr ? plugins : "(unset)";
        return true;
    }
    std::vector<eslapi::VEXIParameterInfo_t>&
    getParameterInfos(std::vector<eslapi::VEXIParameterInfo_t>& infos) override
    {
        infos = managerLog().infos;
        for (size_t i = 0; i < infos.size(); ++i)
            infos[i].id = static_cast<uint32_t>(i);
        return infos;
    }
    std::vector<QTV::v0::PluginInstance*>&
    instantiateAll(std::vector<QTV::v0::PluginInstance*>& instances,
                   const std::vector<eslapi::VEXIParameterValue_t>& values) override
    {
        ++managerLog().instantiations;
        managerLog().values = values;
        instances = managerLog().instances;
        return instances;
    }
    void setSelkInstance(selk::r0master::SelkInstance*) override {}
    bool selkLoadPlugin(const std::string&) override { return true; }
    bool selkInstantiatePlugin(const std::string&, const std::string&) override { return true; }
};

// From now on the engine gets the double.
inline void installFakeManager()
{
    kl::setTracePluginManagerFactory([] {
        ++managerLog().created;
        return new FakeManager;
    });
}

} // namespace plugintest
