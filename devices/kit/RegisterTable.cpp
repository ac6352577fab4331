/*
 * Serves a device's registers from a table of rows and an array with one value per row. Bus
 * traffic enters through the bound port, is checked for width and alignment, and reaches the
 * device's readRegister or writeRegister, whose defaults come back to the bank's stored values. A
 * debugger comes through the same port or through the entries debugRows builds, where some rows
 * bypass those handlers. While the device is called, the bank holds the attributes and marks of
 * the current access and afterwards puts back the outer ones, so accesses can nest.
 */
#include "devices/kit/RegisterTable.h"

#include "debug/VEXIRecords.h"
#include "runtime/core/Delegate.h"
#include "runtime/core/TypedConnector.h"

#include <utility>

namespace dev {

namespace {

// The default answer for both a read and a peek: 0 where there is no row or the row is write-only,
// else the stored value. It changes no state, so the two can share it.
uint32_t storedValue(const RegisterBank* bank, uint32_t offset, const RegisterRow* row)
{
    if (row == nullptr || row->access == Access::WriteOnly || bank == nullptr)
        return 0;
    return bank->value(offset);
}

} // namespace

// Sets the bank's access attributes and debugger marks for one scope and restores the previous
// ones on every way out. Copying is deleted because a second destructor run would restore them
// again at the wrong time.
class RegisterBank::Serving {
public:
    Serving(RegisterBank& bank, const pv::TransactionAttributes* access, bool debugger, bool quiet)
        : bank_(bank), access_(bank.access_), debugger_(bank.debugger_), quiet_(bank.quiet_)
    {
        bank.access_ = access;
        bank.debugger_ = debugger;
        bank.quiet_ = quiet;
    }
    ~Serving()
    {
        bank_.access_ = access_;
        bank_.debugger_ = debugger_;
        bank_.quiet_ = quiet_;
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

private:
    RegisterBank& bank_;
    const pv::TransactionAttributes* access_;
    bool debugger_;
    bool quiet_;
};

uint32_t RegisterDevice::readRegister(uint32_t offset, const RegisterRow* row)
{
    return storedValue(bank, offset, row);
}

uint32_t RegisterDevice::peekRegister(uint32_t offset, const RegisterRow* row)
{
    return storedValue(bank, offset, row);
}

void RegisterDevice::writeRegister(uint32_t offset, const RegisterRow* row, uint32_t value)
{
    if (row == nullptr || row->access == Access::ReadOnly || bank == nullptr)
        return;
    bank->store(offset, value);
}

// Unlike storedValue this ignores the row's access, so a debugger sees what a write-only register
// holds.
uint32_t RegisterDevice::debugReadRegister(uint32_t offset, const RegisterRow&)
{
    return bank != nullptr ? bank->value(offset) : 0;
}

RegisterBank::RegisterBank(RegisterTable table, WriteRule writes, RegisterDevice& device)
    : table_(table), writes_(writes), device_(device), values_(table.count, 0)
{
    // The device's default handlers reach their values through this pointer; until it is set they
    // read 0 and drop writes.
    device_.bank = this;
    // Tables are small and sit in a 4 KiB or 64 KiB window: a word-indexed lookup keeps every access O(1).
    for (size_t i = 0; i < table_.count; ++i) {
        const uint32_t offset = table_.rows[i].offset;
        // Such a row gets no index slot: offset / 4 would confuse it with its aligned neighbour,
        // or a far offset would make the index large. The flag records that the table has rows the
        // index lacks.
        if ((offset & 3) != 0 || offset >= 0x10000) {
            unalignedRows_ = true;
            continue;
        }
        // The index grows to the highest offset seen: a row at 0x41C needs slot 263, so 264
        // entries, with null in the gaps.
        if (wordIndex_.size() <= offset / 4)
            wordIndex_.resize(offset / 4 + 1, nullptr);
        // The first row listed at an offset is the one that answers.
        if (wordIndex_[offset / 4] == nullptr)
            wordIndex_[offset / 4] = &table_.rows[i];
    }
    reset();
}

// Writes the values directly, without calling the device's handlers, so the constructor can use it
// while the device is still being built.
void RegisterBank::reset()
{
    for (size_t i = 0; i < table_.count; ++i)
        values_[i] = table_.rows[i].resetValue & widthMask(table_.rows[i].width);
}

const RegisterRow* RegisterBank::searchRow(uint32_t offset) const
{
    for (const RegisterRow& candidate : table_)
        if (candidate.offset == offset)
            return &candidate;
    return nullptr;
}

// The row's position in the table is also its slot in values_. Bits above the row's width are
// dropped, and an offset without a row is ignored.
void RegisterBank::store(uint32_t offset, uint32_t value)
{
    if (const RegisterRow* found = row(offset))
        values_[static_cast<size_t>(found - table_.rows)] = value & widthMask(found->width);
}

// width is the log2 of the byte count: 0, 1 and 2 stand for 1, 2 and 4 bytes. The offset must be a
// multiple of that size, so 0x402 passes for width 1 (mask 1) but not for width 2 (mask 3).
bool RegisterBank::readAccepted(uint64_t offset, int32_t width)
{
    return width >= 0 && width <= 2 && (offset & ((uint64_t(1) << width) - 1)) == 0;
}

bool RegisterBank::writeAccepted(uint64_t offset, int32_t width) const
{
    switch (writes_) {
    case WriteRule::AlignedWord: return width == 2 && (offset & 3) == 0;
    case WriteRule::UpToWordOnWordBoundary: return width >= 0 && width <= 2 && (offset & 3) == 0;
    case WriteRule::Any: return true;
    }
    return false;
}

inline pv::Tx_Result RegisterBank::serveRead(pv::ReadTransaction&& transaction)
{
    const uint64_t offset = transaction.getAddress();
    if (!readAccepted(offset, transaction.getWidth()))
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    // Offsets past 32 bits hold no register.
    if (offset > 0xFFFFFFFFu)
        return transaction.setData32(0);
    // A narrow read is served as its whole word: a byte read at 0x401 asks the device for 0x400
    // and hands all 32 bits to the transaction.
    const uint32_t word = static_cast<uint32_t>(offset) & ~3u;
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    const RegisterRow* found = row(word);
    const bool debug = attributes != nullptr && attributes->isDebug();
    if (debug || debugger_ || quiet_)
        return transaction.setData32(serveMarkedRead(word, found, attributes, debug));
    // A plain bus read, the common case: the debugger's marks are already clear, only the attributes
    // change for the call.
    const pv::TransactionAttributes* outer = access_;
    // The outer attributes are kept because a device's handler may itself cause another access to
    // this bank.
    access_ = attributes;
    const uint32_t value = device_.readRegister(word, found);
    access_ = outer;
    return transaction.setData32(value);
}

uint32_t RegisterBank::serveMarkedRead(uint32_t word, const RegisterRow* found,
                                       const pv::TransactionAttributes* attributes, bool debug)
{
    // A debugger's read through a core's memory is served without side effects on the model; a plain
    // read inside a debugger's access clears the marks for its length.
    const Serving serving(*this, attributes, debug, debug);
    // Only a debug access to an OwnRead row takes the device's debug read; the bus reads the same
    // row through readRegister.
    return debug && found != nullptr && found->debug == DebugRow::OwnRead ? device_.debugReadRegister(word, *found)
                                                                         : device_.readRegister(word, found);
}

pv::Tx_Result RegisterBank::read(pv::ReadTransaction transaction)
{
    return serveRead(std::move(transaction));
}

pv::Tx_Result RegisterBank::write(pv::WriteTransaction transaction)
{
    const uint64_t offset = transaction.getAddress();
    const int32_t width = transaction.getWidth();
    if (!writeAccepted(offset, width))
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    // Offsets past 32 bits hold no register: taken and ignored.
    if (offset > 0xFFFFFFFFu)
        return pv::Tx_Result(pv::Tx_Result::OK);
    // A narrow write arrives zero-extended in the low bits, and nothing merges it with the
    // register's other bytes.
    uint32_t value = 0;
    switch (width) {
    case 0: value = transaction.getData8(); break;
    case 1: value = transaction.getData16(); break;
    default:
        // A wider write gives its first 32 bits.
        value = static_cast<uint32_t>(width == 2 ? transaction.getData32() : transaction.getData64());
        break;
    }
    // The offset is not rounded down as it is for reads, so under WriteRule::Any the device can
    // get an unaligned one.
    const uint32_t target = static_cast<uint32_t>(offset);
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    const bool debug = attributes != nullptr && attributes->isDebug();
    if (debug || debugger_ || quiet_) {
        // A debug write is marked as the debugger's but never as quiet, since it is meant to
        // change the model.
        const Serving serving(*this, attributes, debug, false);
        device_.writeRegister(target, row(target), value);
    } else {
        const pv::TransactionAttributes* outer = access_;
        access_ = attributes;
        device_.writeRegister(target, row(target), value);
        access_ = outer;
    }
    return pv::Tx_Result(pv::Tx_Result::OK);
}

// With a port bound, the access takes the port's normal read path, and it is the transaction's
// attributes that mark it as a debugger's.
pv::Tx_Result RegisterBank::debugRead(pv::ReadTransaction transaction)
{
    if (port_ != nullptr)
        return port_->read(transaction);
    return read(transaction);
}

pv::Tx_Result RegisterBank::debugWrite(pv::WriteTransaction transaction)
{
    if (port_ != nullptr)
        return port_->write(transaction);
    return write(transaction);
}

// The port keeps callbacks into this bank and the bank keeps the port's address, so neither may
// move while the other is in use.
void RegisterBank::bindDevicePort(pv::Device& port)
{
    port_ = &port;
    kl::bindMemberBehaviour<&RegisterBank::serveRead>(port.read, this);
    kl::bindMemberBehaviour<&RegisterBank::write>(port.write, this);
    kl::bindMemberBehaviour<&RegisterBank::debugRead>(port.debugRead, this);
    kl::bindMemberBehaviour<&RegisterBank::debugWrite>(port.debugWrite, this);
}

std::vector<kl::VEXIRegisterEntry> RegisterBank::debugRows() const
{
    std::vector<kl::VEXIRegisterEntry> rows;
    // The entries' delegates can write registers, so they need a non-const bank. They also point
    // at this bank, which must outlive the rows returned.
    auto* self = const_cast<RegisterBank*>(this);
    for (const RegisterRow& source : table_) {
        if (source.debug == DebugRow::Hidden)
            continue;
        kl::VEXIRegisterEntry entry{};
        entry.name = source.name;
        entry.groups = "Default";
        // The offset serves as the id, and the debug callbacks below look the row up by it.
        entry.id = source.offset;
        entry.bitsWide = source.width;
        entry.display = eslapi::VEXI_REGTYPE_HEX;
        entry.description = source.description;
        // A stored value is the debugger's to read and write, whatever the bus may do with it.
        const bool stored = source.debug == DebugRow::Stored;
        entry.access = stored                               ? eslapi::VEXI_REG_READ_WRITE
                       : source.access == Access::ReadOnly  ? eslapi::VEXI_REG_READ_ONLY
                       : source.access == Access::WriteOnly ? eslapi::VEXI_REG_WRITE_ONLY
                                                            : eslapi::VEXI_REG_READ_WRITE;
        entry.hasSideEffects = 1;
        entry.compoundId = -1;
        entry.dwarfIndex = -1;
        entry.readBytes = kl::makeMemberDelegate<&RegisterBank::debugRegisterRead>(self);
        entry.writeBytes = kl::makeMemberDelegate<&RegisterBank::debugRegisterWrite>(self);
        rows.push_back(entry);
    }
    return rows;
}

uint32_t RegisterBank::debugRegisterRead(uint32_t id, uint8_t* buffer, bool doSideEffects)
{
    const RegisterRow* found = row(id);
    if (found == nullptr || found->debug == DebugRow::Hidden || buffer == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    uint32_t value;
    if (found->debug == DebugRow::Stored) {
        // A Stored row is read straight from its slot, so the device's handlers never see the
        // access.
        value = values_[static_cast<size_t>(found - table_.rows)];
    } else {
        const bool keptBits = kl::VEXIKeptBitsRead::active();
        // The read is quiet when the caller wants no side effects, when a kept-bits read is
        // active, or when the row has its own debug read. Kept-bits reads of other rows go to
        // peekRegister.
        const Serving serving(*this, nullptr, true, !doSideEffects || keptBits || found->debug == DebugRow::OwnRead);
        value = found->debug == DebugRow::OwnRead ? device_.debugReadRegister(id, *found)
                : keptBits                        ? device_.peekRegister(id, found)
                                                  : device_.readRegister(id, found);
    }
    // Bytes go out lowest first, rounded up to whole bytes: a 12-bit 0x345 fills two, 0x45 then
    // 0x03. The buffer must have room for them.
    for (uint32_t i = 0; i < (found->width + 7) / 8; ++i)
        buffer[i] = static_cast<uint8_t>(value >> (8 * i));
    return eslapi::VEXI_STATUS_OK;
}

uint32_t RegisterBank::debugRegisterWrite(uint32_t id, const uint8_t* buffer, bool)
{
    const RegisterRow* found = row(id);
    if (found == nullptr || found->debug == DebugRow::Hidden || buffer == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    uint32_t value = 0;
    for (uint32_t i = 0; i < (found->width + 7) / 8; ++i)
        value |= static_cast<uint32_t>(buffer[i]) << (8 * i);
    if (found->debug == DebugRow::Stored) {
        // store masks the value to the row's width; the other branch passes on the whole bytes, so
        // for a 12-bit row bits 15:12 can reach the device.
        store(id, value);
    } else {
        const Serving serving(*this, nullptr, true, false);
        // The row's access is left to the device: the default writeRegister ignores a read-only
        // row, and the status is OK all the same.
        device_.writeRegister(id, found, value);
    }
    return eslapi::VEXI_STATUS_OK;
}

} // namespace dev
