/*
 * Routes a hart's memory accesses: addresses in the private block go to the interrupt controller
 * together with the timer value, and the rest go out on the bus, through access() or as an atomic
 * request to the master. Values cross the bus as little-endian bytes, and a result of false tells
 * the hart that the access failed. The callbacks from setTiming frame plain loads and stores:
 * sync_ runs before the bus access, changed_ after a write. direct() hands out host memory that
 * bypasses these methods, so it must keep the private block out of every region.
 */
#include "cores/CoreBus.h"

#include "bus/AtomicRequest.h"
#include "bus/ChannelBusMaster.h"
#include "cores/InterruptController.h"

#include <cstring>

namespace tavcores {

namespace {

int32_t widthOf(unsigned size)
{
    // The width is the base-2 logarithm of the size: 1, 2 and 4 bytes give 0, 1 and 2. Any other
    // size is taken as 4 bytes.
    return size == 1 ? 0 : size == 2 ? 1 : 2;
}

uint32_t applyAmo(rv::AmoOp op, uint32_t old, uint32_t operand)
{
    // Computes the new memory value when the core does the read and the write itself. The signed
    // and unsigned forms differ once the top bit is set: with old 0xFFFFFFFF and operand 1, Min
    // keeps 0xFFFFFFFF (-1) while MinU gives 1.
    switch (op) {
    case rv::AmoOp::Swap: return operand;
    case rv::AmoOp::Add: return old + operand;
    case rv::AmoOp::Xor: return old ^ operand;
    case rv::AmoOp::And: return old & operand;
    case rv::AmoOp::Or: return old | operand;
    case rv::AmoOp::Min: return int32_t(old) < int32_t(operand) ? old : operand;
    case rv::AmoOp::Max: return int32_t(old) > int32_t(operand) ? old : operand;
    case rv::AmoOp::MinU: return old < operand ? old : operand;
    case rv::AmoOp::MaxU: return old > operand ? old : operand;
    }
    return old;
}

// The bus's atomic operation for an AMO and the operand it takes (AND clears the inverted bits).
unsigned farOperation(rv::AmoOp op, uint32_t& operand)
{
    switch (op) {
    case rv::AmoOp::Swap: return far_atomic::atomic_swap;
    case rv::AmoOp::Add: return far_atomic::atomic_add;
    case rv::AmoOp::Xor: return far_atomic::atomic_exclusive_or;
    // The bus has a bit clear where the instruction has an AND: operand 0x0F becomes 0xFFFFFFF0,
    // and clearing those bits leaves old & 0x0F. This changes the caller's variable, so atomic()
    // passes a copy and keeps the real operand for its fallback.
    case rv::AmoOp::And: operand = ~operand; return far_atomic::atomic_bit_clear;
    case rv::AmoOp::Or: return far_atomic::atomic_bit_set;
    case rv::AmoOp::Min: return far_atomic::atomic_signed_min;
    case rv::AmoOp::Max: return far_atomic::atomic_signed_max;
    case rv::AmoOp::MinU: return far_atomic::atomic_unsigned_min;
    case rv::AmoOp::MaxU: return far_atomic::atomic_unsigned_max;
    }
    return far_atomic::atomic_add;
}

} // namespace

CoreBus::CoreBus(unsigned index, uint32_t periphBase, InterruptController& controller,
                 pv::RandomContextTransactionGenerator* generator, pv::ChannelBusMaster* master,
                 std::function<uint64_t()> mtime)
    : index_(index), periphBase_(periphBase), controller_(controller), generator_(generator), master_(master),
      mtime_(std::move(mtime))
{
}

void CoreBus::setTiming(std::function<void()> sync, std::function<void()> changed)
{
    // Both callbacks are empty until this is called, which is why each use tests them first.
    sync_ = std::move(sync);
    changed_ = std::move(changed);
}

pv::TransactionAttributes CoreBus::attributes(uint32_t extraFlags) const
{
    pv::TransactionAttributes a;
    a.masterId = index_;
    a.flags = pv::attr::kPrivileged | extraFlags;
    return a;
}

pv::Tx_Result CoreBus::access(bool read, const pv::TransactionAttributes& a, uint32_t address, unsigned size,
                              uint8_t* data)
{
    // Without a generator every bus access ends as an abort, which the callers report as a failed
    // access.
    pv::Tx_Result status(pv::Tx_Result::ABORT);
    if (generator_ == nullptr)
        return status;
    // The transfer goes through a local buffer, so the caller's data changes only when a read
    // succeeds. The record points at arrays on this stack frame, and the status is read as soon as
    // the call returns.
    alignas(16) uint8_t buffer[16] = {};
    if (!read)
        std::memcpy(buffer, data, size);
    pv::TransactionRecord record;
    record.width = widthOf(size);
    record.beats = 1;
    record.data = buffer;
    uint8_t responses[1] = {};
    record.responses = responses;
    if (read)
        generator_->readWithAttributes(&status, a, address, &record);
    else
        generator_->writeWithAttributes(&status, a, address, &record);
    if (read && status.isOK())
        std::memcpy(data, buffer, size);
    return status;
}

bool CoreBus::load(uint32_t address, unsigned size, uint32_t& value)
{
    // The controller gets an offset into the block and not an address, and no sync is needed as
    // the time is passed along.
    if (inPrivateBlock(address))
        return controller_.read(address - periphBase_, size, value, mtime_());
    if (sync_)
        sync_();
    // The array starts at zero, so a narrow load is zero-extended: a byte 0x80 gives 0x00000080.
    // Sign extension is left to the caller.
    uint8_t bytes[4] = {};
    if (!access(true, attributes(), address, size, bytes).isOK())
        return false;
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

bool CoreBus::store(uint32_t address, unsigned size, uint32_t value)
{
    bool done = false;
    if (inPrivateBlock(address)) {
        done = controller_.write(address - periphBase_, size, value, mtime_());
    } else {
        if (sync_)
            sync_();
        uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        done = access(false, attributes(), address, size, bytes).isOK();
    }
    // This runs after the write, so that the callback sees its effect, and also after a failed
    // one.
    if (changed_)
        changed_();
    return done;
}

bool CoreBus::fetch(uint32_t address, uint16_t& half)
{
    // Code cannot run from the private block, so a fetch there fails without reaching the
    // controller.
    if (inPrivateBlock(address))
        return false;
    uint8_t bytes[2] = {};
    if (!access(true, attributes(pv::attr::kInstruction), address, 2, bytes).isOK())
        return false;
    half = uint16_t(bytes[0] | bytes[1] << 8);
    return true;
}

bool CoreBus::loadReserved(uint32_t address, uint32_t& value)
{
    if (inPrivateBlock(address))
        return false;
    uint8_t bytes[4] = {};
    if (!access(true, attributes(pv::attr::kExclusive), address, 4, bytes).isOK())
        return false;
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

bool CoreBus::storeConditional(uint32_t address, uint32_t value, bool& stored)
{
    // The result has two parts: the return value tells whether the access was valid, `stored`
    // whether the write took place. It is cleared first so that each early return reports no
    // store.
    stored = false;
    if (inPrivateBlock(address))
        return false;
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    const pv::Tx_Result status = access(false, attributes(pv::attr::kExclusive), address, 4, bytes);
    if (status.isOK()) {
        stored = true;
        return true;
    }
    // A lost reservation is an answer, not a fault.
    return status.status() == pv::Tx_Result::EXCLUSIVEABORT;
}

bool CoreBus::atomic(uint32_t address, rv::AmoOp op, uint32_t operand, uint32_t& old)
{
    if (inPrivateBlock(address)) {
        // The time is taken once, so that the read and the write work with the same timer value. A
        // failed read skips the write.
        const uint64_t now = mtime_();
        const bool done = controller_.read(address - periphBase_, 4, old, now) &&
                          controller_.write(address - periphBase_, 4, applyAmo(op, old, operand), now);
        if (changed_)
            changed_();
        return done;
    }
    if (master_ != nullptr) {
        far_atomic::AtomicRequest request;
        uint32_t busOperand = operand;
        const unsigned operation = farOperation(op, busOperand);
        far_atomic::setAtomicOperands(request, operation, false, true, &busOperand, 4);
        // A false result means that the request was not handled, and the code goes on to the load
        // and store below. Once it is handled, its status is final: an error there is a fault and
        // is not tried again.
        if (master_->atomicAccess(&request, attributes(), address, nullptr)) {
            if (request.status != pv::Tx_Result::OK)
                return false;
            std::memcpy(&old, request.priorValue, 4);
            return true;
        }
    }
    // A memory that does not perform atomics: the read and the write follow each other with nothing
    // between them, as every master runs on the simulation thread.
    if (!load(address, 4, old))
        return false;
    return store(address, 4, applyAmo(op, old, operand));
}

rv::DirectRegion CoreBus::direct(uint32_t address, bool write)
{
    rv::DirectRegion region;
    if (generator_ == nullptr || inPrivateBlock(address))
        return region;
    uint8_t head[16] = {18};
    pv::DirectAccessGrant grant;
    // The grant must contain the probed address; otherwise the region stays as constructed and the
    // hart gets no direct memory from this call.
    if (!generator_->probeDirectAccess(!write, attributes(), head, address, &grant) || grant.hostPointer == nullptr ||
        grant.base > address || grant.top < address)
        return region;
    uint64_t start = grant.base;
    uint64_t end = grant.top > 0xFFFFFFFFull ? 0xFFFFFFFFull : grant.top;
    // The private block never goes to the bus, whatever lies behind it.
    const uint64_t blockStart = periphBase_;
    // The sum is done in 64 bits, so a block at the top of the address space does not wrap to 0.
    const uint64_t blockEnd = blockStart + kPrivateBlockSize - 1;
    if (start <= blockEnd && end >= blockStart) {
        // The address is outside the block, so the side it lies on is kept. With the block at
        // 0x10000000 and a grant of 0x0FFF0000-0x1FFFFFFF, address 0x10020000 gives a region from
        // 0x10010000, and the host pointer below moves up by 0x20000 to match.
        if (address < blockStart)
            end = blockStart - 1;
        else
            start = blockEnd + 1;
    }
    region.host = grant.hostPointer + (start - grant.base);
    region.start = uint32_t(start);
    region.end = uint32_t(end);
    // Only the probed direction: the other one may be revoked separately.
    region.readable = !write;
    region.writable = write;
    return region;
}

} // namespace tavcores
