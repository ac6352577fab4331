// What the program's static start-up makes before main: the shared locks, found by a library loaded
// later, the shared singletons, and the built-in plug-ins' parameter tables.
#include "Framework/Runtime/scx_simconfig.h"
#include "bus/BusMap.h"
#include "debug/PortMapDatabase.h"
#include "debug/VEXIIPCRemoteConnectionParameters.h"
#include "runtime/core/NullPort.h"
#include "runtime/platform/TypeName.h"
#include "runtime/services/ProcessLocks.h"
#include "runtime/services/ProcessSingletonRegistry.h"
#include "trace/plugins/CPIPerClassParameters.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

template <class T>
void* registered()
{
    return kl::ProcessSingletonRegistry::instance()->lookup(kl::platform::typeName<T>(), false);
}

TEST(StartupDefinitions, SharedObjectsExistBeforeMain)
{
    // Nothing in this process loaded a library or built a component yet.
    EXPECT_NE(registered<EnvMutex>(), nullptr);
    EXPECT_NE(registered<DlMutex>(), nullptr);
    EXPECT_NE(registered<kl::NullPort>(), nullptr);
    EXPECT_NE(registered<pv::BusMapSingleton>(), nullptr);
    EXPECT_NE(registered<pv::BusDiscoveryMutex>(), nullptr);
}

TEST(StartupDefinitions, ALoadedLibraryTakesTheProgramsLocks)
{
    void* programEnv = registered<EnvMutex>();
    void* programDl = registered<DlMutex>();
    ASSERT_NE(programDl, nullptr);

    void* module = dlopen(STARTUP_LOCKS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using Getter = void* (*)();
    auto env = reinterpret_cast<Getter>(dlsym(module, "startup_module_env_lock"));
    auto dl = reinterpret_cast<Getter>(dlsym(module, "startup_module_dl_lock"));
    ASSERT_NE(env, nullptr);
    ASSERT_NE(dl, nullptr);
    EXPECT_EQ(env(), programEnv);
    EXPECT_EQ(dl(), programDl);
    EXPECT_EQ(kl::ProcessSingleton<EnvMutex>::get(), programEnv);
    EXPECT_EQ(kl::ProcessSingleton<DlMutex>::get(), programDl);
}

std::string row(const eslapi::VEXIParameterInfo_t& info, const std::string& value)
{
    std::ostringstream out;
    scx::format_parameter_row(out, info, value);
    return out.str();
}

TEST(StartupDefinitions, TheRemoteConnectionPluginListsFourInitTimeParametersInIdOrder)
{
    struct Expected {
        const char* name;
        eslapi::VEXIParameterType_t type;
        int64_t minValue, maxValue, defaultValue;
        const char* defaultString;
    };
    const Expected expected[] = {
        {"enable_remote_vexi", eslapi::VEXI_PARAM_BOOL, 0, 1, 0, ""},
        {"listen_address", eslapi::VEXI_PARAM_STRING, 0, 0, 0, "127.0.0.1"},
        {"port", eslapi::VEXI_PARAM_INT, 1, 65535, 31627, ""},
        {"range", eslapi::VEXI_PARAM_INT, 0, 100, 0, ""},
    };
    ASSERT_EQ(VEXIIPCRemoteConnection::kParameterCount, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const eslapi::VEXIParameterInfo_t& info = VEXIIPCRemoteConnection::parameterInfos[i];
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, expected[i].name);
        EXPECT_EQ(info.dataType, expected[i].type) << info.name;
        EXPECT_EQ(info.isRunTime, 0u) << info.name;
        EXPECT_EQ(info.minValue, expected[i].minValue) << info.name;
        EXPECT_EQ(info.maxValue, expected[i].maxValue) << info.name;
        EXPECT_EQ(info.defaultValue, expected[i].defaultValue) << info.name;
        EXPECT_STREQ(info.defaultString, expected[i].defaultString) << info.name;
    }
    EXPECT_EQ(row(VEXIIPCRemoteConnection::parameterInfos[2], "31627"),
              "port=31627" + std::string(42, ' ') +
                  "  # (int   , init-time) default = '0x7b8b' : TCP port the server should listen on if "
                  "enable_remote_vexi is set (31627 by default)\n");
    EXPECT_EQ(row(VEXIIPCRemoteConnection::parameterInfos[1], "127.0.0.1"),
              "listen_address=127.0.0.1" + std::string(28, ' ') +
                  "  # (string, init-time) default = '127.0.0.1' : Network address the server should listen on if "
                  "enable_remote_vexi is set (\"127.0.0.1\" by default)\n");
    EXPECT_STREQ(VEXIIPCRemoteConnection::parameterInfos[3].description,
                 "If requested port is not avaliable, search for next avaliable port in range: [port:port+range] (0 "
                 "by default, only try specified port)");
}

TEST(StartupDefinitions, TheCpiPluginHasOneParameterAndThePortMapItsDefaultName)
{
    ASSERT_EQ(CPIPerClass::kParameterCount, 1u);
    EXPECT_EQ(row(CPIPerClass::parameterInfos[0], ""),
              "cpi_file=" + std::string(43, ' ') +
                  "  # (string, init-time) default = ''       : A file path to the CPI file to be used for this "
                  "simulation\n");
    EXPECT_STREQ(eslapi::kDefaultPortMapDatabase, "jrdbg.db");
}

} // namespace
