/*
 * Checks inclusive address windows over tag bytes, the owning variant that copies and moves its
 * storage, and a tag store that keeps one byte per 16-byte granule. The store tests share a
 * fixture that connects trace sources to the store, while a recorder subscribes to one source and
 * unpacks its raw records. A store call can thus be checked twice, in the client or store bytes
 * and in the recorded event. A recorder has to exist before the calls it should see. Bit 0x10 of a
 * tag byte is the marker that the plain calls interpret and the raw ones pass through.
 */
#include "bus/TagWindow.h"
#include "bus/MetaData.h"
#include "trace/ComponentTrace.h"
#include "trace/KLEventClass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(TagWindow, RangesAndEmptyWindows)
{
    uint8_t buffer[4] = {};
    struct Row {
        uint64_t length;
        uint64_t base;
        bool empty;
        uint64_t first;
        uint64_t last;
    };
    // Rows that come out empty share the form first 1, last 0, whatever base was asked for. With
    // base 2, length kMax would end at kMax + 1, so that row is empty as well.
    const Row rows[] = {
        {0x40, 0x1000, false, 0x1000, 0x103F},
        {1, 0, false, 0, 0},
        {0, 0x1000, true, 1, 0},
        {0x20, kMax - 0x1F, false, kMax - 0x1F, kMax}, // ends on the last address
        {0x21, kMax - 0x1F, true, 1, 0},               // would wrap
        {kMax, 2, true, 1, 0},
    };
    for (const Row& row : rows) {
        const pv::TagWindow window(buffer, row.length, row.base);
        EXPECT_EQ(window.empty(), row.empty) << row.length;
        EXPECT_EQ(window.first, row.first) << row.length;
        EXPECT_EQ(window.last, row.last) << row.length;
        EXPECT_EQ(window.length(), row.empty ? 0 : row.length) << row.length;
        // The pointer is kept even when the range came out empty, so a non-null buffer says
        // nothing about the range.
        EXPECT_EQ(window.buffer, buffer);
        EXPECT_EQ(window.buffer2, nullptr);
    }
    const pv::TagWindow none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.first, 1u);
    EXPECT_EQ(none.last, 0u);
    EXPECT_EQ(none.buffer, nullptr);
    // With first 1 and last 0, last - first + 1 comes to 0 in unsigned arithmetic, so the empty
    // form agrees with its length.
    EXPECT_EQ(none.length(), 0u);
}

TEST(OwnedTagWindow, CopiesOwnTheirStorageAndMovesTakeIt)
{
    // Storage is one byte per whole 16 addresses: 0x48 / 16 = 4, and the 8 addresses left over add
    // none. The range keeps the full length, so last is 0x2000 + 0x47.
    pv::OwnedTagWindow a(0x48, 0x2000, 0x15);
    EXPECT_EQ(a.first, 0x2000u);
    EXPECT_EQ(a.last, 0x2047u);
    ASSERT_EQ(a.storageSize(), 4u);
    ASSERT_NE(a.buffer, nullptr);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(a.buffer[i], 0x15);
    // A byte that differs from the fill shows below that contents are copied, not just the size
    // and the fill value.
    a.buffer[2] = 0x07;

    pv::OwnedTagWindow b(a);
    ASSERT_NE(b.buffer, a.buffer);
    EXPECT_EQ(b.first, a.first);
    EXPECT_EQ(b.last, a.last);
    EXPECT_EQ(std::vector<uint8_t>(b.buffer, b.buffer + 4), (std::vector<uint8_t>{0x15, 0x15, 0x07, 0x15}));
    b.buffer[0] = 0;
    EXPECT_EQ(a.buffer[0], 0x15);

    // Starts with one byte (0x10 / 16), so the assignment has to replace the storage with a larger
    // one.
    pv::OwnedTagWindow c(0x10, 0, 0);
    c = a;
    ASSERT_EQ(c.storageSize(), 4u);
    EXPECT_NE(c.buffer, a.buffer);
    EXPECT_EQ(c.buffer[2], 0x07);
    EXPECT_EQ(c.first, 0x2000u);
    // Self-assignment must keep the bytes; releasing the old storage before copying from it would
    // lose them.
    c = c;
    EXPECT_EQ(c.buffer[2], 0x07);

    // Saved because the move takes the pointer out of a; finding the same address in d proves that
    // no copy was made.
    uint8_t* storage = a.buffer;
    pv::OwnedTagWindow d(0x20, 0x10, 0);
    d = std::move(a);
    EXPECT_EQ(d.buffer, storage);
    EXPECT_EQ(d.storageSize(), 4u);
    EXPECT_EQ(a.buffer, nullptr);
    EXPECT_EQ(a.storageSize(), 0u);

    pv::OwnedTagWindow e(std::move(d));
    EXPECT_EQ(e.buffer, storage);
    EXPECT_EQ(d.buffer, nullptr);

    // A moved-from window can be assigned again.
    d = e;
    EXPECT_EQ(d.buffer[2], 0x07);
    EXPECT_NE(d.buffer, e.buffer);

    // Fifteen addresses do not fill a granule, so a window can have a length and still own no byte
    // to read.
    const pv::OwnedTagWindow small(0xF, 0, 1);
    EXPECT_EQ(small.storageSize(), 0u);
    EXPECT_EQ(small.length(), 0xFu);
}

// Every event of one source as (address, offset, length, metadata bytes).
struct Event {
    uint64_t address;
    uint64_t offset;
    uint64_t length;
    std::vector<uint8_t> metadata;
};

// Registers its own address as callback context, so an object must stay in place until its
// destructor unregisters it. As a local of a test it is destroyed before the fixture's sources.
class Events {
public:
    explicit Events(kl::EventSourceBase& source)
    {
        eventClass_ = static_cast<kl::KLEventClass*>(source.CreateEventClass(0xF));
        eventClass_->RegisterCallback(&Events::keep, this);
    }
    ~Events() { eventClass_->UnregisterCallback(&Events::keep, this); }
    std::vector<Event> events;

private:
    static void keep(void* self, const QTV::v1::EventClass*, const uint8_t* record)
    {
        // After two leading bytes the record is packed: three 8-byte values, a 2-byte count at
        // offset 24 and the metadata from offset 26. Fields are copied with memcpy because nothing
        // guarantees their alignment.
        record += 2;
        Event e{};
        std::memcpy(&e.address, record, 8);
        std::memcpy(&e.offset, record + 8, 8);
        std::memcpy(&e.length, record + 16, 8);
        uint16_t count = 0;
        std::memcpy(&count, record + 24, 2);
        e.metadata.assign(record + 26, record + 26 + count);
        static_cast<Events*>(self)->events.push_back(e);
    }
    // Not deleted here; kept so that the destructor unregisters from the same event class.
    kl::KLEventClass* eventClass_;
};

class TagStoreTest : public ::testing::Test {
protected:
    TagStoreTest() : store(0x1000, 8)
    {
        pv::MetaData::registerTraceSources(sources, &list);
        store.setTraceOwner(&sources);
    }
    // Declaration order matters: destruction runs backwards, so the store goes before the sources
    // it was given, and those go before the list.
    kl::ComponentTrace list;
    pv::MetaData::TraceSources sources;
    pv::TagStore store;
};

TEST_F(TagStoreTest, ReadsClearTheMarkerUnlessRaw)
{
    store.tags() = {0x00, 0x1A, 0xE3, 0xF4, 0, 0, 0, 0};
    Events reads(sources.read);
    uint8_t client[4] = {0x77, 0x77, 0x77, 0x77};
    // 48 / 16 = 3 steps, starting at store index (0x1010 - 0x1000) / 16 = 1. Clearing 0x10 turns
    // 0x1A into 0x0A and 0xF4 into 0xE4; 0xE3 has no marker and stays. The fourth client byte is
    // not touched.
    ASSERT_TRUE(store.readTags(0x1010, client, 0, 48));
    EXPECT_EQ(std::vector<uint8_t>(client, client + 4), (std::vector<uint8_t>{0x0A, 0xE3, 0xE4, 0x77}));
    ASSERT_TRUE(store.readTagsRaw(0x1010, client, 0, 16));
    EXPECT_EQ(client[0], 0x1A);
    ASSERT_EQ(reads.events.size(), 2u);
    EXPECT_EQ(reads.events[0].address, 0x1010u);
    EXPECT_EQ(reads.events[0].offset, 0u);
    EXPECT_EQ(reads.events[0].length, 48u);
    // The store's bytes, before the marker is cleared in the copy.
    EXPECT_EQ(reads.events[0].metadata, (std::vector<uint8_t>{0x1A, 0xE3, 0xF4}));
    EXPECT_EQ(reads.events[1].metadata, (std::vector<uint8_t>{0x1A}));
    EXPECT_EQ(store.tags()[1], 0x1A);
}

TEST_F(TagStoreTest, ClientOffsetAndGranuleOffsetChooseTheClientTag)
{
    store.tags() = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Row {
        uint64_t address;
        uint64_t clientOffset;
        uint64_t length;
        std::vector<uint8_t> client;
    };
    // The step count is the length rounded up to granules, without the offset into the first one.
    // The client index starts at (clientOffset + address % 16) / 16, the store index at (address -
    // 0x1000) / 16.
    const Row rows[] = {
        // 8 bytes into a granule with length 16: one granule only.
        {0x1018, 0, 16, {2, 0, 0, 0}}, {0x1018, 8, 16, {0, 2, 0, 0}}, // (8 + 8) / 16 = 1
        {0x1018, 7, 17, {2, 3, 0, 0}},                                // (8 + 7) / 16 = 0; two steps
        {0x1000, 32, 1, {0, 0, 1, 0}}, {0x1070, 0, 16, {8, 0, 0, 0}}, // last granule
        {0x1000, 0, 0, {0, 0, 0, 0}},                                 // no steps
    };
    for (const Row& row : rows) {
        uint8_t client[4] = {};
        ASSERT_TRUE(store.readTagsRaw(row.address, client, row.clientOffset, row.length)) << std::hex << row.address;
        EXPECT_EQ(std::vector<uint8_t>(client, client + 4), row.client)
            << std::hex << row.address << " " << row.clientOffset << " " << row.length;
    }
}

TEST_F(TagStoreTest, WritesNeedAMarkedTagAndKeepTheCarriedBits)
{
    store.tags() = {0xE0, 0xA5, 0x40, 0, 0, 0, 0, 0};
    Events writes(sources.write);
    const uint8_t unmarked[3] = {0x0F, 0x0E, 0xED};
    // No client byte has bit 0x10, so the call succeeds without storing or tracing. A true result
    // does not mean that the store changed.
    ASSERT_TRUE(store.writeTags(0x1000, unmarked, 0, 48));
    EXPECT_EQ(store.tags()[0], 0xE0);
    EXPECT_EQ(store.tags()[1], 0xA5);
    EXPECT_TRUE(writes.events.empty());

    // One marked byte among three: all three steps are written and marked.
    const uint8_t oneMarked[3] = {0x0F, 0x1E, 0xED};
    ASSERT_TRUE(store.writeTags(0x1000, oneMarked, 0, 48));
    // A written byte is (old & 0xE0) | 0x10 | (client & 0x0F). For example 0xA5 with 0x1E gives
    // 0xBE, and 0x40 with 0xED gives 0x5D: the client's own top bits are dropped.
    EXPECT_EQ(std::vector<uint8_t>(store.tags().begin(), store.tags().begin() + 4),
              (std::vector<uint8_t>{0xFF, 0xBE, 0x5D, 0}));
    ASSERT_EQ(writes.events.size(), 1u);
    EXPECT_EQ(writes.events[0].address, 0x1000u);
    EXPECT_EQ(writes.events[0].length, 48u);
    EXPECT_EQ(writes.events[0].metadata, (std::vector<uint8_t>{0xFF, 0xBE, 0x5D}));

    // A marked byte outside the steps does not count.
    const uint8_t markedAfter[2] = {0x02, 0x13};
    ASSERT_TRUE(store.writeTags(0x1030, markedAfter, 0, 16));
    EXPECT_EQ(store.tags()[3], 0);

    const uint8_t raw[2] = {0x02, 0xE3};
    ASSERT_TRUE(store.writeTagsRaw(0x1030, raw, 0, 32));
    EXPECT_EQ(store.tags()[3], 0x02);
    EXPECT_EQ(store.tags()[4], 0xE3);
    // Only the marked write and this raw one were traced; the two calls without a marked step
    // added nothing.
    ASSERT_EQ(writes.events.size(), 2u);
    EXPECT_EQ(writes.events[1].metadata, (std::vector<uint8_t>{0x02, 0xE3}));
}

TEST_F(TagStoreTest, StepsOutsideTheStoreAreRefusedWithoutEffect)
{
    store.tags() = {1, 2, 3, 4, 5, 6, 7, 8};
    Events reads(sources.read);
    Events writes(sources.write);
    // The bytes carry the marker, so a write that slipped past the range check would visibly
    // change the store.
    uint8_t client[4] = {0x1F, 0x1F, 0x1F, 0x1F};
    const struct {
        uint64_t address;
        uint64_t length;
    } rows[] = {{0x0FF0, 16}, {0x1070, 17}, {0x1080, 1}, {kMax - 0xF, 16}, {0x1000, kMax}};
    // One step outside refuses the whole call: 0x1070 with length 17 needs two steps, and the
    // valid first one is not done either.
    for (const auto& row : rows) {
        EXPECT_FALSE(store.readTags(row.address, client, 0, row.length)) << std::hex << row.address;
        EXPECT_FALSE(store.readTagsRaw(row.address, client, 0, row.length));
        EXPECT_FALSE(store.writeTags(row.address, client, 0, row.length));
        EXPECT_FALSE(store.writeTagsRaw(row.address, client, 0, row.length));
    }
    EXPECT_EQ(client[0], 0x1F);
    EXPECT_EQ(store.tags(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(reads.events.empty());
    EXPECT_TRUE(writes.events.empty());
}

TEST(TagStore, WithoutATraceOwnerCopiesOnly)
{
    // Two granules filled with 0x13; the marker is still cleared in the copy, giving 0x03.
    pv::TagStore store(0x40, 2, 0x13);
    uint8_t client[2] = {};
    ASSERT_TRUE(store.readTags(0x40, client, 0, 32));
    EXPECT_EQ(client[0], 0x03);
    EXPECT_EQ(client[1], 0x03);
}

} // namespace
