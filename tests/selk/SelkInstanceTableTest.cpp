/*
 * Drives an instance's table add-on through encoded requests and checks the answer codes, messages
 * and printed JSON. A client sends table_getList, table_read and table_write to a component, whose
 * add-on checks the arguments and then hands the work to read and write delegates bound to a
 * recording owner. The shared fixture builds the global instance, a stopped simulation time, the
 * component and the client; a test adds its tables before it reads or writes them. The last test
 * needs no delegates: it takes the function descriptions of the table and debuggable-state add-ons
 * straight from the decoder.
 */
#include "selk/SelkInstanceTable.h"

#include "SelkTestClient.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkInstanceSimulationTime.h"
#include "selk/SelkJsonText.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using selktest::Client;
using selktest::Event;
using Words = std::vector<uint64_t>;

constexpr SelkU64JsonEncodedName kTableId("tableId");
constexpr SelkU64JsonEncodedName kIndex("index");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kRecords("records");
constexpr SelkU64JsonEncodedName kRow("row");

auto noArgs = [](SelkU64JsonRequestWriter&) {};

// Encodes the records parameter of a well-formed table_write. The array goes straight through the
// encoder, so the member name and both item counts are handled by hand here.
void addRecords(SelkU64JsonRequestWriter& w, const std::vector<TableRecord>& records)
{
    SelkU64JsonObjectWriter& params = w.params();
    params.encoder().writeMemberName(kRecords);
    {
        // The inner block ends the array writer before params is used again.
        SelkU64JsonObjectWriter array = params.encoder().beginArray();
        for (const TableRecord& record : records) {
            writeTableRecord(params.encoder(), record);
            array.countItem();
        }
    }
    // The member was written past params, which has to be told that it gained one item. That is
    // one item however many records the array holds, even for an empty list.
    params.countItem();
}

// A records array of one hand-made element.
template <class Fill> void openRecord(SelkU64JsonRequestWriter& w, Fill fill)
{
    // Same nesting as addRecords, but the members of the single element come from fill. A test can
    // so leave a member out or give it the wrong type, which a TableRecord cannot express.
    SelkU64JsonObjectWriter& params = w.params();
    params.encoder().writeMemberName(kRecords);
    {
        SelkU64JsonObjectWriter array = params.encoder().beginArray();
        {
            SelkU64JsonObjectWriter record = params.encoder().beginObject();
            fill(record);
        }
        array.countItem();
    }
    params.countItem();
}

// Prints an answer's payload, which starts after the first four words. The answer must hold at
// least four words, because the subtraction is unsigned and would wrap below that.
std::string resultJson(const Words& answer)
{
    std::ostringstream out;
    printU64JsonWords(0, answer.data() + 4, answer.size() - 4, out);
    return out.str();
}

// For failed calls, whose payload is a single string; it starts at the same four-word offset as in
// resultJson.
std::string messageOf(const Words& answer)
{
    SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
    return reader.readString();
}

// A table's owner: rows hold their index in VALUE and a NAME, the last read and write are kept.
class Owner {
public:
    // Time source of the simulation time: tick 0 at 100 Hz, not running. It agrees with the
    // stopped run state that the write test asserts.
    int32_t get(uint64_t& ticks, uint64_t& tickHz, bool& isRunning)
    {
        ticks = 0;
        tickHz = 100;
        isRunning = false;
        return E_ok;
    }
    // Makes a row for whatever index it is asked and checks no range, so a range error in a test
    // comes from the add-on. The result is filled before readCode is returned, which gives a
    // failing read some rows that must not show up in the answer.
    int32_t read(const TableInfo& table, uint64_t index, uint64_t count, TableReadResult& result)
    {
        ++reads;
        lastIndex = index;
        lastCount = count;
        // Index 11 with count 2 gives rows 11 and 12, named row11 and row12.
        for (uint64_t i = 0; i < count; ++i) {
            TableRecord record;
            record.index = index + i;
            record.row["VALUE"] = SelkValue(index + i);
            record.row["NAME"] = SelkValue("row" + std::to_string(index + i));
            result.data.push_back(record);
        }
        // Independent of readCode: a read can succeed and still report a bad cell, here VALUE of
        // the first row asked for.
        if (failCell)
            result.error.push_back(TableCellError{index, "VALUE", E_error_reading_resource});
        return readCode;
    }
    // With failCell set this reads records[0], so it needs at least one record. The add-on answers
    // an empty write without coming here.
    int32_t write(const TableInfo& table, const std::vector<TableRecord>& records, TableWriteResult& result)
    {
        ++writes;
        // A copy, so that a test can look at the records after the call has returned.
        written = records;
        if (failCell)
            result.error.push_back(TableCellError{records[0].index, "NAME", E_error_writing_read_only_cell});
        return writeCode;
    }

    int reads = 0, writes = 0;
    uint64_t lastIndex = 0, lastCount = 0;
    bool failCell = false;
    int32_t readCode = E_ok, writeCode = E_ok;
    std::vector<TableRecord> written;
};

// Members are built in the order declared and destroyed in reverse. The global instance comes
// first because the instances and the client take it at construction, and it so outlives them.
// Each test gets a fresh fixture, which restarts table ids and the owner's counters at 0.
class TableAddOn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This and the two table delegates call back into owner, a member of the same fixture.
        time.setGetDelegate(SimulationTimeGetDelegate::fromMember<Owner, &Owner::get>(&owner));
        table = &component.getComposer().getTableAddOn();
        table->defaultReadDelegate = TableReadDelegate::fromMember<Owner, &Owner::read>(&owner);
        table->defaultWriteDelegate = TableWriteDelegate::fromMember<Owner, &Owner::write>(&owner);
    }
    uint64_t id() const { return component.getInstanceId(); }
    // The first table: rows 10 to 19; the second keeps the whole default range.
    void addTwoTables()
    {
        // Ids follow the order of adding: this table becomes 0 and "whole" becomes 1, the numbers
        // by which the tests address them.
        SelkInstanceTable::RegisteredTable& first = table->addTableInfo("CSR");
        first.info.minIndex = 10;
        first.info.maxIndex = 19;
        table->addTableInfo("whole");
    }
    // A null pointer leaves the parameter out of the request, which is not the same as sending 0:
    // without count one row is read, with count 0 none.
    Words read(uint64_t tableId, const uint64_t* index, const uint64_t* count)
    {
        return client.call("table_read", id(), [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kTableId, tableId);
            if (index != nullptr)
                w.addParam(kIndex, *index);
            if (count != nullptr)
                w.addParam(kCount, *count);
        });
    }
    // An empty vector still sends a records member, holding an empty array; a request with no
    // records at all has to be built by hand.
    Words write(uint64_t tableId, const std::vector<TableRecord>& records)
    {
        return client.call("table_write", id(), [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kTableId, tableId);
            addRecords(w, records);
        });
    }
    // Counts what the client has received from the component since the test began, whatever the
    // event's name. The total is not reset between calls, so the write test expects 1, 2 and 3 in
    // turn.
    size_t stateEvents()
    {
        size_t count = 0;
        for (const Event& event : client.events())
            count += event.sInstId == id() ? 1 : 0;
        return count;
    }

    SelkGlobalInstance global;
    SelkInstance engine{&global, "framework.SimulationEngine", SelkInstance::THROW_ON_ERROR};
    SelkInstanceSimulationTime time{&engine, &engine.getComposer().getEventAddOn()};
    SelkInstance component{&global, "component.board.cpu", SelkInstance::THROW_ON_ERROR};
    Client client{global, "client.debugger"};
    Owner owner;
    // Belongs to the component's composer; set in SetUp and valid as long as the component.
    SelkInstanceTable* table = nullptr;
};

TEST_F(TableAddOn, ListDescribesEveryTableInOrderLeavingOutEmptyTexts)
{
    // An instance without tables answers an empty array, not an error.
    EXPECT_EQ(resultJson(client.call("table_getList", id(), noArgs)), "[]");
    SelkInstanceTable::RegisteredTable& csr = table->addTableInfo("CSR");
    csr.info.description = "Control and status registers";
    // Printed as 4095 below, while the two tables that set no limit print 2^64 - 1.
    csr.info.maxIndex = 0xFFF;
    csr.info.indexFormatHint = "hex";
    csr.info.formatShort = "s";
    csr.info.formatLong = "l";
    // NAME leaves its description, bit width and formats unset and VALUE fills them all in, so the
    // expected text shows both shapes of a column.
    TableColumnInfo name;
    name.name = "NAME";
    name.type = "string";
    name.rwMode = "r";
    TableColumnInfo value;
    value.name = "VALUE";
    value.description = "The value";
    value.format = "hex";
    value.type = "uint";
    value.bitWidth = 32;
    value.formatShort = "x";
    value.formatLong = "X";
    value.rwMode = "rw";
    csr.info.columns = {name, value};
    table->addTableInfo("second");
    // Ids count up from 0, so the third table gets 2.
    EXPECT_EQ(table->addTableInfo("third").info.tableId, 2u);

    // An empty description and a bit width of 0 are still sent; the index hint and the format
    // texts vanish when empty. The whole string is compared, which makes the order of the members
    // part of the check.
    EXPECT_EQ(resultJson(client.call("table_getList", id(), noArgs)),
              "[{\"name\":\"CSR\",\"description\":\"Control and status registers\",\"tableId\":0,\"columns\":["
              "{\"name\":\"NAME\",\"description\":\"\",\"type\":\"string\",\"bitWidth\":0,\"rwMode\":\"r\"},"
              "{\"name\":\"VALUE\",\"description\":\"The value\",\"type\":\"uint\",\"bitWidth\":32,\"rwMode\":"
              "\"rw\",\"format\":\"hex\",\"formatShort\":\"x\",\"formatLong\":\"X\"}],\"minIndex\":0,"
              "\"maxIndex\":4095,\"indexFormatHint\":\"hex\",\"formatShort\":\"s\",\"formatLong\":\"l\"},"
              "{\"name\":\"second\",\"description\":\"\",\"tableId\":1,\"columns\":[],\"minIndex\":0,"
              "\"maxIndex\":18446744073709551615},"
              "{\"name\":\"third\",\"description\":\"\",\"tableId\":2,\"columns\":[],\"minIndex\":0,"
              "\"maxIndex\":18446744073709551615}]");
}

// The checks run in a fixed order: table id, presence of index, range, and then the delegate. A
// request with two mistakes is answered for the earlier one.
TEST_F(TableAddOn, ReadChecksTheTableAndTheRangeBeforeTheDelegate)
{
    addTwoTables();
    // Plays two parts: the largest 64-bit index in the requests, and the "not called" mark in
    // rowsRead.
    const uint64_t top = ~uint64_t(0);
    struct Case {
        const char* what;
        uint64_t tableId;
        bool withIndex;
        uint64_t index;
        bool withCount;
        uint64_t count;
        int32_t code;
        const char* message;
        uint64_t rowsRead; // by the delegate; all ones: not called
    };
    // Table 0 holds rows 10 to 19, so 10 + 10 = 20 just fits, 11 + 10 = 21 does not, and 9 is too
    // small. Count 0 passes even with index 3. In table 1 the sum itself has to fit 64 bits: (2^64
    // - 1) + 1 and 2 + (2^64 - 2) both wrap to 0, so a read of the very last row is refused
    // although maxIndex includes it.
    const Case cases[] = {
        {"no tables of that id", 2, true, 10, false, 0, E_unknown_table_id, "Unknown table id.", top},
        {"unknown id wins over a missing index", 7, false, 0, false, 0, E_unknown_table_id, "Unknown table id.", top},
        {"missing index", 0, false, 0, true, 1, E_missing_mandatory_argument, "Missing mandatory argument.", top},
        {"one row without count", 0, true, 12, false, 0, E_ok, nullptr, 1},
        {"count 0 checks nothing", 0, true, 3, true, 0, E_ok, nullptr, top},
        {"the whole range", 0, true, 10, true, 10, E_ok, nullptr, 10},
        {"past the last row", 0, true, 11, true, 10, E_index_out_of_range, "Index plus count is larger than maxIndex.",
         top},
        {"before the first row", 0, true, 9, true, 1, E_index_out_of_range, "Index is smaller than minIndex.", top},
        {"last row of 64 bits", 1, true, top, true, 1, E_index_out_of_range, "Index plus count is overflowed.", top},
        {"sum of exactly 2^64", 1, true, 2, true, top - 1, E_index_out_of_range, "Index plus count is overflowed.",
         top},
    };
    for (const Case& c : cases) {
        owner.reads = 0;
        // No successful case expects this value, so a count left over from the case before cannot
        // pass for a new one.
        owner.lastCount = top;
        const Words answer = read(c.tableId, c.withIndex ? &c.index : nullptr, c.withCount ? &c.count : nullptr);
        EXPECT_EQ(Client::codeOf(answer), c.code) << c.what;
        if (c.message != nullptr) {
            EXPECT_EQ(messageOf(answer), c.message) << c.what;
        }
        EXPECT_EQ(owner.reads, c.rowsRead == top ? 0 : 1) << c.what;
        if (c.rowsRead != top) {
            EXPECT_EQ(owner.lastCount, c.rowsRead) << c.what;
        }
        // Success without a delegate call happens for count 0; the data member is still there, as
        // an empty array.
        if (c.code == E_ok && c.rowsRead == top) {
            EXPECT_EQ(resultJson(answer), "{\"data\":[]}") << c.what;
        }
    }
}

TEST_F(TableAddOn, ReadAnswersTheDelegatesRowsAndCellErrorsOrItsFailure)
{
    addTwoTables();
    const uint64_t index = 11;
    const uint64_t count = 2;
    // NAME comes before VALUE although the owner stores VALUE first, as a row's members are sent
    // in name order. Without cell errors there is no error member.
    EXPECT_EQ(resultJson(read(0, &index, &count)),
              "{\"data\":[{\"index\":11,\"row\":{\"NAME\":\"row11\",\"VALUE\":11}},"
              "{\"index\":12,\"row\":{\"NAME\":\"row12\",\"VALUE\":12}}]}");
    // A bad cell does not fail the call: both rows are still answered, with the error list after
    // them.
    owner.failCell = true;
    EXPECT_EQ(resultJson(read(0, &index, &count)),
              "{\"data\":[{\"index\":11,\"row\":{\"NAME\":\"row11\",\"VALUE\":11}},"
              "{\"index\":12,\"row\":{\"NAME\":\"row12\",\"VALUE\":12}}],"
              "\"error\":[{\"index\":11,\"name\":\"VALUE\",\"errorCode\":" +
                  std::to_string(E_error_reading_resource) + "}]}");
    // A failing delegate: its code, none of what it filled in.
    owner.readCode = E_error_reading_resource;
    // failCell is still set, so the owner fills in rows and a cell error here too; the answer
    // holds just the code and the message.
    const Words failed = read(0, &index, &count);
    EXPECT_EQ(Client::codeOf(failed), E_error_reading_resource);
    EXPECT_EQ(messageOf(failed), "Cannot read table");

    // A table added before the owner set delegates answers "not implemented".
    SelkInstanceTable bare(nullptr);
    // The add-on starts without an instance and reaches this one through attachTo. It is declared
    // before the instance, so it still exists while the instance is destroyed.
    SelkInstance other(&global, "component.board.other", SelkInstance::THROW_ON_ERROR);
    bare.attachTo(&other);
    bare.addTableInfo("empty");
    // Leaving count out asks for one row, so the request passes the argument and range checks and
    // gets as far as the absent delegate.
    const Words none = client.call("table_read", other.getInstanceId(), [](SelkU64JsonRequestWriter& w) {
        w.addParam(kTableId, uint64_t(0));
        w.addParam(kIndex, uint64_t(0));
    });
    EXPECT_EQ(Client::codeOf(none), E_not_implemented);
    EXPECT_EQ(messageOf(none), "Cannot read table");
    // One record is sent because an empty array would not need a delegate.
    const Words noWrite = client.call("table_write", other.getInstanceId(), [](SelkU64JsonRequestWriter& w) {
        w.addParam(kTableId, uint64_t(0));
        addRecords(w, {TableRecord{0, {{"VALUE", SelkValue(uint64_t(1))}}}});
    });
    EXPECT_EQ(Client::codeOf(noWrite), E_not_implemented);
    EXPECT_EQ(messageOf(noWrite), "Cannot write table");
}

TEST_F(TableAddOn, WriteHandsTheRecordsOverAndReportsTheStateChange)
{
    addTwoTables();
    uint64_t esId = 0;
    // Subscribed before the first write, since stateEvents can count only what has reached the
    // client.
    ASSERT_EQ(client.subscribe("SELK_STATE_CHANGED", esId, noArgs, id()), E_ok);
    // The owner's time source says "not running", and the event counts below are taken in this
    // state.
    ASSERT_EQ(component.getRunState(), SelkInstance::RunStateStopped);

    // No records: an empty object, no delegate, no event.
    EXPECT_EQ(resultJson(write(0, {})), "{}");
    EXPECT_EQ(owner.writes, 0);
    EXPECT_EQ(stateEvents(), 0u);

    // Table 0 ends at row 19, so 99 lies outside it. A read of that row would be refused by the
    // add-on; a write passes it on to the delegate.
    const std::vector<TableRecord> records = {TableRecord{12, {{"VALUE", SelkValue(uint64_t(0x55))}}},
                                              TableRecord{99, {{"NAME", SelkValue(std::string("x"))}}}};
    EXPECT_EQ(resultJson(write(0, records)), "{}");
    ASSERT_EQ(owner.written.size(), 2u);
    EXPECT_EQ(owner.written[0].index, 12u);
    EXPECT_EQ(owner.written[0].row.at("VALUE").getU64(), 0x55u);
    EXPECT_EQ(owner.written[1].index, 99u) << "indices are the owner's to check";
    EXPECT_EQ(owner.written[1].row.at("NAME").getString(), "x");
    EXPECT_EQ(stateEvents(), 1u);

    // The owner blames the first record, row 12. The call itself succeeds, and the change is
    // reported as before.
    owner.failCell = true;
    EXPECT_EQ(resultJson(write(0, records)), "{\"error\":[{\"index\":12,\"name\":\"NAME\",\"errorCode\":" +
                                                 std::to_string(E_error_writing_read_only_cell) + "}]}");
    EXPECT_EQ(stateEvents(), 2u);
    // A failing delegate still reports the change it may have made.
    owner.writeCode = E_index_out_of_range;
    // The owner reports the bad cell again, but its failing code wins and the answer carries no
    // error list.
    const Words failed = write(1, records);
    EXPECT_EQ(Client::codeOf(failed), E_index_out_of_range);
    EXPECT_EQ(messageOf(failed), "Cannot write table");
    EXPECT_EQ(stateEvents(), 3u);
}

TEST_F(TableAddOn, BadWriteArgumentsAreAnsweredAndNothingIsWritten)
{
    addTwoTables();
    struct Case {
        const char* what;
        // Writes the parameters of one faulty request.
        std::function<void(SelkU64JsonRequestWriter&)> build;
        int32_t code;
    };
    // Arguments are checked from the outside in. Table 2 without records is answered as an unknown
    // table, and a tableId sent as a string without records as a type mismatch, so in both cases
    // the absent records go unnoticed.
    const Case cases[] = {
        {"unknown table before missing records", [](SelkU64JsonRequestWriter& w) { w.addParam(kTableId, uint64_t(2)); },
         E_unknown_table_id},
        {"missing records", [](SelkU64JsonRequestWriter& w) { w.addParam(kTableId, uint64_t(0)); },
         E_missing_mandatory_argument},
        {"records not an array",
         [](SelkU64JsonRequestWriter& w) {
             w.addParam(kTableId, uint64_t(0));
             w.addParam(kRecords, std::string("rows"));
         },
         E_argument_type_mismatch},
        {"an element not an object",
         [](SelkU64JsonRequestWriter& w) {
             w.addParam(kTableId, uint64_t(0));
             w.addParam(kRecords, std::vector<std::string>{"row"});
         },
         E_argument_type_mismatch},
        {"a record without row",
         [](SelkU64JsonRequestWriter& w) {
             w.addParam(kTableId, uint64_t(0));
             // The index fits table 0, which leaves the absent row as the one mistake.
             openRecord(w, [](SelkU64JsonObjectWriter& record) { record.addMember(kIndex, uint64_t(10)); });
         },
         E_missing_mandatory_argument},
        {"a row index of the wrong type",
         [](SelkU64JsonRequestWriter& w) {
             w.addParam(kTableId, uint64_t(0));
             // An empty row is given so that the type of the index decides the answer.
             openRecord(w, [](SelkU64JsonObjectWriter& record) {
                 record.addMember(kIndex, std::string("ten"));
                 record.addMember(kRow, std::map<std::string, SelkValue>());
             });
         },
         E_argument_type_mismatch},
        {"tableId of the wrong type", [](SelkU64JsonRequestWriter& w) { w.addParam(kTableId, std::string("0")); },
         E_argument_type_mismatch},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Client::codeOf(client.call("table_write", id(), c.build)), c.code) << c.what;
        // The counter is not reset between cases, so a single write would also fail the cases
        // after it.
        EXPECT_EQ(owner.writes, 0) << c.what;
    }
}

// The element count of an array is the sender's word: one far beyond the words sent is answered as bad
// input, without reserving room for it.
TEST_F(TableAddOn, ARecordCountBeyondTheWordsSentIsAnsweredWithoutAllocatingForIt)
{
    addTwoTables();
    const Words answer = client.call("table_write", id(), [](SelkU64JsonRequestWriter& w) {
        w.addParam(kTableId, uint64_t(0));
        SelkU64JsonObjectWriter& params = w.params();
        params.encoder().writeMemberName(kRecords);
        // Position at which the array will begin; the word after it holds the element count.
        const size_t header = params.encoder().words().size();
        {
            // The array is well formed and holds one record, which leaves the count patched below
            // as the one false word.
            SelkU64JsonObjectWriter array = params.encoder().beginArray();
            writeTableRecord(params.encoder(), TableRecord{10, {{"VALUE", SelkValue(uint64_t(1))}}});
            array.countItem();
        }
        params.countItem();
        // Done after the inner block, when the array writer is gone and cannot write this word
        // again. The array now claims 2^40 elements where one was sent.
        params.encoder().words()[header + 1] = uint64_t(1) << 40;
    });
    // Leaves open which error is answered, as long as it is not success.
    EXPECT_NE(Client::codeOf(answer), E_ok);
    EXPECT_EQ(owner.writes, 0);
}

TEST_F(TableAddOn, ASecondAddOnOnTheInstanceIsRefusedByTheDecoder)
{
    EXPECT_EQ(&component.getComposer().getTableAddOn(), table) << "the composer keeps one";
    try {
        // Given an instance, the constructor attaches at once. Its table_getList collides with the
        // one registered by the composer's add-on, so the constructor throws and FAIL is not
        // reached.
        SelkInstanceTable second(&component);
        FAIL() << "attached twice";
    } catch (const SelkInternalError& e) {
        EXPECT_EQ(e.getMessage(), "SelkFunctionDecoder::registerFunction(table_getList): function is already registered");
    }
    // An instance that never asked for the add-on does not serve its functions.
    EXPECT_EQ(Client::codeOf(client.call("table_getList", engine.getInstanceId(), noArgs)),
              E_function_not_supported_by_instance);
}

} // namespace

namespace {

TEST(TableAndDebuggableStateTexts, DescriptionsParseWithTheirArgumentsInNameOrder)
{
    SelkGlobalInstance global;
    SelkInstance instance(&global, "component.board.texts", SelkInstance::THROW_ON_ERROR);
    // Asking for the add-ons is what registers their functions with the decoder, so the returned
    // references are not needed.
    instance.getComposer().getTableAddOn();
    instance.getComposer().getDebuggableStateAddOn();
    struct Case {
        const char* function;
        std::vector<std::string> args;
        const char* optional; // the one optional argument, or null
        const char* retvalType;
    };
    const Case cases[] = {
        {"table_getList", {"instId"}, nullptr, "TableInfo[]"},
        {"table_read", {"count", "index", "instId", "tableId"}, "count", "TableReadResult"},
        {"table_write", {"instId", "records", "tableId"}, nullptr, "TableWriteResult"},
        {"debuggableState_setRequest", {"instId", "request"}, "request", "Null"},
        {"debuggableState_getAcknowledge", {"instId"}, nullptr, "Boolean"},
    };
    for (const Case& c : cases) {
        const auto* entry = instance.getDecoder().findFunction(c.function);
        ASSERT_NE(entry, nullptr) << c.function;
        ASSERT_EQ(entry->functionInfo.getType(), SelkValue::Object) << c.function;
        SelkU64JsonReader reader(entry->functionInfo.rawWords());
        std::map<std::string, SelkValue> info;
        reader.readMap(info);
        EXPECT_FALSE(info.at("description").getString().empty()) << c.function;
        std::vector<std::string> names;
        SelkU64JsonReader argsReader;
        argsReader.init(info.at("args"));
        SelkU64JsonObjectReader args = argsReader.openObject();
        std::string name;
        SelkValue arg;
        // Members arrive in the order they are stored, so the comparison of names checks the order
        // too: count, index, instId, tableId for table_read.
        while (args.nextMember(name, arg)) {
            names.push_back(name);
            SelkU64JsonReader argReader;
            argReader.init(arg);
            std::map<std::string, SelkValue> members;
            argReader.readMap(members);
            // Tests whether the member is present, not its value: a mandatory argument must lack
            // "optional" altogether, and "optional:false" would fail here.
            EXPECT_EQ(members.count("optional"), c.optional != nullptr && name == c.optional ? 1u : 0u)
                << c.function << " " << name;
        }
        EXPECT_EQ(names, c.args) << c.function;
        SelkU64JsonReader retvalReader;
        retvalReader.init(info.at("retval"));
        std::map<std::string, SelkValue> retval;
        retvalReader.readMap(retval);
        EXPECT_EQ(retval.at("type").getString(), c.retvalType) << c.function;
        EXPECT_EQ(info.at("errors").getType(), SelkValue::Array) << c.function;
    }
    // Compares printed text, so the unquoted names, the spacing and the order optional, defval,
    // type all matter.
    const std::string text =
        u64JsonToString(instance.getDecoder().findFunction("debuggableState_setRequest")->functionInfo.rawWords().data());
    EXPECT_NE(text.find("optional:true, defval:true, type:\"Boolean\""), std::string::npos) << text;
}

} // namespace
