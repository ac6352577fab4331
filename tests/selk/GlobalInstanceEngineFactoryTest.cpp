#include "selk/GlobalInstanceEngineFactory.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInterfaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;

// An engine whose proxy counts the messages it carries and delivers them at once.
class FakeEngine : public selk::SelkEngine {
public:
    class CountingProxy : public SelkProxyInterface {
    public:
        void forwardMessage(SelkInterface* endpoint, uint64_t, const uint64_t* message) override
        {
            ++forwarded;
            endpoint->selkHandleMessage(message);
        }
        int32_t processProxiedMessages(bool) override { return E_ok; }
        std::atomic<int> forwarded{0};
    };

    SelkProxyInterface* selkProxy() override { return &proxy; }
    int32_t readThreadIdRegister(const ResourceInfo&, ResourceReadResult&) override { return E_ok; }
    int32_t writeThreadIdRegister(const ResourceInfo&, const ResourceWriteValue&) override { return E_ok; }
    int32_t selkRequestShutdown() override { return E_ok; }
    int32_t selkSimulationReset(uint32_t) override { return E_ok; }
    int32_t setInstantiationParameterValue(const InstantiationParameterValue&) override { return E_ok; }
    void getParameterResourceInfos(std::vector<ResourceInfo>&) override {}
    int32_t selkSimulationTimeRun() override { return E_ok; }
    int32_t selkSimulationTimeStop() override { return E_ok; }
    int32_t selkSimulationTimeGet(uint64_t& ticks, uint64_t& hz, bool& running) override
    {
        ticks = hz = 0;
        running = false;
        return E_ok;
    }

    CountingProxy proxy;
};

// The factory and its global instance live to the end of the process, as in the program.
selk::GlobalInstanceEngineFactory& factory()
{
    static selk::GlobalInstanceEngineFactory* instance = &selk::installGlobalInstanceEngineFactory();
    return *instance;
}

TEST(GlobalInstanceEngineFactory, MakesOneGlobalInstanceAndTheEngineInstanceAsIdOneBehindTheEngineProxy)
{
    static FakeEngine engine;
    EXPECT_EQ(selk::selkEngineFactory(), &factory());
    SelkConnectionInterface* connection = factory().createGlobalInstance();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(factory().createGlobalInstance(), connection);
    auto* global = dynamic_cast<SelkGlobalInstance*>(connection);
    ASSERT_NE(global, nullptr);

    selk::SelkEngineInstance* engineInstance = factory().createEngineInstance(engine, connection);
    ASSERT_NE(engineInstance, nullptr);
    SelkInstance* instance = engineInstance->getInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->isRegistered());
    EXPECT_EQ(instance->getInstanceId(), 1u);
    EXPECT_EQ(instance->getInstanceName(), "framework.SimulationEngine");
    // The registration and its answer already went through the engine's proxy.
    EXPECT_GT(engine.proxy.forwarded.load(), 0);

    std::vector<InstanceInfo> list;
    const int before = engine.proxy.forwarded.load();
    ASSERT_EQ(instance->getReturningCaller().instanceRegistry_getList(list, "framework"), E_ok);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].instName, "framework.GlobalInstance");
    EXPECT_EQ(list[1].instName, "framework.SimulationEngine");
    EXPECT_GT(engine.proxy.forwarded.load(), before);
    EXPECT_EQ(connection->processAsyncMessages(false), E_ok);

    engineInstance->setLogMessages(3);
    EXPECT_EQ(global->getLogMessages(), 3u);
    engineInstance->setLogMessages(0);

    // Without the engine's proxy the global instance has no message queue again.
    engineInstance->withdrawProxy();
    EXPECT_EQ(connection->processAsyncMessages(false), E_current_thread_does_not_have_a_message_queue);
    const int after = engine.proxy.forwarded.load();
    ASSERT_EQ(instance->getReturningCaller().instanceRegistry_getList(list, ""), E_ok);
    EXPECT_EQ(engine.proxy.forwarded.load(), after);
}

} // namespace
