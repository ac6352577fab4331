// Trap entry and return, and which interrupt is taken.
#include "cores/rv/HartState.h"

namespace tavcores::rv {

// Builds the word from nothing instead of setting single bits, so a condition that has ended also
// disappears from it.
void Hart::Impl::updateEvents()
{
    uint32_t value = stopRequested ? kStopEvent : 0;
    if (hooksChanged)
        value |= kHooksEvent;
    if ((mstatus & csr::kStatusMie) != 0 && enabledPending() != 0)
        value |= kInterruptEvent;
    events.store(value, std::memory_order_relaxed);
}

// Expects pc to still be the address to resume or report, as it goes into mepc. The old MIE moves
// to MPIE and MIE is cleared: mstatus 0x1808 becomes 0x1880.
void Hart::Impl::raise(uint32_t cause, uint32_t tval)
{
    mepc = pc;
    mcause = cause;
    mtval = tval;
    const bool wasEnabled = (mstatus & csr::kStatusMie) != 0;
    mstatus = (mstatus & ~(csr::kStatusMie | csr::kStatusMpie)) | (wasEnabled ? csr::kStatusMpie : 0) | csr::kStatusMpp;
    pc = mtvec & ~3u;
    updateEvents();
}

bool Hart::Impl::takeInterrupt()
{
    if ((mstatus & csr::kStatusMie) == 0)
        return false;
    const uint32_t pending = enabledPending();
    if (pending == 0)
        return false;
    // Priority: external, then software, then timer.
    const uint32_t interruptCode = (pending & kExternalInterrupt) ? 11 : (pending & kSoftwareInterrupt) ? 3 : 7;
    raise(cause::kInterrupt | interruptCode, 0);
    // Vectored mode replaces the base address that raise put into pc: mtvec 0x101 with the timer
    // (7) gives 0x100 + 28 = 0x11C.
    if ((mtvec & 3) == 1)
        pc = (mtvec & ~3u) + 4 * interruptCode;
    return true;
}

// Undoes raise: mstatus 0x1880 becomes 0x1888, and updateEvents lets an interrupt that stayed
// pending during the handler be seen again.
void Hart::Impl::returnFromTrap()
{
    const uint32_t mpie = mstatus & csr::kStatusMpie;
    mstatus = (mstatus & ~csr::kStatusMie) | (mpie ? csr::kStatusMie : 0) | csr::kStatusMpie | csr::kStatusMpp;
    pc = mepc;
    updateEvents();
}

} // namespace tavcores::rv
