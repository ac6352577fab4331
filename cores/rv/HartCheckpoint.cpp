// The hart's part of the cluster's checkpoint.
#include "cores/rv/Hart.h"

#include "cores/rv/HartState.h"
#include "runtime/services/JSONValue.h"
#include "runtime/services/SerializationInterface.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace tavcores::rv {

// Both directions share one pass: locals start from the hart, go through the serializer, and are
// written back only on load. The hart is first changed after the last field is read, so an
// exception on the way, such as the one for a wrong register count, leaves it as it was.
void Hart::serialize(cp::SerializationInterface* s)
{
    Impl& h = *impl_;
    const bool saving = s->isSaving();
    uint32_t x[32] = {};
    uint32_t pc = h.pc;
    uint32_t csrs[8] = {h.mstatus, h.mie, h.mip, h.mtvec, h.mepc, h.mcause, h.mtval, h.mscratch};
    uint64_t counters[4] = {h.retired, h.idleCycles, h.instretOffset, h.cycleOffset};
    bool asleep = h.asleep;
    double cpiSum = h.cpiSum;
    if (saving)
        std::copy(std::begin(h.x), std::end(h.x), std::begin(x));

    uint64_t count = 0;
    s->start_array("x", &count);
    if (!saving && count != 32)
        throw kl::JSONValue::SerializationException("\"x\" holds " + std::to_string(count) + " registers, not 32");
    for (uint32_t& value : x)
        s->field(nullptr, value);
    s->end_array("x");
    s->field("pc", pc);
    static const char* const kCsrNames[8] = {"mstatus", "mie", "mip", "mtvec", "mepc", "mcause", "mtval", "mscratch"};
    s->start_object("csr");
    for (unsigned i = 0; i < 8; ++i)
        s->field(kCsrNames[i], csrs[i]);
    s->end_object("csr");
    s->start_object("counters");
    s->field("retired", counters[0]);
    s->field("idle_cycles", counters[1]);
    s->field("instret_offset", counters[2]);
    s->field("cycle_offset", counters[3]);
    s->field("cpi_sum", cpiSum);
    s->end_object("counters");
    s->field("asleep", asleep);
    if (saving)
        return;

    // Starts at index 1, so a nonzero value stored for x0 never reaches the register that must
    // read as zero.
    std::copy(std::begin(x) + 1, std::end(x), std::begin(h.x) + 1);
    // Instructions are at least 2-byte aligned, so bit 0 is dropped: 0x101 resumes at 0x100.
    h.pc = pc & ~1u;
    // Through the CSR writes, so that only values the CSRs hold come back.
    const uint16_t numbers[8] = {csr::kMstatus, csr::kMie,    csr::kMip,   csr::kMtvec,
                                 csr::kMepc,    csr::kMcause, csr::kMtval, csr::kMscratch};
    for (unsigned i = 0; i < 8; ++i)
        h.csrWrite(numbers[i], csrs[i], false);
    // Set directly after the loop, so the three interrupt bits from the checkpoint replace
    // whatever the CSR write left in mip.
    h.mip = csrs[2] & (kSoftwareInterrupt | kTimerInterrupt | kExternalInterrupt);
    h.retired = counters[0];
    h.idleCycles = counters[1];
    h.instretOffset = counters[2];
    h.cycleOffset = counters[3];
    h.cpiSum = cpiSum;
    h.asleep = asleep;
    h.stopRequested = false;
    h.pendingReset = false;
    // Must follow the changes to mstatus, mie, mip and stopRequested, from which the event bits
    // are derived.
    h.updateEvents();
    h.code.dropAll();
    invalidateDirect();
}

} // namespace tavcores::rv
