#include "tests/selk/SelkTestClient.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/adapter/QTVEventStream.h"
#include "selk/adapter/VEXISelkAdapter.h"
#include "tests/support/OutputCapture.h"
#include "trace/ComponentTrace.h"
#include "trace/EventSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace selktest;

constexpr SelkU64JsonEncodedName kFieldList("fields");
constexpr SelkU64JsonEncodedName kOptionMap("options");

enum : uint32_t { kUint = 0, kInt = 1, kBool = 2, kEnum = 3, kFloat = 4, kText = 5, kOther = 9 };

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Values of every field type, in field order; F2 is a float of a size events cannot carry, X a type they do not know.
using Sample = kl::EventSource<uint16_t, uint16_t, bool, uint32_t, uint32_t, uint16_t, const char*, uint32_t>;

// A trace-only component with two sources (one name twice) adapted on an instance of a global instance.
class TraceAdapted : public ::testing::Test {
protected:
    TraceAdapted() : trace_("Uart", "r1p0")
    {
        sample_ = new Sample("SAMPLE", "Every field type.");
        sample_->addField("U16", "unsigned", kUint, 2, 0);
        sample_->addField("S16", "signed", kInt, 2, 0);
        sample_->addField("B", "flag", kBool, 1, 0);
        sample_->addField("E", "state", kEnum, 4, 0);
        for (uint32_t value : {2u, 1u, 3u})
            sample_->addEnumElement(3, value, value == 1 ? "Idle" : value == 2 ? "Busy" : "Done");
        sample_->addField("F", "single", kFloat, 4, 0);
        sample_->addField("F2", "half", kFloat, 2, 0);
        sample_->addField("T", "text", kText, 0, 64);
        sample_->addField("X", "unknown kind", kOther, 4, 0);
        trace_.addOwnedTraceSource(sample_);
        trace_.addOwnedTraceSource(new kl::EventSource<uint8_t>("DUP", "first"));
        trace_.addOwnedTraceSource(new kl::EventSource<uint8_t>("DUP", "second"));
        testsupport::OutputCapture errors(2);
        instance_ = std::make_unique<SelkInstance>(&global_, "component.board.uart", SelkInstance::THROW_ON_ERROR);
        adapter_ = std::make_unique<VEXISelkAdapter>(instance_.get(), &trace_, nullptr, nullptr);
        warnings_ = errors.stop();
        client_ = std::make_unique<Client>(global_, "client.tracer");
    }

    uint64_t target() const { return instance_->getInstanceId(); }

    void emit() { sample_->emit(0xFFFE, 0xFFFE, true, 3, bitsOf(1.5f), 0x3C00, "hi", 7); }

    SelkGlobalInstance global_;
    kl::ComponentTrace trace_;
    Sample* sample_ = nullptr;
    std::unique_ptr<SelkInstance> instance_;
    std::unique_ptr<VEXISelkAdapter> adapter_;
    std::unique_ptr<Client> client_;
    std::string warnings_;
};

TEST_F(TraceAdapted, TraceSourcesBecomeEventSourcesOnce)
{
    EXPECT_EQ(warnings_, "WARNING: Trace Source DUP already added for this Selk instance\n");
    const Words answer = client_->call("event_getEventSources", target(), [](SelkU64JsonRequestWriter&) {});
    ASSERT_EQ(Client::codeOf(answer), E_ok);
    SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
    std::vector<EventSourceInfo> sources;
    selkReadValue(reader, sources);
    // The instance's own SELK_STATE_CHANGED first, then the trace sources.
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].name, "SELK_STATE_CHANGED");
    EXPECT_EQ(sources[1].name, "DUP");
    EXPECT_EQ(sources[1].description, "first");
    const EventSourceInfo& sample = sources[2];
    EXPECT_EQ(sample.name, "SAMPLE");
    EXPECT_EQ(sample.description, "Every field type.");
    struct Field {
        const char* name;
        const char* type;
        uint64_t size;
    };
    const Field expected[] = {{"U16", "uint", 2}, {"S16", "int", 2},   {"B", "bool", 1}, {"E", "uint", 4},
                              {"F", "float", 4},  {"F2", "float", 2}, {"T", "string", 0}};
    ASSERT_EQ(sample.fields.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(sample.fields[i].name, expected[i].name);
        EXPECT_EQ(sample.fields[i].type, expected[i].type);
        EXPECT_EQ(sample.fields[i].size, expected[i].size);
    }
    const std::vector<EnumElementInfo>& enums = sample.fields[3].enums;
    ASSERT_EQ(enums.size(), 3u);
    const char* symbols[] = {"Idle", "Busy", "Done"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(enums[i].value.getU64(), i + 1);
        EXPECT_EQ(enums[i].symbol, symbols[i]);
        EXPECT_EQ(enums[i].description, "");
    }
    // The trace interface is offered as a host pointer of the instance.
    CppInterfacePointer record;
    EXPECT_EQ(instance_->getReturningCaller().instance_getCppInterface(target(), "ComponentTraceInterface", record),
              E_ok);
    EXPECT_EQ(record.pointer, reinterpret_cast<uintptr_t>(static_cast<QTV::v1::ComponentTraceInterface*>(&trace_)));
}

TEST_F(TraceAdapted, EachRecordIsOneNotificationWithTheRequestedFields)
{
    uint64_t all = 0;
    ASSERT_EQ(client_->subscribe("SAMPLE", all, [](SelkU64JsonRequestWriter&) {}, target()), E_ok);
    uint64_t some = 0;
    ASSERT_EQ(client_->subscribe("SAMPLE", some,
                                 [](SelkU64JsonRequestWriter& w) {
                                     w.addParam(kFieldList, std::vector<std::string>{"T", "S16"});
                                 },
                                 target()),
              E_ok);
    emit();
    const std::vector<Event> events = client_->events();
    ASSERT_EQ(events.size(), 2u);
    for (const Event& event : events) {
        EXPECT_EQ(event.method, "ec_SAMPLE");
        EXPECT_FALSE(event.request);
        EXPECT_EQ(event.sInstId, target());
        EXPECT_EQ(event.time, 0u);
    }
    const Event& full = events[0].esId == all ? events[0] : events[1];
    const Event& part = events[0].esId == all ? events[1] : events[0];
    ASSERT_EQ(part.esId, some);

    const std::map<std::string, SelkValue>& f = full.fields;
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f.at("U16").getType(), SelkValue::NumberU64);
    EXPECT_EQ(f.at("U16").getU64(), 65534u);
    EXPECT_EQ(f.at("S16").getType(), SelkValue::NumberS64);
    EXPECT_EQ(static_cast<int64_t>(f.at("S16").payload()), -2);
    EXPECT_EQ(f.at("B").getType(), SelkValue::Boolean);
    EXPECT_NE(f.at("B").payload(), 0u);
    EXPECT_EQ(f.at("E").getU64(), 3u);
    EXPECT_EQ(f.at("F").getType(), SelkValue::NumberDouble);
    double single;
    const uint64_t payload = f.at("F").payload();
    std::memcpy(&single, &payload, sizeof single);
    EXPECT_EQ(single, 1.5);
    EXPECT_EQ(f.count("F2"), 0u);
    EXPECT_EQ(f.at("T").text(), "hi");

    EXPECT_EQ(part.fields.size(), 2u);
    EXPECT_EQ(part.fields.at("T").text(), "hi");
    EXPECT_EQ(static_cast<int64_t>(part.fields.at("S16").payload()), -2);
}

TEST_F(TraceAdapted, RefusedStreamsLeaveNothingSubscribed)
{
    struct Case {
        const char* what;
        std::vector<std::string> fields;
        bool option;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"unknown field", {"T", "NOPE"}, false, E_unknown_event_field, "Failed to create the event stream"},
        {"an option", {"T"}, true, E_not_supported_for_event_source, "Error setting options."},
    };
    for (const Case& c : cases) {
        uint64_t esId = 0;
        EXPECT_EQ(client_->subscribe("SAMPLE", esId,
                                     [&](SelkU64JsonRequestWriter& w) {
                                         w.addParam(kFieldList, c.fields);
                                         if (c.option)
                                             w.addParam(kOptionMap,
                                                        std::map<std::string, SelkValue>{{"rate", SelkValue(true)}});
                                     },
                                     target()),
                  c.code)
            << c.what;
        SelkU64JsonReader reader(client_->lastAnswer.data() + 4, client_->lastAnswer.size() - 4);
        EXPECT_EQ(reader.readString(), c.message) << c.what;
    }
    EXPECT_FALSE(sample_->isActive());
    emit();
    EXPECT_TRUE(client_->events().empty());
}

TEST_F(TraceAdapted, EveryEnableIsOneCallbackAndDeletingReleasesThemAll)
{
    EventSourceInfo source;
    source.name = "SAMPLE";
    EventStream* made = nullptr;
    ASSERT_EQ(adapter_->createEventStream(made, source, {"U16"}), E_ok);
    std::unique_ptr<QTVEventStream> stream(static_cast<QTVEventStream*>(made));
    stream->setProperties(instance_.get(), &source, client_->id, "ec_twice", 9, false);
    EXPECT_EQ(stream->disable(), E_error_disabling_event_stream);
    EXPECT_FALSE(stream->isEnabled());
    EXPECT_EQ(stream->enable(), E_ok);
    EXPECT_EQ(stream->enable(), E_ok);
    emit();
    EXPECT_EQ(client_->events().size(), 2u);
    EXPECT_EQ(stream->disable(), E_ok);
    emit();
    EXPECT_EQ(client_->events().size(), 3u);
    // Deleted while one callback is still registered: the source stops calling it.
    EXPECT_TRUE(sample_->isActive());
    stream.reset();
    EXPECT_FALSE(sample_->isActive());
    emit();
    EXPECT_EQ(client_->events().size(), 3u);

    EventSourceInfo missing;
    missing.name = "MISSING";
    EXPECT_EQ(adapter_->createEventStream(made, missing, {}), E_internal_error);
}

TEST_F(TraceAdapted, DeletingTheAdapterDestroysTheStreamsItMade)
{
    uint64_t esId = 0;
    ASSERT_EQ(client_->subscribe("SAMPLE", esId, [](SelkU64JsonRequestWriter&) {}, target()), E_ok);
    ASSERT_TRUE(sample_->isActive());
    // The instance stays (its component owns it); the trace source may go before it.
    adapter_.reset();
    EXPECT_FALSE(sample_->isActive());
    emit();
    EXPECT_TRUE(client_->events().empty());
    const Words answer = client_->call("eventStream_destroy", target(), [&](SelkU64JsonRequestWriter& w) {
        w.addParam(kEsId, esId);
    });
    EXPECT_EQ(Client::codeOf(answer), E_unknown_event_stream_id);
}

} // namespace
