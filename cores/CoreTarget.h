#pragma once

#include "cores/CoreHooks.h"
#include "cores/rv/Hart.h"
#include "debug/VEXIBase.h"
#include "trace/EventSource.h"

#include <cstdint>
#include <map>
#include <string>

namespace tavcores {

class Cluster;
class Core;

// Hears of the program breakpoints that the core's own JSON-RPC instance set, beside the debug
// interface's own.
class SelkBreakpointHandler {
public:
    // The core reached one of them at `pc`; true to stop the simulation.
    virtual bool selkBreakpointReached(uint32_t pc) = 0;

protected:
    ~SelkBreakpointHandler() = default;
};

// The debug target of one core: its registers (integer registers by ABI name, pc, CSRs and the
// names tools look up: "R0", "R1", "SPSR", "semihostAction"), memory spaces "Secure" and "Normal"
// (the same flat 32-bit space: the private block, then the bus with debug accesses), program
// breakpoints, steps, instruction counts, application loading and its trace sources.
class CoreTarget : public kl::VEXIBase {
public:
    static constexpr uint32_t kMemorySpace = 0; // "Secure"
    static constexpr uint32_t kNormalSpace = 1;
    static constexpr uint32_t kPcRegisterIndex = 32;
    static constexpr const char* kStepBypass = "Korrow-Step64:";

    CoreTarget(const std::string& name, Cluster& cluster, Core& core, kl::ComponentBase* engine);
    ~CoreTarget() override;

    // Program breakpoints of the core's JSON-RPC instance, counted per address; the handler hears of hits.
    void setSelkBreakpointHandler(SelkBreakpointHandler* handler) { selkHandler_ = handler; }
    void addSelkBreakpoint(uint32_t address);
    void removeSelkBreakpoint(uint32_t address);

    // Calls from the core's run loop.
    // Whether a breakpoint of this target is at `pc` (it stops the simulation).
    bool breakpointReached(uint32_t pc);
    void stepEnded();
    void semihostPrecall();
    // A prefetch the core's model made for a plug-in: side 0 instruction, 1 data.
    void prefetchRequested(uint8_t side, uint64_t address)
    {
        if (prefetch_.isActive() || prefetch_.bypassEnabled())
            prefetch_.emit(side, address);
    }

    void notifyRunning() override;
    eslapi::VEXIReturn_t VEXIExecSingleStep(uint32_t count, bool stepCycle, bool stepOver) override;
    eslapi::VEXIReturn_t VEXIGetInstructionCount(uint64_t& count) override;
    eslapi::VEXIReturn_t VEXIGetCycleCount(uint64_t& count, bool systemCycles) override;
    eslapi::VEXIReturn_t VEXIBptSet(eslapi::VEXIBptRequest_t* request, uint32_t* breakpointId) override;
    eslapi::VEXIReturn_t VEXIBptClear(uint32_t breakpointId) override;
    eslapi::VEXIReturn_t VEXIBptConfigure(uint32_t breakpointId, eslapi::VEXIBptConfigure_t configure) override;
    eslapi::VEXIReturn_t handleBypassCommand(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                             char* response) override;
    eslapi::VEXIReturn_t loadApplicationImpl(const char* fileName, bool loadData, bool verbose,
                                             const char* parameters) override;
    uint32_t RegisterRead(uint32_t id, uint8_t* buffer, bool doSideEffects) override;
    uint32_t RegisterWrite(uint32_t id, const uint8_t* buffer, bool doSideEffects) override;
    // A run of memory the bus grants as one host block is copied at once; anything else goes unit by unit.
    eslapi::VEXIReturn_t memReadImpl(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                     uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t memWriteImpl(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                      uint8_t doSideEffects) override;

private:
    // "INST": one event per executed instruction. The core calls it only while the source is active or
    // the trace bypass prints it (and once at the start, to decide the bypass).
    class InstructionSource : public kl::EventSource<uint32_t, uint32_t, uint8_t, uint32_t>,
                              public rv::InstructionObserver {
    public:
        explicit InstructionSource(CoreHooks& hooks);
        ~InstructionSource() override;
        void instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t nextPc) override;
        void OnActivationChanged(bool active) override;

    private:
        CoreHooks& hooks_;
    };

    void addRegisters();
    void addMemory();
    void syncBreakpoints();
    eslapi::VEXIReturn_t startStep(uint64_t cycles);
    // True when the units at `address` lay in one block of direct memory and were copied.
    bool copyDirect(eslapi::VEXIAddrComplete_t address, uint32_t units, uint32_t unitSize, uint8_t* data, bool write);
    uint32_t readUnit(uint64_t userValue, uint64_t offset, uint64_t blockStart, uint8_t* data, uint32_t unitSize,
                      bool doSideEffects);
    uint32_t writeUnit(uint64_t userValue, uint64_t offset, uint64_t blockStart, const uint8_t* data, uint32_t unitSize,
                       bool doSideEffects);

    Cluster& cluster_;
    Core& core_;
    kl::EventSource<> periodic_;
    kl::EventSource<uint8_t, bool, bool> semihostingPrecall_;
    InstructionSource instructions_;
    kl::EventSource<uint8_t, uint64_t> prefetch_;
    SelkBreakpointHandler* selkHandler_ = nullptr;
    std::map<uint32_t, unsigned> selkBreakpoints_;
};

} // namespace tavcores
