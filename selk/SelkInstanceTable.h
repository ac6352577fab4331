#pragma once

#include "selk/SelkDelegate.h"
#include "selk/SelkValue.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkIncomingRequest;
class SelkInstance;
class SelkU64JsonEncoder;
class SelkU64JsonReader;

struct TableColumnInfo {
    std::string name;
    std::string description;
    std::string format;
    std::string type;
    uint64_t bitWidth = 0;
    std::string formatShort;
    std::string formatLong;
    std::string rwMode;
};

struct TableInfo {
    std::string name;
    std::string description;
    uint64_t tableId = 0;
    std::vector<TableColumnInfo> columns;
    uint64_t minIndex = 0;
    uint64_t maxIndex = ~uint64_t(0);
    std::string indexFormatHint;
    std::string formatShort;
    std::string formatLong;
};

// One row, or the cells of it a client names.
struct TableRecord {
    uint64_t index = ~uint64_t(0);
    std::map<std::string, SelkValue> row;
};

struct TableCellError {
    uint64_t index = 0;
    std::string name;
    int64_t errorCode = 0;
};

struct TableReadResult {
    std::vector<TableRecord> data;
    std::vector<TableCellError> error;
};

struct TableWriteResult {
    std::vector<TableCellError> error;
};

typedef SelkDelegate<int32_t(const TableInfo& table, uint64_t index, uint64_t count, TableReadResult& result)>
    TableReadDelegate;
typedef SelkDelegate<int32_t(const TableInfo& table, const std::vector<TableRecord>& records,
                             TableWriteResult& result)>
    TableWriteDelegate;

void writeTableColumnInfo(SelkU64JsonEncoder& encoder, const TableColumnInfo& column);
void writeTableInfo(SelkU64JsonEncoder& encoder, const TableInfo& table);
void writeTableRecord(SelkU64JsonEncoder& encoder, const TableRecord& record);
void writeTableCellError(SelkU64JsonEncoder& encoder, const TableCellError& error);
void writeTableReadResult(SelkU64JsonEncoder& encoder, const TableReadResult& result);
void writeTableWriteResult(SelkU64JsonEncoder& encoder, const TableWriteResult& result);
// Mandatory "index" and "row"; other members are ignored.
void readTableRecord(SelkU64JsonReader& reader, TableRecord& record);

// The table add-on of an instance: debug data shown as rows of named columns. It checks table ids and
// index ranges and hands reads and writes to the owner's delegates; it stores no cell.
class SelkInstanceTable {
public:
    struct RegisteredTable {
        TableInfo info;
        TableReadDelegate readDelegate;
        TableWriteDelegate writeDelegate;
    };

    // Attaches at once when the instance is not null.
    explicit SelkInstanceTable(SelkInstance* instance);
    SelkInstanceTable(const SelkInstanceTable&) = delete;
    SelkInstanceTable& operator=(const SelkInstanceTable&) = delete;

    // Registers table_getList, table_read and table_write; a second attach raises the decoder's error.
    void attachTo(SelkInstance* instance);
    // A table with the id of its position and the current default delegates, for the owner to fill in.
    RegisteredTable& addTableInfo(const std::string& name);
    size_t getTableCount() const { return tables_.size(); }
    void dropDelegatesOf(const void* object);

    // Copied into tables added afterwards.
    TableReadDelegate defaultReadDelegate;
    TableWriteDelegate defaultWriteDelegate;

private:
    void table_getList(SelkIncomingRequest& request);
    void table_read(SelkIncomingRequest& request);
    void table_write(SelkIncomingRequest& request);
    // The table of the request's mandatory "tableId"; null after answering E_unknown_table_id.
    RegisteredTable* requestedTable(SelkIncomingRequest& request);
    void send(SelkIncomingRequest& request, const std::vector<uint64_t>& words);

    SelkInstance* instance_ = nullptr;
    // Never removed or reordered: a table's id is its position.
    std::deque<RegisteredTable> tables_;
};

} // namespace selk::r0master
