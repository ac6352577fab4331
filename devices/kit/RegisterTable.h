#pragma once

#include "bus/BusProtocol.h"
#include "bus/Transaction.h"
#include "bus/pvbusslave_t.h"
#include "debug/VEXIRegisterEntry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dev {

enum class Access : uint8_t { ReadWrite, ReadOnly, WriteOnly };

// How a row appears in the debug register table.
enum class DebugRow : uint8_t {
    Listed,  // the debugger reads and writes it through the register switch, side effects included
    OwnRead, // listed, but debugger reads (debug bus reads too) go to RegisterDevice::debugReadRegister
    Stored,  // listed and bound to the stored value: the debugger reads and writes it without effects
    Hidden,  // not in the debug table
};

// One register of a device: the one table that serves the bus and the debug register table.
struct RegisterRow {
    uint32_t offset;
    const char* name;
    uint32_t width; // bits: 8, 16 or 32
    uint32_t resetValue;
    Access access;
    const char* description;
    DebugRow debug = DebugRow::Listed;
};

// Which bus writes a device takes. Reads are the same for every device: 1, 2 or 4 bytes at an address
// aligned to their size return the byte lanes of the 32-bit word at the address with bits 1:0 clear;
// anything wider or misaligned aborts.
enum class WriteRule : uint8_t {
    // Only 4-byte writes at a multiple of 4; the rest abort.
    AlignedWord,
    // 1, 2 or 4 bytes at a multiple of 4, the value zero-extended from the access width; the rest abort.
    UpToWordOnWordBoundary,
    // Every write is taken: the value (zero-extended, at most 32 bits) goes to the exact byte offset,
    // where an unaligned offset matches no row and is ignored.
    Any,
};

// A device's register behaviour; the kit calls it for accesses the rule let through.
class RegisterDevice {
public:
    virtual ~RegisterDevice() = default;
    // row is null for an offset without a register. The defaults read the stored value of a readable
    // row (0 otherwise) and store a write to a writable row, masked to the row's width. A read while
    // bank->quietRead() pops no FIFO and clears nothing; its traces and events are those of any read.
    virtual uint32_t readRegister(uint32_t offset, const RegisterRow* row);
    virtual void writeRegister(uint32_t offset, const RegisterRow* row, uint32_t value);
    // Debugger reads of a DebugRow::OwnRead row, by the debug table or a debug bus access: no side
    // effects. The default is the stored value.
    virtual uint32_t debugReadRegister(uint32_t offset, const RegisterRow& row);
    // The read half of a debugger's write: no events, traces or clear-on-read effects. The default is
    // the stored value of a readable row (0 otherwise); a device whose registers are not all stored
    // values in the bank gives its own.
    virtual uint32_t peekRegister(uint32_t offset, const RegisterRow* row);

    class RegisterBank* bank = nullptr;
};

// A view of a device's constant register table.
struct RegisterTable {
    const RegisterRow* rows = nullptr;
    size_t count = 0;

    constexpr RegisterTable() = default;
    template <size_t N>
    constexpr RegisterTable(const RegisterRow (&table)[N]) : rows(table), count(N)
    {
    }
    constexpr const RegisterRow* begin() const { return rows; }
    constexpr const RegisterRow* end() const { return rows + count; }
};

// The registers of one device: the stored values, the bus rule and the debug table, all from one table.
class RegisterBank {
public:
    RegisterBank(RegisterTable table, WriteRule writes, RegisterDevice& device);
    RegisterBank(const RegisterBank&) = delete;
    RegisterBank& operator=(const RegisterBank&) = delete;

    // Every row back to its reset value.
    void reset();

    // Every bus access looks its row up, and register routines read stored values, so the word-indexed
    // case stays in line.
    const RegisterRow* row(uint32_t offset) const
    {
        const uint32_t word = offset / 4;
        if ((offset & 3) == 0 && word < wordIndex_.size() && wordIndex_[word] != nullptr)
            return wordIndex_[word];
        return unalignedRows_ ? searchRow(offset) : nullptr;
    }
    const RegisterTable& table() const { return table_; }
    WriteRule writeRule() const { return writes_; }
    // Stored value of the row at offset (0 for none); store() keeps the row's width.
    uint32_t value(uint32_t offset) const
    {
        const RegisterRow* found = row(offset);
        return found != nullptr ? values_[static_cast<size_t>(found - table_.rows)] : 0;
    }
    void store(uint32_t offset, uint32_t value);

    // Bus side. Debug accesses are bus accesses (same rule, same write effects), but a debug read is
    // served as the debugger's read: quietly, through debugReadRegister for an OwnRead row.
    pv::Tx_Result read(pv::ReadTransaction transaction);
    pv::Tx_Result write(pv::WriteTransaction transaction);
    pv::Tx_Result debugRead(pv::ReadTransaction transaction);
    pv::Tx_Result debugWrite(pv::WriteTransaction transaction);
    // Binds the four behaviours of a device port to this bank; debug ones run through the port's own
    // read and write connectors.
    void bindDevicePort(pv::Device& port);

    // Debug side: the listed rows, in table order, group "Default", id = byte offset, bound to the
    // register switch. A generated component adds them before its "ETFR" entry.
    std::vector<kl::VEXIRegisterEntry> debugRows() const;
    // The accessors the rows are bound to: little-endian value of the row's width; 0 success. A read
    // runs the register read as a debugger's, quietly unless doSideEffects; the read half of a write
    // takes peekRegister.
    uint32_t debugRegisterRead(uint32_t id, uint8_t* buffer, bool doSideEffects);
    uint32_t debugRegisterWrite(uint32_t id, const uint8_t* buffer, bool doSideEffects);

    // Whether an access of 2^width bytes at offset passes the rule.
    static bool readAccepted(uint64_t offset, int32_t width);
    bool writeAccepted(uint64_t offset, int32_t width) const;
    // The non-secure bit of the bus access being served (false outside one and for debugger accesses).
    bool accessNonSecure() const { return access_ != nullptr && access_->isNonSecure(); }
    // Whether a bus access is being served (false for the debug table's accessors).
    bool inBusAccess() const { return access_ != nullptr; }
    // Whether the access being served is a debugger's: through the debug table or a debug bus access.
    bool debuggerAccess() const { return debugger_; }
    // Whether the read being served leaves the model as it was (a debugger's, unless it asked for side
    // effects): no FIFO pop, no clear-on-read.
    bool quietRead() const { return quiet_; }

private:
    const RegisterRow* searchRow(uint32_t offset) const;
    // The bus read; in line both in read() and in the device port's read behaviour, so a port read
    // makes one call into the bank.
    [[gnu::always_inline]] inline pv::Tx_Result serveRead(pv::ReadTransaction&& transaction);
    // A debug bus read, or any read inside a debugger's access: the marks set for the call's length.
    [[gnu::noinline]] uint32_t serveMarkedRead(uint32_t word, const RegisterRow* found,
                                               const pv::TransactionAttributes* attributes, bool debug);

    RegisterTable table_;
    WriteRule writes_;
    RegisterDevice& device_;
    std::vector<uint32_t> values_;
    // Row by word offset (null for none), for rows at multiples of 4; rows elsewhere are searched.
    std::vector<const RegisterRow*> wordIndex_;
    bool unalignedRows_ = false;
    pv::Device* port_ = nullptr;
    // Sets what the access being served is for the length of a device call.
    class Serving;

    // The attributes of the bus access being served.
    const pv::TransactionAttributes* access_ = nullptr;
    bool debugger_ = false;
    bool quiet_ = false;
};

// The bank as the device interface of a hand-written component's slave port (`pv::pvbusslave_t`).
class BankDeviceInterface : public pv::pvbusslave_t::device_if {
public:
    explicit BankDeviceInterface(RegisterBank& bank) : bank_(bank) {}

    pv::Tx_Result read(int, pv::ReadTransaction transaction) override { return bank_.read(transaction); }
    pv::Tx_Result write(int, pv::WriteTransaction transaction) override { return bank_.write(transaction); }
    pv::Tx_Result debugRead(int, pv::ReadTransaction transaction) override { return bank_.read(transaction); }
    pv::Tx_Result debugWrite(int, pv::WriteTransaction transaction) override { return bank_.write(transaction); }
    uint32_t remapPage(int, uint64_t, uint64_t, uint8_t) override { return 0; }

private:
    RegisterBank& bank_;
};

// Mask of a register of that many bits.
constexpr uint32_t widthMask(uint32_t bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

} // namespace dev
