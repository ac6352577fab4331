#include "Framework/Runtime/SCXSimulationEngine.h"

#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "Framework/Runtime/SCXParameterText.h"
#include "selk/SelkEngine.h"
#include "selk/SelkException.h"
#include "selk/adapter/VEXISelkAdapterManager.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_report_handler_if.h"
#include "runtime/services/GlobalSystemAttributes.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "runtime/services/TypedParameterValue.h"
#include "trace/KLTraceManager.h"
#include "trace/plugins/TracePluginInstancesManager.h"
#include "trace/plugins/TracePluginManager.h"

#include <cstring>
#include <iostream>

#define SCX_ENGINE_TRACE(...) getReportHandler()->message(500, kEngineType, __FILE__, __LINE__, __VA_ARGS__)

namespace scx {

namespace {

const char* const kEngineType = "SimulationEngine";
const char* const kPluginsVariable = "QZ_PLUGINS";
const char* const kTracePluginsVariable = "QZ_TRACE_PLUGINS";
const char* const kDebugServerPlugin = "VEXIServer=<<internal><VEXIIPCRemoteConnection>>";
const char* const kDebugServerInstance = "REMOTE_CONNECTION.VEXIServer";
const char* const kPrefetchInstance = "InstPrefetch.InstPrefetch";
const char* const kPluginListClosed = "plug-in not loaded: scx_get_parameter() or scx_set_parameter() already called?";

bool startsWith(const char* text, const char* prefix)
{
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool pluginsVerbose()
{
    return QZEnvironmentVariables::is_env_present("QZ_PLUGINS_VERBOSE") ||
           QZEnvironmentVariables::is_env_present("QZ_TRACE_PLUGINS_VERBOSE");
}


} // namespace

void SimulationEngine::loadPlugin(const std::string& spec)
{
    SCX_ENGINE_TRACE("loadPlugin('%s')", spec.c_str());
    if (pluginManager_ != nullptr) {
        getReportHandler()->warning(spec.c_str(), __FILE__, __LINE__, "%s", kPluginListClosed);
        return;
    }
    std::string current;
    if (QZEnvironmentVariables::try_get_env(kPluginsVariable, current, true))
        QZEnvironmentVariables::set_env_nonempty(kPluginsVariable, current + ";" + spec);
    else
        QZEnvironmentVariables::set_env_nonempty(kPluginsVariable, spec);
    std::string after;
    QZEnvironmentVariables::try_get_env(kPluginsVariable, after, true);
    SCX_ENGINE_TRACE("loadPlugin('%s'): QZ_PLUGINS='%s'", spec.c_str(), after.c_str());
}

void SimulationEngine::loadPlugins()
{
    if (pluginManager_ != nullptr)
        return;
    loadPlugin(kDebugServerPlugin);
    std::string plugins;
    std::string tracePlugins;
    const bool hasPlugins = QZEnvironmentVariables::try_get_env(kPluginsVariable, plugins, true);
    const bool hasTracePlugins = QZEnvironmentVariables::try_get_env(kTracePluginsVariable, tracePlugins, true);
    SCX_ENGINE_TRACE("loadPlugins(): QZ_PLUGINS='%s', QZ_TRACE_PLUGINS='%s'", hasPlugins ? plugins.c_str() : "(null)",
                     hasTracePlugins ? tracePlugins.c_str() : "(null)");

    pluginManager_ = kl::createTracePluginManager();
    if (pluginManager_ == nullptr) {
        getReportHandler()->warning("load plug-ins failed", __FILE__, __LINE__, "%s", getName().c_str());
        return;
    }
    pluginManager_->setSelkInstance(selkInstance_ != nullptr ? selkInstance_->getInstance() : nullptr);
    pluginManager_->loadFromEnvironment();
    std::vector<eslapi::VEXIParameterInfo_t> infos;
    pluginManager_->getParameterInfos(infos);

    GlobalSystemAttributes* filter = GlobalSystemAttributes::instance();
    for (const eslapi::VEXIParameterInfo_t& info : infos) {
        if (filter != nullptr && !filter->isVisible(info.name))
            continue;
        pluginInfos_[info.name] = info;
        std::string text;
        if (parametertext::defaultText(info, text))
            pluginValues_.setText(info.name, text);
    }
}

bool SimulationEngine::instantiatePlugins()
{
    SCX_ENGINE_TRACE("instantiatePlugins()");
    if (pluginManager_ == nullptr)
        return false;
    if (pluginInstances_ != nullptr)
        return true;

    std::vector<eslapi::VEXIParameterInfo_t> infos;
    pluginManager_->getParameterInfos(infos);
    std::vector<eslapi::VEXIParameterValue_t> values;
    values.reserve(infos.size());
    for (const eslapi::VEXIParameterInfo_t& info : infos) {
        kl::TypedParameterValue value;
        value.parameterID = info.id;
        value.dataType = info.dataType;
        value.intValue = info.defaultValue;
        eslapi::copyTextField(value.stringValue, info.defaultString);
        // A parameter hidden from the table was never given a value: it keeps its default.
        std::string text;
        if (pluginValues_.getText(info.name, text) && value.setFromText(text) != eslapi::VEXI_STATUS_OK)
            getReportHandler()->warning(parametertext::kParameterError, __FILE__, __LINE__,
                                        parametertext::kInvalidPluginValue, info.name, text.c_str());
        values.push_back(value);
    }

    std::vector<QTV::v0::PluginInstance*> instances;
    pluginManager_->instantiateAll(instances, values);
    const bool verbose = pluginsVerbose();
    std::vector<QTV::v0::PluginInstance*> kept;
    for (QTV::v0::PluginInstance* instance : instances) {
        const char* name = instance->GetName();
        // An instance the run does not use is released at once rather than left behind.
        if ((!vexiServer_ && startsWith(name, kDebugServerInstance)) ||
            (subsystemOrder_.empty() && startsWith(name, kPrefetchInstance))) {
            instance->Release();
            continue;
        }
        kept.push_back(instance);
        if (verbose)
            std::cout << "Registering plug-in '" << name << "'.\n" << std::flush;
    }
    pluginInstances_ = new TracePluginInstancesManager(kept);

    if (debugEnabled_) {
        for (const auto& [name, vexi] : pluginInstances_->collectVEXIInterfaces()) {
            auto* record = new eslapi::VEXITargetInfo_t;
            eslapi::copyTextField(record->targetName, name.c_str());
            eslapi::copyTextField(record->instanceName, name.c_str());
            eslapi::copyTextField(record->componentType, "Plugin");
            eslapi::copyTextField(record->systemName, ("Kiln Maker:" + getName()).c_str());
            if (verbose)
                std::cout << "Adding plug-in '" << name << "' as target.\n" << std::flush;
            registerTarget(record, vexi, false);
        }
    }
    return true;
}

bool SimulationEngine::registerPlugins()
{
    if (traceManager_ == nullptr) {
        traceManager_ = new KLTraceManager(nameToInterface_);
        qtvRegistry_.RegisterInterface(QTV::v1::SystemTraceInterface::IFNAME(), 0, traceManager_);
    }
    createSelkAdapters();
    if (pluginInstances_ != nullptr && !pluginInstances_->RegisterInstances(&context_.interfaceRegistry())) {
        getReportHandler()->error("register plug-ins failed", __FILE__, __LINE__, "%s", getName().c_str());
        return false;
    }
    return true;
}

void SimulationEngine::createSelkAdapters()
{
    if (selkConnection_ == nullptr || adapterManager_ != nullptr)
        return;
    try {
        adapterManager_ = std::make_unique<VEXISelkAdapterManager>(context_);
    } catch (const selk::r0master::SelkErrorException& e) {
        // The simulation runs on; its components are then not reachable as JSON-RPC instances.
        getReportHandler()->error("JSON-RPC adapters failed", __FILE__, __LINE__, "%s", e.what());
    }
}

void SimulationEngine::releasePlugins()
{
    SCX_ENGINE_TRACE("releasePlugins()");
    if (pluginInstances_ != nullptr)
        pluginInstances_->ReleaseInstances();
}

void SimulationEngine::deletePlugins()
{
    SCX_ENGINE_TRACE("deletePlugins()");
    delete pluginInstances_;
    pluginInstances_ = nullptr;
    delete pluginManager_;
    pluginManager_ = nullptr;
    // The trace registry must not keep pointing at it.
    if (traceManager_ != nullptr)
        qtvRegistry_.UnregisterInterface(QTV::v1::SystemTraceInterface::IFNAME());
    delete traceManager_;
    traceManager_ = nullptr;
}

} // namespace scx
