#pragma once

#include "cores/rv/HartBus.h"

#include <cstdint>
#include <memory>

namespace cp {
class SerializationInterface;
}
namespace kl {
class CpiPluginHandlerInterface;
}

namespace tavcores::rv {

class Hart;

// Calls a hart makes out of its run loop.
class HartEnvironment {
public:
    enum class SemihostOutcome : uint8_t {
        Continue, // served or left to someone else: go on after the sequence
        Halt,     // the program ended: run returns Stop::Halted
        Again,    // not served yet: run returns Stop::Pending, the pc still at the ebreak
    };

    virtual ~HartEnvironment() = default;
    // The semihosting sequence (the 32-bit instructions slli x0,x0,0x1f; ebreak; srai x0,x0,7)
    // reached its ebreak; a0 holds the operation, a1 the parameter block. The handler writes the
    // result into a0 with setReg. Without an environment the ebreak is a breakpoint trap.
    virtual SemihostOutcome semihostCall(Hart& hart) = 0;
};

// Hears of every instruction the hart executes, one that traps included.
class InstructionObserver {
public:
    virtual ~InstructionObserver() = default;
    // `opcode` as fetched (a compressed instruction in bits 15:0), `size` 2 or 4 (0 when the fetch
    // itself faulted), `nextPc` where execution goes on: the fall-through, a jump or branch target,
    // a trap vector or the return address of MRET. The hart's pc is already `nextPc`.
    virtual void instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t nextPc) = 0;
};

// Hears of the data accesses the hart's instructions make: loads, stores, LR/SC and AMOs that
// passed their alignment check and the bus took.
class DataObserver {
public:
    virtual ~DataObserver() = default;
    virtual void dataAccessed(uint32_t address, uint8_t size, bool write) = 0;
};

// One RV32IMAC hart in machine mode: registers, CSRs, traps and the run loop with its
// decoded-instruction cache.
class Hart {
public:
    // mip/mie bits.
    static constexpr uint32_t kSoftwareInterrupt = 1u << 3;
    static constexpr uint32_t kTimerInterrupt = 1u << 7;
    static constexpr uint32_t kExternalInterrupt = 1u << 11;

    enum class Stop : uint8_t {
        Budget,     // ran the instructions it was given
        Sleeping,   // WFI with no enabled interrupt pending; `sleeping()` stays true until one is
        Breakpoint, // the next instruction is at a breakpoint (not executed)
        Halted,     // the semihosting handler ended the program
        Requested,  // requestStop() was called
        Pending,    // a semihosting call is to be made again (the pc is at its ebreak, not retired)
    };
    struct RunResult {
        uint64_t retired = 0;
        Stop stop = Stop::Budget;
    };

    Hart(uint32_t hartId, HartBus& bus, HartEnvironment* environment = nullptr);
    ~Hart();
    Hart(const Hart&) = delete;
    Hart& operator=(const Hart&) = delete;

    // Registers zero, CSRs at their reset values, awake, pc = `pc`. Counters restart at 0. Called
    // from a bus call of the running hart, it happens once the current instruction is over and that
    // run returns Stop::Requested.
    void reset(uint32_t pc);

    // Executes up to `maxInstructions`. A breakpoint at the pc the run starts from is stepped
    // over, so that a run after a breakpoint stop moves on.
    RunResult run(uint64_t maxInstructions);
    // Makes a running `run` return Stop::Requested after the current instruction.
    void requestStop();

    // Levels of the mip bits driven from outside (software, timer, external).
    void setInterruptPending(uint32_t mipBit, bool pending);
    bool sleeping() const;
    // Ends a WFI sleep (also happens by itself in run when an enabled interrupt is pending).
    void wake();
    // Puts the hart to sleep as a WFI would (a hart that comes out of reset waiting for a start:
    // mie is 0 then, so whoever starts it calls wake()).
    void sleep();
    // Idle cycles counted while sleeping: they advance mcycle, not minstret.
    void addIdleCycles(uint64_t cycles);
    // Takes back idle cycles counted for a sleep that ended earlier (never below zero).
    void removeIdleCycles(uint64_t cycles);

    uint32_t hartId() const;
    uint32_t reg(unsigned index) const;
    void setReg(unsigned index, uint32_t value); // x0 stays 0
    uint32_t pc() const;
    void setPc(uint32_t pc);
    // Debug access to a CSR by number, without side effects; false for a CSR the hart lacks.
    bool readCsr(uint16_t number, uint32_t& value) const;
    bool writeCsr(uint16_t number, uint32_t value);
    // Steps of the run loop since reset: every instruction executed, also one that traps (taking an
    // interrupt is no step). During a bus call it counts the instructions before the calling one.
    // Software writes to minstret/mcycle do not move these counts.
    uint64_t instructionsRetired() const;
    // instructionsRetired() plus the idle cycles; with CPI cycles on, the whole part of the CPI sum
    // in place of the instructions. Saturates at 2^64 - 1.
    uint64_t cycles() const;
    // Cycles (mcycle, cycles()) from the CPIs a plug-in gives each instruction; time, limits and
    // steps still take one cycle per instruction.
    void setCpiCycles(bool on);
    void addCpi(double cpi) { cpiSum() += cpi; }
    // The sum the CPIs go to; a per-instruction caller adds to it directly.
    double& cpiSum();

    // Null: none. Without an observer and a CPI handler the run loop takes its form without
    // instruction hooks; one set during a run (from a call the hart made) hears of the instruction
    // that made the call and of all after it.
    void setInstructionObserver(InstructionObserver* observer);
    // Asked by the run loop, after the observer, for each executed instruction's CPI under
    // `codeType`, which it adds to cpiSum(); a fetch that faulted adds 1 without asking. Null: none.
    void setCpiHandler(kl::CpiPluginHandlerInterface* handler, int32_t codeType);
    // Null: none (one test per data access).
    void setDataObserver(DataObserver* observer);

    // Program breakpoints checked before each instruction.
    void addBreakpoint(uint32_t address);
    void removeBreakpoint(uint32_t address);
    void clearBreakpoints();

    // Drops decoded instructions: all of them, or those overlapping [address, address + length).
    // The hart's own stores and FENCE.I do this by themselves; writes from elsewhere (debugger,
    // loader) need it.
    void invalidateCode();
    void invalidateCode(uint32_t address, uint32_t length);
    // Drops every direct region the hart holds (the bus revoked them).
    void invalidateDirect();

    // Saves or restores registers, pc, CSRs, counters and sleep (HartCheckpoint.cpp). Restored
    // values are held to what the CSRs accept; decoded code and direct regions are dropped.
    void serialize(cp::SerializationInterface* s);

    // The hart's state, defined inside the library.
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace tavcores::rv
