#pragma once

#include "cores/CoreBus.h"
#include "cores/CoreHooks.h"
#include "cores/Semihosting.h"
#include "cores/rv/Hart.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace cp {
class SerializationInterface;
}

namespace tavcores {

class Cluster;
class CoreTarget;

// One core of the cluster: a hart on its bus, run by a scheduler thread one instruction per clk_in
// cycle, a quantum at a time.
class Core : public rv::HartEnvironment {
public:
    using Scheduler = kl::v1_scheduler::SchedulerInterfaceForComponents;

    // Run states as "ticks[i]" reports them.
    enum RunState : uint32_t {
        kRunning = 0,  // executing
        kSleeping = 1, // in WFI until an interrupt
        kWaiting = 2,  // out of reset, waiting for its software interrupt to start
        kHeld = 3,     // held in reset by its reset line
        kEnded = 4,    // its program ended through semihosting
    };
    // Quantum used while the scheduler's global quantum is 0, in cycles.
    static constexpr uint64_t kFallbackQuantumCycles = 10000;

    Core(unsigned index, Cluster& cluster, Scheduler* scheduler);
    ~Core() override;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Back to the reset address: running, or waiting for its software interrupt.
    void reset(bool running);
    // The reset line: held while set; released, the core restarts as after a reset.
    void setHeld(bool held);
    // A change of one of the private block's outputs for this core.
    void interruptOutput(uint32_t mipBit, bool level);

    rv::Hart& hart() { return hart_; }
    CoreBus& bus() { return bus_; }
    Semihosting& semihosting() { return semihosting_; }
    unsigned index() const { return index_; }
    uint64_t instructionCount() const { return hart_.instructionsRetired(); }
    uint32_t runState() const;
    // The two answers of the core's "ticks" link. The count is the one at the scheduler's time: the
    // instructions the core ran ahead of it in its current quantum do not count yet.
    uint64_t ticksValue();
    uint32_t ticksRunState() { return runState(); }
    uint32_t resetAddress() const { return resetAddress_; }
    void setResetAddress(uint32_t address) { resetAddress_ = address; }
    // The core's time in scheduler ticks, ahead of the scheduler's inside a quantum.
    uint64_t localTicks() const;

    // The debug target that hears of breakpoints, steps and semihosting calls (null: none).
    void setTarget(CoreTarget* target) { target_ = target; }
    CoreTarget* target() const { return target_; }
    // Who hears of the core's instructions and data accesses.
    CoreHooks& hooks() { return hooks_; }
    // Runs `cycles` cycles from the next quantum on, then stops the simulation; 0 runs freely.
    void startStep(uint64_t cycles);
    // A timer compare changed: an idle core looks again at how long it waits.
    void recheckIdleWait();
    // After a breakpoint or the end of a step the core executes nothing until the simulation runs
    // again (the engine's stop may take effect some time later).
    void haltForDebug() { debugHalt_ = true; }
    void resume() { debugHalt_ = false; }
    bool haltedForDebug() const { return debugHalt_; }
    uint64_t stepRemaining() const { return stepRemaining_; }
    // A disabled core executes nothing (its time passes idle, its counters stand) until enabled again.
    void setExecutionEnabled(bool enabled) { executionEnabled_ = enabled; }
    bool executionEnabled() const { return executionEnabled_; }

    // 1 while a semihosting call is open; a tool that serves it writes 2.
    uint32_t semihostAction() const { return semihostAction_; }
    void setSemihostAction(uint32_t value) { semihostAction_ = value; }

    SemihostOutcome semihostCall(rv::Hart& hart) override;

    // Saves or restores the hart, the run state, the reset address and the time the core has run
    // ahead of the scheduler (ClusterCheckpoint.cpp).
    void serialize(cp::SerializationInterface* s);

private:
    class Runnable;
    class Memory;
    class ResumeTimer;

    void execute();
    uint64_t runCycles();
    // The longest a run can put the core ahead of the scheduler: one quantum, at least one cycle.
    uint64_t longestAhead();
    uint64_t cyclesToNextTimerDeadline() const;
    uint64_t idleWait(uint64_t stepCycles, bool asleep);
    uint64_t takeIdleCycles();
    uint64_t takeBackUnslept();
    // `ahead` of the instructions retired ran in those cycles, ahead of the scheduler's time.
    void spend(uint64_t cycles, uint64_t ahead = 0, bool interruptible = false);
    void catchUp();
    void cutWaitAhead();

    unsigned index_;
    Cluster& cluster_;
    Scheduler* scheduler_;
    CoreBus bus_;
    rv::Hart hart_;
    CoreHooks hooks_{hart_};
    Semihosting semihosting_;
    std::unique_ptr<Runnable> runnable_;
    kl::v1_scheduler::SchedulerThread* thread_ = nullptr;
    std::unique_ptr<ResumeTimer> resumeCallback_;
    kl::v1_scheduler::ThreadSignal* resumeSignal_ = nullptr;
    kl::v1_scheduler::Timer* resumeTimer_ = nullptr;
    bool waitingAhead_ = false; // in the wait after a run, on resumeSignal_
    bool idleWait_ = false;     // that wait is an idle core's
    bool idleCounted_ = false;  // its cycles count as idle cycles (asleep in WFI)
    uint64_t idleFrom_ = 0;     // scheduler time up to which they are counted
    CoreTarget* target_ = nullptr;
    uint32_t resetAddress_ = 0;
    std::atomic<uint32_t> state_{kRunning};
    bool held_ = false;
    bool running_ = false;         // inside hart_.run
    uint64_t runStartRetired_ = 0; // instructions retired when the run began, or at its last catch-up
    uint64_t caughtUp_ = 0;        // cycles of the current run already spent by catch-ups
    double tickRemainder_ = 0;
    uint64_t resumeAt_ = 0;     // scheduler time at which the core's current wait ends
    uint64_t waitEnd_ = 0;      // the same as planned, before a cut
    uint64_t resumeDelay_ = 0;  // restored: ticks to wait before running again
    uint64_t aheadFrom_ = 0;    // scheduler time at which the current wait began
    uint64_t aheadRetired_ = 0; // instructions retired by then; those beyond ran ahead during the wait
    std::atomic<uint64_t> stepRemaining_{0};
    std::atomic<bool> debugHalt_{false};
    // Resets so far: a run's outcome that a reset came after belongs to the program before it.
    uint64_t resets_ = 0;
    std::atomic<bool> executionEnabled_{true};
    uint32_t semihostAction_ = 0;
};

} // namespace tavcores
