#pragma once

#include "trace/plugins/PluginInterface.h"
#include "trace/plugins/SelkPluginCalls.h"
#include "trace/plugins/TracePluginManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kl {

// A plug-in that lives inside the program, listed as <<internal><name>>.
struct BuiltInPlugin {
    const char* name;
    QTV::GetCAInterfaceFunction entryPoint;
};

// The plug-in manager that opens libraries: reads the lists, loads every entry (a library or a
// built-in), renames and collects the parameter descriptions, and instantiates every entry.
class TracePluginManagerImpl : public TracePluginManager {
public:
    explicit TracePluginManagerImpl(std::vector<BuiltInPlugin> builtIns);
    ~TracePluginManagerImpl() override;
    TracePluginManagerImpl(const TracePluginManagerImpl&) = delete;
    TracePluginManagerImpl& operator=(const TracePluginManagerImpl&) = delete;

    bool loadFromEnvironment() override;
    std::vector<eslapi::VEXIParameterInfo_t>&
    getParameterInfos(std::vector<eslapi::VEXIParameterInfo_t>& infos) override;
    std::vector<QTV::v0::PluginInstance*>& instantiateAll(std::vector<QTV::v0::PluginInstance*>& instances,
                                                          const std::vector<eslapi::VEXIParameterValue_t>& values) override;
    void setSelkInstance(selk::r0master::SelkInstance* instance) override;
    bool selkLoadPlugin(const std::string& location) override;
    bool selkInstantiatePlugin(const std::string& location, const std::string& instanceName) override;

    // Parses one list and loads each entry as soon as it is parsed.
    void loadList(const std::string& list);
    bool loadPlugin(const std::string& location, const std::string& instanceName);
    // Replaces the JSON-RPC calls made for the instance given to setSelkInstance.
    void setSelkPluginCalls(std::unique_ptr<SelkPluginCalls> calls) { selkCalls_ = std::move(calls); }

protected:
    // The host side of opening a library; a double replaces these.
    virtual void* openLibrary(const std::string& path, std::string& error);
    virtual void* findSymbol(void* handle, const char* name);
    virtual void closeLibrary(void* handle);
    virtual std::string executableDirectory();

private:
    struct PluginLibrary {
        std::string location;
        std::vector<std::string> instanceNames;
        bool isSelk = false;
        void* handle = nullptr;
        eslapi::CAInterface* factoryObject = nullptr;
        QTV::v0::PluginFactory* factory = nullptr;
        QTV::v1::PluginFactory* typedFactory = nullptr;
    };

    // Null with the error text (empty for a quiet failure) when the location cannot be opened.
    std::unique_ptr<PluginLibrary> open(const std::string& location, std::string& error);
    bool openFactory(PluginLibrary& library, QTV::GetCAInterfaceFunction entry, std::string& error);
    bool collectSelkParameters(PluginLibrary& library, const std::string& instanceName,
                               std::vector<eslapi::VEXIParameterInfo_t>& records);
    void collectFactoryParameters(PluginLibrary& library, const std::string& instanceName,
                                  std::vector<eslapi::VEXIParameterInfo_t>& records);
    void instantiate(PluginLibrary& library, const std::string& instanceName,
                     const std::vector<eslapi::VEXIParameterValue_t>& values,
                     std::vector<QTV::v0::PluginInstance*>& instances);
    void addSelkValue(PluginLibrary& library, const std::string& bareName, const eslapi::VEXIParameterValue_t& value);
    static std::string typeOf(const PluginLibrary& library);

    std::vector<BuiltInPlugin> builtIns_;
    std::vector<eslapi::VEXIParameterInfo_t> infos_;
    std::vector<std::unique_ptr<PluginLibrary>> libraries_;
    std::map<std::string, uint32_t> firstParameterIndex_;
    std::map<std::string, uint32_t> parameterCount_;
    std::map<std::string, std::map<std::string, std::string>> groups_;
    selk::r0master::SelkInstance* selkInstance_ = nullptr;
    std::unique_ptr<SelkPluginCalls> selkCalls_;
    std::map<std::string, std::vector<uint64_t>> selkFactories_;
    std::map<std::string, std::vector<selk::r0master::ResourceInfo>> selkParameterInfos_;
    std::map<std::string, std::vector<selk::r0master::InstantiationParameterValue>> selkParameterValues_;
};

// The built-ins this program carries.
std::vector<BuiltInPlugin> builtInPlugins();
// Makes managers that open libraries from now on (the simulator programs install it at start).
void installLoadingTracePluginManager();

} // namespace kl
