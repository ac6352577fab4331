// The machine-mode CSRs by number.
#include "cores/rv/HartState.h"

namespace tavcores::rv {
namespace {

// A write to mie keeps these three bits and drops the rest.
constexpr uint32_t kInterruptBits = Hart::kSoftwareInterrupt | Hart::kTimerInterrupt | Hart::kExternalInterrupt;

uint32_t low(uint64_t value)
{
    return static_cast<uint32_t>(value);
}
uint32_t high(uint64_t value)
{
    return static_cast<uint32_t>(value >> 32);
}
// A 64-bit counter is written one word at a time through two CSR numbers, so the other word has to
// survive each write.
uint64_t withLow(uint64_t value, uint32_t word)
{
    return (value & 0xFFFFFFFF00000000ull) | word;
}
uint64_t withHigh(uint64_t value, uint32_t word)
{
    return (value & 0xFFFFFFFFull) | (uint64_t{word} << 32);
}

} // namespace

// Returns false for a number without a case and leaves value untouched.
bool Hart::Impl::csrRead(uint16_t number, uint32_t& value) const
{
    switch (number) {
    case csr::kMstatus: value = mstatus; return true;
    case csr::kMisa: value = csr::kMisaValue; return true;
    case csr::kMie: value = mie; return true;
    case csr::kMip: value = mip; return true;
    case csr::kMtvec: value = mtvec; return true;
    case csr::kMepc: value = mepc; return true;
    case csr::kMcause: value = mcause; return true;
    case csr::kMtval: value = mtval; return true;
    case csr::kMscratch: value = mscratch; return true;
    case csr::kMhartid: value = hartId; return true;
    case csr::kMvendorid:
    case csr::kMarchid:
    case csr::kMimpid: value = 0; return true;
    // The unprivileged numbers read the same counters as the machine ones. csrWrite has no case
    // for them, so writing one returns false.
    case csr::kMcycle:
    case csr::kCycle: value = low(mcycle()); return true;
    case csr::kMcycleh:
    case csr::kCycleh: value = high(mcycle()); return true;
    case csr::kMinstret:
    case csr::kInstret: value = low(minstret()); return true;
    case csr::kMinstreth:
    case csr::kInstreth: value = high(minstret()); return true;
    default: return false;
    }
}

bool Hart::Impl::csrWrite(uint16_t number, uint32_t value, bool fromInstruction)
{
    // The writing instruction retires after the write: the value written replaces its own count, so
    // it neither shows nor carries into the other word.
    const uint64_t own = fromInstruction ? 1 : 0;
    // Summed CPIs count the writing instruction's cycles after the written value.
    const uint64_t ownCycle = cpiCycles ? 0 : own;
    switch (number) {
    case csr::kMstatus:
        // Only MIE and MPIE follow the written value; MPP is set whatever the value holds.
        mstatus = (value & (csr::kStatusMie | csr::kStatusMpie)) | csr::kStatusMpp;
        updateEvents();
        return true;
    case csr::kMisa: return true; // fixed
    case csr::kMie:
        mie = value & kInterruptBits;
        updateEvents();
        return true;
    case csr::kMip: return true; // its bits are driven from outside
    // Clearing bit 1 leaves the mode field as 0 (direct) or 1 (vectored): 0x80000003 is stored as
    // 0x80000001.
    case csr::kMtvec: mtvec = value & ~2u; return true;
    // Instructions start on halfword boundaries, so bit 0 is held at 0.
    case csr::kMepc: mepc = value & ~1u; return true;
    case csr::kMcause: mcause = value; return true;
    case csr::kMtval: mtval = value; return true;
    case csr::kMscratch: mscratch = value; return true;
    case csr::kMcycle: cycleOffset = withLow(mcycle(), value) - (countedCycles() + ownCycle); return true;
    case csr::kMcycleh: cycleOffset = withHigh(mcycle(), value) - (countedCycles() + ownCycle); return true;
    // The count itself is not changed, only the offset to it. With retired at 100, an instruction
    // writing 5 stores 5 - 101, so retired plus offset is 5 once that instruction has retired. The
    // subtraction may wrap; the later addition wraps back.
    case csr::kMinstret: instretOffset = withLow(minstret(), value) - (retired + own); return true;
    case csr::kMinstreth: instretOffset = withHigh(minstret(), value) - (retired + own); return true;
    default: return false;
    }
}

} // namespace tavcores::rv
