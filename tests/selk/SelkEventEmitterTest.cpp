#include "selk/SelkEventEmitter.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"

#include "SelkTestClient.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using selktest::Client;
using selktest::Words;

constexpr SelkU64JsonEncodedName kFields("fields");
constexpr SelkU64JsonEncodedName kDisable("disable");
constexpr SelkU64JsonEncodedName kEsId("esId");
constexpr SelkU64JsonEncodedName kRanges("ranges");
constexpr SelkU64JsonEncodedName kAspect("aspect");
constexpr SelkU64JsonEncodedName kType("type");
constexpr SelkU64JsonEncodedName kRscId("rscId");
constexpr SelkU64JsonEncodedName kRwMode("rwMode");

// A device instance with one register read event (REGISTER, DEBUG, VALUE) fed by an emitter, and a
// client that opens streams on it.
class Emitter : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelkInstanceComposer& composer = device.getComposer();
        composer.beginRegisterGroup("Registers", "", SelkInstanceComposer::kNone, "");
        composer.beginRegisterReadEvent("DEV_READ", &emitter);
        composer.addRegister("CTRL", 32, "Control.", 0, SelkInstanceComposer::kNone);
        composer.finalizeRegisterReadEvents();
    }

    // eventStream_create on the device; fields absent when null. The answer's code, the esId in esId.
    int32_t create(const std::vector<std::string>* fields, uint64_t& esId, bool disabled = false)
    {
        return client.subscribe(
            "DEV_READ", esId,
            [&](SelkU64JsonRequestWriter& w) {
                if (fields != nullptr)
                    w.addParam(kFields, *fields);
                if (disabled)
                    w.addParam(kDisable, true);
            },
            device.getInstanceId());
    }
    int32_t onStream(const char* method, uint64_t esId)
    {
        return Client::codeOf(client.call(method, device.getInstanceId(),
                                          [&](SelkU64JsonRequestWriter& w) { w.addParam(kEsId, esId); }));
    }
    std::vector<int32_t> counts() const
    {
        std::vector<int32_t> all;
        for (const EventFieldUse& use : emitter.getFieldUses())
            all.push_back(use.count);
        return all;
    }

    SelkGlobalInstance global;
    SelkInstance device{&global, "component.board.dev", SelkInstance::THROW_ON_ERROR};
    // Goes before its instance.
    RegisterEventEmitter emitter;
    Client client{global, "client.test"};
};

TEST_F(Emitter, EnabledStreamsCountTheFieldsTheyRequest)
{
    EXPECT_TRUE(emitter.getFieldUses().empty()) << "no table before the first stream";
    uint64_t a = 0;
    uint64_t b = 0;
    ASSERT_EQ(create(nullptr, a), E_ok);
    ASSERT_EQ(emitter.getFieldUses().size(), 3u);
    EXPECT_EQ(emitter.getFieldUses()[2].name, "VALUE");
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 1, 1}));
    const std::vector<std::string> value{"VALUE"};
    ASSERT_EQ(create(&value, b), E_ok);
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 1, 2}));
    EXPECT_EQ(onStream("eventStream_disable", a), E_ok);
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 0, 1}));
    // Enabling twice counts once; an empty list counts every field.
    EXPECT_EQ(onStream("eventStream_enable", a), E_ok);
    EXPECT_EQ(onStream("eventStream_enable", a), E_ok);
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 1, 2}));
    uint64_t c = 0;
    const std::vector<std::string> none;
    ASSERT_EQ(create(&none, c), E_ok);
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2, 3}));
    // Destroying an enabled stream disables it first; a disabled one changes nothing.
    EXPECT_EQ(onStream("eventStream_destroy", c), E_ok);
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 1, 2}));
    uint64_t d = 0;
    ASSERT_EQ(create(nullptr, d, true), E_ok);
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 1, 2}));
    EXPECT_EQ(onStream("eventStream_destroy", d), E_ok);
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 1, 2}));
    EXPECT_EQ(emitter.getFieldUses().size(), 3u) << "the table is built once";
}

TEST_F(Emitter, AFieldTheSourceLacksCannotBeEnabledAndLeavesTheCounts)
{
    uint64_t esId = 0;
    const std::vector<std::string> fields{"VALUE", "NOPE", "DEBUG"};
    EXPECT_EQ(create(&fields, esId), E_error_enabling_event_stream);
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 0, 0}));
    ASSERT_EQ(create(&fields, esId, true), E_ok);
    EXPECT_EQ(onStream("eventStream_enable", esId), E_error_enabling_event_stream);
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(emitter.getEventStreamSet().empty());
}

TEST(EventEmitterEventStream, RangeFormsStopAtTheFirstUnknownName)
{
    EventFieldUseTable table{{"A", 0}, {"B", 0}, {"A", 0}};
    EventStreamSet set;
    EventEmitterEventStream stream(&set, {}, &table);
    EXPECT_TRUE(stream.incrementFieldUse("A"));
    EXPECT_EQ(table[0].count, 1) << "the first entry of that name";
    EXPECT_EQ(table[2].count, 0);
    EXPECT_FALSE(stream.decrementFieldUse("C"));
    EXPECT_EQ(stream.incrementFieldUse(std::vector<std::string>{"B", "C", "A"}), 1u);
    EXPECT_EQ(table[1].count, 1);
    EXPECT_EQ(table[0].count, 1);
    EXPECT_EQ(stream.decrementFieldUse(std::vector<std::string>{"A", "B"}), 2u);
    EXPECT_EQ(table[0].count, 0);

    // Enabling an enabled stream, or disabling a disabled one, changes no count.
    EventEmitterEventStream some(&set, {"B"}, &table);
    EXPECT_EQ(some.enable(), E_ok);
    EXPECT_EQ(some.enable(), E_ok);
    EXPECT_EQ(table[1].count, 1);
    EXPECT_EQ(some.disable(), E_ok);
    EXPECT_EQ(some.disable(), E_ok);
    EXPECT_EQ(table[1].count, 0);
}

TEST_F(Emitter, EventsCarryTheRequestedFieldsOfTheRegister)
{
    uint64_t esId = 0;
    ASSERT_EQ(create(nullptr, esId), E_ok);
    EventStreamSet& set = emitter.getEventStreamSet();
    ASSERT_FALSE(set.empty());
    static constexpr SelkU64JsonEncodedName kRegister("REGISTER");
    static constexpr SelkU64JsonEncodedName kDebug("DEBUG");
    static constexpr SelkU64JsonEncodedName kValue("VALUE");
    set.beginEvent(42, EventStream::kNoPc);
    set.addField(kRegister, 0);
    set.addBoolField(kDebug, false);
    set.addField(kValue, 0x1234);
    set.endEvent();
    ASSERT_EQ(client.events().size(), 1u);
    const selktest::Event event = client.events()[0];
    EXPECT_EQ(event.method, "ec_DEV_READ");
    EXPECT_EQ(event.time, 42u);
    EXPECT_EQ(event.sInstId, device.getInstanceId());
    EXPECT_EQ(event.fields.at("VALUE").getU64(), 0x1234u);
    EXPECT_EQ(event.fields.at("REGISTER").getU64(), 0u);
}

TEST_F(Emitter, StreamsGoWithTheirEmitter)
{
    uint64_t esId = 0;
    uint64_t data = 0;
    const auto setBreakpoint = [&] {
        return Client::codeOf(client.call("breakpoint_set", device.getInstanceId(), [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kType, std::string("register"));
            w.addParam(kRscId, data);
            w.addParam(kRwMode, std::string("w"));
        }));
    };
    {
        RegisterEventEmitter shortLived;
        SelkInstanceComposer& composer = device.getComposer();
        composer.beginRegisterUpdateEvent("DEV_UPDATE", &shortLived);
        data = composer.addRegister("DATA", 8, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone).rscId();
        composer.finalizeRegisterUpdateEvents();
        EXPECT_EQ(setBreakpoint(), E_ok);
        EXPECT_EQ(shortLived.getRegisterBreakpoints().entries().size(), 1u);
        ASSERT_EQ(client.subscribe("DEV_UPDATE", esId, [](SelkU64JsonRequestWriter&) {}, device.getInstanceId()),
                  E_ok);
        EXPECT_EQ(shortLived.getFieldUses().size(), 4u);
    }
    EXPECT_EQ(onStream("eventStream_enable", esId), E_unknown_event_stream_id);
    // Its route went too: the request goes where unrouted ones go.
    EXPECT_EQ(setBreakpoint(), E_not_implemented);
}

TEST(EventEmitter, SimulationTicksAreAllOnesWithoutAnEngine)
{
    SelkGlobalInstance global;
    SelkInstance instance(&global, "component.x", SelkInstance::THROW_ON_ERROR);
    EXPECT_EQ(EventEmitter::getSimulationTicks(&instance), ~uint64_t(0));
    EXPECT_EQ(EventEmitter::getSimulationTicks(nullptr), ~uint64_t(0));
}

// Streams keep the address of their source: adding sources afterwards must leave it valid.
TEST_F(Emitter, AStreamSurvivesSourcesAddedAfterIt)
{
    uint64_t esId = 0;
    ASSERT_EQ(create(nullptr, esId), E_ok);
    SelkInstanceEvent& events = device.getComposer().getEventAddOn();
    for (int i = 0; i < 200; ++i)
        events.addEventSource("LATER_" + std::to_string(i), false).addField("X", "string", 0, "");
    const Words answer = client.call("eventStream_setTraceRanges", device.getInstanceId(),
                                     [&](SelkU64JsonRequestWriter& w) {
                                         w.addParam(kEsId, esId);
                                         w.addParam(kRanges, std::vector<uint64_t>{0, 10, ~uint64_t(0)});
                                         w.addParam(kAspect, std::string("VALUE"));
                                     });
    EXPECT_EQ(Client::codeOf(answer), E_ok);
}

} // namespace
