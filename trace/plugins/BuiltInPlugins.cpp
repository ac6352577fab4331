#include "debug/VEXIIPCRemoteConnection.h"
#include "trace/plugins/DataPrefetchPlugin.h"
#include "trace/plugins/InstPrefetchPlugin.h"
#include "trace/plugins/TracePluginManagerImpl.h"
#include "trace/plugins/cpi/CPIPerClassPlugin.h"

#include <new>

namespace kl {

std::vector<BuiltInPlugin> builtInPlugins()
{
    return {
        {"VEXIIPCRemoteConnection", &VEXIIPCRemoteConnection::getPluginFactory},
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
