// The plug-in manager that opens libraries: real plug-in libraries built beside this program,
// the built-ins, and the messages on the error stream for every way an entry can fail.
#include "trace/plugins/TracePluginManagerImpl.h"

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/services/HostLibraries.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "trace/plugins/SelkPluginCalls.h"
#include "tests/support/OutputCapture.h"
#include "trace/plugins/InstPrefetchPlugin.h"
#include "trace/plugins/TracePluginInstancesManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

int exportedEntryCalls = 0;

} // namespace

// An export of this program with the shape of an entry point: built-in names never reach it.
extern "C" __attribute__((visibility("default"))) eslapi::CAInterface* traceTestsExportedEntry()
{
    ++exportedEntryCalls;
    return InstPrefetchGetCAInterface();
}

namespace {

const std::string kDir = LOADER_PLUGIN_DIR;

std::string library(const std::string& kind)
{
    return kDir + "/loader_" + kind + ".so";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/plugin-loader-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// Library paths, the output file and the missing path, in texts of a case.
std::string expand(const std::string& text, const std::string& out)
{
    std::string s = text;
    for (const char* kind : {"good", "untyped", "nullfactory", "nofactory", "noentry", "selk"})
        s = replaceAll(s, std::string("{") + kind + "}", library(kind));
    s = replaceAll(s, "{out}", out);
    return replaceAll(s, "{missing}", "/nonexistent-plugin-dir/none.so");
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    std::string err;
    std::vector<std::string> parameters;
    std::vector<std::string> instances;
    bool registered = false;
};

void setList(const char* variable, const char* value)
{
    if (value != nullptr)
        setenv(variable, value, 1);
    else
        unsetenv(variable);
}

// What the engine does with a manager: load both lists, take every default, instantiate,
// register with a simulation and release.
Outcome runManager(kl::TracePluginManagerImpl& manager, const std::string* trace, const std::string* plugins)
{
    setList("QZ_TRACE_PLUGINS", trace != nullptr ? trace->c_str() : nullptr);
    setList("QZ_PLUGINS", plugins != nullptr ? plugins->c_str() : nullptr);
    Outcome outcome;
    testsupport::OutputCapture err(2);
    EXPECT_TRUE(manager.loadFromEnvironment());
    std::vector<eslapi::VEXIParameterInfo_t> infos;
    manager.getParameterInfos(infos);
    std::vector<eslapi::VEXIParameterValue_t> values;
    for (const eslapi::VEXIParameterInfo_t& info : infos) {
        outcome.parameters.push_back(info.name);
        values.emplace_back(info.id, info.dataType, info.defaultValue, info.defaultString);
    }
    std::vector<QTV::v0::PluginInstance*> instances;
    manager.instantiateAll(instances, values);
    for (QTV::v0::PluginInstance* instance : instances)
        outcome.instances.push_back(instance->GetName());
    // A simulation with a component registry and a system trace, as the engine offers them.
    eslapi::CAInterfaceRegistry qtv("qtv", false);
    eslapi::CAInterfaceRegistry systemTrace("system trace", false);
    qtv.RegisterInterface("SystemTraceInterface1", 0, &systemTrace);
    kl::SimpleComponentRegistry components(nullptr);
    components.registerComponent("qtvRegistry", &qtv);
    eslapi::CAInterfaceRegistry simulation("simulation", true);
    simulation.RegisterInterface("kl.ComponentRegistry", 0, &components);
    TracePluginInstancesManager holder(instances);
    outcome.registered = holder.RegisterInstances(&simulation);
    holder.ReleaseInstances();
    outcome.err = err.stop();
    unsetenv("QZ_TRACE_PLUGINS");
    unsetenv("QZ_PLUGINS");
    return outcome;
}

const char* const kEntryPointText =
    "Plugin does not contain GetCAInterface or Selk entry points.Is this really a valid plugin ?";
const std::vector<std::string> kGoodParameters = {"text", "flag", "count", "out", "status"};

std::vector<std::string> parameterNames(const std::string& prefix)
{
    std::vector<std::string> names;
    for (const std::string& p : kGoodParameters)
        names.push_back(prefix + "." + p);
    return names;
}

struct LoaderCase {
    const char* what;
    const char* trace;   // null: unset
    const char* plugins; // null: unset
    std::string err;
    std::vector<std::string> parameters;
    std::vector<std::string> instances;
    bool registered;
    std::string json; // what the instances wrote to {out}
};

TEST(TracePluginManagerImpl, LoaderTable)
{
    const std::vector<std::string> none;
    const std::vector<LoaderCase> cases = {
        {"missing path", nullptr, "{missing}",
         "When loading plugin \"{missing}\":\nError loading plugin: {missing}: cannot open shared object file: No "
         "such file or directory\n",
         none, none, true, ""},
        {"quiet missing path", nullptr, "<<quiet>>{missing}", "", none, none, true, ""},
        {"group without closing bar", nullptr, "|a=1",
         "Error: Mismatched '|' in env_vars[i] at 'a=1'\nWhen loading plugin \"1\":\nError loading plugin: 1: cannot "
         "open shared object file: No such file or directory\n",
         none, none, true, ""},
        {"unknown built-in", nullptr, "<<internal><Nope>>",
         "When loading plugin \"<<internal><Nope>>\":\n" + std::string(kEntryPointText) + "\n", none, none, true,
         ""},
        {"exported function of the program", nullptr, "<<internal><traceTestsExportedEntry>>",
         "When loading plugin \"<<internal><traceTestsExportedEntry>>\":\n" + std::string(kEntryPointText) + "\n", none,
         none, true, ""},
        {"no entry point", nullptr, "{noentry}",
         "When loading plugin \"{noentry}\":\n" + std::string(kEntryPointText) + "\n", none, none, true, ""},
        {"null factory object", nullptr, "{nullfactory}",
         "When loading plugin \"{nullfactory}\":\nPlugin's GetCAInterface method did return a 0 pointer.\n", none, none,
         true, ""},
        {"no factory interface", nullptr, "{nofactory}",
         "When loading plugin \"{nofactory}\":\nPlugin does not implement a PluginFactory method.\n", none, none, true,
         ""},
        {"registration refused", nullptr, "|status=3|R={good}",
         "RegisterSimulation() call of plugin instance \"LOADTEST.R\" returned error VEXI_STATUS_IllegalArgument.\n"
         "Error in plugin detected, aborting.\n",
         parameterNames("LOADTEST.R"), {"LOADTEST.R"}, false, ""},
        {"unknown group", nullptr, "|nope=5||count=9|G={good}", "Warning: Unknown parameter |nope=5| for LOADTEST.G\n",
         parameterNames("LOADTEST.G"), {"LOADTEST.G"}, true, ""},
        {"program's directory", nullptr, "|out={out}|E=<<exec_path>>loader_good.so", "", parameterNames("LOADTEST.E"),
         {"LOADTEST.E"}, true,
         "{\"name\": \"LOADTEST.E\", \"values\": [[10, \"default\"], [11, 0], [12, 5], [13, \"{out}\"], [14, 0]]}\n"},
        {"group conversions", nullptr,
         "|text=hi there||flag=t||count=0x10||out={out}|A={good};|flag||count=010||out={out}|B={good};"
         "|flag=false||count=12|C={good};|flag=7||count=junk||out={out}|D={good};|flag=F||out={out}|E={good}",
         "",
         [] {
             std::vector<std::string> all;
             for (const char* n : {"A", "B", "C", "D", "E"}) {
                 auto names = parameterNames(std::string("LOADTEST.") + n);
                 all.insert(all.end(), names.begin(), names.end());
             }
             return all;
         }(),
         {"LOADTEST.A", "LOADTEST.B", "LOADTEST.C", "LOADTEST.D", "LOADTEST.E"}, true,
         "{\"name\": \"LOADTEST.A\", \"values\": [[10, \"hi there\"], [11, 1], [12, 16], [13, \"{out}\"], [14, 0]]}\n"
         "{\"name\": \"LOADTEST.B\", \"values\": [[10, \"default\"], [11, 1], [12, 8], [13, \"{out}\"], [14, 0]]}\n"
         "{\"name\": \"LOADTEST.D\", \"values\": [[10, \"default\"], [11, 7], [12, 0], [13, \"{out}\"], [14, 0]]}\n"
         "{\"name\": \"LOADTEST.E\", \"values\": [[10, \"default\"], [11, 0], [12, 5], [13, \"{out}\"], [14, 0]]}\n"},
        {"one library in both lists", "{good}", "{good}", "", [] {
             auto a = parameterNames("LOADTEST.loader_good");
             auto b = parameterNames("LOADTEST.loader_good0");
             a.insert(a.end(), b.begin(), b.end());
             return a;
         }(),
         {"LOADTEST.loader_good", "LOADTEST.loader_good0"}, true, ""},
        {"factory without a type", nullptr, "U={untyped}", "", parameterNames("TRACE.U"), {"TRACE.U"}, true, ""},
        // The debug server's plug-in needs the engine's "vexiSimulation" component, which this
        // simulation lacks: it is found and instantiated, and its registration fails cleanly.
        {"built-ins", nullptr, "VEXIServer=<<internal><VEXIIPCRemoteConnection>>;<<internal><InstPrefetch>>",
         "Error: REMOTE_CONNECTION.VEXIServer: cannot get vexiSimulation component\n"
         "RegisterSimulation() call of plugin instance \"REMOTE_CONNECTION.VEXIServer\" returned error "
         "VEXI_STATUS_GeneralError.\nError in plugin detected, aborting.\n",
         {"REMOTE_CONNECTION.VEXIServer.enable_remote_vexi", "REMOTE_CONNECTION.VEXIServer.listen_address",
          "REMOTE_CONNECTION.VEXIServer.port", "REMOTE_CONNECTION.VEXIServer.range"},
         {"REMOTE_CONNECTION.VEXIServer", "InstPrefetch.InstPrefetch"}, false, ""},
        {"empty entries", nullptr, ";",
         "When loading plugin \"\":\nError loading plugin: empty library name\n"
         "When loading plugin \"\":\nError loading plugin: empty library name\n",
         none, none, true, ""},
    };
    ASSERT_NE(kl::getProcAddressInProcess("traceTestsExportedEntry"), nullptr);
    for (const LoaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string out = dir.path + "/values.json";
        const std::string trace = c.trace != nullptr ? expand(c.trace, out) : std::string();
        const std::string plugins = c.plugins != nullptr ? expand(c.plugins, out) : std::string();
        kl::TracePluginManagerImpl manager(kl::builtInPlugins());
        const Outcome outcome =
            runManager(manager, c.trace != nullptr ? &trace : nullptr, c.plugins != nullptr ? &plugins : nullptr);
        EXPECT_EQ(outcome.err, expand(c.err, out));
        EXPECT_EQ(outcome.parameters, c.parameters);
        EXPECT_EQ(outcome.instances, c.instances);
        EXPECT_EQ(outcome.registered, c.registered);
        EXPECT_EQ(fileText(out), expand(c.json, out));
    }
    EXPECT_EQ(exportedEntryCalls, 0);
}

TEST(TracePluginManagerImpl, NamesStayUniqueUntilTheHundredSuffixesAreTaken)
{
    std::string list = library("good");
    for (int i = 0; i < 101; ++i)
        list += ";" + library("good");
    kl::TracePluginManagerImpl manager(kl::builtInPlugins());
    const Outcome outcome = runManager(manager, nullptr, &list);
    EXPECT_EQ(outcome.err, "Error: Plugin instance name \"loader_good\" is already used (also with the suffixes 0 to "
                           "99); entry \"" + library("good") + "\" skipped.\n");
    ASSERT_EQ(outcome.instances.size(), 101u);
    EXPECT_EQ(outcome.instances[0], "LOADTEST.loader_good");
    EXPECT_EQ(outcome.instances[1], "LOADTEST.loader_good0");
    EXPECT_EQ(outcome.instances[100], "LOADTEST.loader_good99");
}

TEST(TracePluginManagerImpl, OnlyTheGivenValuesOfEachInstanceReachIt)
{
    TempDir dir;
    const std::string out = dir.path + "/values.json";
    setenv("QZ_PLUGINS", ("I=<<internal><InstPrefetch>>;|out=" + out + "|A=" + library("good") + ";|out=" + out +
                          "|B=" + library("good"))
                             .c_str(),
           1);
    kl::TracePluginManagerImpl manager(kl::builtInPlugins());
    testsupport::OutputCapture err(2);
    manager.loadFromEnvironment();
    unsetenv("QZ_PLUGINS");
    std::vector<eslapi::VEXIParameterInfo_t> infos;
    manager.getParameterInfos(infos);
    ASSERT_EQ(infos.size(), 10u);
    // B's values only, out of order, and one id beyond the list.
    std::vector<eslapi::VEXIParameterValue_t> values = {
        {8, eslapi::VEXI_PARAM_STRING, 0, out.c_str()},
        {7, eslapi::VEXI_PARAM_INT, 77, ""},
        {99, eslapi::VEXI_PARAM_INT, 1, ""},
    };
    std::vector<QTV::v0::PluginInstance*> instances;
    manager.instantiateAll(instances, values);
    ASSERT_EQ(instances.size(), 3u);
    for (QTV::v0::PluginInstance* instance : instances)
        instance->Release();
    // A got none of its values, so its group matched nothing.
    EXPECT_EQ(err.stop(), "Warning: Unknown parameter |out=" + out + "| for LOADTEST.A\n");
    EXPECT_EQ(fileText(out), "{\"name\": \"LOADTEST.B\", \"values\": [[13, \"" + out + "\"], [12, 77]]}\n");
}

// The JSON-RPC functions as a test sets them up, recording the calls.
class SelkCallsDouble : public kl::SelkPluginCalls {
public:
    int32_t pluginLoad(const std::string& path, std::vector<selk::r0master::InstanceInfo>& instances) override
    {
        calls += "load " + path + ";";
        instances = {{7, "first"}, {8, "second"}};
        return loadResult;
    }
    int32_t checkFunctionSupport(uint64_t instId, const std::string& function, bool& supported) override
    {
        calls += "check " + std::to_string(instId) + " " + function + ";";
        supported = instId == 8;
        return 0;
    }
    int32_t getInstantiationParameterInfo(uint64_t instId, std::vector<selk::r0master::ResourceInfo>& infos) override
    {
        calls += "info " + std::to_string(instId) + ";";
        selk::r0master::ResourceInfo depth;
        depth.rscId = 0x100000005;
        depth.name = "depth";
        depth.description = "Depth";
        depth.bitWidth = 32;
        depth.type = "numeric";
        depth.parameterInfo.min = {1};
        depth.parameterInfo.max = {9};
        depth.parameterInfo.defaultData = {4};
        depth.parameterInfo.initOnly = true;
        selk::r0master::ResourceInfo label;
        label.rscId = 6;
        label.name = "label";
        label.type = "string";
        label.parameterInfo.defaultString = "x";
        selk::r0master::ResourceInfo on;
        on.rscId = 7;
        on.name = "on";
        on.bitWidth = 1;
        infos = {depth, label, on};
        return 0;
    }
    int32_t instantiate(uint64_t instId, const std::string& instanceName,
                        const std::vector<selk::r0master::InstantiationParameterValue>& values, bool& success) override
    {
        calls += "instantiate " + std::to_string(instId) + " " + instanceName + " " + std::to_string(values.size());
        for (const auto& v : values)
            calls += " " + v.name;
        calls += ";";
        success = true;
        return 0;
    }
    bool setInstantiationParameter(selk::r0master::InstantiationParameterValue& entry, const std::string& text,
                                   const selk::r0master::ResourceInfo& info) override
    {
        entry.name = info.name + "=" + text;
        return true;
    }

    std::string calls;
    int32_t loadResult = 0;
};

TEST(TracePluginManagerImpl, JsonRpcLibrariesGoThroughTheirFunctions)
{
    selk::r0master::SelkInstance engineInstance(nullptr, "engine", 0);
    const std::string list = "|depth=7||label=hello|S=<<quiet>>" + library("selk") + ";T=" + library("selk");
    kl::TracePluginManagerImpl manager(kl::builtInPlugins());
    auto calls = std::make_unique<SelkCallsDouble>();
    SelkCallsDouble& seen = *calls;
    manager.setSelkPluginCalls(std::move(calls));
    manager.setSelkInstance(&engineInstance);
    setenv("QZ_PLUGINS", list.c_str(), 1);
    testsupport::OutputCapture err(2);
    manager.loadFromEnvironment();
    unsetenv("QZ_PLUGINS");
    std::vector<eslapi::VEXIParameterInfo_t> infos;
    manager.getParameterInfos(infos);
    ASSERT_EQ(infos.size(), 6u);
    EXPECT_STREQ(infos[0].name, "S.depth");
    EXPECT_STREQ(infos[0].description, "S.Depth");
    EXPECT_EQ(infos[0].dataType, eslapi::VEXI_PARAM_INT);
    EXPECT_EQ(infos[0].isRunTime, 0u);
    EXPECT_EQ(infos[0].minValue, 1);
    EXPECT_EQ(infos[0].maxValue, 9);
    EXPECT_EQ(infos[0].defaultValue, 4);
    EXPECT_STREQ(infos[1].name, "S.label");
    EXPECT_EQ(infos[1].dataType, eslapi::VEXI_PARAM_STRING);
    EXPECT_STREQ(infos[1].defaultString, "x");
    EXPECT_EQ(infos[2].dataType, eslapi::VEXI_PARAM_BOOL);
    EXPECT_STREQ(infos[3].name, "T.depth");

    std::vector<eslapi::VEXIParameterValue_t> values;
    for (const eslapi::VEXIParameterInfo_t& info : infos)
        values.emplace_back(info.id, info.dataType, info.defaultValue, info.defaultString);
    std::vector<QTV::v0::PluginInstance*> instances;
    manager.instantiateAll(instances, values);
    EXPECT_TRUE(instances.empty());
    EXPECT_EQ(err.stop(), "");
    // One load for both entries (the quiet mark is not part of the stored location), the values of
    // each instance accumulated under the library.
    EXPECT_EQ(seen.calls, "load " + library("selk") + ";check 7 plugin_instantiate;check 8 plugin_instantiate;info 8;"
                          "instantiate 8 S 3 depth=7 label=hello on=0;"
                          "instantiate 8 T 6 depth=7 label=hello on=0 depth=4 label=x on=0;");
}

TEST(TracePluginManagerImpl, JsonRpcLibraryFailures)
{
    const std::string entry = "S=" + library("selk");
    {
        kl::TracePluginManagerImpl manager(kl::builtInPlugins());
        const Outcome outcome = runManager(manager, nullptr, &entry);
        EXPECT_EQ(outcome.err, "When loading plugin \"" + library("selk") +
                                   "\":\nNo simlulation engine Selk instance provided to TracePluginManager.\n"
                                   "Forgot to call setSelkInstance()?\n");
    }
    {
        selk::r0master::SelkInstance engineInstance(nullptr, "engine", 0);
        kl::TracePluginManagerImpl manager(kl::builtInPlugins());
        auto calls = std::make_unique<SelkCallsDouble>();
        calls->loadResult = 0xE129;
        manager.setSelkPluginCalls(std::move(calls));
        manager.setSelkInstance(&engineInstance);
        const Outcome outcome = runManager(manager, nullptr, &entry);
        EXPECT_EQ(outcome.err, "When loading plugin \"" + library("selk") + "\":\nplugin load failed!\n");
    }
}

TEST(TracePluginManagerImpl, PluginLibraryExportsOnlyItsEntryPoint)
{
    FILE* nm = popen(("nm -D --defined-only '" + library("good") + "'").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::vector<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof(line), nm) != nullptr) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        symbols.push_back(name);
    }
    ASSERT_EQ(pclose(nm), 0);
    EXPECT_EQ(symbols, std::vector<std::string>{"GetCAInterface"});
}

// The default calls reach the global instance through the engine's instance.
TEST(SelkPluginCallsOverAnInstance, CallsReachTheGlobalInstance)
{
    selk::r0master::SelkGlobalInstance global;
    selk::r0master::SelkInstance engine(&global, "framework.SimulationEngine",
                                        selk::r0master::SelkInstance::THROW_ON_ERROR);
    const std::unique_ptr<kl::SelkPluginCalls> calls = kl::makeSelkPluginCalls(&engine);
    bool supported = false;
    EXPECT_EQ(calls->checkFunctionSupport(0, "plugin_load", supported), selk::r0master::E_ok);
    EXPECT_TRUE(supported);
    EXPECT_EQ(calls->checkFunctionSupport(0, "plugin_unload", supported), selk::r0master::E_ok);
    EXPECT_FALSE(supported);
    std::vector<selk::r0master::InstanceInfo> instances;
    EXPECT_EQ(calls->pluginLoad("/nonexistent/plugin.so", instances), selk::r0master::E_error_loading_dso);

    selk::r0master::ResourceInfo info;
    info.name = "depth";
    info.type = "numeric";
    selk::r0master::InstantiationParameterValue entry;
    EXPECT_TRUE(calls->setInstantiationParameter(entry, "4k", info));
    EXPECT_EQ(entry.name, "depth");
    EXPECT_FALSE(calls->setInstantiationParameter(entry, "-4", info));
}

} // namespace
