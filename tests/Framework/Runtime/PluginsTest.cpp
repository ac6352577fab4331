// The engine's plug-ins over a plug-in manager double: the plug-in list, its closing, the
// parameter values handed to instantiation, which instances stay and which become targets.
#include "tests/Framework/Runtime/EngineFixtures.h"
#include "tests/Framework/Runtime/PluginDoubles.h"

#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "Framework/Runtime/scx.h"
#include "runtime/services/GlobalSystemAttributes.h"
#include "tests/support/OutputCapture.h"
#include "trace/plugins/TracePluginInstancesManager.h"

#include <cstdlib>

namespace {

using namespace enginetest;
using namespace plugintest;

const char* const kServerEntry = "VEXIServer=<<internal><VEXIIPCRemoteConnection>>";

std::string pluginsVariable()
{
    const char* value = std::getenv("QZ_PLUGINS");
    return value != nullptr ? value : "(unset)";
}

TEST(Plugins, LoadPluginAppendsToThePluginList)
{
    struct Case {
        const char* before; // null: unset
        const char* spec;
        const char* after;
    };
    const Case cases[] = {
        {nullptr, "a.so", "a.so"},
        {"", "a.so", ";a.so"},
        {"x.so", "a.so", "x.so;a.so"},
        {"x.so;y.so", "|p=1|b.so", "x.so;y.so;|p=1|b.so"},
    };
    installFakeManager();
    scx::SimulationEngine* engine = makeEngine();
    for (const Case& c : cases) {
        if (c.before != nullptr)
            setenv("QZ_PLUGINS", c.before, 1);
        else
            unsetenv("QZ_PLUGINS");
        engine->loadPlugin(c.spec);
        EXPECT_EQ(pluginsVariable(), c.after) << c.spec;
    }
    EXPECT_EQ(managerLog().created, 0) << "loading a plug-in creates no manager";
}

TEST(Plugins, TheListEndsWithTheDebugServerAndClosesAtTheFirstParameterAccess)
{
    setenv("QZ_PLUGINS", "env.so", 1);
    installFakeManager();
    scx::SimulationEngine* engine = makeEngine();
    scx::scx_load_plugin("first.so");
    scx::scx_load_trace_plugin("second.so");
    scx::scx_load_trace_plugin("third.so");

    std::string value;
    EXPECT_FALSE(scx::scx_get_parameter("nothing", value));
    EXPECT_EQ(managerLog().pluginsSeen, std::string("env.so;first.so;second.so;third.so;") + kServerEntry);
    EXPECT_EQ(reports().count("scx_load_trace_plugin() is deprecated. Use scx_load_plugin() instead."), 1);

    scx::scx_load_plugin("late.so");
    EXPECT_EQ(pluginsVariable(), std::string("env.so;first.so;second.so;third.so;") + kServerEntry);
    auto warnings = reports().of("warning");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back().type, "late.so");
    EXPECT_EQ(warnings.back().text, "plug-in not loaded: scx_get_parameter() or scx_set_parameter() already called?");

    // Setting, listing and connecting reuse the one manager.
    scx::scx_set_parameter("nothing", "1");
    scx::scx_get_parameter_list();
    engine->connect();
    EXPECT_EQ(managerLog().created, 1);
    EXPECT_EQ(managerLog().loads, 1);
    EXPECT_TRUE(engine->pluginsLoaded());
}

TEST(Plugins, ParameterTextsAreParsedAtInstantiationAndBadOnesKeepTheDefault)
{
    installFakeManager();
    managerLog().infos = {
        {0, "TRACE.p.depth", eslapi::VEXI_PARAM_INT, "", 0, 0, 100, 3, ""},
        {0, "TRACE.p.mask", eslapi::VEXI_PARAM_INT, "", 0, 0, 100, 4, ""},
        {0, "TRACE.p.on", eslapi::VEXI_PARAM_BOOL, "", 0, 0, 1, 1, ""},
        {0, "TRACE.p.label", eslapi::VEXI_PARAM_STRING, "", 0, 0, 0, 0, "plain"},
        {0, "TRACE.p.off", eslapi::VEXI_PARAM_BOOL, "", 0, 0, 1, 0, ""},
    };
    scx::SimulationEngine* engine = makeEngine();
    EXPECT_EQ(scx::scx_get_parameter_list(), (std::map<std::string, std::string>{{"TRACE.p.depth", "3"},
                                                                                 {"TRACE.p.label", "plain"},
                                                                                 {"TRACE.p.mask", "4"},
                                                                                 {"TRACE.p.off", "0"},
                                                                                 {"TRACE.p.on", "1"}}));
    EXPECT_TRUE(scx::scx_set_parameter("TRACE.p.depth", "12abc"));
    EXPECT_TRUE(scx::scx_set_parameter("TRACE.p.mask", "0x10"));
    EXPECT_TRUE(scx::scx_set_parameter("TRACE.p.on", "maybe"));
    EXPECT_TRUE(scx::scx_set_parameter("TRACE.p.label", "with blank"));
    EXPECT_TRUE(scx::scx_set_parameter("TRACE.p.off", "true"));
    engine->connect();

    const auto& values = managerLog().values;
    ASSERT_EQ(values.size(), 5u);
    for (uint32_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].parameterID, i);
    EXPECT_EQ(values[0].intValue, 3);
    EXPECT_EQ(values[1].intValue, 16);
    EXPECT_EQ(values[2].intValue, 1);
    EXPECT_STREQ(values[3].stringValue, "with blank");
    EXPECT_EQ(values[4].intValue, 1);
    std::vector<std::string> warnings;
    for (const Report& r : reports().of("warning"))
        warnings.push_back(r.type + ": " + r.text);
    EXPECT_EQ(
        warnings,
        (std::vector<std::string>{
            "parameter error: 'TRACE.p.depth': invalid parameter value: '12abc', default value will be used instead",
            "parameter error: 'TRACE.p.on': invalid parameter value: 'maybe', default value will be used instead",
        }));
}

// Hides the names matching one pattern.
class HidingFilter : public GlobalSystemAttributes {
public:
    explicit HidingFilter(const std::string& pattern) { addExclude(pattern); }
    void boardHook() override {}
};

TEST(Plugins, AHiddenParameterIsInstantiatedWithItsDefault)
{
    static HidingFilter filter("TRACE.p.hidden*");
    installFakeManager();
    managerLog().infos = {
        {0, "TRACE.p.hiddenText", eslapi::VEXI_PARAM_STRING, "", 0, 0, 0, 0, "keep me"},
        {0, "TRACE.p.hiddenNumber", eslapi::VEXI_PARAM_INT, "", 0, 0, 10, 5, ""},
        {0, "TRACE.p.shown", eslapi::VEXI_PARAM_INT, "", 0, 0, 10, 2, ""},
    };
    scx::SimulationEngine* engine = makeEngine();
    EXPECT_EQ(scx::scx_get_parameter_list(), (std::map<std::string, std::string>{{"TRACE.p.shown", "2"}}));
    EXPECT_FALSE(scx::scx_set_parameter("TRACE.p.hiddenNumber", "7"));
    engine->connect();
    const auto& values = managerLog().values;
    ASSERT_EQ(values.size(), 3u);
    EXPECT_STREQ(values[0].stringValue, "keep me");
    EXPECT_EQ(values[1].intValue, 5);
    EXPECT_EQ(values[2].intValue, 2);
    ASSERT_EQ(reports().of("warning").size(), 1u);
    EXPECT_EQ(reports().of("warning")[0].text, "'TRACE.p.hiddenNumber': parameter not found");
}

// Which instances stay: (debug server on, a subsystem registered) -> kept names.
struct FilterCase {
    bool vexiServer;
    bool subsystem;
    std::vector<std::string> kept;
};

void PrintTo(const FilterCase& c, std::ostream* out)
{
    *out << (c.vexiServer ? "server" : "no server") << (c.subsystem ? ", a subsystem" : ", no subsystem");
}

class PluginFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(PluginFilter, KeepsTheInstancesTheRunNeeds)
{
    const FilterCase& c = GetParam();
    static FakeInstance server("REMOTE_CONNECTION.VEXIServer", false);
    static FakeInstance prefetch("InstPrefetch.InstPrefetch", false);
    static FakeInstance other("TRACE.other", false);
    installFakeManager();
    managerLog().instances = {&server, &prefetch, &other};
    setenv("QZ_PLUGINS_VERBOSE", "", 1);
    scx::SimulationEngine* engine = makeEngine();
    if (c.vexiServer)
        engine->enableDebug(true, true, false);
    if (c.subsystem)
        new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    testsupport::OutputCapture out;
    engine->connect();
    const std::string printed = out.stop();

    ASSERT_NE(engine->pluginInstancesManager(), nullptr);
    std::vector<std::string> kept;
    std::string expectedOutput;
    for (QTV::v0::PluginInstance* instance : engine->pluginInstancesManager()->instances()) {
        kept.push_back(instance->GetName());
        expectedOutput += "Registering plug-in '" + kept.back() + "'.\n";
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(printed, expectedOutput);

    // A dropped instance is released at once; the kept ones are registered and released at the end,
    // each once.
    for (FakeInstance* instance : {&server, &prefetch, &other}) {
        const bool isKept = std::find(kept.begin(), kept.end(), instance->GetName()) != kept.end();
        EXPECT_EQ(instance->releases, isKept ? 0 : 1) << instance->GetName();
    }
    engine->init();
    engine->end();
    engine->end();
    for (FakeInstance* instance : {&server, &prefetch, &other}) {
        const bool isKept = std::find(kept.begin(), kept.end(), instance->GetName()) != kept.end();
        EXPECT_EQ(instance->registrations, isKept ? 1 : 0) << instance->GetName();
        EXPECT_EQ(instance->releases, 1) << instance->GetName();
    }
    EXPECT_NE(engine->traceManager(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, PluginFilter,
    testing::Values(FilterCase{false, false, {"TRACE.other"}},
                    FilterCase{true, false, {"REMOTE_CONNECTION.VEXIServer", "TRACE.other"}},
                    FilterCase{false, true, {"InstPrefetch.InstPrefetch", "TRACE.other"}},
                    FilterCase{
                        true, true, {"REMOTE_CONNECTION.VEXIServer", "InstPrefetch.InstPrefetch", "TRACE.other"}}),
    [](const testing::TestParamInfo<FilterCase>& info) {
        return std::string(info.param.vexiServer ? "Server" : "NoServer") +
               (info.param.subsystem ? "WithSubsystem" : "NoSubsystem");
    });

std::vector<std::string> pluginTargets(scx::SimulationEngine* engine)
{
    std::vector<std::string> names;
    for (const eslapi::VEXITargetInfo_t* record : engine->targets())
        if (std::string(record->componentType) == "Plugin")
            names.push_back(std::string(record->instanceName) + "|" + record->targetName + "|" + record->systemName);
    return names;
}

TEST(Plugins, PluginsWithParametersBecomeTargetsOnlyWithDebugging)
{
    static FakeInstance withParameters("TRACE.tuned", true);
    static FakeInstance without("TRACE.plain", false);
    installFakeManager();
    managerLog().instances = {&without, &withParameters};
    scx::SimulationEngine* engine = makeEngine();
    engine->enableDebug(false, true, true);
    engine->connect();
    EXPECT_EQ(pluginTargets(engine), (std::vector<std::string>{"TRACE.tuned|TRACE.tuned|Kiln Maker:IoT_Halvane_48"}));
    ASSERT_EQ(engine->targetInterfaces().count("TRACE.tuned"), 1u);
    EXPECT_NE(engine->targetInterfaces().at("TRACE.tuned")->ObtainInterface("eslapi.VEXI2", 0, nullptr), nullptr);
}

TEST(Plugins, WithoutDebuggingNoPluginBecomesATarget)
{
    static FakeInstance withParameters("TRACE.tuned", true);
    installFakeManager();
    managerLog().instances = {&withParameters};
    scx::SimulationEngine* engine = makeEngine();
    engine->connect();
    EXPECT_TRUE(pluginTargets(engine).empty());
    EXPECT_EQ(engine->pluginInstancesManager()->instances().size(), 1u);
}

TEST(Plugins, NoManagerStopsTheRunAndTheNextAccessTriesAgain)
{
    kl::setTracePluginManagerFactory([] { return static_cast<kl::TracePluginManager*>(nullptr); });
    unsetenv("QZ_PLUGINS");
    scx::SimulationEngine* engine = makeEngine();
    std::string value;
    engine->getParameter("x", value);
    EXPECT_EQ(reports().count("IoT_Halvane_48"), 1);
    EXPECT_EQ(reports().of("warning").back().type, "load plug-ins failed");
    engine->loadPlugin("still.so");
    EXPECT_EQ(pluginsVariable(), std::string(kServerEntry) + ";still.so") << "the list stays open";
    engine->connect();
    EXPECT_TRUE(engine->stopRequested());
    EXPECT_EQ(reports().count("IoT_Halvane_48"), 2);
}

TEST(Plugins, APluginRefusingTheSimulationStopsTheRun)
{
    static FakeInstance refusing("TRACE.refusing", false);
    refusing.registerStatus = eslapi::VEXI_STATUS_IllegalArgument;
    installFakeManager();
    managerLog().instances = {&refusing};
    scx::SimulationEngine* engine = makeEngine();
    engine->connect();
    engine->init();
    EXPECT_EQ(refusing.registrations, 1);
    EXPECT_TRUE(engine->stopRequested());
    ASSERT_FALSE(reports().of("error").empty());
    EXPECT_EQ(reports().of("error").back().type, "register plug-ins failed");
    EXPECT_EQ(reports().of("error").back().text, "IoT_Halvane_48");
}

} // namespace
