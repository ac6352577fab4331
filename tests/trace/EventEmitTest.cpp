// An event's integers written straight into each class's record must give the records, counts and
// writer state that the field-by-field writer gives for the same values.
#include "trace/EventSource.h"
#include "trace/KLEventClass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Record = std::vector<uint8_t>;

struct Field {
    uint32_t type;
    uint16_t size;
    uint16_t maxSize;
};

enum class Wide : uint16_t { kValue = 0x1FF };

// One source, its classes and the records they were given.
struct Side {
    explicit Side(const std::vector<Field>& fields) : source("S", "")
    {
        for (const Field& field : fields)
            addField(field);
    }
    void addField(const Field& field)
    {
        const std::string name = "f" + std::to_string(source.GetNumFields());
        source.addField(name.c_str(), "", field.type, field.size, field.maxSize);
    }
    void subscribe(uint32_t mask)
    {
        auto* eventClass = static_cast<kl::KLEventClass*>(source.CreateEventClass(mask));
        eventClass->RegisterCallback(keep, this);
    }
    static void keep(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        auto* side = static_cast<Side*>(self);
        EXPECT_EQ(record[0] | record[1] << 8, eventClass->GetId());
        // The id differs between the sides; the fields are compared.
        side->records.emplace_back(record + 2, record + eventClass->GetRecordSize());
    }

    kl::EventSourceBase source;
    std::vector<Record> records;
};

// The field-by-field writer, as sources with fields of other kinds use it.
template <class... Values>
void emitFieldByField(kl::EventSourceBase& source, const Values&... values)
{
    if (!source.isActive())
        return;
    source.countEvent();
    for (size_t i = 0; i < source.eventClasses().size(); ++i) {
        kl::KLEventClass* eventClass = source.eventClasses()[i];
        source.beginEventRecord(eventClass);
        (kl::emission::append(source, values), ...);
        source.deliverEventRecord(eventClass);
    }
    source.endEmit();
}

struct Case {
    const char* name;
    std::vector<Field> fields;
    std::vector<uint32_t> masks;
    // Emits the same events on both sides, the first through emitTraceEvent.
    std::function<void(Side& direct, Side& reference)> emit;
};

constexpr Field k1{0, 1, 0};
constexpr Field k2{0, 2, 0};
constexpr Field k4{0, 4, 0};
constexpr Field k8{0, 8, 0};

template <class... Values>
std::function<void(Side&, Side&)> events(Values... values)
{
    return [=](Side& direct, Side& reference) {
        kl::emitTraceEvent(direct.source, values...);
        emitFieldByField(reference.source, values...);
    };
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"instruction", {k4, k4, k1, k4}, {0xF, 0x5, 0x8}, events(0x80000000u, 0x13u, uint8_t(4), 0x80000004u)},
        {"signs_and_cuts",
         {k4, k8, k2, k1, k8, k1, k2},
         {0x7F, 0x2A},
         events(int8_t(-1), int16_t(-2), uint64_t(0x1122334455667788), true, int64_t(-3), char(-4), Wide::kValue)},
        {"fewer_values_than_fields", {k4, k4, k4, k4}, {0xF}, events(1u, 2u)},
        {"values_past_the_last_field", {k2, k2}, {0x3}, events(uint16_t(1), uint16_t(2), 3u, 4u)},
        {"no_field_selected", {k4, k4}, {0x0, 0x2}, events(5u, 6u)},
        {"sixteen_byte_field", {k4, {0, 16, 0}, k4}, {0x7, 0x5}, events(1u, uint64_t(2), uint64_t(3), 4u)},
        {"variable_size_field", {k4, {0, 0, 8}, k4}, {0x7}, events(7u, 3u, 9u)},
        {"a_field_added_between_events",
         {k4, k4},
         {0x7},
         [](Side& direct, Side& reference) {
             kl::emitTraceEvent(direct.source, 1u, 2u, 3u);
             emitFieldByField(reference.source, 1u, 2u, 3u);
             direct.addField(k4);
             reference.addField(k4);
             kl::emitTraceEvent(direct.source, 4u, 5u, 6u);
             emitFieldByField(reference.source, 4u, 5u, 6u);
             direct.addField({0, 16, 0});
             reference.addField({0, 16, 0});
             kl::emitTraceEvent(direct.source, 7u, 8u, 9u, uint64_t(10));
             emitFieldByField(reference.source, 7u, 8u, 9u, uint64_t(10));
         }},
        {"values_of_another_count",
         {k4, k8, k1},
         {0x7},
         [](Side& direct, Side& reference) {
             kl::emitTraceEvent(direct.source, 1u, uint64_t(2), uint8_t(3));
             emitFieldByField(reference.source, 1u, uint64_t(2), uint8_t(3));
             kl::emitTraceEvent(direct.source, int16_t(-5));
             emitFieldByField(reference.source, int16_t(-5));
         }},
    };
    return table;
}

class EventEmitTest : public ::testing::TestWithParam<size_t> {};

TEST_P(EventEmitTest, RecordsCountsAndWriterStateAreThoseOfTheFieldByFieldWriter)
{
    const Case& c = cases()[GetParam()];
    Side direct(c.fields);
    Side reference(c.fields);
    for (uint32_t mask : c.masks) {
        direct.subscribe(mask);
        reference.subscribe(mask);
    }
    ASSERT_TRUE(direct.source.isActive());
    c.emit(direct, reference);

    ASSERT_EQ(direct.records.size(), reference.records.size());
    EXPECT_FALSE(direct.records.empty());
    for (size_t i = 0; i < direct.records.size(); ++i)
        EXPECT_EQ(direct.records[i], reference.records[i]) << "record " << i;
    EXPECT_EQ(direct.source.eventCount(), reference.source.eventCount());
    EXPECT_EQ(direct.source.runningFieldIndex(), reference.source.runningFieldIndex());
}

INSTANTIATE_TEST_SUITE_P(Layouts, EventEmitTest, ::testing::Range(size_t(0), cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return cases()[info.param].name; });

// The values themselves, not only agreement: each integer widened as its type says, then cut to
// its field, in native order.
TEST(EventEmit, IntegersAreWidenedByTheirSignAndCutToTheirField)
{
    Side side({k4, k8, k2, k1, k2});
    side.subscribe(0x1F);
    kl::emitTraceEvent(side.source, int8_t(-1), int32_t(-2), 0x12345u, true, Wide::kValue);
    ASSERT_EQ(side.records.size(), 1u);
    const Record expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0x45, 0x23, 0x01, 0xFF, 0x01};
    EXPECT_EQ(side.records[0], expected);
}

// A counter's threshold and a callback that goes during the delivery behave as before.
TEST(EventEmit, ThresholdsAndCallbacksLeavingDuringTheDeliveryStillWork)
{
    struct Counter : kl::EventCounter {
        Counter() : kl::EventCounter(0, uint32_t(-3), nullptr, true) {}
        void OnThresholdReached() override { ++reached; }
        int reached = 0;
    };
    kl::EventSourceBase source("S", "");
    source.addField("a", "", 0, 4, 0);
    auto* eventClass = static_cast<kl::KLEventClass*>(source.CreateEventClass(1));
    struct Leaver {
        kl::KLEventClass* eventClass;
        int calls = 0;
        static void call(void* self, const QTV::v1::EventClass*, const uint8_t*)
        {
            auto* leaver = static_cast<Leaver*>(self);
            ++leaver->calls;
            leaver->eventClass->UnregisterCallback(call, self);
        }
    } leaver{eventClass};
    Side keeper({});
    eventClass->RegisterCallback(Leaver::call, &leaver);
    eventClass->RegisterCallback(Side::keep, &keeper);
    Counter counter;
    source.attachCounter(&counter);
    source.recomputeNextThreshold();
    for (uint32_t i = 0; i < 5; ++i)
        kl::emitTraceEvent(source, i);
    EXPECT_EQ(leaver.calls, 1);
    EXPECT_EQ(keeper.records.size(), 5u);
    EXPECT_EQ(counter.reached, 1);
    EXPECT_EQ(source.eventCount(), 5u);
    source.detachCounter(&counter);
}

} // namespace
