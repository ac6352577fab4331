#include "bus/Transaction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using pv::TransactionAttributes;
using pv::TransactionRecord;
using pv::Tx_Result;

TEST(TxResult, NamesOfEveryStatusAndUnknownForTheGaps)
{
    const std::vector<std::string> expected = {"Undefined",      "OK",           "ABORT",          "WAIT",
                                               "Unknown",        "WONTPREFETCH", "DECODEABORT",    "EXCLUSIVEABORT",
                                               "ALIGNMENTABORT", "TRANSFAULT",   "RESET_OCCURRED", "Unknown"};
    for (uint32_t status = 0; status < expected.size(); ++status)
        EXPECT_EQ(Tx_Result::name(status), expected[status]) << status;
    EXPECT_STREQ(Tx_Result::name(0xFFFFFFFF), "Unknown");
    EXPECT_TRUE(Tx_Result(1).isOK());
    EXPECT_FALSE(Tx_Result(10).isOK());
    EXPECT_STREQ(Tx_Result().name(), "Undefined");
}

TEST(HQXOperation, NamesInCodeOrderAndErrorBeyond)
{
    const std::vector<std::string> expected = {"ReadNoSnoop",     "ReadOnce",           "ReadClean",
                                               "ReadShared",      "ReadNotSharedDirty", "ReadUnique",
                                               "CleanShared",     "CleanInvalid",       "MakeInvalid",
                                               "CleanUnique",     "MakeUnique",         "WriteNoSnoop",
                                               "PseudoWriteOnce", "WriteUnique",        "WriteLineUnique",
                                               "WriteBack",       "WriteClean",         "Evict",
                                               "Default",         "MemoryBarrier",      "SynchronisationBarrier",
                                               "NoOperation",     "DebugRead",          "DebugWrite"};
    for (uint32_t code = 0; code < expected.size(); ++code)
        EXPECT_EQ(pv::hqxOperationName(code), expected[code]) << code;
    EXPECT_STREQ(pv::hqxOperationName(24), "<Error>");
    EXPECT_STREQ(pv::hqxOperationName(63), "<Error>");
}

// The effective operation as the rules of the operation vocabulary state it,
// written independently of the stored table.
uint32_t effectiveByRules(uint32_t op, bool shareable)
{
    if (op == 0)
        return shareable ? 1 : 0;
    if (op >= 1 && op <= 5)
        return shareable ? op : 0;
    if (op == 9 || op == 10)
        return shareable ? op : 21;
    if (op == 11)
        return shareable ? 12 : 11;
    if (op >= 12 && op <= 16)
        return shareable ? op : 11;
    if (op == 17)
        return shareable ? 17 : 21;
    return op;
}

uint32_t classOf(uint32_t operation, uint32_t domain)
{
    TransactionRecord record;
    record.operation = operation;
    TransactionAttributes attributes;
    attributes.flags = domain << 8;
    return pv::attributeClass(record, attributes);
}

TEST(AttributeClass, EveryCodeAndDomainFollowsTheRules)
{
    for (uint32_t domain = 0; domain < 4; ++domain) {
        for (uint32_t op = 0; op < pv::kHQXOperationCount; ++op)
            EXPECT_EQ(classOf(op, domain), effectiveByRules(op, domain == 1 || domain == 2))
                << "op " << op << " domain " << domain;
    }
}

TEST(AttributeClass, Rows)
{
    struct Row {
        uint32_t operation;
        uint32_t flags;
        uint32_t expected;
    };
    const Row rows[] = {
        {5, 0 << 8, 0},        // ReadUnique, non-shareable
        {5, 1 << 8, 5},        // ReadUnique, inner shareable
        {11, 2 << 8, 12},      // WriteNoSnoop, outer shareable
        {17, 3 << 8, 21},      // Evict, system
        {17, 1 << 8, 17},      // Evict, inner shareable
        {18, 0, 18},           // Default
        {22, 2 << 8, 22},      // DebugRead
        {23, 3 << 8, 23},      // DebugWrite
        {0x100 | 5, 0, 0},     // only the low 6 bits are the code
        {0xFFFFFF00, 0xFF, 0}, // other flag bits do not choose the row
        {24, 1 << 8, 24},      // beyond the table: unchanged
        {63, 0, 63},
    };
    for (const Row& row : rows) {
        TransactionRecord record;
        record.operation = row.operation;
        TransactionAttributes attributes;
        attributes.flags = row.flags;
        EXPECT_EQ(pv::attributeClass(record, attributes), row.expected)
            << std::hex << row.operation << " " << row.flags;
    }
}

TEST(AttributeClass, InitialSlaveMaskLetsReadsAndWritesThroughButNotMaintenance)
{
    const uint32_t mask = 0xC5F83F;
    for (uint32_t domain = 0; domain < 4; ++domain) {
        for (uint32_t op : {0u, 1u, 2u, 3u, 4u, 5u, 11u, 12u, 13u, 14u, 15u, 16u, 18u, 22u, 23u})
            EXPECT_TRUE(mask >> classOf(op, domain) & 1) << op << " " << domain;
        for (uint32_t op : {6u, 7u, 8u, 9u, 10u, 17u, 19u, 20u, 21u})
            EXPECT_FALSE(mask >> classOf(op, domain) & 1) << op << " " << domain;
    }
}

TEST(TransactionAttributes, PrintedForms)
{
    struct Case {
        uint32_t flags;
        uint32_t masterId;
        uint32_t userFlags;
        uint64_t address;
        uint64_t size;
        uint32_t beats;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0xFFFFFFFF, 0, 0x1000, 4, 1, "id:4294967295-s-0000000000001000-4Bx1-iSp-ic0000-oc0000"},
        {pv::attr::kNonSecure | pv::attr::kPrivileged | pv::attr::kInstruction, 3, 0, 0xFFFFFFFFFFFFFFFF, 16, 4,
         "id:3-ns-ffffffffffffffff-16Bx4-INP-ic0000-oc0000"},
        {pv::attr::kLocked | pv::attr::kExclusive | 0xA | 0x50, 0, 0x3C, 0xABC, 1, 2,
         "id:0-s-0000000000000abc-1Bx2-iSp-lock-excl-ic1010-oc0101-u3c"},
        {pv::attr::kTranslationLow, 1, 0, 0, 8, 1,
         "id:1-s-0000000000000000-8Bx1-iSp-ic0000-oc0000-ATSTranslatedAccess"},
        {pv::attr::kTranslationHigh, 1, 0, 0, 8, 1, "id:1-s-0000000000000000-8Bx1-iSp-ic0000-oc0000-NonStallable"},
        {pv::attr::kTranslationHigh | pv::attr::kTranslationLow | pv::attr::kNonSecure, 1, 0xFFFFFFFF, 0, 8, 1,
         "id:1-ns-0000000000000000-8Bx1-iNp-ic0000-oc0000-uffffffff-TransFaultFlow"},
    };
    for (const Case& c : cases) {
        TransactionAttributes attributes;
        attributes.flags = c.flags;
        attributes.masterId = c.masterId;
        attributes.userFlags = c.userFlags;
        EXPECT_EQ(pv::describeAccess(attributes, c.address, c.size, c.beats), c.expected);
    }
}

TEST(TransactionAttributes, FreshValuesEqualityAndOrder)
{
    TransactionAttributes fresh;
    EXPECT_EQ(fresh.flags, 0u);
    EXPECT_EQ(fresh.masterId, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.extension, nullptr);

    int token = 0;
    auto with = [](uint32_t flags, uint32_t masterId, uint32_t userFlags, uint32_t extra, void* extension) {
        TransactionAttributes a;
        a.flags = flags;
        a.masterId = masterId;
        a.userFlags = userFlags;
        a.extra = extra;
        a.extension = extension;
        return a;
    };
    struct Pair {
        TransactionAttributes smaller;
        TransactionAttributes larger;
    };
    const Pair pairs[] = {
        {with(1, 9, 9, 9, &token), with(2, 0, 0, 0, nullptr)},           // flags first
        {with(1, 9, 0xFFFFFFFF, 0, nullptr), with(1, 0, 0, 1, nullptr)}, // extra above userFlags
        {with(1, 9, 1, 0, nullptr), with(1, 0, 2, 0, nullptr)},          // then userFlags
        {with(1, 1, 1, 1, &token), with(1, 2, 1, 1, nullptr)},           // then masterId
        {with(1, 1, 1, 1, nullptr), with(1, 1, 1, 1, &token)},           // then the extension
    };
    for (const Pair& p : pairs) {
        EXPECT_TRUE(p.smaller < p.larger);
        EXPECT_FALSE(p.larger < p.smaller);
        EXPECT_NE(p.smaller, p.larger);
    }
    EXPECT_EQ(with(1, 2, 3, 4, &token), with(1, 2, 3, 4, &token));
    EXPECT_FALSE(with(1, 2, 3, 4, &token) < with(1, 2, 3, 4, &token));
}

TEST(TransactionRecord, FreshValuesAndHead)
{
    TransactionRecord r;
    EXPECT_EQ(r.operation, 18u);
    EXPECT_EQ(r.responseFlags, 0);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_TRUE(r.directWindow.empty());
    EXPECT_EQ(r.directWindow.low, 1u);
    EXPECT_EQ(r.metadataWindow.permissions, 3u);
    EXPECT_TRUE(r.metadataWindow.empty());
    EXPECT_EQ(r.beats, 1u);
    EXPECT_EQ(r.beatsDone, 0u);
    EXPECT_EQ(r.width, -1);
    EXPECT_EQ(r.beatSize(), 0u);
}

// One data-accessor case: the access's bytes after the call, with 0xEE
// guards showing that nothing past the beat was written.
struct LaneCase {
    const char* name;
    int32_t width;
    uint64_t address;
    Tx_Result (*call)(const pv::ReadTransaction&);
    std::vector<uint8_t> expected;
};

TEST(ReadTransaction, DataAccessorLanes)
{
    const LaneCase cases[] = {
        {"32 into byte at lane 2",
         0,
         0x1002,
         [](const pv::ReadTransaction& t) { return t.setData32(0x11223344); },
         {0x22}},
        {"32 into halfword at lane 1",
         1,
         0x1001,
         [](const pv::ReadTransaction& t) { return t.setData32(0x11223344); },
         {0x33, 0x22}},
        {"32 into halfword past the value",
         1,
         0x1003,
         [](const pv::ReadTransaction& t) { return t.setData32(0x11223344); },
         {0x11, 0x00}},
        {"8 into byte, any address", 0, 0x1007, [](const pv::ReadTransaction& t) { return t.setData8(0xA5); }, {0xA5}},
        {"16 into byte at odd address",
         0,
         0x1001,
         [](const pv::ReadTransaction& t) { return t.setData16(0xBEEF); },
         {0xBE}},
        {"16 into word: upper lanes zero",
         2,
         0x1000,
         [](const pv::ReadTransaction& t) { return t.setData16(0xBEEF); },
         {0xEF, 0xBE, 0x00, 0x00}},
        {"8 into doubleword",
         3,
         0x1005,
         [](const pv::ReadTransaction& t) { return t.setData8(0x7F); },
         {0x7F, 0, 0, 0, 0, 0, 0, 0}},
        {"32 whole",
         2,
         0x1002,
         [](const pv::ReadTransaction& t) { return t.setData32(0x11223344); },
         {0x44, 0x33, 0x22, 0x11}},
        {"64 into word at lane 4",
         2,
         0x1004,
         [](const pv::ReadTransaction& t) { return t.setData64(0x8877665544332211); },
         {0x55, 0x66, 0x77, 0x88}},
        {"64 into 16 bytes",
         4,
         0x1000,
         [](const pv::ReadTransaction& t) { return t.setData64(0x8877665544332211); },
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"128 whole: low then high",
         4,
         0x1008,
         [](const pv::ReadTransaction& t) { return t.setData128(0x0706050403020100, 0x0F0E0D0C0B0A0908); },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"128 narrower: the low half as a 64-bit value",
         1,
         0x1006,
         [](const pv::ReadTransaction& t) { return t.setData128(0x0706050403020100, 0x0F0E0D0C0B0A0908); },
         {0x06, 0x07}},
        {"no data at width -1", -1, 0x1000, [](const pv::ReadTransaction& t) { return t.setData32(1); }, {}},
    };
    for (const LaneCase& c : cases) {
        uint8_t buffer[24];
        std::memset(buffer, 0xEE, sizeof(buffer));
        TransactionRecord record;
        record.width = c.width;
        record.data = buffer + 4;
        TransactionAttributes attributes;
        const pv::ReadTransaction transaction(c.address, &record, &attributes);
        EXPECT_TRUE(c.call(transaction).isOK()) << c.name;
        const std::vector<uint8_t> got(buffer + 4, buffer + 4 + c.expected.size());
        EXPECT_EQ(got, c.expected) << c.name;
        for (size_t i = 0; i < sizeof(buffer); ++i) {
            if (i < 4 || i >= 4 + c.expected.size()) {
                EXPECT_EQ(buffer[i], 0xEE) << c.name << " byte " << i;
            }
        }
    }
}

TEST(ReadTransaction, NoDataBufferIsHarmless)
{
    TransactionRecord record;
    record.width = 2;
    TransactionAttributes attributes;
    EXPECT_TRUE(pv::ReadTransaction(0, &record, &attributes).setData32(5).isOK());
}

TEST(WriteTransaction, RegisterValuesFromTheBeat)
{
    struct Case {
        int32_t width;
        uint64_t address;
        std::vector<uint8_t> beat;
        uint32_t expected32;
        uint8_t expected8;
    };
    const Case cases[] = {
        {2, 0x100, {0x44, 0x33, 0x22, 0x11}, 0x11223344, 0x44},
        {0, 0x102, {0x5A}, 0x005A0000, 0x5A},
        {1, 0x103, {0x34, 0x12}, 0x34000000, 0x34}, // the byte past the register is dropped
        {3, 0x100, {1, 2, 3, 4, 5, 6, 7, 8}, 0x04030201, 0x01},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> beat = c.beat;
        TransactionRecord record;
        record.width = c.width;
        record.data = beat.data();
        TransactionAttributes attributes;
        const pv::WriteTransaction t(c.address, &record, &attributes);
        EXPECT_EQ(t.getData32(), c.expected32) << std::hex << c.address;
        EXPECT_EQ(t.getData8(), c.expected8) << std::hex << c.address;
    }
}

TEST(TransactionRecord, RecordBeatResultWalksTheBeatsAndRewinds)
{
    uint8_t data[8] = {};
    uint8_t responses[2] = {0xEE, 0xEE};
    TransactionRecord r;
    r.width = 2;
    r.beats = 2;
    r.data = data;
    r.responses = responses;

    EXPECT_TRUE(r.recordBeatResult(1));
    EXPECT_EQ(responses[0], 1);
    EXPECT_EQ(r.data, data + 4);
    EXPECT_EQ(r.beatsDone, 1u);

    EXPECT_FALSE(r.recordBeatResult(2));
    EXPECT_EQ(responses[1], 2);
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(r.beatsDone, 2u);

    EXPECT_FALSE(r.recordBeatResult(6));
    EXPECT_EQ(responses[0], 1);
    EXPECT_EQ(responses[1], 2);
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(r.beatsDone, 2u);
}

TEST(TransactionRecord, RecordBeatResultWithoutBuffers)
{
    TransactionRecord r;
    r.width = 3;
    r.beats = 3;
    EXPECT_TRUE(r.recordBeatResult(1));
    EXPECT_TRUE(r.recordBeatResult(1));
    EXPECT_FALSE(r.recordBeatResult(1));
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.beatsDone, 3u);
}

TEST(TransactionRecord, AbortFillsEveryResponse)
{
    uint8_t responses[4] = {1, 1, 0, 0};
    TransactionRecord r;
    r.beats = 4;
    r.beatsDone = 1;
    r.responses = responses;
    r.abortAllBeats();
    EXPECT_EQ(r.beatsDone, 4u);
    for (uint8_t b : responses)
        EXPECT_EQ(b, 2);
}

// A record as an end point leaves it after granting direct access.
TransactionRecord grantedRecord(uint8_t* host)
{
    TransactionRecord r;
    r.directReadPointer = host;
    r.directWritePointer = host;
    r.directWindow = pv::range{0x2000, 0x2FFF};
    r.readServedDirectly = 1;
    r.writeServedDirectly = 1;
    r.uniformAnswer = 1;
    r.metadataWindow.buffer = host;
    r.metadataWindow.base = 0x2000;
    r.metadataWindow.top = 0x2FFF;
    r.metadataWindow.permissions = 0xF;
    return r;
}

TEST(TransactionRecord, RequestDirectAccessAndResetProgress)
{
    uint8_t host[16];
    TransactionRecord r = grantedRecord(host);
    r.requestDirectAccess(true, true);
    EXPECT_EQ(r.wantDirectAccess, 1);
    EXPECT_EQ(r.watchWrites, 1);
    EXPECT_EQ(r.directReadPointer, nullptr);
    EXPECT_EQ(r.directWritePointer, nullptr);
    EXPECT_TRUE(r.directWindow.empty());
    EXPECT_EQ(r.readServedDirectly, 1); // not this operation's business

    r = grantedRecord(host);
    r.wantDirectAccess = 1;
    r.resetProgress();
    EXPECT_EQ(r.directReadPointer, nullptr);
    EXPECT_EQ(r.directWritePointer, nullptr);
    EXPECT_EQ(r.readServedDirectly, 0);
    EXPECT_EQ(r.writeServedDirectly, 0);
    EXPECT_EQ(r.uniformAnswer, 0);
    EXPECT_TRUE(r.directWindow.empty());
    EXPECT_TRUE(r.metadataWindow.empty());
    EXPECT_EQ(r.metadataWindow.buffer, nullptr);
    EXPECT_EQ(r.metadataWindow.permissions, 0u);
    EXPECT_EQ(r.wantDirectAccess, 1);
}

TEST(TransactionRecord, MapToUpstreamTranslatesWindowsAndPointers)
{
    static uint8_t host[0x1000];
    struct Case {
        const char* name;
        pv::range window;
        pv::range expectedWindow;
        ptrdiff_t expectedSkip; // -1: pointers dropped
    };
    // Channel: downstream [0x2000, 0x2FFF], upstream low 0x8000.
    const Case cases[] = {
        {"whole window", {0x2000, 0x2FFF}, {0x8000, 0x8FFF}, 0},
        {"window reaching below the channel", {0x1800, 0x27FF}, {0x8000, 0x87FF}, 0x800},
        {"window reaching above the channel", {0x2400, 0x37FF}, {0x8400, 0x8FFF}, 0},
        {"no overlap", {0x1000, 0x1FFF}, {1, 0}, -1},
    };
    for (const Case& c : cases) {
        TransactionRecord r;
        r.directReadPointer = host;
        r.directWritePointer = host;
        r.directWindow = c.window;
        r.mapToUpstream(0x2000, 0x2FFF, 0x8000);
        EXPECT_EQ(r.directWindow, c.expectedWindow) << c.name;
        if (c.expectedSkip < 0) {
            EXPECT_EQ(r.directReadPointer, nullptr) << c.name;
            EXPECT_EQ(r.directWritePointer, nullptr) << c.name;
        } else {
            EXPECT_EQ(r.directReadPointer, host + c.expectedSkip) << c.name;
            EXPECT_EQ(r.directWritePointer, host + c.expectedSkip) << c.name;
        }
    }
}

TEST(MetadataWindow, MapToUpstreamAdvancesTheBufferByGranules)
{
    uint8_t tags[0x100];
    pv::MetadataWindow w;
    w.buffer = tags;
    w.base = 0x1F00;
    w.top = 0x20FF;
    w.mapToUpstream(0x2000, 0x2FFF, 0x8000);
    EXPECT_EQ(w.buffer, tags + 0x10); // 0x100 bytes skipped: 16 granules
    EXPECT_EQ(w.base, 0x8000u);
    EXPECT_EQ(w.top, 0x80FFu);
    EXPECT_EQ(w.permissions, 3u);

    w.mapToUpstream(0x0, 0xFFF, 0x0); // no longer meets
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(w.buffer, nullptr);
}

} // namespace
