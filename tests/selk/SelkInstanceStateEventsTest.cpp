#include "selk/SelkInstance.h"

#include "SelkTestClient.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventStream.h"
#include "selk/SelkException.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkInstanceSimulationTime.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using selktest::Client;
using selktest::Event;
using Words = std::vector<uint64_t>;

constexpr SelkU64JsonEncodedName kSpaceId("spaceId");
constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kByteWidth("byteWidth");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kRscIds("rscIds");
constexpr SelkU64JsonEncodedName kEsId("esId");
constexpr SelkU64JsonEncodedName kFields("fields");
constexpr SelkU64JsonEncodedName kTime("time");
constexpr SelkU64JsonEncodedName kSInstId("sInstId");

auto noArgs = [](SelkU64JsonRequestWriter&) {};

// The engine's time and a component's memory and registers; writes succeed or fail as set.
class Owner {
public:
    int32_t get(uint64_t& ticks, uint64_t& tickHz, bool& isRunning)
    {
        ticks = 7;
        tickHz = 100;
        isRunning = running;
        return E_ok;
    }
    int32_t writeMemory(const MemorySpaceInfo&, uint64_t, uint64_t, uint64_t, const MemoryAttributes&,
                        const uint64_t*, MemoryWriteResult&)
    {
        return writeCode;
    }
    int32_t writeRegister(const ResourceInfo&, const ResourceWriteValue&) { return writeCode; }

    bool running = true;
    int32_t writeCode = E_ok;
};

class StateChanged : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(engine.getInstanceId(), 1u);
        time.setGetDelegate(SimulationTimeGetDelegate::fromMember<Owner, &Owner::get>(&owner));
        SelkInstanceComposer& composer = component.getComposer();
        composer.setDefaultRegisterWriteDelegate(
            ResourceWriteDelegate::fromMember<Owner, &Owner::writeRegister>(&owner));
        composer.beginRegisterGroup("Core", "", SelkInstanceComposer::kNone, "");
        for (const char* name : {"r0", "r1", "r2"})
            composer.addRegister(name, 32, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
        SelkInstanceMemory& memory = composer.getMemoryAddOn();
        memory.setDefaultWriteDelegate(MemoryWriteDelegate::fromMember<Owner, &Owner::writeMemory>(&owner));
        memory.addMemorySpace("Secure");
    }
    size_t timeSubscriptions() const { return time.getEventStreamSet()->size(); }
    int32_t writeMemory()
    {
        return Client::codeOf(client.call("memory_write", component.getInstanceId(), [](SelkU64JsonRequestWriter& w) {
            w.addParam(kSpaceId, uint64_t(0));
            w.addParam(kAddress, uint64_t(0x100));
            w.addParam(kByteWidth, uint64_t(4));
            w.addParam(kCount, uint64_t(1));
            w.addParam(kData, Words{1});
        }));
    }
    int32_t writeRegisters()
    {
        return Client::codeOf(
            client.call("resource_write", component.getInstanceId(), [](SelkU64JsonRequestWriter& w) {
                w.addParam(kRscIds, Words{0, 1, 2});
                w.addParam(kData, Words{1, 2, 3});
            }));
    }
    size_t stateEvents()
    {
        size_t count = 0;
        for (const Event& event : client.events()) {
            if (event.sInstId == component.getInstanceId()) {
                EXPECT_TRUE(event.fields.empty());
                EXPECT_EQ(event.time, 0u);
                ++count;
            }
        }
        return count;
    }

    SelkGlobalInstance global;
    SelkInstance engine{&global, "framework.SimulationEngine", SelkInstance::THROW_ON_ERROR};
    SelkInstanceSimulationTime time{&engine, &engine.getComposer().getEventAddOn()};
    SelkInstance component{&global, "component.board.ram", SelkInstance::THROW_ON_ERROR};
    Client client{global, "client.debugger"};
    Owner owner;
};

TEST_F(StateChanged, WritesAreReportedOnlyWhileTheSimulationIsKnownToBeStopped)
{
    // Nothing is subscribed before a debugger asks.
    EXPECT_EQ(component.getRunState(), SelkInstance::RunStateUntracked);
    EXPECT_EQ(timeSubscriptions(), 0u);
    uint64_t first = 0;
    ASSERT_EQ(client.subscribe("SELK_STATE_CHANGED", first, noArgs, component.getInstanceId()), E_ok);
    EXPECT_EQ(component.getRunState(), SelkInstance::RunStateRunning);
    EXPECT_EQ(timeSubscriptions(), 1u);
    EXPECT_EQ(writeMemory(), E_ok);
    EXPECT_EQ(writeRegisters(), E_ok);
    EXPECT_EQ(stateEvents(), 0u);

    // The engine reports the stop: one event per memory write, one per register written, failed or not.
    owner.running = false;
    time.notifySimulationTimeEvent(0);
    EXPECT_EQ(component.getRunState(), SelkInstance::RunStateStopped);
    EXPECT_EQ(writeMemory(), E_ok);
    EXPECT_EQ(stateEvents(), 1u);
    EXPECT_EQ(writeRegisters(), E_ok);
    EXPECT_EQ(stateEvents(), 4u);
    owner.writeCode = E_error_memory_abort;
    EXPECT_EQ(writeMemory(), E_error_memory_abort);
    EXPECT_EQ(stateEvents(), 5u);
    owner.writeCode = E_ok;

    // A second stream shares the one subscription and gets its own events.
    uint64_t second = 0;
    ASSERT_EQ(client.subscribe("SELK_STATE_CHANGED", second, noArgs, component.getInstanceId()), E_ok);
    EXPECT_NE(second, first);
    EXPECT_EQ(timeSubscriptions(), 1u);
    EXPECT_EQ(writeMemory(), E_ok);
    EXPECT_EQ(stateEvents(), 7u);

    owner.running = true;
    time.notifySimulationTimeEvent(0);
    EXPECT_EQ(writeMemory(), E_ok);
    EXPECT_EQ(stateEvents(), 7u);
}

TEST_F(StateChanged, TheRunningFieldIsReadAsATruthWordOrAsAValue)
{
    uint64_t esId = 0;
    ASSERT_EQ(client.subscribe("SELK_STATE_CHANGED", esId, noArgs, component.getInstanceId()), E_ok);
    const struct {
        const char* what;
        SelkValue value;
        bool present;
        SelkInstance::RunState expected;
    } rows[] = {
        {"Enabled", SelkValue("Enabled"), true, SelkInstance::RunStateRunning},
        {"maybe", SelkValue("maybe"), true, SelkInstance::RunStateStopped},
        {" TRUE ", SelkValue(" TRUE "), true, SelkInstance::RunStateRunning},
        {"disabled", SelkValue("disabled"), true, SelkInstance::RunStateStopped},
        {"5", SelkValue(uint64_t(5)), true, SelkInstance::RunStateRunning},
        {"0", SelkValue(uint64_t(0)), true, SelkInstance::RunStateStopped},
        {"true", SelkValue(true), true, SelkInstance::RunStateRunning},
        {"empty text", SelkValue(""), true, SelkInstance::RunStateStopped},
        {"absent keeps", SelkValue(), false, SelkInstance::RunStateStopped},
    };
    for (const auto& row : rows) {
        const Words answer =
            client.call("ec_SelkInstance_SIMULATION_TIME_EVENT", component.getInstanceId(),
                        [&](SelkU64JsonRequestWriter& w) {
                            w.addParam(kEsId, uint64_t(0));
                            std::map<std::string, SelkValue> fields;
                            if (row.present)
                                fields["RUNNING"] = row.value;
                            w.addParam(kFields, fields);
                            w.addParam(kTime, uint64_t(1));
                            w.addParam(kSInstId, uint64_t(1));
                        });
        EXPECT_EQ(Client::codeOf(answer), E_ok) << row.what;
        EXPECT_EQ(component.getRunState(), row.expected) << row.what;
    }
    const Words missing = client.call("ec_SelkInstance_SIMULATION_TIME_EVENT", component.getInstanceId(),
                                      [](SelkU64JsonRequestWriter& w) { w.addParam(kEsId, uint64_t(0)); });
    EXPECT_EQ(Client::codeOf(missing), E_missing_mandatory_argument);
}

TEST(StateChangedWithoutTimeSource, StreamCreationFailsAndNothingIsSent)
{
    SelkGlobalInstance global;
    // Instance 1 has no simulation-time event.
    SelkInstance first{&global, "component.first", SelkInstance::THROW_ON_ERROR};
    SelkInstance component{&global, "component.second", SelkInstance::THROW_ON_ERROR};
    component.getComposer();
    Client client{global, "client.debugger"};
    uint64_t esId = 0;
    EXPECT_EQ(client.subscribe("SELK_STATE_CHANGED", esId, noArgs, component.getInstanceId()),
              E_error_creating_event_stream);
    EXPECT_EQ(component.getRunState(), SelkInstance::RunStateUntracked);
    component.notifyStateChanged();
    EXPECT_TRUE(client.events().empty());
    EXPECT_THROW(component.setEventHandler(component.getComposer().getEventAddOn()), SelkInternalError);
}

class Callbacks {
public:
    int32_t answer(uint64_t esId, const std::map<std::string, SelkValue>& fields, uint64_t time, uint64_t sInstId,
                   bool syncEc, std::string& errorText)
    {
        seen.push_back({esId, time, sInstId, syncEc, fields.size()});
        errorText = "refused";
        return code;
    }
    struct Seen {
        uint64_t esId, time, sInstId;
        bool syncEc;
        size_t fields;
        bool operator==(const Seen& o) const
        {
            return esId == o.esId && time == o.time && sInstId == o.sInstId && syncEc == o.syncEc &&
                   fields == o.fields;
        }
    };
    std::vector<Seen> seen;
    int32_t code = E_ok;
};

TEST(EventCallbacks, AreDispatchedWithTheirArgumentsAndAnswerTheDelegatesCode)
{
    SelkGlobalInstance global;
    SelkInstance instance{&global, "component.x", SelkInstance::THROW_ON_ERROR};
    Client client{global, "client.debugger"};
    Callbacks callbacks;
    const EventCallbackDelegate delegate = EventCallbackDelegate::fromMember<Callbacks, &Callbacks::answer>(&callbacks);
    instance.registerEventCallback(delegate, "ec_test", "A test callback.", "Test");
    EXPECT_ANY_THROW(instance.registerEventCallback(delegate, "ec_test", "Again.", "Test"));
    auto send = [&](bool withSync) {
        return client.call("ec_test", instance.getInstanceId(), [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kEsId, uint64_t(4));
            w.addParam(kFields, std::map<std::string, SelkValue>{{"A", SelkValue(uint64_t(1))}});
            w.addParam(kTime, uint64_t(99));
            w.addParam(kSInstId, uint64_t(3));
            if (withSync)
                w.addParam(SelkU64JsonEncodedName("syncEc"), true);
        });
    };
    EXPECT_EQ(Client::codeOf(send(false)), E_ok);
    callbacks.code = E_unknown_event_stream_id;
    const Words refused = send(true);
    EXPECT_EQ(Client::codeOf(refused), callbacks.code);
    SelkU64JsonReader reader(refused.data() + 4, refused.size() - 4);
    EXPECT_EQ(reader.readString(), "refused");
    EXPECT_EQ(callbacks.seen, (std::vector<Callbacks::Seen>{{4, 99, 3, false, 1}, {4, 99, 3, true, 1}}));

    instance.unregisterEventCallback("ec_test");
    EXPECT_EQ(Client::codeOf(send(false)), E_function_not_supported_by_instance);
}

TEST(EventCallbacks, TheShutdownEventMarksInstancesUnregistered)
{
    auto global = std::make_unique<SelkGlobalInstance>();
    SelkInstance instance{global.get(), "component.y", SelkInstance::THROW_ON_ERROR};
    ASSERT_TRUE(instance.isRegistered());
    // The global instance's last events: afterwards the instance must not call it.
    global.reset();
    EXPECT_FALSE(instance.isRegistered());
}

} // namespace
