/*
 * Registers a "CSR" table with the core's instance composer and serves its reads and writes from
 * the hart's CSRs. Problems with single cells go into the result's error list while the call still
 * returns E_ok, so a client has to look at both. The helpers decide whether a number has a name,
 * is read-only by its encoding, and whether a cell's value fits 32 bits. After a successful write
 * the debug target's client is told to refresh.
 */
#include "cores/CoreCsrTable.h"

#include "cores/Core.h"
#include "cores/CoreTarget.h"
#include "cores/rv/Disassembler.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstanceComposer.h"

namespace tavcores {

namespace {

using namespace selk::r0master;

constexpr uint64_t kLastCsr = 0xFFF;
constexpr const char* kNameColumn = "NAME";
constexpr const char* kValueColumn = "VALUE";

// The CSRs the core implements, under the disassembler's names.
const char* csrName(uint64_t number)
{
    // The range test comes before the cast, which would otherwise turn 0x10300 into 0x300 and name
    // the wrong CSR.
    return number <= 0xFFF ? rv::Disassembler::csrName(uint16_t(number)) : nullptr;
}

// CSR numbers with both top bits set are read-only by the instruction set's own convention.
bool readOnly(uint32_t number)
{
    // Bits 11 and 10 decide: 0xC00 >> 10 is 3, so it is read-only, while 0x300 >> 10 is 0.
    return (number >> 10) == 3;
}

// A number a 32-bit CSR holds: nothing is cut off silently.
bool fitsWord(const SelkValue& cell)
{
    // Both integer types are accepted within 0 to 0xFFFFFFFF. A signed -1 is refused and not taken
    // as 0xFFFFFFFF, and so is a cell of any other type.
    if (cell.getType() == SelkValue::NumberU64)
        return cell.getU64() <= 0xFFFFFFFFu;
    return cell.getType() == SelkValue::NumberS64 && cell.getS64() >= 0 && cell.getS64() <= 0xFFFFFFFF;
}

} // namespace

CoreCsrTable::CoreCsrTable(CoreSelkOwner& owner) : owner_(owner)
{
    SelkInstanceTable& tables = owner.composer().getTableAddOn();
    SelkInstanceTable::RegisteredTable& table = tables.addTableInfo("CSR");
    table.info.description = "Control and status registers of the core, by number";
    table.info.minIndex = 0;
    table.info.maxIndex = kLastCsr;
    table.info.indexFormatHint = "hex";
    TableColumnInfo name;
    name.name = kNameColumn;
    name.description = "Name of the CSR";
    name.type = "string";
    name.rwMode = "r";
    TableColumnInfo value;
    value.name = kValueColumn;
    value.description = "Value of the CSR";
    value.type = "uint";
    value.bitWidth = 32;
    value.format = "hex";
    value.rwMode = "rw";
    table.info.columns = {name, value};
    // The delegates are bound to this object, so it must stay at its address for as long as the
    // table can be used.
    table.readDelegate = TableReadDelegate::fromMember<CoreCsrTable, &CoreCsrTable::read>(this);
    table.writeDelegate = TableWriteDelegate::fromMember<CoreCsrTable, &CoreCsrTable::write>(this);
}

int32_t CoreCsrTable::read(const TableInfo&, uint64_t index, uint64_t count, TableReadResult& result)
{
    rv::Hart& hart = owner_.core().hart();
    for (uint64_t number = index; number < index + count; ++number) {
        TableRecord record;
        record.index = number;
        uint32_t value = 0;
        const char* name = csrName(number);
        if (name != nullptr && hart.readCsr(uint16_t(number), value)) {
            record.row[kNameColumn] = SelkValue(std::string(name));
            record.row[kValueColumn] = SelkValue(uint64_t(value));
        } else {
            // A CSR that cannot be read still gets its row, without values, plus one error for
            // each column. The rows therefore stay in step with the requested range.
            for (const char* column : {kNameColumn, kValueColumn})
                result.error.push_back(TableCellError{number, column, E_error_reading_resource});
        }
        result.data.push_back(std::move(record));
    }
    return E_ok;
}

int32_t CoreCsrTable::write(const TableInfo&, const std::vector<TableRecord>& records, TableWriteResult& result)
{
    // Every row is checked before any is written.
    for (const TableRecord& record : records)
        if (record.index > kLastCsr)
            return E_index_out_of_range;
    // From here on each cell succeeds or fails by itself: an error does not undo earlier writes or
    // stop later ones.
    rv::Hart& hart = owner_.core().hart();
    bool written = false;
    for (const TableRecord& record : records) {
        const uint16_t number = uint16_t(record.index);
        for (const auto& [column, cell] : record.row) {
            int32_t code = E_ok;
            uint32_t current = 0;
            // The order of the tests picks the error code. Reading first shows whether the core
            // has the CSR at all, so a missing one with a read-only number reports a resource
            // error and not a read-only cell. The value read is not used.
            if (column == kNameColumn)
                code = E_error_writing_read_only_cell;
            else if (column != kValueColumn || csrName(number) == nullptr || !hart.readCsr(number, current))
                code = E_error_writing_resource;
            else if (readOnly(number))
                code = E_error_writing_read_only_cell;
            else if (!fitsWord(cell))
                code = E_error_writing_resource;
            else if (!hart.writeCsr(number, uint32_t(cell.getType() == SelkValue::NumberU64 ? cell.getU64()
                                                                                            : uint64_t(cell.getS64()))))
                code = E_error_writing_resource;
            else
                written = true;
            if (code != E_ok)
                result.error.push_back(TableCellError{record.index, column, code});
        }
    }
    // One refresh covers the whole call, and none is sent if every cell failed.
    if (written)
        owner_.target().callbackObj().refresh(2);
    return E_ok;
}

} // namespace tavcores
