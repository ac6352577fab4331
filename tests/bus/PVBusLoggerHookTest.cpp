/*
 * Calls the logger's read and write hooks with no bus route around them and checks the status
 * handed back, the access made downstream and the trace events fired before and after it. The
 * fixture turns an Access into a transaction record and passes it to the hook together with a
 * FakeGenerator, which plays the slave by changing the record's data and time and setting the
 * status. An Events object collects what one trace source fires, so a test creates it before the
 * access it wants to see. In the recorded values DATA stands last as a byte count, with the bytes
 * themselves kept apart.
 */
#include "bus/PVBusLogger.h"

#include "runtime/core/Params.h"
#include "tests/bus/PVBusLoggerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The logger's hooks driven directly with a generator of the test's own, as a channel handler drives them.

namespace {

using loggertest::BypassRecorder;
using loggertest::Events;
using pv::PVBusLogger;
using pv::Tx_Result;

// Performs the "downstream" access: answers `status`, fills read data with 0xA0 + i and adds `latency`.
class FakeGenerator : public pv::RemapContextTransactionGenerator {
public:
    explicit FakeGenerator(const pv::TransactionAttributes& attributes)
        : pv::RemapContextTransactionGenerator(pv::RemapRequestAttributes(), attributes)
    {
    }

    // Stands in for the rest of the bus. The hook has to call this for the access to happen at
    // all, and whatever changes here between entry and return is what the completion event must
    // show.
    void access(Tx_Result& result, uint64_t address, pv::TransactionRecord* record, bool keepRequest) override
    {
        ++calls;
        addresses.push_back(address);
        // Checked on each call, so a hook that asked to keep the request would fail every test
        // that goes through this generator.
        EXPECT_FALSE(keepRequest);
        if (fillData && record->data != nullptr) {
            // The fill covers the whole burst, not the 2048 bytes that are traced, so a test that
            // sets fillData needs a buffer of at least beatSize times beats. Width 4 with 256
            // beats writes 4096 bytes.
            const uint64_t bytes = record->beatSize() * record->beats;
            for (uint64_t i = 0; i < bytes; ++i)
                record->data[i] = uint8_t(0xA0 + i);
        }
        // Added to the time already in the record, as unsigned 64-bit arithmetic, so it may wrap
        // past zero. The latency test depends on that.
        record->timeDownstream += latency;
        result = Tx_Result(status);
    }
    void acquire() override {}
    void release() override {}

    uint32_t status = Tx_Result::OK;
    uint64_t latency = 0;
    bool fillData = false;
    int calls = 0;
    std::vector<uint64_t> addresses;
};

// Shape of one access. The width is the base-2 logarithm of the bytes in a beat, so the default of
// 2 with one beat is a 4-byte access. The buffer starts empty and the test must size it to match;
// nothing here checks that it does.
struct Access {
    int32_t width = 2;
    uint32_t beats = 1;
    std::vector<uint8_t> buffer;
    bool withData = true;
};

class LoggerHooks : public ::testing::Test {
protected:
    LoggerHooks() : logger("board:logger", nullptr, kl::Params()) {}

    // Builds a fresh record per call, so the time starts at startTime again even when the same
    // Access and generator are used twice. The transaction only points at the record and at the
    // generator's attributes, and both outlive the hook call.
    Tx_Result read(uint64_t address, Access& a, FakeGenerator& g)
    {
        pv::TransactionRecord record;
        record.width = a.width;
        record.beats = a.beats;
        record.operation = uint32_t(pv::HQXOperation::ReadShared);
        // A null pointer is how a transaction without data looks to the hook, whatever the buffer
        // holds.
        record.data = a.withData ? a.buffer.data() : nullptr;
        record.timeDownstream = startTime;
        pv::ReadTransaction t(address, &record, &g.transactionAttributes());
        Tx_Result result;
        // The hook must return the very pointer it was given, not merely an equal result.
        EXPECT_EQ(logger.readHook(&result, address, &t, &g), &result);
        return result;
    }

    // Counterpart of read() for the other hook; the WriteBack operation and the transaction type
    // are the differences. The buffer needs its contents before the call, since the start event of
    // a write already shows them.
    Tx_Result write(uint64_t address, Access& a, FakeGenerator& g)
    {
        pv::TransactionRecord record;
        record.width = a.width;
        record.beats = a.beats;
        record.operation = uint32_t(pv::HQXOperation::WriteBack);
        record.data = a.withData ? a.buffer.data() : nullptr;
        record.timeDownstream = startTime;
        pv::WriteTransaction t(address, &record, &g.transactionAttributes());
        Tx_Result result;
        EXPECT_EQ(logger.writeHook(&result, address, &t, &g), &result);
        return result;
    }

    PVBusLogger logger;
    uint64_t startTime = 0;
};

// Uses distinct non-zero values for the flags, master and user fields, so that a field traced in
// the wrong position shows up in the comparison.
pv::TransactionAttributes someAttributes()
{
    pv::TransactionAttributes a;
    a.flags = pv::attr::kNonSecure | pv::attr::kPrivileged | (2u << pv::attr::kDomainShift) | 0x5A;
    a.masterId = 0x1234;
    a.userFlags = 0xBEEF;
    return a;
}

TEST_F(LoggerHooks, EventsCarryTheAccessFieldsBeforeAndAfter)
{
    Events starts(logger.READ_ACCESS_START);
    Events reads(logger.READ_ACCESS);
    FakeGenerator g(someAttributes());
    g.fillData = true;
    g.latency = 40;
    // A start time other than zero tells a difference from an absolute time: the record ends at
    // 1040, but LATENCY must read 40.
    startTime = 1000;
    Access a;
    a.width = 3;
    a.beats = 2;
    a.buffer.assign(16, 0x11);
    EXPECT_EQ(read(0x8000'1230, a, g), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(g.addresses, std::vector<uint64_t>{0x8000'1230});

    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(reads.size(), 1u);
    const uint32_t attr = someAttributes().flags;
    // PADDR, ACCESS_SIZE, NUMBER_OF_BEATS, MASTER_ID, ATTR, HQX, USER_FLAGS, DATA
    EXPECT_EQ(starts.at(0).values, (std::vector<uint64_t>{0x8000'1230, 3, 2, 0x1234, attr, 3, 0xBEEF, 1}));
    // Before a read there is nothing to show yet, so the start event carries a single zero byte,
    // although the buffer already holds 0x11.
    EXPECT_EQ(starts.at(0).data, std::vector<uint8_t>{0});
    // ... RESPONSE and LATENCY added, DATA as read.
    EXPECT_EQ(reads.at(0).values, (std::vector<uint64_t>{0x8000'1230, 3, 2, 0x1234, attr, 3, 0, 0xBEEF, 40, 16}));
    std::vector<uint8_t> expected;
    for (int i = 0; i < 16; ++i)
        expected.push_back(uint8_t(0xA0 + i));
    // Two beats of 8 bytes give 16 bytes. They match the generator's pattern and not the 0x11
    // fill, which proves that the data was picked up after the access.
    EXPECT_EQ(reads.at(0).data, expected);
}

TEST_F(LoggerHooks, DataIsTheAccessBytesCutTo2048OrOneZeroByte)
{
    // One access and the DATA lengths expected in its start and completion events. They differ for
    // reads of more than one byte, because the start of a read shows one zero byte only.
    struct Case {
        const char* what;
        bool isRead;
        int32_t width;
        uint32_t beats;
        bool withData;
        uint32_t startLength;
        uint32_t endLength;
    };
    // Lengths are the beat size times the beats, cut to 2048: 4 beats of 8 bytes give 32, and 256
    // beats of 16 bytes give 4096, traced as 2048. A missing buffer gives one zero byte, a
    // negative width gives no bytes. In the last case 2^40 times 2^24 is 2^64, which wraps to 0 in
    // 64 bits, so a plain multiplication would trace nothing where 2048 bytes are expected.
    const Case cases[] = {
        {"one-byte read", true, 0, 1, true, 1, 1},
        {"read without a buffer", true, 2, 1, false, 1, 1},
        {"write without a buffer", false, 2, 1, false, 1, 1},
        {"4 beats of 8 bytes written", false, 3, 4, true, 32, 32},
        {"4 beats of 8 bytes read", true, 3, 4, true, 1, 32},
        {"a 4096-byte read", true, 4, 256, true, 1, 2048},
        {"a 4096-byte write", false, 4, 256, true, 2048, 2048},
        {"exactly 2048 bytes", false, 5, 64, true, 2048, 2048},
        {"no beat size", false, -1, 1, true, 0, 0},
        {"one beat wider than the cut", false, 12, 1, true, 2048, 2048},
        // 2^40 bytes times 2^24 beats: a byte count that does not fit in 64 bits.
        {"a burst too large to count", false, 40, 1u << 24, true, 2048, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created inside the loop, so each case sees only its own events and index 0 is the right
        // one every time.
        Events starts(c.isRead ? logger.READ_ACCESS_START : logger.WRITE_ACCESS_START);
        Events ends(c.isRead ? logger.READ_ACCESS : logger.WRITE_ACCESS);
        FakeGenerator g(someAttributes());
        // Writes leave the buffer alone, so their completion event must repeat the pattern laid
        // down below. The fill would also run far past the buffer for the oversized bursts, all of
        // which are writes.
        g.fillData = c.isRead;
        Access a;
        a.width = c.width;
        a.beats = c.beats;
        a.withData = c.withData;
        // The logger reads at most 2048 bytes; the buffer holds up to 4096.
        const uint64_t size = c.width < 0 ? 0 : c.width >= 12 ? 4096 : (uint64_t(1) << c.width) * c.beats;
        // Multiplying by 7 gives neighbouring bytes different values, so a shifted or repeated
        // byte is noticed.
        for (uint64_t i = 0; i < size; ++i)
            a.buffer.push_back(uint8_t(i * 7));
        // A vector without elements may return a null data pointer, which would turn the
        // negative-width case into a second case without a buffer.
        if (a.buffer.empty())
            a.buffer.push_back(0x55);
        if (c.isRead)
            read(0x100, a, g);
        else
            write(0x100, a, g);
        ASSERT_EQ(starts.size(), 1u);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(starts.value(0, "DATA"), c.startLength);
        EXPECT_EQ(ends.value(0, "DATA"), c.endLength);
        ASSERT_EQ(ends.at(0).data.size(), c.endLength);
        for (uint32_t i = 0; i < c.endLength; ++i) {
            // For a read the buffer has been overwritten by the generator at this point, so the
            // same expression serves both directions.
            const uint8_t want = !c.withData ? 0 : a.buffer[i];
            ASSERT_EQ(ends.at(0).data[i], want) << i;
        }
        if (c.startLength == 1) {
            EXPECT_EQ(starts.at(0).data, std::vector<uint8_t>{uint8_t(c.isRead || !c.withData ? 0 : a.buffer[0])});
        }
        // The width is traced as an unsigned byte, so -1 appears as 255.
        EXPECT_EQ(ends.value(0, "ACCESS_SIZE"), uint64_t(uint8_t(c.width)));
    }
}

// A plain success is kOkay and an exclusive one kExOkay. A failed exclusive access also reports
// kOkay, so only the exclusive flag beside it tells the two apart. ABORT maps to kSlvErr, and the
// other failures in the table map to kDecErr.
TEST_F(LoggerHooks, ResponseFollowsTheResultAndTheExclusiveFlag)
{
    struct Case {
        uint32_t status;
        bool exclusive;
        uint64_t response;
    };
    const Case cases[] = {
        {Tx_Result::OK, false, PVBusLogger::kOkay},
        {Tx_Result::OK, true, PVBusLogger::kExOkay},
        {Tx_Result::EXCLUSIVEABORT, true, PVBusLogger::kOkay},
        {Tx_Result::ABORT, false, PVBusLogger::kSlvErr},
        {Tx_Result::ABORT, true, PVBusLogger::kSlvErr},
        {Tx_Result::DECODEABORT, false, PVBusLogger::kDecErr},
        {Tx_Result::RESET_OCCURRED, false, PVBusLogger::kDecErr},
        {Tx_Result::UNDEFINED, false, PVBusLogger::kDecErr},
        {Tx_Result::TRANSFAULT, true, PVBusLogger::kDecErr},
    };
    // These two live across the whole loop, so event i belongs to case i, and the size checks
    // below must hold before the indexing is valid.
    Events reads(logger.READ_ACCESS);
    Events writes(logger.WRITE_ACCESS);
    for (const Case& c : cases) {
        // Taken afresh for each case; otherwise the exclusive flag would stick after the first
        // case that sets it.
        pv::TransactionAttributes attributes = someAttributes();
        if (c.exclusive)
            attributes.flags |= pv::attr::kExclusive;
        FakeGenerator g(attributes);
        g.status = c.status;
        Access a;
        a.buffer.assign(4, 0);
        // The hook hands the generator's status back unchanged.
        EXPECT_EQ(read(0x40, a, g), Tx_Result(c.status));
        EXPECT_EQ(write(0x40, a, g), Tx_Result(c.status));
    }
    ASSERT_EQ(reads.size(), std::size(cases));
    ASSERT_EQ(writes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(reads.value(i, "RESPONSE"), cases[i].response) << i;
        EXPECT_EQ(writes.value(i, "RESPONSE"), cases[i].response) << i;
    }
}

TEST_F(LoggerHooks, LatencyIsTheDifferenceModulo2To32)
{
    Events reads(logger.READ_ACCESS);
    FakeGenerator g(someAttributes());
    Access a;
    a.buffer.assign(4, 0);
    // The start is 2^64 - 3, so adding 0x100000009 wraps the record's time round to 0x100000006.
    // The difference is still 0x100000009, of which the low 32 bits are 9.
    startTime = ~uint64_t(0) - 2;
    g.latency = 0x1'0000'0009;
    read(0, a, g);
    g.latency = 0;
    read(0, a, g);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads.value(0, "LATENCY"), 9u);
    EXPECT_EQ(reads.value(1, "LATENCY"), 0u);
}

// The generator must still be called and its status returned, because leaving out the trace must
// not leave out the access. ABORT is used since a default result could pass for OK.
TEST_F(LoggerHooks, ZeroBeatsArePerformedButNotTraced)
{
    Events reads(logger.READ_ACCESS);
    Events readStarts(logger.READ_ACCESS_START);
    Events writes(logger.WRITE_ACCESS);
    FakeGenerator g(someAttributes());
    g.status = Tx_Result::ABORT;
    Access a;
    a.beats = 0;
    a.buffer.assign(4, 0);
    EXPECT_EQ(read(0x10, a, g), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(write(0x10, a, g), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(g.calls, 2);
    EXPECT_EQ(reads.size() + readStarts.size() + writes.size(), 0u);
}

TEST_F(LoggerHooks, BeatCountKeepsItsLow16Bits)
{
    Events writes(logger.WRITE_ACCESS);
    FakeGenerator g(someAttributes());
    Access a;
    a.width = 0;
    // 0x10003 keeps only 3 in the traced beat count, while the data length is taken from the full
    // count: 65539 single bytes are cut to 2048. Had the shortened count been used, DATA would be
    // 3.
    a.beats = 0x1'0003;
    a.buffer.assign(a.beats, 0x77);
    write(0x20, a, g);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes.value(0, "NUMBER_OF_BEATS"), 3u);
    EXPECT_EQ(writes.value(0, "DATA"), 2048u);
}

// Only a write source has a listener here, so the read hook has nothing to report but must still
// perform the read.
TEST_F(LoggerHooks, InactiveSourcesFireNothing)
{
    Events writes(logger.WRITE_ACCESS);
    FakeGenerator g(someAttributes());
    Access a;
    a.buffer.assign(4, 0);
    read(0x20, a, g);
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(writes.size(), 0u);
}

TEST_F(LoggerHooks, TraceBypassPrintsEveryFieldInOrder)
{
    BypassRecorder printer;
    printer.bind(logger.READ_ACCESS_START);
    printer.bind(logger.READ_ACCESS);
    FakeGenerator g(someAttributes());
    g.fillData = true;
    g.latency = 5;
    Access a;
    a.width = 1;
    a.beats = 2;
    a.buffer.assign(4, 0);
    read(0x44, a, g);
    // Formatted at run time from the same flags, so the expected text follows someAttributes()
    // when that changes.
    const std::string attr = "0x" + [] {
        char text[16];
        std::snprintf(text, sizeof text, "%x", someAttributes().flags);
        return std::string(text);
    }();
    // The number before each equals sign is the field's position in its event. From 6 on the two
    // events differ, because the completion event puts the response there, followed by the user
    // flags and the latency. The data field prints its length in brackets: two beats of 2 bytes
    // give 4.
    const std::vector<std::string> expected = {// READ_ACCESS_START
                                               "0=0x44", "1=0x1", "2=0x2", "3=0x1234", "4=" + attr, "5=0x3", "6=0xbeef",
                                               "7[1]=00", "end",
                                               // READ_ACCESS
                                               "0=0x44", "1=0x1", "2=0x2", "3=0x1234", "4=" + attr, "5=0x3", "6=0x0",
                                               "7=0xbeef", "8=0x5", "9[4]=a0a1a2a3", "end"};
    EXPECT_EQ(printer.lines, expected);
}

} // namespace
