/*
 * Checks how a pair of trace sources, one for metadata reads and one for writes, is registered and
 * what its events carry. A test registers the pair in a local ComponentTrace, attaches a Records
 * listener to one source, calls the trace function and compares the captured bytes at fixed
 * offsets. Registration must come first, because it gives the sources their names and fields.
 * Without a listener the trace functions return 0, so a test that expects a record has to keep its
 * Records object alive across the call.
 */
#include "bus/MetaData.h"
#include "trace/ComponentTrace.h"
#include "trace/EventFieldType.h"
#include "trace/KLEventClass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Every record of one source, without its 2-byte head.
class Records {
public:
    explicit Records(kl::EventSourceBase& source)
    {
        eventClass_ = static_cast<kl::KLEventClass*>(source.CreateEventClass(0xF));
        eventClass_->RegisterCallback(&Records::keep, this);
    }
    // The event class was given a raw pointer to this object, so the same function and object pair
    // is withdrawn before the vector is destroyed.
    ~Records() { eventClass_->UnregisterCallback(&Records::keep, this); }
    std::vector<std::vector<uint8_t>> records;

private:
    static void keep(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        // GetRecordSize() counts the 2 head bytes, so the copy is that size minus 2 and offset 0
        // is the first field. The bytes are copied so that a test can read them after the callback
        // has returned.
        static_cast<Records*>(self)->records.emplace_back(record + 2, record + eventClass->GetRecordSize());
    }
    kl::KLEventClass* eventClass_;
};

// Copies with memcpy because a byte vector promises no alignment at an arbitrary offset. The
// caller must ensure that offset + 8 bytes exist; nothing is checked here.
uint64_t u64At(const std::vector<uint8_t>& record, size_t offset)
{
    uint64_t value = 0;
    std::memcpy(&value, record.data() + offset, 8);
    return value;
}

uint16_t u16At(const std::vector<uint8_t>& record, size_t offset)
{
    uint16_t value = 0;
    std::memcpy(&value, record.data() + offset, 2);
    return value;
}

TEST(MetaDataTrace, ThePairIsRegisteredReadFirstWithItsFields)
{
    kl::ComponentTrace list;
    pv::MetaData::TraceSources pair;
    pv::MetaData::registerTraceSources(pair, &list);
    EXPECT_EQ(list.GetTraceSource("READ_METADATA"), static_cast<QTV::v1::TraceSource*>(&pair.read));
    EXPECT_EQ(list.GetTraceSource("WRITE_METADATA"), static_cast<QTV::v1::TraceSource*>(&pair.write));
    EXPECT_STREQ(pair.read.GetDescription(), "Read metadata from end-point storage");
    EXPECT_STREQ(pair.write.GetDescription(), "Write metadata to end-point storage");
    const char* readFields[] = {"ADDRESS", "READ_OFFSET_IN_ADDRESS", "ACCESS_SIZE_IN_BYTES", "METADATA"};
    const char* writeFields[] = {"ADDRESS", "WRITE_OFFSET_IN_ADDRESS", "ACCESS_SIZE_IN_BYTES", "METADATA"};
    ASSERT_EQ(pair.read.GetNumFields(), 4u);
    ASSERT_EQ(pair.write.GetNumFields(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(pair.read.GetField(i)->GetName(), readFields[i]);
        EXPECT_STREQ(pair.write.GetField(i)->GetName(), writeFields[i]);
    }
    EXPECT_STREQ(pair.read.GetField(0)->GetDescription(), "Address to read");
    EXPECT_STREQ(pair.write.GetField(0)->GetDescription(), "Address to write");
    EXPECT_STREQ(pair.write.GetField(1)->GetDescription(), "Offset in master's storage");
    EXPECT_EQ(pair.read.GetField(3)->GetMaxSize(), 256u);
}

TEST(MetaDataTrace, WithoutAListNothingIsDefined)
{
    pv::MetaData::TraceSources pair;
    pv::MetaData::registerTraceSources(pair, nullptr);
    // With a null list the sources stay as constructed: no fields, and an empty name rather than a
    // null one.
    EXPECT_EQ(pair.read.GetNumFields(), 0u);
    EXPECT_STREQ(pair.read.GetName(), "");
}

TEST(MetaDataTrace, AnEventRecordsAtMost256MetadataBytes)
{
    kl::ComponentTrace list;
    pv::MetaData::TraceSources pair;
    pv::MetaData::registerTraceSources(pair, &list);
    std::vector<uint8_t> metadata(300);
    for (size_t i = 0; i < metadata.size(); ++i)
        metadata[i] = uint8_t(i * 7 + 1);

    // 300 is cut to 256, 256 is the largest length that passes whole, and 0 still emits one event,
    // with an empty field.
    const struct {
        uint64_t length;
        uint16_t recorded;
    } cases[] = {{300, 256}, {256, 256}, {5, 5}, {0, 0}};
    for (const auto& c : cases) {
        Records records(pair.write);
        EXPECT_EQ(pv::MetaData::traceWriteMetadata(pair, 0x8000'1230, metadata.data(), 12, 64, c.length), 1u);
        ASSERT_EQ(records.records.size(), 1u) << c.length;
        const std::vector<uint8_t>& r = records.records[0];
        EXPECT_EQ(u64At(r, 0), 0x8000'1230u);
        EXPECT_EQ(u64At(r, 8), 12u);
        EXPECT_EQ(u64At(r, 16), 64u);
        // The write record holds three 8-byte integers at 0, 8 and 16, a 2-byte length at 24 and
        // the bytes from 26. The length is asserted first because memcmp reads that many bytes.
        ASSERT_EQ(u16At(r, 24), c.recorded) << c.length;
        EXPECT_EQ(std::memcmp(r.data() + 26, metadata.data(), c.recorded), 0);
    }
    Records reads(pair.read);
    EXPECT_EQ(pv::MetaData::traceReadMetadata(pair, 0x40, metadata.data(), 3, 16, 1), 1u);
    ASSERT_EQ(reads.records.size(), 1u);
    EXPECT_EQ(u64At(reads.records[0], 0), 0x40u);
    EXPECT_EQ(reads.records[0][26], metadata[0]);
}

TEST(MetaDataTrace, AnInactiveSourceEmitsNothingAndLeavesTheMetadata)
{
    kl::ComponentTrace list;
    pv::MetaData::TraceSources pair;
    pv::MetaData::registerTraceSources(pair, &list);
    uint8_t metadata[4] = {1, 2, 3, 4};
    const uint32_t before = pair.read.eventCount();
    EXPECT_EQ(pv::MetaData::traceReadMetadata(pair, 0x1000, metadata, 0, 64, 4), 0u);
    EXPECT_EQ(pv::MetaData::traceWriteMetadata(pair, 0x1000, metadata, 0, 64, 4), 0u);
    EXPECT_EQ(pair.read.eventCount(), before);
    EXPECT_EQ(metadata[0], 1);
    EXPECT_EQ(metadata[3], 4);
    // A consumer on the write source does not wake the read source.
    Records writes(pair.write);
    EXPECT_EQ(pv::MetaData::traceReadMetadata(pair, 0x1000, metadata, 0, 64, 4), 0u);
    EXPECT_TRUE(writes.records.empty());
}

} // namespace
