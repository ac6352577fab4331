#pragma once

// The hart's state shared by the run loop, the CSRs and the trap entry (not part of the interface).
#include "cores/rv/CodeCache.h"
#include "cores/rv/Hart.h"

#include <atomic>
#include <cstdint>
#include <unordered_set>

namespace tavcores::rv {

namespace csr {
constexpr uint16_t kMstatus = 0x300;
constexpr uint16_t kMisa = 0x301;
constexpr uint16_t kMie = 0x304;
constexpr uint16_t kMtvec = 0x305;
constexpr uint16_t kMscratch = 0x340;
constexpr uint16_t kMepc = 0x341;
constexpr uint16_t kMcause = 0x342;
constexpr uint16_t kMtval = 0x343;
constexpr uint16_t kMip = 0x344;
constexpr uint16_t kMcycle = 0xB00;
constexpr uint16_t kMinstret = 0xB02;
constexpr uint16_t kMcycleh = 0xB80;
constexpr uint16_t kMinstreth = 0xB82;
constexpr uint16_t kCycle = 0xC00;
constexpr uint16_t kInstret = 0xC02;
constexpr uint16_t kCycleh = 0xC80;
constexpr uint16_t kInstreth = 0xC82;
constexpr uint16_t kMvendorid = 0xF11;
constexpr uint16_t kMarchid = 0xF12;
constexpr uint16_t kMimpid = 0xF13;
constexpr uint16_t kMhartid = 0xF14;

constexpr uint32_t kMisaValue = 0x40001105; // RV32 with A, C, I, M
constexpr uint32_t kStatusMie = 1u << 3;
constexpr uint32_t kStatusMpie = 1u << 7;
constexpr uint32_t kStatusMpp = 3u << 11; // machine mode only
} // namespace csr

// Exception causes.
namespace cause {
constexpr uint32_t kInstructionAccessFault = 1;
constexpr uint32_t kIllegalInstruction = 2;
constexpr uint32_t kBreakpoint = 3;
constexpr uint32_t kLoadMisaligned = 4;
constexpr uint32_t kLoadAccessFault = 5;
constexpr uint32_t kStoreMisaligned = 6;
constexpr uint32_t kStoreAccessFault = 7;
constexpr uint32_t kEcallFromM = 11;
constexpr uint32_t kInterrupt = 0x80000000u;
} // namespace cause

// A direct region kept in the form the access paths test quickly.
struct HeldRegion {
    uint8_t* host = nullptr; // host byte of guest address `start`
    uint32_t start = 0;
    uint32_t span = 0; // end - start

    bool holds(uint32_t address, unsigned size) const
    {
        const uint32_t offset = address - start;
        return host != nullptr && offset <= span && span - offset >= size - 1;
    }
    uint8_t* at(uint32_t address) const { return host + (address - start); }
};

struct Hart::Impl {
    // Bits of `events`: something the run loop must look at before the next instruction.
    static constexpr uint32_t kStopEvent = 1;
    static constexpr uint32_t kInterruptEvent = 2;
    static constexpr uint32_t kHooksEvent = 4;

    Hart* self = nullptr;
    uint32_t hartId = 0;
    HartBus* bus = nullptr;
    HartEnvironment* environment = nullptr;
    InstructionObserver* observer = nullptr;
    DataObserver* dataObserver = nullptr;
    kl::CpiPluginHandlerInterface* cpiHandler = nullptr;
    int32_t cpiCodeType = 0;

    uint32_t x[32] = {};
    uint32_t pc = 0;

    uint32_t mstatus = csr::kStatusMpp;
    uint32_t mie = 0;
    uint32_t mip = 0;
    uint32_t mtvec = 0;
    uint32_t mepc = 0;
    uint32_t mcause = 0;
    uint32_t mtval = 0;
    uint32_t mscratch = 0;
    uint64_t retired = 0;       // every step of the run loop, for the cluster's time
    uint64_t idleCycles = 0;    // cycles spent asleep
    uint64_t instretOffset = 0; // software writes to minstret / mcycle
    uint64_t cycleOffset = 0;
    // With a CPI source the cycles are the sum of the instructions' CPIs instead of their count.
    bool cpiCycles = false;
    double cpiSum = 0;

    bool asleep = false;
    bool stopRequested = false;
    bool running = false;
    bool pendingReset = false; // reset() came from a bus call during run
    bool hookedLoop = false;   // run is in its loop form with instruction hooks
    bool hooksChanged = false; // an instruction hook came or went that the running form does not match
    uint32_t resetPc = 0;
    // The loop without hooks: the last instruction that reached outside (pc, bits << 32) and its
    // length, 0 when none is kept.
    uint64_t lateInstruction = 0;
    uint8_t lateLength = 0;
    std::atomic<uint32_t> events{0};

    std::unordered_set<uint32_t> breakpoints;

    CodeCache code;
    HeldRegion fetchRegion;
    HeldRegion readRegion;
    HeldRegion writeRegion;

    // Registers and CSRs to their reset values, pc = `startPc`, counters 0, awake.
    void restart(uint32_t startPc);
    uint32_t enabledPending() const { return mip & mie; }
    // Recomputes `events` after a change of mip, mie, mstatus, a stop request or the hooks.
    void updateEvents();
    bool hooked() const { return observer != nullptr || cpiHandler != nullptr; }
    // After an instruction hook changed: a running loop of the other form changes form before the
    // next instruction (a hook that came during an instruction still hears of that one).
    void hooksSet()
    {
        if (running && hooked() != hookedLoop) {
            hooksChanged = true;
            updateEvents();
        }
    }

    // Csr.cpp: access by number; false when the hart lacks the CSR (or, for a write, it is
    // read-only). A write from an instruction leaves the counters at the written value after that
    // instruction retires.
    bool csrRead(uint16_t number, uint32_t& value) const;
    bool csrWrite(uint16_t number, uint32_t value, bool fromInstruction);
    uint64_t minstret() const { return retired + instretOffset; }
    // Instructions (or the whole part of their CPI sum) plus idle cycles, saturating at 2^64 - 1.
    uint64_t countedCycles() const;
    uint64_t mcycle() const { return countedCycles() + cycleOffset; }

    // Traps.cpp: exception entry at the current pc; interrupt entry when one is enabled and
    // pending (true when taken); MRET.
    void raise(uint32_t cause, uint32_t tval);
    bool takeInterrupt();
    void returnFromTrap();
};

} // namespace tavcores::rv
