// The library's simulation with plug-ins, over a plug-in manager double: plug-in parameters after the
// board's, their values routed to the manager, plug-ins with parameters as targets after the board's,
// registration with the simulation, and the release of the plug-ins.
#include "debug/ParameterInterface.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/services/GlobalSystemAttributes.h"
#include "standalone/broker/KlVEXI2Broker.h"
#include "standalone/SimulationEngine.h"
#include "standalone/broker/KlVEXI2Simulation.h"
#include "tests/standalone/ToyBoard.h"
#include "trace/plugins/TracePluginManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace eslapi;

namespace {

class AllVisible : public GlobalSystemAttributes {
public:
    void boardHook() override {}
};

// What the plug-ins and the manager saw, for the test.
struct PluginLog {
    std::vector<VEXIParameterValue_t> values;
    int instantiations = 0;
    int releases = 0;
    bool foundSimulation = false;
    VEXIReturn_t registerAnswer = VEXI_STATUS_OK;
};

PluginLog& log()
{
    static PluginLog l;
    return l;
}

class FakePlugin : public QTV::v0::PluginInstance, public ParameterInterface {
public:
    CAInterface* ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) override
    {
        if (std::strcmp(name, ParameterInterface::IFNAME()) == 0)
            return static_cast<ParameterInterface*>(this);
        if (std::strcmp(name, QTV::v0::PluginInstance::IFNAME()) == 0)
            return static_cast<QTV::v0::PluginInstance*>(this);
        return nullptr;
    }
    VEXIReturn_t RegisterSimulation(CAInterface* registry) override
    {
        auto* components = registry != nullptr ? obtainInterface<kl::ComponentRegistry>(registry) : nullptr;
        log().foundSimulation = components != nullptr && components->findComponent("vexiSimulation") != nullptr;
        return log().registerAnswer;
    }
    void Release() override
    {
        ++log().releases;
        delete this;
    }
    const char* GetName() const override { return "TRACE.Fake"; }

    VEXIReturn_t GetParameters(uint32_t, uint32_t, uint32_t* actualNum, VEXIParameterInfo_t*) override
    {
        *actualNum = 0;
        return VEXI_STATUS_OK;
    }
    VEXIReturn_t GetParameterInfo(const char*, VEXIParameterInfo_t*) override { return VEXI_STATUS_IllegalArgument; }
    VEXIReturn_t GetParameterValues(uint32_t, uint32_t* actualCount, VEXIParameterValue_t*) override
    {
        *actualCount = 0;
        return VEXI_STATUS_OK;
    }
    VEXIReturn_t SetParameters(uint32_t, VEXIParameterValue_t*, VEXIFactoryErrorMessage_t*) override
    {
        return VEXI_STATUS_OK;
    }
};

class FakeManager : public kl::TracePluginManager {
public:
    bool loadFromEnvironment() override { return true; }
    std::vector<VEXIParameterInfo_t>& getParameterInfos(std::vector<VEXIParameterInfo_t>& infos) override
    {
        infos = {VEXIParameterInfo_t(0, "TRACE.Fake.depth", VEXI_PARAM_INT, "depth", 0, 0, 9, 1, ""),
                 VEXIParameterInfo_t(1, "TRACE.Fake.tag", VEXI_PARAM_STRING, "tag", 0, 0, 0, 0, "t")};
        return infos;
    }
    std::vector<QTV::v0::PluginInstance*>& instantiateAll(std::vector<QTV::v0::PluginInstance*>& instances,
                                                          const std::vector<VEXIParameterValue_t>& values) override
    {
        log().values = values;
        ++log().instantiations;
        instances.push_back(new FakePlugin);
        return instances;
    }
    void setSelkInstance(selk::r0master::SelkInstance*) override {}
    bool selkLoadPlugin(const std::string&) override { return false; }
    bool selkInstantiatePlugin(const std::string&, const std::string&) override { return false; }
};

class BrokerPlugins : public ::testing::Test {
protected:
    void SetUp() override
    {
        log() = PluginLog();
        toyboard::record().configured.clear();
        toyboard::record().failure = toyboard::Failure::None;
        kl::setTracePluginManagerFactory([] { return new FakeManager; });
        broker_ = new KlVEXI2Broker(new toyboard::ToyFactory, "Toy");
    }
    void TearDown() override
    {
        broker_->Release();
        kl::setTracePluginManagerFactory(nullptr);
    }

    VEXISimulation* instantiate(std::vector<VEXIParameterValue_t> values)
    {
        VEXIParameterValue_t end;
        end.parameterID = KlVEXI2SimulationFactory::kEndOfValues;
        values.push_back(end);
        return broker_->factory().Instantiate(values.data(), nullptr, nullptr, nullptr);
    }

    AllVisible attributes_;
    KlVEXI2Broker* broker_ = nullptr;
};

TEST_F(BrokerPlugins, PluginParametersFollowTheBoardsNumberedFrom0x30000000)
{
    VEXIParameterInfo_t infos[8];
    uint32_t actual = 0;
    ASSERT_EQ(broker_->factory().GetParameterInfos(0, 8, infos, &actual), VEXI_STATUS_OK);
    ASSERT_EQ(actual, 5u);
    EXPECT_EQ(infos[3].id, 0x30000000u);
    EXPECT_STREQ(infos[3].name, "TRACE.Fake.depth");
    EXPECT_EQ(infos[4].id, 0x30000001u);
}

TEST_F(BrokerPlugins, PluginValuesReachTheManagerWithTheirOwnNumbers)
{
    ASSERT_NE(instantiate({VEXIParameterValue_t(0x30000001, VEXI_PARAM_STRING, 0, "mine"),
                           VEXIParameterValue_t(0x20000001, VEXI_PARAM_INT, 8, "")}),
              nullptr);
    ASSERT_EQ(log().values.size(), 1u);
    EXPECT_EQ(log().values[0].parameterID, 1u);
    EXPECT_STREQ(log().values[0].stringValue, "mine");
    EXPECT_EQ(toyboard::record().configured.back().value("n"), "8");
}

TEST_F(BrokerPlugins, APluginWithParametersIsATargetAfterTheBoardsAndRegistersWithTheSimulation)
{
    VEXISimulation* simulation = instantiate({});
    ASSERT_NE(simulation, nullptr);
    EXPECT_TRUE(log().foundSimulation);
    VEXITargetInfo_t infos[4];
    uint32_t actual = 0;
    ASSERT_EQ(simulation->GetTargetInfos(0, 4, infos, &actual), VEXI_STATUS_OK);
    ASSERT_EQ(actual, 3u);
    EXPECT_EQ(infos[2].id, 2u);
    EXPECT_STREQ(infos[2].targetName, "TRACE.Fake");
    EXPECT_STREQ(infos[2].instanceName, "TRACE.Fake");
    EXPECT_STREQ(infos[2].componentType, "Plugin");
    EXPECT_STREQ(infos[2].systemName, "Kiln Maker:Toy");
    EXPECT_FALSE(infos[2].executesSoftware);
    EXPECT_NE(simulation->GetTarget(2), nullptr);
    EXPECT_EQ(simulation->GetTarget(3), nullptr);
}

TEST_F(BrokerPlugins, PluginsAreReleasedAfterTheModelAndTheirTargetsAreGone)
{
    VEXISimulation* simulation = instantiate({});
    ASSERT_NE(simulation, nullptr);
    simulation->Release(true);
    EXPECT_EQ(log().releases, 1);
    EXPECT_EQ(simulation->GetTarget(2), nullptr);
    simulation->Release(true);
    EXPECT_EQ(log().releases, 1);
}

TEST_F(BrokerPlugins, PluginsOfASimulationNeverReleasedAreReleasedWithTheBroker)
{
    ASSERT_NE(instantiate({}), nullptr);
    EXPECT_EQ(log().releases, 0);
    broker_->Release();
    broker_ = new KlVEXI2Broker(new toyboard::ToyFactory, "Toy");
    EXPECT_EQ(log().releases, 1);
}

TEST_F(BrokerPlugins, AFailedInstantiationReleasesThePlugins)
{
    toyboard::record().failure = toyboard::Failure::StdException;
    EXPECT_EQ(instantiate({}), nullptr);
    EXPECT_EQ(log().instantiations, 1);
    EXPECT_EQ(log().releases, 1);
}

TEST_F(BrokerPlugins, ARefusedRegistrationStopsTheSimulationWithAFatalErrorButKeepsIt)
{
    log().registerAnswer = VEXI_STATUS_GeneralError;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto* simulation = static_cast<KlVEXI2Simulation*>(instantiate({}));
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(simulation, nullptr);
    EXPECT_NE(out.find("SimulationEngine::simExecPort_stopAndFatalError(Failed to register all plugins);"),
              std::string::npos)
        << out;
    EXPECT_TRUE(simulation->engine()->hasFatalError());
}

} // namespace
