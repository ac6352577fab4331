// The framework rows of the card, the card interface and the visualisation, on each from its getter
// with stand-in children: configure, the debug-interface map and its one parameter proxy, terminate,
// properties, the empty answers, serialization and reset, and the getters found by type name.
#include "tests/gen/CardUnitRig.h"

#include "debug/VEXI.h"
#include "debug/VEXIParameterProxy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

namespace G = IoT_Halvane_48_NMS;
using cardtest::Events;
using Unit = cardtest::Unit<gen::GeneratedComponentBase>;

struct TypeRow {
    kl::ComponentFactory* (*getter)();
    const char* instanceName;
    const char* name;
    const char* typeName;
    std::vector<std::string> children;
    // The child whose parameters are shown through a filter, or -1.
    int filtered;
    uint32_t etfr;
};

const TypeRow kTypes[] = {
    {&G::MMC_GetFactory, "board.soc:msd_mmc", "msd_mmc", "MMC", {"timer"}, -1, 1},
    {&G::KX205_MCI_GetFactory, "board.soc:msd_config", "msd_config", "KX205_MCI", {"busslave"}, 0, 1},
    {&G::Visualisation_GetFactory,
     "IoT_Halvane_48:visDashboard",
     "visDashboard",
     "Visualisation",
     {"idler", "timer", "recorder"},
     0,
     0},
};

kl::Params testParams()
{
    kl::Params params;
    params.setText("timer.a", "1");
    params.setText("busslave.b", "2");
    params.setText("idler.delay_ms", "7");
    params.setText("recorder.c", "3");
    params.setText("disable_visualisation", "1");
    return params;
}

std::string childParams(const std::string& child)
{
    if (child == "timer")
        return "a=1";
    if (child == "busslave")
        return "b=2";
    if (child == "idler")
        return "delay_ms=7";
    return "c=3";
}

// The keys the component lists: its own name, and each child's two entries under its name.
std::set<std::string> expectedKeys(const TypeRow& row, const std::string& prefix)
{
    std::set<std::string> keys = {prefix + row.name};
    for (const std::string& child : row.children) {
        keys.insert(prefix + row.name + "." + child);
        keys.insert(prefix + row.name + "." + child + ".inner");
    }
    return keys;
}

std::set<std::string> keysOf(const kl::CAInterfaceMap& map)
{
    std::set<std::string> keys;
    for (const auto& entry : map)
        keys.insert(entry.first);
    return keys;
}

TEST(CardUnit, ConfigureGivesEachChildItsEntriesThenMakesTheDebugObjectAndItsMap)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.typeName);
        Unit unit(row.getter, row.instanceName, testParams());
        EXPECT_EQ(unit.component->getName(), row.name);
        unit.take();
        unit.parent.port.configure(testParams());

        Events expected;
        for (const std::string& child : row.children)
            expected.push_back(child + ": configure " + childParams(child));
        for (const std::string& child : row.children)
            expected.push_back(child + ": populateVEXIMap");
        EXPECT_EQ(unit.take(), expected);

        G::GeneratedDebugObject* debug = unit.component->debugObject();
        ASSERT_NE(debug, nullptr);
        eslapi::VEXITargetFeatures_t features{};
        ASSERT_EQ(debug->VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_OK);
        EXPECT_STREQ(features.targetName, row.typeName);
        EXPECT_EQ(features.nExtendedTargetFeaturesRegNum, row.etfr);
        EXPECT_EQ(debug->getName(), row.name);
        // The accessor table arrives with its closing record counted: id 0, every slot empty.
        const kl::VEXIParameterAccessor* closing = debug->findParameterAccessor(0);
        ASSERT_NE(closing, nullptr);
        EXPECT_TRUE(closing->getInt.empty() && closing->setInt.empty() && closing->getString.empty() &&
                    closing->setString.empty());
        EXPECT_EQ(keysOf(unit.component->debugInterfaceMap()), expectedKeys(row, ""));
    }
}

TEST(CardUnit, RepeatedMapRequestsListTheSameKeysBehindThePrefixWithOneProxy)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.typeName);
        Unit unit(row.getter, row.instanceName, testParams());
        unit.parent.port.configure(testParams());
        unit.take();
        const uint32_t filtered = row.filtered < 0 ? 0 : static_cast<uint32_t>(row.filtered);
        VEXIParameterProxy* proxy = unit.component->parameterProxy(filtered);
        EXPECT_EQ(proxy != nullptr, row.filtered >= 0);

        kl::CAInterfaceMap first;
        unit.parent.port.populateVEXIMap(first, "top.");
        kl::CAInterfaceMap second;
        unit.parent.port.populateVEXIMap(second, "top.");
        EXPECT_EQ(keysOf(first), expectedKeys(row, "top."));
        EXPECT_EQ(first, second);
        EXPECT_TRUE(unit.take().empty()) << "the children are asked once, at configure";
        EXPECT_EQ(unit.component->parameterProxy(filtered), proxy);
        for (uint32_t i = 0; i < unit.component->childCount(); ++i)
            if (static_cast<int>(i) != row.filtered) {
                EXPECT_EQ(unit.component->parameterProxy(i), nullptr);
            }
        EXPECT_EQ(first.at(std::string("top.") + row.name), static_cast<eslapi::VEXI*>(unit.component->debugObject()));

        // A key the caller's map holds already keeps its interface.
        kl::VEXIBase other("other", nullptr);
        kl::CAInterfaceMap held = {{std::string("top.") + row.name, static_cast<eslapi::VEXI*>(&other)}};
        unit.parent.port.populateVEXIMap(held, "top.");
        EXPECT_EQ(held.at(std::string("top.") + row.name), static_cast<eslapi::VEXI*>(&other));
        EXPECT_EQ(held.size(), first.size());
    }
}

TEST(CardUnit, AFilteredChildWithoutADebugInterfaceGetsNoProxy)
{
    Unit silentSlave(&G::KX205_MCI_GetFactory, "board.soc:msd_config", kl::Params(), {"busslave"});
    silentSlave.parent.port.configure(kl::Params());
    EXPECT_EQ(silentSlave.component->parameterProxy(0), nullptr);
    EXPECT_EQ(keysOf(silentSlave.component->debugInterfaceMap()), std::set<std::string>{"msd_config"});
}

TEST(CardUnit, TerminateRunsTheChildrenThenDropsProxyAndDebugObjectAndASecondDeletesNothing)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.typeName);
        Unit unit(row.getter, row.instanceName, testParams());
        unit.parent.port.configure(testParams());
        unit.parent.port.init();
        unit.take();

        Events expected;
        for (const std::string& child : row.children)
            expected.push_back(child + ": terminate");
        for (int round = 0; round < 2; ++round) {
            unit.parent.port.terminate();
            EXPECT_EQ(unit.take(), expected) << "round " << round;
            EXPECT_EQ(unit.component->debugObject(), nullptr);
            for (uint32_t i = 0; i < unit.component->childCount(); ++i)
                EXPECT_EQ(unit.component->parameterProxy(i), nullptr);
        }
    }
}

TEST(CardUnit, PropertiesAnswerFromTheTableAndTheEmptyRowsAnswerNothing)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.typeName);
        Unit unit(row.getter, row.instanceName, testParams());
        EXPECT_EQ(unit.parent.port.getProperty("component_name"), row.typeName);
        EXPECT_EQ(unit.parent.port.getProperty("description"), unit.component->typeTable().description);
        EXPECT_EQ(unit.parent.port.getProperty("no_such_property"), "");
        // Asked on the component's own port, away from the parent's engine access.
        Unit alone(row.getter, row.instanceName, testParams(), {}, false);
        auto* control = static_cast<kl::KLControlProtocol*>(alone.component->findPort("$control"));
        EXPECT_EQ(control->bypass("GetFeatures"), "");
        EXPECT_EQ(control->callSimEngine("anything"), "");
    }
}

TEST(CardUnit, SerializationReportsItIsMissingAndAsksNoChild)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.typeName);
        Unit unit(row.getter, row.instanceName, testParams());
        unit.parent.port.init();
        unit.take();
        unit.parent.port.serializeState("checkpoint", nullptr);
        EXPECT_EQ(unit.take(), (Events{"message -1 " + std::string(row.name) +
                                       " : component needs serialization, but it hasn't been implemented yet!\n"}));
    }
}

TEST(CardUnit, ResetReachesTheChildrenInOrderWithoutAMessage)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.typeName);
        Unit unit(row.getter, row.instanceName, testParams());
        unit.parent.port.init();
        unit.take();
        unit.parent.port.reset(2);
        Events expected;
        for (const std::string& child : row.children)
            expected.push_back(child + ": reset 2");
        EXPECT_EQ(unit.take(), expected);
    }
}

TEST(CardUnit, TheCatalogueFindsEachGetterByTypeName)
{
    struct Row {
        const char* type;
        const char* category;
        uint32_t parameters;
    };
    const Row rows[] = {
        {"MMC", "SystemIP", 10},
        {"KX205_MCI", "SystemIP", 1},
        {"Visualisation", "Peripheral", 12},
        {"VisEventRecorder", "Peripheral", 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        kl::ComponentFactory* factory = gen::makeChildFactory(row.type);
        ASSERT_NE(factory, nullptr);
        const kl::ComponentInfoRecord* own = factory->getTargetInfo(0);
        ASSERT_NE(own, nullptr);
        EXPECT_STREQ(own->targetInfo->targetName, row.type);
        EXPECT_STREQ(own->targetInfo->componentType, row.category);
        EXPECT_EQ(own->parameterCount, row.parameters);
        EXPECT_EQ(factory->getTargetInfo(factory->getTargetInfoCount()), nullptr);
        factory->release();
    }
    // Each getter call makes a factory of its own.
    kl::ComponentFactory* first = G::MMC_GetFactory();
    kl::ComponentFactory* second = G::MMC_GetFactory();
    EXPECT_NE(first, second);
    first->release();
    second->release();
}

TEST(CardUnit, TheRecordersDividersListTheirDivisorAndHideTheMultiplierTheRecorderSets)
{
    kl::ComponentFactory* recorder = G::VisEventRecorder_GetFactory();
    for (const char* path : {"playbackDivider", "recordingDivider"}) {
        const kl::ComponentInfoRecord* divider = recorder->findComponentInfo(path);
        ASSERT_NE(divider, nullptr) << path;
        std::set<std::string> names;
        for (uint32_t i = 0; i < divider->parameterCount; ++i)
            names.insert(divider->parameterInfos[i].name);
        EXPECT_EQ(names, std::set<std::string>{"div"}) << path;
    }
    recorder->release();
}

} // namespace
