#include "selk/SelkInstanceTable.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkFunctionInfoText.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkU64Json.h"

#include <algorithm>

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceTable";
constexpr const char* kInstIdText = "Opaque number uniquely identifying the target instance.";

constexpr SelkU64JsonEncodedName kName("name");
constexpr SelkU64JsonEncodedName kDescription("description");
constexpr SelkU64JsonEncodedName kTableId("tableId");
constexpr SelkU64JsonEncodedName kColumns("columns");
constexpr SelkU64JsonEncodedName kMinIndex("minIndex");
constexpr SelkU64JsonEncodedName kMaxIndex("maxIndex");
constexpr SelkU64JsonEncodedName kIndexFormatHint("indexFormatHint");
constexpr SelkU64JsonEncodedName kFormatShort("formatShort");
constexpr SelkU64JsonEncodedName kFormatLong("formatLong");
constexpr SelkU64JsonEncodedName kType("type");
constexpr SelkU64JsonEncodedName kBitWidth("bitWidth");
constexpr SelkU64JsonEncodedName kRwMode("rwMode");
constexpr SelkU64JsonEncodedName kFormat("format");
constexpr SelkU64JsonEncodedName kIndex("index");
constexpr SelkU64JsonEncodedName kRow("row");
constexpr SelkU64JsonEncodedName kErrorCode("errorCode");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kError("error");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kRecords("records");

void writeCellErrors(SelkU64JsonObjectWriter& object, SelkU64JsonEncoder& encoder,
                     const std::vector<TableCellError>& errors)
{
    if (errors.empty())
        return;
    encoder.writeMemberName(kError);
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const TableCellError& error : errors) {
            writeTableCellError(encoder, error);
            array.countItem();
        }
    }
    object.countItem();
}

} // namespace

void writeTableColumnInfo(SelkU64JsonEncoder& encoder, const TableColumnInfo& column)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kName, column.name);
    object.addMember(kDescription, column.description);
    object.addMember(kType, column.type);
    object.addMember(kBitWidth, column.bitWidth);
    object.addMemberIf(kRwMode, column.rwMode, !column.rwMode.empty());
    object.addMemberIf(kFormat, column.format, !column.format.empty());
    object.addMemberIf(kFormatShort, column.formatShort, !column.formatShort.empty());
    object.addMemberIf(kFormatLong, column.formatLong, !column.formatLong.empty());
}

void writeTableInfo(SelkU64JsonEncoder& encoder, const TableInfo& table)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kName, table.name);
    object.addMember(kDescription, table.description);
    object.addMember(kTableId, table.tableId);
    encoder.writeMemberName(kColumns);
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const TableColumnInfo& column : table.columns) {
            writeTableColumnInfo(encoder, column);
            array.countItem();
        }
    }
    object.countItem();
    object.addMember(kMinIndex, table.minIndex);
    object.addMember(kMaxIndex, table.maxIndex);
    object.addMemberIf(kIndexFormatHint, table.indexFormatHint, !table.indexFormatHint.empty());
    object.addMemberIf(kFormatShort, table.formatShort, !table.formatShort.empty());
    object.addMemberIf(kFormatLong, table.formatLong, !table.formatLong.empty());
}

void writeTableRecord(SelkU64JsonEncoder& encoder, const TableRecord& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kIndex, record.index);
    object.addMember(kRow, record.row);
}

void writeTableCellError(SelkU64JsonEncoder& encoder, const TableCellError& error)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kIndex, error.index);
    object.addMember(kName, error.name);
    object.addMember(kErrorCode, error.errorCode);
}

void writeTableReadResult(SelkU64JsonEncoder& encoder, const TableReadResult& result)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    encoder.writeMemberName(kData);
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const TableRecord& record : result.data) {
            writeTableRecord(encoder, record);
            array.countItem();
        }
    }
    object.countItem();
    writeCellErrors(object, encoder, result.error);
}

void writeTableWriteResult(SelkU64JsonEncoder& encoder, const TableWriteResult& result)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    writeCellErrors(object, encoder, result.error);
}

void readTableRecord(SelkU64JsonReader& reader, TableRecord& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kIndex, record.index);
    object.getMember(kRow, record.row);
}

SelkInstanceTable::SelkInstanceTable(SelkInstance* instance)
{
    if (instance != nullptr)
        attachTo(instance);
}

void SelkInstanceTable::attachTo(SelkInstance* instance)
{
    if (instance == nullptr)
        throw SelkInternalError("Cannot attach to a nullptr Selk instance");
    instance_ = instance;
    static const std::string kGetListInfo = functionInfoText(
        "Gets the static meta information of all tables exposed by an instance. This information can be used to "
        "retrieve the actual volatile data and render this data in a client in a suitable form.",
        {{"instId", kInstIdText, false, "", "NumberU64"}}, {"E_unknown_instance_id"},
        "List of tables that are exposed by this instance. The client should honor the order of this list when "
        "displaying a list of tables.",
        "TableInfo[]");
    static const std::string kReadInfo = functionInfoText(
        "Reads data from a table in order to display it to the user. The semantics are 'peek' rather than 'bus "
        "read'. This must be as free of side effects as possible.",
        {{"count",
          "Number of records to read, starting at 'index'. Default is 1. The index 'index'+'count'-1 must be in the "
          "range minIndex to maxIndex, else E_index_out_of_range is returned.",
          true, "", "NumberU64"},
         {"index",
          "The row number from which to start reading. This must be in the range minIndex to maxIndex, else "
          "E_index_out_of_range is returned.",
          false, "", "NumberU64"},
         {"instId", kInstIdText, false, "", "NumberU64"},
         {"tableId", "Opaque table id of the table to read from.", false, "", "NumberU64"}},
        {"E_unknown_instance_id", "E_unknown_table_id", "E_index_out_of_range"},
        "List of table records that were read from the table. This is an array even if only one record was read. "
        "The size of the array is always the same as 'count'.",
        "TableReadResult");
    static const std::string kWriteInfo = functionInfoText(
        "Writes individual fields in individual table records. The semantics are 'poke' rather than 'bus write'. "
        "This should be as free of side effects as possible while keeping all simulation state consistent.",
        {{"instId", kInstIdText, false, "", "NumberU64"},
         {"records",
          "List of table records to be written. This is an array even if only one record is written. The size of "
          "the array determines how many records are written. It is valid to specify a subset of the values of a "
          "record to write a subset of table cells, potentially only one.",
          false, "", "TableRecord[]"},
         {"tableId", "Opaque table id of the table to write to.", false, "", "NumberU64"}},
        {"E_unknown_instance_id", "E_unknown_table_id", "E_index_out_of_range"},
        "An object that contains errors, if any occurred when writing cells.", "TableWriteResult");
    SelkFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(this, "table_getList", &SelkInstanceTable::table_getList, kGetListInfo, kInstanceType);
    decoder.registerFunction(this, "table_read", &SelkInstanceTable::table_read, kReadInfo, kInstanceType);
    decoder.registerFunction(this, "table_write", &SelkInstanceTable::table_write, kWriteInfo, kInstanceType);
}

SelkInstanceTable::RegisteredTable& SelkInstanceTable::addTableInfo(const std::string& name)
{
    RegisteredTable table;
    table.info.name = name;
    table.info.tableId = tables_.size();
    table.readDelegate = defaultReadDelegate;
    table.writeDelegate = defaultWriteDelegate;
    tables_.push_back(std::move(table));
    return tables_.back();
}

void SelkInstanceTable::dropDelegatesOf(const void* object)
{
    if (defaultReadDelegate.getObject() == object)
        defaultReadDelegate = TableReadDelegate();
    if (defaultWriteDelegate.getObject() == object)
        defaultWriteDelegate = TableWriteDelegate();
    for (RegisteredTable& table : tables_) {
        if (table.readDelegate.getObject() == object)
            table.readDelegate = TableReadDelegate();
        if (table.writeDelegate.getObject() == object)
            table.writeDelegate = TableWriteDelegate();
    }
}

void SelkInstanceTable::send(SelkIncomingRequest& request, const std::vector<uint64_t>& words)
{
    instance_->getDecoder().sendResponse(request, words);
}

SelkInstanceTable::RegisteredTable* SelkInstanceTable::requestedTable(SelkIncomingRequest& request)
{
    const uint64_t tableId = request.getArg<uint64_t>(kTableId);
    if (tableId >= tables_.size()) {
        send(request, request.setError(E_unknown_table_id, "Unknown table id.", std::string()));
        return nullptr;
    }
    return &tables_[tableId];
}

void SelkInstanceTable::table_getList(SelkIncomingRequest& request)
{
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const RegisteredTable& table : tables_) {
            writeTableInfo(encoder, table.info);
            array.countItem();
        }
    }
    send(request, request.closeResponse());
}

void SelkInstanceTable::table_read(SelkIncomingRequest& request)
{
    RegisteredTable* table = requestedTable(request);
    if (table == nullptr)
        return;
    uint64_t count = 1;
    const uint64_t index = request.getArg<uint64_t>(kIndex);
    request.getOptionalArg(kCount, count);
    TableReadResult result;
    if (count != 0) {
        const char* outOfRange = nullptr;
        if (index < table->info.minIndex)
            outOfRange = "Index is smaller than minIndex.";
        else if (index > ~uint64_t(0) - count)
            outOfRange = "Index plus count is overflowed.";
        else if (index + count - 1 > table->info.maxIndex)
            outOfRange = "Index plus count is larger than maxIndex.";
        if (outOfRange != nullptr)
            return send(request, request.setError(E_index_out_of_range, outOfRange, std::string()));
        const int32_t code = table->readDelegate(table->info, index, count, result);
        if (code != E_ok)
            return send(request, request.setError(code, "Cannot read table", std::string()));
    }
    writeTableReadResult(request.beginResult(), result);
    send(request, request.closeResponse());
}

void SelkInstanceTable::table_write(SelkIncomingRequest& request)
{
    RegisteredTable* table = requestedTable(request);
    if (table == nullptr)
        return;
    std::vector<TableRecord> records;
    {
        SelkU64JsonObjectReader cursor = request.getArrayArg(kRecords);
        // The count is the sender's word: no more room than the array's words could fill.
        records.reserve(std::min<uint64_t>(cursor.count(), uint64_t(cursor.end() - cursor.begin())));
        try {
            for (uint64_t i = 0; i < cursor.count(); ++i) {
                records.emplace_back();
                readTableRecord(cursor.reader(), records.back());
            }
        } catch (SelkErrorUnknownMember& e) {
            e.setErrorCode(E_missing_mandatory_argument);
            e.setMessage("Missing mandatory argument.");
            throw;
        } catch (SelkErrorTypeMismatch& e) {
            e.setErrorCode(E_argument_type_mismatch);
            throw;
        }
    }
    TableWriteResult result;
    if (!records.empty()) {
        const int32_t code = table->writeDelegate(table->info, records, result);
        instance_->notifyStateChanged();
        if (code != E_ok)
            return send(request, request.setError(code, "Cannot write table", std::string()));
    }
    writeTableWriteResult(request.beginResult(), result);
    send(request, request.closeResponse());
}

} // namespace selk::r0master
