// Process-wide objects created by static initialisation before sc_main runs.
#include "bus/BusMap.h"
#include "bus/PVBusExclusiveMonitorDescription.h"
#include "bus/PVBusLoggerDescription.h"
#include "bus/WriteSnooper.h"
#include "debug/VEXIIPCRemoteConnectionParameters.h"
#include "devices/FlashLoaderDescription.h"
#include "devices/MemoryMappedCounterModuleDescription.h"
#include "devices/RealtimeClockTimerDescription.h"
#include "net/HostBridgeDescription.h"
#include "net/SMSC_91C111Description.h"
#include "net/TelnetTerminalDescription.h"
#include "runtime/core/NullPort.h"
#include "runtime/services/ProcessLocks.h"
#include "runtime/services/ProcessSingletonRegistry.h"
#include "selk/GlobalInstanceEngineFactory.h"
#include "trace/KeepTraceString.h"
#include "trace/plugins/CPIPerClassParameters.h"
#include "trace/plugins/TracePluginManagerImpl.h"
#include "vis/GUIPollDescription.h"

namespace {

// Made before any component: the locks every module shares, the shared containers, and the fixed
// tables of the built-in plug-ins and hand-written components. Their owners reach them at run time.
struct StartupObjects {
    StartupObjects()
    {
        kl::ProcessSingleton<EnvMutex>::get();
        kl::ProcessSingleton<DlMutex>::get();
        kl::createKeptTraceStringList();
        kl::NullPort::instance();
        pv::BusMapSingleton::instance();
        pv::BusDiscoveryMutex::instance();
        kl::WriteSnooper_MT_AS::WriteSnooperSingleton::instance();

        pv::exclusiveMonitorDescription();
        pv::busLoggerDescription();
        flashLoaderDescription();
        memoryMappedCounterModuleDescription();
        realtimeClockTimerDescription();
        telnetTerminalDescription();
        hostBridgeDescription();
        smsc91C111Description();
        guiPollDescription();

        // The simulator opens plug-in libraries; unit tests keep the manager that loads nothing.
        kl::installLoadingTracePluginManager();
        // The engine makes the process's JSON-RPC global instance and its own instance through it.
        selk::installGlobalInstanceEngineFactory();
    }
};

const StartupObjects startupObjects;

// The built-in plug-ins' tables are made by their own units' initialisers; listing them links those units in.
__attribute__((used)) const eslapi::VEXIParameterInfo_t* const builtInPluginTables[] = {
    VEXIIPCRemoteConnection::parameterInfos,
    CPIPerClass::parameterInfos,
};

} // namespace
