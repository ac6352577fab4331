// The engine as debug-interface broker and simulation: its target table, the simulation it
// offers, the callbacks and the counting of debugger connections. No kernel runs here.
#include "tests/Framework/Runtime/EngineFixtures.h"

#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXISimulationCallback.h"

#include <cstring>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

// A debug interface that answers for "eslapi.VEXI2".
class FakeVEXI : public VEXIAllUnsupported {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return ifName != nullptr && std::strcmp(ifName, eslapi::VEXI::IFNAME()) == 0 ? this : nullptr;
    }
};

class NullCallback : public eslapi::VEXISimulationCallback {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    void simMessage(const char*) override {}
    void simShutdown() override {}
    void simKilled() override {}
};

eslapi::VEXITargetInfo_t record(const std::string& instanceName, const char* targetName = "T")
{
    return eslapi::VEXITargetInfo_t(77, targetName, instanceName.c_str(), "1.0", "", "Core", 0, false, 0, "", 0, "",
                                    false);
}

eslapi::VEXITargetInfo_t* newRecord(const std::string& instanceName, const char* targetName = "T")
{
    return new eslapi::VEXITargetInfo_t(record(instanceName, targetName));
}

Strings namesOf(const eslapi::VEXITargetInfo_t* infos, uint32_t count)
{
    Strings names;
    for (uint32_t i = 0; i < count; ++i)
        names.push_back(infos[i].instanceName);
    return names;
}

TEST(Broker, TargetInfosAreCopiedFromTheStartPosition)
{
    scx::SimulationEngine* engine = makeEngine("sys");
    static FakeVEXI vexi[5];
    for (int i = 0; i < 5; ++i)
        engine->registerTarget(newRecord("t" + std::to_string(i)), &vexi[i], false);
    auto* simulation = static_cast<eslapi::VEXISimulation*>(engine);

    struct Case {
        uint32_t start;
        uint32_t desired;
        bool array;
        bool count;
        eslapi::VEXIReturn_t status;
        Strings names;
    };
    const Case cases[] = {
        {0, 10, true, true, eslapi::VEXI_STATUS_OK, {"t0", "t1", "t2", "t3", "t4"}},
        {3, 10, true, true, eslapi::VEXI_STATUS_OK, {"t3", "t4"}},
        {1, 2, true, true, eslapi::VEXI_STATUS_OK, {"t1", "t2"}},
        {5, 10, true, true, eslapi::VEXI_STATUS_OK, {}},
        {9, 1, true, true, eslapi::VEXI_STATUS_OK, {}},
        {0, 0, true, true, eslapi::VEXI_STATUS_OK, {}},
        {0, 10, false, true, eslapi::VEXI_STATUS_IllegalArgument, {}},
        {0, 10, true, false, eslapi::VEXI_STATUS_IllegalArgument, {}},
    };
    for (const Case& c : cases) {
        std::vector<eslapi::VEXITargetInfo_t> infos(10);
        uint32_t count = 99;
        const eslapi::VEXIReturn_t status = simulation->GetTargetInfos(
            c.start, c.desired, c.array ? infos.data() : nullptr, c.count ? &count : nullptr);
        SCOPED_TRACE(testing::Message() << "start " << c.start << " desired " << c.desired);
        EXPECT_EQ(status, c.status);
        if (status != eslapi::VEXI_STATUS_OK) {
            EXPECT_EQ(count, 99u);
            continue;
        }
        EXPECT_EQ(namesOf(infos.data(), count), c.names);
    }

    // Ids follow registration order, every record names the system, and a target is found by id.
    std::vector<eslapi::VEXITargetInfo_t> infos(5);
    uint32_t count = 0;
    ASSERT_EQ(simulation->GetTargetInfos(0, 5, infos.data(), &count), eslapi::VEXI_STATUS_OK);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(infos[i].id, i);
        EXPECT_STREQ(infos[i].systemName, "Kiln Maker:sys");
        EXPECT_EQ(simulation->GetTarget(i), &vexi[i]);
    }
    EXPECT_EQ(simulation->GetTarget(5), nullptr);
}

TEST(Broker, ASingleSubsystemListsComponentPathsButKeepsItsRecords)
{
    scx::SimulationEngine* engine = makeEngine("sys");
    engine->setSingleSubsystemMode(true);
    static FakeVEXI core, board;
    engine->registerTarget(newRecord("IoT.cpu.core"), &core, false);
    engine->registerTarget(newRecord("IoT"), &board, false);
    std::vector<eslapi::VEXITargetInfo_t> infos(2);
    uint32_t count = 0;
    ASSERT_EQ(engine->GetTargetInfos(0, 2, infos.data(), &count), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(namesOf(infos.data(), count), (Strings{"cpu.core", "IoT"}));
    EXPECT_EQ(engine->GetTarget(infos[0].id), &core);
    EXPECT_STREQ(engine->targets().front()->instanceName, "IoT.cpu.core");
}

TEST(Broker, ATargetWithoutAVEXIInterfaceIsNotHandedOut)
{
    scx::SimulationEngine* engine = makeEngine();
    static FakeDebugInterface other;
    engine->registerTarget(newRecord("plain"), &other, false);
    engine->registerTarget(newRecord("none"), nullptr, false);
    EXPECT_EQ(engine->GetTarget(0), nullptr);
    EXPECT_EQ(engine->GetTarget(1), nullptr);
}

TEST(Broker, ASecondRegistrationWarnsAndKeepsTheFirst)
{
    scx::SimulationEngine* engine = makeEngine();
    static FakeVEXI first, second;
    eslapi::VEXITargetInfo_t* kept = newRecord("cpu", "First");
    engine->registerTarget(kept, &first, false);
    // The refused record was handed over and is deleted (the sanitizer build sees a leak otherwise).
    engine->registerTarget(newRecord("cpu", "Second"), &second, false);
    eslapi::VEXITargetInfo_t external = record("cpu", "External");
    engine->registerTarget(&external, &second, true);
    // Registering the same record again must not delete it.
    engine->registerTarget(kept, &first, false);

    const std::vector<Report> warnings = reports().of("warning");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].type, "cpu");
    EXPECT_EQ(warnings[0].text, "target already registered");
    ASSERT_EQ(engine->targets().size(), 1u);
    EXPECT_EQ(engine->targets().front(), kept);
    EXPECT_STREQ(kept->targetName, "First");
    EXPECT_EQ(kept->id, 0u);
    EXPECT_EQ(engine->GetTarget(0), &first);
    EXPECT_STREQ(external.targetName, "External");
}

TEST(Broker, UnregisteringDropsTheTargetAndDeletesOnlyOwnedRecords)
{
    scx::SimulationEngine* engine = makeEngine();
    static FakeVEXI a, b;
    static eslapi::VEXITargetInfo_t external = record("ext");
    engine->registerTarget(newRecord("own"), &a, false);
    engine->registerTarget(&external, &b, true);
    engine->unregisterTarget("nothing");
    engine->unregisterTarget("own");
    EXPECT_EQ(engine->GetTarget(0), nullptr);
    ASSERT_EQ(engine->targets().size(), 1u);
    engine->unregisterTarget("ext");
    EXPECT_TRUE(engine->targets().empty());
    EXPECT_TRUE(engine->targetInterfaces().empty());
    EXPECT_EQ(engine->GetTarget(1), nullptr);
    EXPECT_STREQ(external.instanceName, "ext");
    EXPECT_EQ(reports().count("unregisterTarget('own')"), 1);
}

TEST(Broker, TheOneSimulationAndNoFactories)
{
    scx::SimulationEngine* engine = makeEngine("board");
    auto* broker = static_cast<eslapi::VEXIBroker*>(engine);
    eslapi::VEXISimulationInfo_t infos[2];
    eslapi::VEXISimulationFactory* factories[2];
    uint32_t count = 99;

    ASSERT_EQ(broker->GetSimulationInfos(0, 1, infos, &count), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(infos[0].id, 0u);
    EXPECT_STREQ(infos[0].name, "board");
    EXPECT_STREQ(infos[0].description, "board");
    EXPECT_EQ(broker->GetSimulationInfos(1, 1, infos, &count), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_EQ(broker->GetSimulationInfos(0, 0, infos, &count), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(broker->GetSimulationInfos(0, 1, nullptr, &count), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(broker->GetSimulationInfos(0, 1, infos, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(count, 99u);

    EXPECT_EQ(broker->GetSimulationFactories(0, 2, factories, &count), eslapi::VEXI_STATUS_CmdNotSupported);
    EXPECT_EQ(broker->GetSimulationFactories(0, 2, nullptr, &count), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(broker->GetSimulationFactories(0, 2, factories, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(reports().count("SelectSimulation(simulationId=0)"), 0);
}

TEST(Broker, SelectingCountsConnectionsAndAddsTheCallback)
{
    scx::SimulationEngine* engine = makeEngine();
    auto* broker = static_cast<eslapi::VEXIBroker*>(engine);
    static NullCallback callback;
    EXPECT_EQ(broker->SelectSimulation(1, nullptr, &callback, nullptr), nullptr);
    EXPECT_EQ(engine->connectionCount(), 0u);
    EXPECT_TRUE(engine->simulationCallbacks().empty());

    EXPECT_EQ(broker->SelectSimulation(0, nullptr, &callback, nullptr), static_cast<eslapi::VEXISimulation*>(engine));
    EXPECT_EQ(broker->SelectSimulation(0, nullptr, nullptr, nullptr), static_cast<eslapi::VEXISimulation*>(engine));
    EXPECT_EQ(engine->connectionCount(), 2u);
    EXPECT_EQ(engine->simulationCallbacks(), (std::vector<eslapi::VEXISimulationCallback*>{&callback}));
    EXPECT_EQ(reports().count("SelectSimulation(simulationId=1)"), 1);

    // The broker's release forgets every debugger without stopping anything.
    broker->Release();
    EXPECT_EQ(engine->connectionCount(), 0u);
    EXPECT_TRUE(engine->simulationCallbacks().empty());
    EXPECT_FALSE(engine->stopRequested());
}

TEST(Broker, CallbacksAreListedAsOftenAsAddedAndRemovedAltogether)
{
    scx::SimulationEngine* engine = makeEngine();
    static NullCallback one, two;
    engine->AddCallbackObject(&one);
    engine->AddCallbackObject(nullptr);
    engine->AddCallbackObject(&two);
    engine->AddCallbackObject(&one);
    using List = std::vector<eslapi::VEXISimulationCallback*>;
    EXPECT_EQ(engine->simulationCallbacks(), (List{&one, &two, &one}));
    engine->RemoveCallbackObject(nullptr);
    engine->RemoveCallbackObject(&one);
    EXPECT_EQ(engine->simulationCallbacks(), (List{&two}));
    // The engine's end tells listed callbacks; these end before it does.
    engine->RemoveCallbackObject(&two);
}

TEST(Broker, WithShutdownOnReleaseTheLastReleaseStops)
{
    scx::SimulationEngine* engine = makeEngine();
    engine->setShutdownOnRelease(true);
    engine->SelectSimulation(0, nullptr, nullptr, nullptr);
    engine->SelectSimulation(0, nullptr, nullptr, nullptr);
    engine->Release(false);
    EXPECT_FALSE(engine->stopRequested());
    EXPECT_EQ(engine->connectionCount(), 1u);
    engine->Release(false);
    EXPECT_TRUE(engine->stopRequested());
    EXPECT_EQ(engine->connectionCount(), 0u);
    EXPECT_EQ(reports().count("Release(shutdown=false)"), 2);
}

TEST(Broker, WithoutShutdownOnReleaseOnlyAShutdownReleaseStops)
{
    scx::SimulationEngine* engine = makeEngine();
    engine->SelectSimulation(0, nullptr, nullptr, nullptr);
    engine->Release(false);
    engine->Release(false);
    EXPECT_FALSE(engine->stopRequested());
    engine->SelectSimulation(0, nullptr, nullptr, nullptr);
    engine->SelectSimulation(0, nullptr, nullptr, nullptr);
    engine->Release(true);
    EXPECT_TRUE(engine->stopRequested());
    EXPECT_EQ(engine->connectionCount(), 1u);
}

} // namespace
