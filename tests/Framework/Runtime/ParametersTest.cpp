// Parameters: the subsystem's tables and run-time parameters, and the engine's one name
// space over plug-ins, external targets and subsystems. No kernel runs here.
#include "tests/Framework/Runtime/ParameterBoard.h"
#include "tests/Framework/Runtime/PluginDoubles.h"

#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_module_base.h"

namespace {

using namespace enginetest;
using namespace paramtest;
using Values = std::map<std::string, std::string>;

std::vector<std::string> warnings()
{
    std::vector<std::string> texts;
    for (const Report& r : reports().of("warning"))
        texts.push_back(r.type + ": " + r.text);
    return texts;
}

std::string get(scx::SimulationEngine* engine, const std::string& name)
{
    std::string value = "<none>";
    return engine->getParameter(name, value) ? value : "<false>";
}

TEST(Parameters, SubsystemTablesHoldDefaultsAndHideNullDescriptions)
{
    scx::ExportedVirtualSubsystem* board = makeBoard();
    EXPECT_TRUE(board->hasParameter("greeting"));
    EXPECT_TRUE(board->hasParameter("cpu.clock"));
    EXPECT_FALSE(board->hasParameter("broken")) << "a description without a known type is left out";
    EXPECT_TRUE(board->isRunTimeParameter("verbose"));
    EXPECT_FALSE(board->isRunTimeParameter("count"));

    std::vector<std::string> listed;
    for (const auto& info : board->getParameterInfos())
        listed.push_back(info.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"count", "cpu.clock", "cpu.model", "greeting", "verbose"}));
    EXPECT_EQ(board->getParameterValues(), (Values{{"count", "7"},
                                                   {"cpu.clock", "100"},
                                                   {"cpu.model", "m0"},
                                                   {"greeting", "hello"},
                                                   {"secret", "s"},
                                                   {"verbose", "1"}}));
    // A "null" description stays readable and writable.
    EXPECT_TRUE(board->setParameter("secret", "t"));
    std::string value;
    EXPECT_TRUE(board->getParameter("secret", value));
    EXPECT_EQ(value, "t");
    EXPECT_FALSE(board->getParameter("nothing", value));
    EXPECT_TRUE(warnings().empty());
}

TEST(Parameters, TheModuleForwardsToItsSubsystem)
{
    makeEngine();
    scx::scx_evs_base module("board", new ParamFactory);
    EXPECT_TRUE(module.setParameter("count", "9"));
    EXPECT_FALSE(module.setParameter("count", "101"));
    std::string value;
    ASSERT_TRUE(module.getParameter("count", value));
    EXPECT_EQ(value, "9");
    EXPECT_EQ(module.getParameterValues().at("cpu.model"), "m0");
    EXPECT_EQ(module.subsystem()->params().value("count"), "9");
}

TEST(Parameters, RunTimeParametersUseTheTablesBeforeResetAndTheTargetAfter)
{
    scx::ExportedVirtualSubsystem* board = makeBoard();
    std::string value;

    // Before the first reset: the tables only, no target needed.
    ASSERT_TRUE(board->setParameter("cpu.clock", "200"));
    EXPECT_EQ(cpuTarget().writes, 0);
    ASSERT_TRUE(board->getParameter("cpu.clock", value));
    EXPECT_EQ(value, "200");
    ASSERT_TRUE(board->getParameter("verbose", value));
    EXPECT_EQ(value, "1") << "a boolean's stored default is its number";
    EXPECT_FALSE(board->setParameter("cpu.clock", "0x"));
    EXPECT_EQ(board->params().value("cpu.clock"), "200");

    bringUp(board);
    ASSERT_TRUE(board->getParameter("verbose", value));
    EXPECT_EQ(value, "true") << "read from the target after reset";
    ASSERT_TRUE(board->setParameter("cpu.clock", "300"));
    EXPECT_EQ(cpuTarget().writes, 1);
    EXPECT_EQ(cpuTarget().values[0], "300");
    ASSERT_TRUE(board->getParameter("cpu.clock", value));
    EXPECT_EQ(value, "300");
    EXPECT_EQ(board->params().value("cpu.clock"), "200") << "the init-time table is not changed after reset";

    // Refusals: out of range (the target is not asked), and by the target.
    EXPECT_FALSE(board->setParameter("cpu.clock", "5000"));
    EXPECT_EQ(cpuTarget().writes, 1);
    cpuTarget().refuseWrites = true;
    EXPECT_FALSE(board->setParameter("cpu.clock", "400"));
    // An init-time parameter after reset changes only the table.
    EXPECT_TRUE(board->setParameter("count", "9"));
    EXPECT_EQ(board->params().value("count"), "9");
    EXPECT_FALSE(board->setParameter("nothing", "1"));

    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "parameter error: 'board.cpu.clock': invalid integer value: '0x'",
                              "parameter error: 'board.cpu.clock': value is out of range: '5000'",
                              "parameter error: 'board.cpu.clock': target says no: '400'",
                              "parameter error: 'nothing': parameter not found",
                          }));
}

// name -> (answer, value read back through the engine afterwards)
struct Route {
    const char* name;
    bool single;
    bool accepted;
    const char* readBack; // the name that now holds "42", or null
};

TEST(Parameters, NamesRouteToTheirSubsystem)
{
    const Route routes[] = {
        {"board.count", false, true, "board.count"},
        {"count", false, false, nullptr},
        {"boardx.count", false, false, nullptr},
        {"board", false, false, nullptr},
        {"count", true, true, "count"},
        {"board.count", true, true, "count"},
        {"board.cpu.clock", true, true, "cpu.clock"},
    };
    makeBoard();
    scx::SimulationEngine* engine = scx::getSimulationEngine();
    for (const Route& route : routes) {
        engine->setSingleSubsystemMode(route.single);
        EXPECT_TRUE(engine->setParameter(route.single ? "count" : "board.count", "7"));
        EXPECT_EQ(engine->setParameter(route.name, "42"), route.accepted) << route.name << " single=" << route.single;
        if (route.readBack != nullptr) {
            EXPECT_EQ(get(engine, route.readBack), "42") << route.name;
        }
        EXPECT_TRUE(engine->setParameter(route.single ? "cpu.clock" : "board.cpu.clock", "100"));
    }
    std::string name = "board";
    EXPECT_EQ(engine->findSubsystemForName(name), engine->subsystems().front());
    EXPECT_EQ(name, "") << "the bare subsystem name becomes the empty name";
    EXPECT_EQ(reports().count("'count': parameter not found"), 1);
    EXPECT_EQ(reports().count("'boardx.count': parameter not found"), 1);
}

TEST(Parameters, StarNamesGoToEverySubsystemUntilOneRefuses)
{
    scx::ExportedVirtualSubsystem* a = makeBoard("a");
    scx::ExportedVirtualSubsystem* b = keep(new scx::ExportedVirtualSubsystem("b", new ParamFactory));
    scx::SimulationEngine* engine = scx::getSimulationEngine();

    EXPECT_TRUE(engine->setParameter("*.count", "9"));
    EXPECT_EQ(a->params().value("count"), "9");
    EXPECT_EQ(b->params().value("count"), "9");

    EXPECT_TRUE(engine->setParameter("b.greeting", "only b"));
    EXPECT_FALSE(engine->setParameter("*.count", "500"));
    EXPECT_EQ(reports().count("'count': value is out of range: '500'"), 1) << "b is not asked after a refused";

    EXPECT_EQ(get(engine, "a.count"), "9");
    EXPECT_EQ(get(engine, "b.greeting"), "only b");
    EXPECT_EQ(get(engine, "greeting"), "<false>");
}

TEST(Parameters, PluginParametersComeFirstAndAreTakenWithoutCheck)
{
    plugintest::installFakeManager();
    plugintest::managerLog().infos = {
        {0, "greeting", eslapi::VEXI_PARAM_STRING, "Plug-in text", 0, 0, 0, 0, "from plug-in"},
        {0, "TRACE.probe.depth", eslapi::VEXI_PARAM_INT, "Depth", 0, 0, 10, 3, ""},
    };
    makeBoard();
    scx::SimulationEngine* engine = scx::getSimulationEngine();
    engine->setSingleSubsystemMode(true);

    EXPECT_EQ(get(engine, "greeting"), "from plug-in");
    EXPECT_TRUE(engine->setParameter("TRACE.probe.depth", "12abc")) << "checked only at instantiation";
    EXPECT_EQ(get(engine, "TRACE.probe.depth"), "12abc");
    Values values = engine->getParameterValues();
    EXPECT_EQ(values["greeting"], "from plug-in");
    EXPECT_EQ(values["count"], "7");
    // Descriptions list the subsystem's first: its description of the name wins.
    EXPECT_EQ(scx::scx_get_parameter_descriptions().at("greeting"), "A text");
    std::vector<eslapi::VEXIParameterInfo_t> infos;
    scx::scx_get_parameter_infos(infos);
    ASSERT_EQ(infos.size(), 7u);
    EXPECT_STREQ(infos[5].name, "TRACE.probe.depth");
    EXPECT_STREQ(infos[6].name, "greeting");
    EXPECT_STREQ(infos[6].description, "Plug-in text");

    // Set after instantiation: still true, the table changes, the plug-in never sees it.
    ASSERT_TRUE(engine->setParameter("TRACE.probe.depth", "5"));
    engine->connect();
    ASSERT_EQ(plugintest::managerLog().values.size(), 2u);
    EXPECT_EQ(plugintest::managerLog().values[1].intValue, 5);
    EXPECT_TRUE(engine->setParameter("TRACE.probe.depth", "6"));
    EXPECT_EQ(get(engine, "TRACE.probe.depth"), "6");
    EXPECT_EQ(plugintest::managerLog().instantiations, 1);
}

// An external target with an instance name of two parts.
eslapi::VEXITargetInfo_t* externalRecord()
{
    static auto* record =
        new eslapi::VEXITargetInfo_t(0, "Dev", "ext.dev", "1", "", "Peripheral", 0, false, 0, "", 0, "", false);
    return record;
}

ParamTarget& externalTarget()
{
    static auto* target =
        new ParamTarget("ext.dev", {{7, "rate", eslapi::VEXI_PARAM_INT, "Rate", 1, 0, 50, 5, ""},
                                    {8, "mode", eslapi::VEXI_PARAM_STRING, "Mode", 0, 0, 0, 0, "fast"},
                                    {9, "odd", eslapi::VEXI_PARAM_INVALID, "Odd", 0, 0, 0, 0, ""}});
    return *target;
}

TEST(Parameters, ExternalTargetParametersGoThroughTheirDebugInterface)
{
    makeBoard();
    scx::SimulationEngine* engine = scx::getSimulationEngine();
    scx::scx_register_target(externalRecord(), &externalTarget());

    EXPECT_EQ(get(engine, "ext.dev.rate"), "5");
    EXPECT_TRUE(engine->setParameter("ext.dev.rate", "20"));
    EXPECT_EQ(externalTarget().values[7], "20");
    EXPECT_EQ(engine->targetParameterValues().value("ext.dev.rate"), "20");
    EXPECT_FALSE(engine->setParameter("ext.dev.rate", "51"));
    EXPECT_EQ(externalTarget().writes, 1) << "a value out of range never reaches the target";
    EXPECT_TRUE(engine->setParameter("ext.dev.mode", "slow")) << "init-time parameters may be set before reset";

    Values values = engine->getParameterValues();
    EXPECT_EQ(values["ext.dev.rate"], "20");
    EXPECT_EQ(values["ext.dev.mode"], "slow");
    EXPECT_EQ(values["board.greeting"], "hello");
    EXPECT_EQ(reports().count("'ext.dev.rate': value is out of range: '51'"), 1);
}

TEST(Parameters, AnExternalTargetWithoutADebugInterfaceIsReportedAndSkipped)
{
    makeEngine();
    scx::SimulationEngine* engine = scx::getSimulationEngine();
    static FakeDebugInterface silent;
    static eslapi::VEXITargetInfo_t ghost(0, "Ghost", "ghost", "1", "", "Peripheral", 0, false, 0, "", 0, "", false);
    scx::scx_register_target(&ghost, &silent);
    scx::scx_register_target(externalRecord(), &externalTarget());
    // A parameter of no known type has no value to list.
    EXPECT_EQ(engine->getParameterValues(), (Values{{"ext.dev.mode", "fast"}, {"ext.dev.rate", "5"}}));
    EXPECT_EQ(get(engine, "ghost.anything"), "<false>");
    EXPECT_GE(reports().count("'ghost'"), 1);
}

TEST(Parameters, AfterResetOnlyRunTimeExternalParametersCanBeSet)
{
    makeEngine();
    scx::SimulationEngine* engine = scx::getSimulationEngine();
    scx::scx_register_target(externalRecord(), &externalTarget());
    engine->reset();
    EXPECT_FALSE(engine->setParameter("ext.dev.mode", "slow"));
    EXPECT_EQ(reports().count("'ext.dev.mode': cannot set init-time parameter"), 1);
    EXPECT_TRUE(engine->setParameter("ext.dev.rate", "30"));
    EXPECT_EQ(externalTarget().values[7], "30");
    EXPECT_EQ(externalTarget().values[8], "fast");
}

TEST(Parameters, ResourceInfosDescribeEveryParameterByType)
{
    makeBoard();
    scx::SimulationEngine* engine = scx::getSimulationEngine();
    scx::scx_register_target(externalRecord(), &externalTarget());
    std::vector<selk::r0master::ResourceInfo> resources;
    engine->getParameterResourceInfos(resources);

    std::map<std::string, const selk::r0master::ResourceInfo*> byName;
    for (const auto& resource : resources)
        byName[resource.name] = &resource;
    ASSERT_EQ(resources.size(), 8u);
    EXPECT_EQ(byName.count("board.secret"), 0u);
    EXPECT_EQ(byName.count("ext.dev.rate"), 1u) << "external parameters are listed by their full names";

    const auto& text = *byName.at("board.greeting");
    EXPECT_EQ(text.type, "string");
    EXPECT_EQ(text.bitWidth, 0u);
    EXPECT_EQ(text.parameterInfo.defaultString, "hello");
    EXPECT_EQ(text.description, "A text");
    EXPECT_TRUE(text.isParameter);
    EXPECT_EQ(text.rscId, 0u);

    const auto& number = *byName.at("board.cpu.clock");
    EXPECT_EQ(number.type, "numeric");
    EXPECT_EQ(number.bitWidth, 64u);
    EXPECT_EQ(number.parameterInfo.defaultData, (std::vector<uint64_t>{100}));
    EXPECT_EQ(number.parameterInfo.min, (std::vector<uint64_t>{1}));
    EXPECT_EQ(number.parameterInfo.max, (std::vector<uint64_t>{1000}));
    EXPECT_TRUE(number.enums.empty());

    const auto& flag = *byName.at("board.verbose");
    EXPECT_EQ(flag.type, "numeric");
    EXPECT_EQ(flag.bitWidth, 1u);
    ASSERT_EQ(flag.enums.size(), 2u);
    EXPECT_EQ(flag.enums[0].symbol, "false");
    EXPECT_EQ(flag.enums[0].value.payload(), 0u);
    EXPECT_EQ(flag.enums[1].symbol, "true");
    EXPECT_EQ(flag.enums[1].value.payload(), 1u);
    EXPECT_EQ(flag.parameterInfo.defaultData, (std::vector<uint64_t>{1}));

    const auto& odd = *byName.at("ext.dev.odd");
    EXPECT_EQ(odd.type, "");
    EXPECT_TRUE(odd.parameterInfo.defaultData.empty());
    EXPECT_EQ(reports().count("\"ext.dev.odd\" has invalid parameter type"), 1);
}

} // namespace
