#include "debug/VEXIIPCRemoteConnectionParameters.h"
#include "trace/plugins/DataPrefetchPlugin.h"
#include "trace/plugins/GenericPlugin.h"
#include "trace/plugins/InstPrefetchPlugin.h"
#include "trace/plugins/TracePluginManagerImpl.h"
#include "trace/plugins/cpi/CPIPerClassPlugin.h"

#include <new>

namespace kl {

namespace {

// Stands for the debug-interface server's plug-in until that server exists: it offers the
// server's parameters and does nothing, so the engine's "VEXIServer" entry loads silently.
class InertRemoteConnectionPlugin : public GenericPlugin<> {
public:
    using GenericPlugin<>::GenericPlugin;
    bool initialize() override { return true; }

    static const char* type() { return "REMOTE_CONNECTION"; }
    static void initParameterInfos(std::vector<eslapi::VEXIParameterInfo_t>& infos)
    {
        infos.assign(VEXIIPCRemoteConnection::parameterInfos,
                     VEXIIPCRemoteConnection::parameterInfos + VEXIIPCRemoteConnection::kParameterCount);
    }
    static eslapi::CAInterface* instantiate(const char* name, uint32_t, const eslapi::VEXIParameterValue_t*)
    {
        return new InertRemoteConnectionPlugin(name);
    }
};

eslapi::CAInterface* remoteConnectionGetCAInterface()
{
    static GenericPluginFactory<InertRemoteConnectionPlugin> factory;
    return &factory;
}

} // namespace

std::vector<BuiltInPlugin> builtInPlugins()
{
    return {
        {"VEXIIPCRemoteConnection", &remoteConnectionGetCAInterface},
        {"InstPrefetch", &InstPrefetchGetCAInterface},
        {"DataPrefetch", &DataPrefetchGetCAInterface},
        {"CPIPerClass", &CPIPerClassGetCAInterface},
    };
}

void installLoadingTracePluginManager()
{
    setTracePluginManagerFactory(
        [] { return static_cast<TracePluginManager*>(new (std::nothrow) TracePluginManagerImpl(builtInPlugins())); });
}

} // namespace kl
