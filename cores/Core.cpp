#include "cores/Core.h"

#include "cores/Cluster.h"
#include "cores/CoreTarget.h"
#include "cores/InterruptController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavcores {

// The scheduler thread's body: the core's run loop, which never returns. A model that throws on
// this thread leaves the core dead, and the board would go on without it (a cycle limit never
// reached, a program waiting for its other cores forever): the run ends, and the scheduler
// reports the exception it passes on.
class Core::Runnable : public kl::v1_scheduler::SchedulerRunnable {
public:
    Runnable(Core& core, std::string name) : core_(core), name_(std::move(name)) {}
    const char* getName() override { return name_.c_str(); }
    void threadProc() override
    {
        try {
            core_.execute();
        } catch (...) {
            core_.running_ = false;
            core_.cluster_.coreFailed(core_.index_);
            throw;
        }
    }
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override {}
    bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
    bool getThreadProperty(ThreadProperty, uint64_t*) override { return false; }

private:
    Core& core_;
    std::string name_;
};

// Ends the wait after a run: at its time, or earlier when a reset cuts it short.
class Core::ResumeTimer : public kl::v1_scheduler::TimerCallback {
public:
    explicit ResumeTimer(Core& core) : core_(core) {}
    const char* getName() override { return "resume"; }
    uint64_t timerExpired() override
    {
        core_.resumeSignal_->notify();
        return 0;
    }

private:
    Core& core_;
};

// Guest memory for semihosting calls: direct memory where the bus grants it, debug accesses
// elsewhere; the private block and the end of the 32-bit space refuse.
class Core::Memory : public SemihostMemory {
public:
    explicit Memory(Core& core) : core_(core) {}

    bool read(uint32_t address, uint8_t* data, uint32_t length) override
    {
        return transfer(address, data, length, false);
    }
    bool write(uint32_t address, const uint8_t* data, uint32_t length) override
    {
        return transfer(address, const_cast<uint8_t*>(data), length, true);
    }

private:
    bool transfer(uint32_t address, uint8_t* data, uint32_t length, bool write)
    {
        if (length == 0)
            return true;
        if (uint64_t(address) + length - 1 > 0xFFFFFFFFull)
            return false;
        uint64_t done = 0;
        while (done < length) {
            const uint32_t at = uint32_t(address + done);
            if (core_.bus_.inPrivateBlock(at))
                return false;
            const rv::DirectRegion region = core_.bus_.direct(at, write);
            if (region.host != nullptr && region.contains(at, 1)) {
                const uint64_t run = std::min<uint64_t>(length - done, uint64_t(region.end) - at + 1);
                uint8_t* host = region.host + (at - region.start);
                if (write)
                    std::memcpy(host, data + done, run);
                else
                    std::memcpy(data + done, host, run);
                done += run;
                continue;
            }
            if (!core_.cluster_.debugAccess(at, 1, data + done, write))
                return false;
            ++done;
        }
        if (write)
            core_.cluster_.codeChanged(address, length);
        return true;
    }

    Core& core_;
};

Core::Core(unsigned index, Cluster& cluster, Scheduler* scheduler)
    : index_(index), cluster_(cluster), scheduler_(scheduler),
      bus_(index, cluster.periphBase(), cluster.controller(), cluster.busGenerator(), cluster.channelMaster(),
           [this] { return cluster_.mtimeAt(localTicks()); }),
      hart_(index, bus_, this)
{
    bus_.setTiming([this] { catchUp(); }, [this] { hart_.requestStop(); });
    semihosting_.settings().simulatedTime = [this] {
        return SimulatedTime{cluster_.clusterTicks(localTicks()),
                             scheduler_ != nullptr ? scheduler_->getTickPeriodSeconds() : 0};
    };
    reset(index == 0);
    if (scheduler_ != nullptr) {
        const std::string name = cluster.getName() + ".cpu" + std::to_string(index);
        resumeCallback_ = std::make_unique<ResumeTimer>(*this);
        resumeSignal_ = scheduler_->createThreadSignal((name + ".resume").c_str());
        if (resumeSignal_ != nullptr)
            resumeTimer_ = scheduler_->createTimer((name + ".resume").c_str(), resumeCallback_.get());
        runnable_ = std::make_unique<Runnable>(*this, name);
        thread_ = scheduler_->createThread(runnable_->getName(), runnable_.get());
        if (thread_ != nullptr)
            thread_->start();
    }
}

// The thread goes before the scheduler that made it, which outlives the cluster.
Core::~Core()
{
    delete thread_;
    delete resumeTimer_;
    delete resumeSignal_;
}

void Core::reset(bool running)
{
    cutWaitAhead();
    hart_.reset(resetAddress_);
    hart_.invalidateCode();
    hart_.invalidateDirect();
    // A new program starts without the old one's files.
    semihosting_.reset();
    semihostAction_ = 0;
    stepRemaining_ = 0;
    debugHalt_ = false;
    state_ = held_ ? kHeld : running ? kRunning : kWaiting;
    ++resets_;
    // Reset from inside the hart's run (a reset served while the core waited in a bus access): the run
    // ends there, so that nothing of the reset program runs before the run after the reset.
    if (running_)
        hart_.requestStop();
}

void Core::setHeld(bool held)
{
    if (held == held_)
        return;
    held_ = held;
    if (!held) {
        reset(index_ == 0);
        return;
    }
    state_ = kHeld;
    cutWaitAhead();
    semihosting_.reset();
    // Driven from a bus call of the running hart (a system reset request): it stops after that
    // instruction, not at the end of its quantum.
    if (running_)
        hart_.requestStop();
}

void Core::interruptOutput(uint32_t mipBit, bool level)
{
    hart_.setInterruptPending(mipBit, level);
    // A core waiting since reset starts at its reset address on its software interrupt.
    if (level && mipBit == rv::Hart::kSoftwareInterrupt && state_ == kWaiting)
        state_ = kRunning;
    // An interrupt that wakes the hart, or the start, ends an idle wait now.
    if (level && idleWait_ && state_ == kRunning && !hart_.sleeping())
        cutWaitAhead();
}

void Core::startStep(uint64_t cycles)
{
    stepRemaining_ = cycles;
    // An idle core waits for no step: it counts the step's cycles from now.
    if (cycles != 0 && idleWait_)
        cutWaitAhead();
}

void Core::recheckIdleWait()
{
    if (idleWait_)
        cutWaitAhead();
}

uint32_t Core::runState() const
{
    const uint32_t state = state_;
    if (state == kRunning && hart_.sleeping())
        return kSleeping;
    return state;
}

uint64_t Core::localTicks() const
{
    const uint64_t now = scheduler_ != nullptr ? scheduler_->getCurrentTime() : 0;
    if (!running_)
        return now;
    const uint64_t cycles = hart_.instructionsRetired() - runStartRetired_;
    return now + uint64_t(double(cycles) * cluster_.ticksPerCycle());
}

uint64_t Core::ticksValue()
{
    const uint64_t retired = instructionCount();
    // Never waited, or nothing ran ahead since the last wait began: no need to ask the scheduler.
    if (scheduler_ == nullptr || resumeAt_ == 0 || retired <= aheadRetired_)
        return retired;
    const uint64_t now = scheduler_->getCurrentTime();
    if (now >= resumeAt_ || now < aheadFrom_)
        return retired;
    // One instruction a cycle from the start of the wait; what ran beyond now belongs to later times.
    const uint64_t due = aheadRetired_ + uint64_t(double(now - aheadFrom_) / cluster_.ticksPerCycle());
    return std::min(retired, due);
}

// A run ends at the quantum's boundary, and a running core ends it earlier at the next pending
// activity of the simulation (a device's timer event among them), so that what a device does (an
// interrupt, a reset line driven) is seen on time. The scheduler shows only an activity at least the
// minimum synchronisation latency away; when it shows none, one may be closer, so the core runs
// that long and looks again: a device's event is then seen at most that latency late. An idle core
// needs none of this (idleWait).
uint64_t Core::runCycles()
{
    const uint64_t quantum = scheduler_->getGlobalQuantum();
    if (quantum == 0)
        return kFallbackQuantumCycles;
    const uint64_t now = scheduler_->getCurrentTime();
    uint64_t ticks = quantum - now % quantum;
    if (state_ == kRunning && !hart_.sleeping()) {
        // The scheduler shows no later event while another process is ready at this instant: those
        // go first.
        scheduler_->wait(uint64_t(0));
        const uint64_t next = scheduler_->getNextSyncPoint();
        const uint64_t latency = scheduler_->getMinSyncLatency();
        if (next != 0 && next < ticks)
            ticks = next;
        else if (latency != 0 && ticks > latency)
            ticks = latency;
    }
    return std::max<uint64_t>(1, uint64_t(double(ticks) / cluster_.ticksPerCycle()));
}

uint64_t Core::longestAhead()
{
    const double cycle = cluster_.ticksPerCycle();
    const uint64_t quantum = scheduler_ != nullptr ? scheduler_->getGlobalQuantum() : 0;
    const double ticks = quantum != 0 ? double(quantum) : double(kFallbackQuantumCycles) * cycle;
    // A whole tick more for the fraction carried from one run to the next.
    return uint64_t(std::min(std::max(ticks, cycle) + 1.0, 9.2e18));
}

uint64_t Core::cyclesToNextTimerDeadline() const
{
    const uint64_t deadline = cluster_.controller().nextTimerDeadline();
    if (deadline == UINT64_MAX)
        return UINT64_MAX;
    const uint64_t now = cluster_.mtimeAt(localTicks());
    if (deadline <= now)
        return UINT64_MAX;
    const double cycles = std::ceil(double(deadline - now) * cluster_.clockHz() / cluster_.periphClockHz());
    return cycles >= 1.8e19 ? UINT64_MAX : std::max<uint64_t>(1, uint64_t(cycles));
}

// A reset while the core waits after a run it made ahead of the scheduler's time: what it ran ahead
// is gone with the reset, and it starts again at the reset's time, as it would had it stopped
// there. So a reset lands at the same place of the core's program however far the core ran ahead,
// like an interrupt at a device's event.
void Core::cutWaitAhead()
{
    if (!waitingAhead_)
        return;
    waitingAhead_ = false;
    resumeAt_ = scheduler_->getCurrentTime();
    resumeTimer_->cancel();
    resumeSignal_->notify();
}

// Lets the scheduler's time catch up with `cycles` cycles of this core; the wait after a run ends
// at a reset too (`interruptible`), one of a catch-up inside the run does not.
void Core::spend(uint64_t cycles, uint64_t ahead, bool interruptible)
{
    aheadFrom_ = scheduler_->getCurrentTime();
    aheadRetired_ = instructionCount() - std::min(ahead, instructionCount());
    const double ticks = double(cycles) * cluster_.ticksPerCycle() + tickRemainder_;
    uint64_t whole = uint64_t(ticks);
    tickRemainder_ = ticks - double(whole);
    if (whole == 0) {
        whole = 1;
        tickRemainder_ = 0;
    }
    resumeAt_ = scheduler_->getCurrentTime() + whole;
    waitEnd_ = resumeAt_;
    if (!interruptible || resumeTimer_ == nullptr) {
        scheduler_->wait(whole);
        return;
    }
    waitingAhead_ = true;
    resumeTimer_->set(whole);
    scheduler_->wait(resumeSignal_);
    waitingAhead_ = false;
}

// An idle core (asleep in WFI, waiting for its start, held, ended) waits, up to the next timer
// deadline or the end of a step of `stepCycles` (0: none), for what ends its wait: an interrupt that
// wakes the hart, its start, a reset, a step or a changed timer compare. No quantum: it sleeps until
// the next event of the simulation that concerns it, so that idle time goes to the next event at
// once. The deadline's end is the time mtime reaches it, whenever the wait began (so a wait resumed
// from a checkpoint ends where the uninterrupted one does). Asleep, the cycles waited count as idle
// cycles. Returns the cycles waited.
uint64_t Core::idleWait(uint64_t stepCycles, bool asleep)
{
    cluster_.coreIdle(index_, true);
    const uint64_t now = scheduler_->getCurrentTime();
    uint64_t end = UINT64_MAX;
    const uint64_t deadline = cluster_.controller().nextTimerDeadline();
    if (deadline != UINT64_MAX && deadline > cluster_.mtimeAt(now))
        end = cluster_.ticksAtMtime(deadline);
    if (stepCycles != 0)
        end = std::min(end, now + std::max<uint64_t>(
                                      1, uint64_t(std::min(double(stepCycles) * cluster_.ticksPerCycle(), 9.2e18))));
    aheadFrom_ = now;
    aheadRetired_ = instructionCount();
    resumeAt_ = now;
    idleFrom_ = now;
    idleCounted_ = asleep;
    idleWait_ = waitingAhead_ = true;
    if (end != UINT64_MAX && end > now && resumeTimer_ != nullptr)
        resumeTimer_->set(end - now);
    if (resumeSignal_ != nullptr && end > now)
        scheduler_->wait(resumeSignal_);
    else
        scheduler_->wait(uint64_t(1));
    idleWait_ = waitingAhead_ = false;
    if (resumeTimer_ != nullptr)
        resumeTimer_->cancel();
    const uint64_t waited = takeIdleCycles();
    return stepCycles != 0 ? std::min(stepCycles, waited) : waited;
}

// The cycles of the current idle wait since it began or was last counted; asleep, they are added to
// the hart's idle cycles. Counted between cycle boundaries of the scheduler's time, so that a wait
// counted in two parts (a checkpoint between) gives the same count as in one.
uint64_t Core::takeIdleCycles()
{
    const uint64_t now = scheduler_->getCurrentTime();
    const double cycle = cluster_.ticksPerCycle();
    const auto boundary = [cycle](uint64_t ticks) { return uint64_t(std::floor(double(ticks) / cycle)); };
    const uint64_t cycles = now > idleFrom_ ? boundary(now) - std::min(boundary(now), boundary(idleFrom_)) : 0;
    idleFrom_ = now;
    if (idleCounted_)
        hart_.addIdleCycles(cycles);
    return cycles;
}

// After a sleep's wait: one that was cut short gives back the idle cycles it did not sleep, reckoned
// from the planned end, so that a sleep resumed from a checkpoint ends with the same count.
uint64_t Core::takeBackUnslept()
{
    const uint64_t now = scheduler_->getCurrentTime();
    if (now >= waitEnd_)
        return 0;
    // The fraction of a tick carried from before goes with the cut.
    tickRemainder_ = 0;
    const uint64_t back = uint64_t(double(waitEnd_ - now) / cluster_.ticksPerCycle());
    hart_.removeIdleCycles(back);
    return back;
}

// Called before the running hart reaches outside the cluster: the simulation catches up with the
// cycles run so far, so the access happens at the core's time.
void Core::catchUp()
{
    if (!running_)
        return;
    const uint64_t cycles = hart_.instructionsRetired() - runStartRetired_;
    if (cycles == 0)
        return;
    runStartRetired_ += cycles;
    caughtUp_ += cycles;
    spend(cycles, cycles);
}

void Core::execute()
{
    // A scheduler may run a started thread at once, while the board is still being built (the
    // standalone one does); the core runs from the scheduler's first step on, as under SystemC.
    scheduler_->wait(uint64_t(0));
    for (;;) {
        // A restored core has already run up to the end of the wait it was saved in.
        if (resumeDelay_ != 0) {
            const uint64_t delay = resumeDelay_;
            resumeDelay_ = 0;
            aheadFrom_ = scheduler_->getCurrentTime();
            aheadRetired_ = instructionCount();
            resumeAt_ = aheadFrom_ + delay;
            // The rest of a sleep a checkpoint of an older build was taken in, its idle cycles counted
            // already: an interrupt ends it as it would have.
            if (state_ == kRunning && hart_.sleeping() && resumeTimer_ != nullptr) {
                cluster_.coreIdle(index_, true);
                waitEnd_ = resumeAt_;
                idleCounted_ = false;
                waitingAhead_ = idleWait_ = true;
                resumeTimer_->set(delay);
                scheduler_->wait(resumeSignal_);
                waitingAhead_ = idleWait_ = false;
                takeBackUnslept();
                continue;
            }
            cluster_.coreIdle(index_, false);
            scheduler_->wait(delay);
            continue;
        }
        cluster_.updateTimers(cluster_.mtimeAt(localTicks()));
        uint64_t budget = runCycles();
        const uint64_t step = stepRemaining_;
        if (step != 0)
            budget = std::min(budget, step);
        budget = std::min(budget, cyclesToNextTimerDeadline());

        if (debugHalt_ || !executionEnabled_) {
            cluster_.coreIdle(index_, true);
            spend(budget);
            continue;
        }
        const uint64_t resets = resets_;
        rv::Hart::Stop stop = rv::Hart::Stop::Budget;
        uint64_t used = budget;
        uint64_t unspent = budget;
        uint64_t ahead = 0; // retired since the last catch-up, not yet spent
        bool slept = false;
        if (state_ != kRunning) {
            used = idleWait(step, false);
            unspent = 0;
            slept = true;
        } else {
            cluster_.coreIdle(index_, false);
            runStartRetired_ = hart_.instructionsRetired();
            caughtUp_ = 0;
            running_ = true;
            const rv::Hart::RunResult result = hart_.run(budget);
            running_ = false;
            stop = result.stop;
            used = result.retired;
            unspent = used - caughtUp_;
            ahead = instructionCount() - runStartRetired_;
            // Asleep from the start, the core waits idle. A run that ends in WFI only books its
            // instructions: the next pass is the idle time.
            if (stop == rv::Hart::Stop::Sleeping && used == 0) {
                used = idleWait(step, true);
                unspent = 0;
                slept = true;
            }
        }
        // A console read gave way to a stop: the rest of the quantum passes, so the stop takes effect
        // before the call is made again; a step counts only what ran.
        if (stop == rv::Hart::Stop::Pending)
            spend(std::max<uint64_t>(budget - std::min(budget, caughtUp_), 1), ahead, true);
        else if (!slept && (unspent != 0 || used == 0))
            spend(std::max<uint64_t>(unspent, 1), ahead, true);

        // Reset while it waited: how the old program's run ended (its end, a breakpoint, a step's end)
        // is gone with it.
        if (resets_ != resets)
            continue;
        bool stopping = false;
        if (stop == rv::Hart::Stop::Halted) {
            state_ = kEnded;
            cluster_.programEnded(index_);
            stopping = true;
        } else if (stop == rv::Hart::Stop::Breakpoint && target_ != nullptr) {
            stopping = target_->breakpointReached(hart_.pc());
            if (stopping)
                debugHalt_ = true;
        }
        // A stop that a stepped console read gave way to ends the step: the next run is a run.
        uint64_t stepped = step;
        if (stop == rv::Hart::Stop::Pending && step != 0)
            stepRemaining_.compare_exchange_strong(stepped, 0);
        // A step that a debugger replaced meanwhile starts afresh from here.
        uint64_t expected = step;
        if (step != 0 && stepRemaining_.compare_exchange_strong(expected, step - std::min(step, used)) &&
            step <= used && target_ != nullptr) {
            debugHalt_ = true;
            target_->stepEnded();
            stopping = true;
        }
        // The stop takes effect at the end of this delta cycle: nothing more runs before it.
        if (stopping)
            scheduler_->wait(uint64_t(0));
    }
}

rv::HartEnvironment::SemihostOutcome Core::semihostCall(rv::Hart& hart)
{
    semihostAction_ = 1;
    if (target_ != nullptr)
        target_->semihostPrecall();
    if (semihostAction_ != 1) {
        semihostAction_ = 0;
        return SemihostOutcome::Continue;
    }
    Memory memory(*this);
    const Semihosting::Result result = semihosting_.call(hart.reg(10), hart.reg(11), memory);
    semihostAction_ = 0;
    if (result.pending)
        return SemihostOutcome::Again;
    if (result.exit) {
        cluster_.setExitStatus(result.exitStatus);
        return SemihostOutcome::Halt;
    }
    hart.setReg(10, result.value);
    return SemihostOutcome::Continue;
}

} // namespace tavcores
