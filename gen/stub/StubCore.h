#pragma once

#include "debug/VEXIAllUnsupported.h"
#include "gen/stub/BodyRunnable.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/core/SimExecutionControlProtocolKilnMake.h"
#include "runtime/core/VEXIExecutionControlProtocolKilnMaker.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kl {
class SimulationContext;
}

namespace stubboard {

// A processor-core stand-in for the stub board and engine tests. It executes no code: its scheduler thread waits one
// quantum per loop and counts one cycle and one instruction per kTicksPerCycle of simulated
// time. Its debug interface serves one program counter, one 64 KiB program memory, the counts
// and stepping: a step of n cycles (VEXIExecSingleStep or the bypass "Korrow-Step64:<n>")
// starts the simulation through "vexiExec" and stops it through "simExec" after n cycles,
// counted from the thread's next loop (a loop already waiting finishes its quantum first).
class StubCore : public kl::ComponentWithPorts, public VEXIAllUnsupported {
public:
    using Scheduler = kl::v1_scheduler::SchedulerInterfaceForComponents;

    static constexpr uint32_t kPcRegister = 5;
    static constexpr uint32_t kPcBits = 32;
    static constexpr uint64_t kMemorySize = 64 * 1024;
    static constexpr uint64_t kTicksPerCycle = 1000;
    // Used while the scheduler's global quantum is 0, so that simulated time still advances.
    static constexpr uint64_t kFallbackQuantumTicks = 1000 * kTicksPerCycle;
    static constexpr const char* kStepBypass = "Korrow-Step64:";

    // The engine comes from the context, and the scheduler too when none is given; without a
    // scheduler there is no thread and the counts stay 0.
    StubCore(const std::string& name, kl::SimulationContext* context, Scheduler* scheduler = nullptr);
    ~StubCore() override;

    // Connects both execution-control ports to the engine's "vexiExec" and "simExec".
    void connectEngine(kl::ComponentBase* engine);
    kl::VEXIExecutionControlProtocolKilnMaker& vexiExecPort() { return vexiExec_; }
    kl::SimExecutionControlProtocolKilnMake& simExecPort() { return simExec_; }
    Scheduler* scheduler() const { return scheduler_; }

    // The record a factory would list for this component type.
    static eslapi::VEXITargetInfo_t targetInfo(const std::string& instanceName);

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::VEXIReturn_t VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* features) override;
    eslapi::VEXIReturn_t VEXIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) override;
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* info) override;
    eslapi::VEXIReturn_t VEXIExecSingleStep(uint32_t count, bool stepCycle, bool stepOver) override;
    eslapi::VEXIReturn_t VEXIExecContinue() override;
    eslapi::VEXIReturn_t VEXIExecStop() override;
    eslapi::VEXIReturn_t VEXIGetInstructionCount(uint64_t& count) override;
    eslapi::VEXIReturn_t VEXIGetCycleCount(uint64_t& count, bool systemCycles) override;
    eslapi::VEXIReturn_t VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                      uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                     uint8_t doSideEffects) override;
    uint64_t VEXIGetPC(bool* valid) override;
    uint64_t VEXIGetPC() override;
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIMemSpaceInfo_t* spaces) override;
    eslapi::VEXIReturn_t VEXIMemWrite(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                      uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                     uint8_t doSideEffects) override;

private:
    void execute();
    uint64_t cyclesPerQuantum();
    eslapi::VEXIReturn_t startStep(uint64_t cycles);
    // Null when the access lies outside the memory.
    uint8_t* memoryAt(const eslapi::VEXIAddrComplete_t& address, uint32_t units, uint32_t unitSize);
    // Runs a debugger call on the simulation thread when the engine asks for that.
    template <class Call>
    eslapi::VEXIReturn_t onSimulationThread(Call&& call);

    kl::VEXIExecutionControlProtocolKilnMaker vexiExec_;
    kl::SimExecutionControlProtocolKilnMake simExec_;
    Scheduler* scheduler_ = nullptr;
    stubboard::BodyRunnable body_;
    kl::v1_scheduler::SchedulerThread* thread_ = nullptr;
    std::atomic<uint64_t> cycles_{0};
    std::atomic<uint64_t> instructions_{0};
    // Cycles left of the current step; 0 while running freely.
    std::atomic<uint64_t> stepRemaining_{0};
    std::atomic<uint32_t> pc_{0};
    std::vector<uint8_t> memory_;
};

} // namespace stubboard
