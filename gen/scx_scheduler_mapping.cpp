/*
 * Runs a scheduler's threads, timers and thread signals on the SystemC kernel, with ticks counted
 * in units of SystemC's time resolution. A thread or timer is the owner half of a pair whose other
 * half holds the spawned SystemC process; either half can end first, so each tells the other
 * before it goes. Waits and timer events go straight to the kernel, while stop requests and
 * callbacks from other host threads are marked pending and served by one process of the scheduler.
 * Environment settings decide whether quantum sizes are handed to the runnables and whether a
 * thread's local time counts in timers.
 */
#include "gen/scx_scheduler_mapping.h"

#include "gen/scx_report_handler.h"
#include "gen/scx_sc_time_from_value.h"
#include "gen/scx_simcontrol_if.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <tlm>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

// Traces cost one test of the verbose flags when their group is off.
#define SCX_SCHED_TRACE(scheduler, group, msg_type, ...)                                                               \
    do {                                                                                                               \
        if ((scheduler)->traces(group))                                                                                \
            (scheduler)->trace(msg_type, __FILE__, __LINE__, __VA_ARGS__);                                             \
    } while (0)

namespace scx {

using kl::v1_scheduler::FrequencySource;
using kl::v1_scheduler::SchedulerRunnable;

namespace {

const char* const kSchedulerType = "scx::scheduler_mapping";
const char* const kThreadType = "scx::scheduler_mapping_Thread";
const char* const kTimerType = "scx::scheduler_mapping_Timer";
const char* const kThreadSignalType = "scx::scheduler_mapping_ThreadSignal";
const char* const kScThreadType = "scx::scheduler_mapping_sc_thread";
const char* const kScMethodType = "scx::scheduler_mapping_sc_method";
const char* const kScEventType = "scx::scheduler_mapping_sc_event";

const char* const kAnonymousTimer = "(anonymous timer)";
const char* const kAnonymousThreadSignal = "(anonymous thread signal)";
const char* const kAnonymousThread = "(anonymous thread)";
const char* const kUnknownThread = "(unkown)";

constexpr uint64_t kDefaultStackSize = 0x20000;
constexpr uint64_t kStackGranule = 4096;

// For trace arguments: a null pointer must not reach a %s.
const char* orNull(const char* text)
{
    return text != nullptr ? text : "(NULL)";
}

bool readEnvironment(const char* name, std::string& value)
{
    return QZEnvironmentVariables::try_get_env(name, value, true);
}

bool environmentIsExactlyOne(const char* name)
{
    std::string value;
    // The text must be exactly "1"; "01" or "true" leave the setting off.
    return readEnvironment(name, value) && value == "1";
}

// As the host's 32-bit strtoul with base detection reads it: out-of-range values saturate.
uint32_t readVerboseFlags(const std::string& text)
{
    // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8, and a text without a number
    // is 0. "0x1FFFFFFFF" does not fit in 32 bits and becomes 0xFFFFFFFF.
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 0);
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// Stack of a scheduler thread: at least 128 KiB, whole pages, and what SystemC can take (an int).
int threadStackSize(SchedulerRunnable* runnable)
{
    // The largest multiple of 4096 that fits in an int, 2147479552.
    constexpr uint64_t kLargest = (uint64_t(INT_MAX) / kStackGranule) * kStackGranule;
    uint64_t size = kDefaultStackSize;
    uint64_t wanted = 0;
    // The runnable can only enlarge the default: a wish for 100000 bytes still gives 131072.
    if (runnable != nullptr && runnable->getThreadProperty(SchedulerRunnable::TP_STACK_SIZE, &wanted) && wanted > size)
        size = wanted;
    if (size > kLargest)
        return static_cast<int>(kLargest);
    // Rounds up to whole granules: 200000 becomes 49 * 4096 = 200704. The cap was tested first and
    // is itself a multiple, so rounding cannot push the size past the range of int.
    return static_cast<int>((size + kStackGranule - 1) / kStackGranule * kStackGranule);
}

// Cycles of a clock at `hertz` in `seconds`: 0 for no time, else at least one.
uint64_t secondsToCycles(double seconds, double hertz)
{
    if (seconds == 0.0)
        return 0;
    // Rounds up: 0.25 s at 10 Hz is 2.5 cycles and becomes 3. A frequency of 0 gives 0 here, which
    // the next line lifts to 1, so a thread without a frequency source gets one cycle for a
    // nonzero time.
    const uint64_t cycles = kl::v1_scheduler::truncateToUint64(std::ceil(seconds * hertz));
    return cycles == 0 ? 1 : cycles;
}

// sc_time_stamp() without the call into the library: timers read it on every arming.
uint64_t currentTicks()
{
    return sc_core::sc_get_curr_simcontext()->time_stamp().value();
}

double globalQuantumSeconds()
{
    return tlm::tlm_global_quantum::instance().get().to_seconds();
}

const sc_core::sc_object* currentProcess()
{
    // Null when no process is running. The result serves as a map key and for identity tests; it
    // is not dereferenced here.
    return sc_core::sc_get_current_process_b();
}

} // namespace

// One SystemC event with the traces of its three uses.
class scheduler_mapping_sc_event {
public:
    scheduler_mapping_sc_event(scheduler_mapping* scheduler, const char* name) : scheduler_(scheduler), name_(name) {}

    // Zero ticks mean the next delta cycle, not an immediate notification. A SystemC event keeps
    // only its earliest pending notification, so whoever wants to move it to a later time has to
    // call cancel() first.
    void notify(uint64_t ticks)
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_SYSTEMC, kScEventType,
                        "notify('%s'): sc_event::notify(%llu)", name_, static_cast<unsigned long long>(ticks));
        event_.notify(sc_time_from_value(ticks));
    }
    void notify()
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_SYSTEMC, kScEventType, "notify('%s'): sc_event::notify()",
                        name_);
        // Immediate notification: processes waiting on the event become runnable in the current
        // evaluation phase, and nothing is kept for those that start to wait later.
        event_.notify();
    }
    void cancel()
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_SYSTEMC, kScEventType, "notify('%s'): sc_event::cancel()",
                        name_);
        event_.cancel();
    }
    sc_core::sc_event& event() { return event_; }

private:
    scheduler_mapping* scheduler_;
    // Borrowed, not copied; the timers and thread signals both pass a string literal.
    const char* name_;
    sc_core::sc_event event_;
};

// What a SystemC thread object needs of the scheduler thread that owns it.
class scheduler_mapping_sc_thread_runnable {
public:
    virtual const char* get_name() = 0;
    virtual void run() = 0;
    virtual void set_default_quantum_size(double seconds) = 0;
    virtual void break_quantum(double seconds) = 0;
    virtual void set_next_quantum_size(double seconds) = 0;
    virtual bool stop_request() = 0;
    // The SystemC thread has ended; it is no longer the owner's.
    virtual void sc_thread_terminated() = 0;
    virtual SchedulerRunnable* get_runnable() = 0;
    virtual ~scheduler_mapping_sc_thread_runnable() {}
};

// What a SystemC method object needs of the timer that owns it.
class scheduler_mapping_sc_method_runnable {
public:
    virtual const char* get_name() = 0;
    // Called while the method object is ending. The owner must drop its pointer here, because the
    // object is deleted afterwards.
    virtual void sc_method_terminated() = 0;
    virtual void run() = 0;
    virtual ~scheduler_mapping_sc_method_runnable() {}
};

// A SystemC thread running a scheduler thread's body. Once started it is never
// killed: when it ends it suspends its process, which keeps the coroutine (and
// whatever the body left on its stack) alive for the rest of the simulation.
class scheduler_mapping_sc_thread {
public:
    scheduler_mapping_sc_thread(scheduler_mapping* scheduler, scheduler_mapping_sc_thread_runnable* owner)
        : scheduler_(scheduler), owner_(owner)
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kScThreadType,
                        "scheduler_mapping_sc_thread() name=%s", owner_->get_name());
        const int stackSize = threadStackSize(owner_->get_runnable());
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_SYSTEMC, kScThreadType,
                        "scheduler_mapping_sc_thread('%s'): sc_core::sc_spawn(thread_proc, stack_size=%d)",
                        owner_->get_name(), stackSize);
        sc_core::sc_spawn_options options;
        options.set_stack_size(stackSize);
        // The process captures this object, so the object may only be deleted once the process can
        // no longer run. sc_spawn merely makes the process runnable; handle_, process_ and the map
        // entry are therefore set before thread_proc begins.
        handle_ = sc_core::sc_spawn([this] { thread_proc(); }, nullptr, &options);
        process_ = handle_.get_process_object();
        scheduler_->add_sc_thread(process_, this);
    }

    scheduler_mapping_sc_thread_runnable* owner() { return owner_; }

    // From the owner's destructor or the end of the body. Does not return when
    // the caller is this SystemC thread itself.
    void terminate()
    {
        // Read now, because forget_owner clears owner_ and the last trace still needs the name.
        const char* name = owner_ != nullptr ? owner_->get_name() : "(NULL)";
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kScThreadType, "terminate() name=%s", name);
        // The map entry stays for now. When the process gets its first turn, thread_proc sets
        // started_ and comes back here, and the second call takes the full path below.
        if (!started_) {
            // The process still runs once, finds no owner and ends then.
            forget_owner();
            return;
        }
        // From here on current_thread() no longer finds an owner for this process.
        scheduler_->remove_sc_thread(process_);
        forget_owner();
        // A thread that suspends itself switches away inside suspend() and does not come back,
        // since nothing here resumes it. This object therefore stays allocated together with its
        // coroutine, and the delete below is only reached when another process, or code outside
        // the processes, ends the thread.
        if (currentProcess() == process_) {
            handle_.suspend();
            return;
        }
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kScThreadType,
                        "~scheduler_mapping_sc_thread() name=%s", name);
        // The target is suspended before the delete, so that its body cannot continue with members
        // of a deleted object.
        handle_.suspend();
        handle_ = sc_core::sc_process_handle();
        delete this;
    }

private:
    void forget_owner()
    {
        if (owner_ == nullptr)
            return;
        // The owner clears its pointer and marks itself terminated, which also keeps a later
        // start() from spawning a second process. On a second pass through terminate() there is no
        // owner left and nothing to tell.
        owner_->sc_thread_terminated();
        owner_ = nullptr;
    }

    void thread_proc()
    {
        // Set before anything else: from now on terminate() has to suspend the process instead of
        // waiting for its first turn.
        started_ = true;
        // The owner was destroyed between the spawn and this first run.
        if (owner_ == nullptr) {
            terminate();
            return;
        }
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kScThreadType, "thread_proc() name=%s: enter",
                        owner_->get_name());
        if (scheduler_->quantum_handover()) {
            const double quantum = globalQuantumSeconds();
            SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kScThreadType,
                            "set_default_quantum_size() name=%s: tlm::tlm_global_quantum::instance().get()=%.9fs",
                            owner_->get_name(), quantum);
            // start() has already passed the quantum on, but a process spawned before the
            // simulation begins gets its first turn later, and the global quantum may have been
            // changed in between.
            owner_->set_default_quantum_size(quantum);
        }
        try {
            owner_->run();
            SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kScThreadType,
                            "thread_proc() name=%s: thread terminated because thread function returned",
                            owner_->get_name());
        } catch (const sc_core::sc_unwind_exception&) {
            // SystemC ends a killed process by throwing this through its body, and the kernel must
            // get it back. terminate() is left out on this path.
            throw;
        } catch (const std::exception& e) {
            // owner_ is still set here: destroying the owner goes through terminate(), which does
            // not let this body go on.
            scheduler_->warning(owner_->get_name(), __FILE__, __LINE__, "Uncaught exception, thread terminated - %s",
                                e.what());
        } catch (...) {
            scheduler_->warning(owner_->get_name(), __FILE__, __LINE__, "Uncaught exception, thread terminated");
        }
        terminate();
    }

    scheduler_mapping* scheduler_;
    scheduler_mapping_sc_thread_runnable* owner_;
    sc_core::sc_process_handle handle_;
    // Key in the scheduler's map and the identity compared with the current process.
    const sc_core::sc_object* process_ = nullptr;
    bool started_ = false;
};

// The SystemC method behind a timer: statically sensitive to the timer's event,
// it runs the expiry each time the event fires.
class scheduler_mapping_sc_method {
public:
    scheduler_mapping_sc_method(scheduler_mapping* scheduler, scheduler_mapping_sc_event* event,
                                scheduler_mapping_sc_method_runnable* owner)
        : scheduler_(scheduler), event_(event), owner_(owner)
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kScMethodType,
                        "scheduler_mapping_sc_method() name=%s", owner_->get_name());
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_SYSTEMC, kScMethodType,
                        "scheduler_mapping_sc_method('%s'): sc_core::sc_spawn(method_proc, stack_size=%d)",
                        owner_->get_name(), static_cast<int>(kDefaultStackSize));
        sc_core::sc_spawn_options options;
        options.spawn_method();
        // Without this the kernel would run the method once at the start, before the timer's event
        // has fired.
        options.dont_initialize();
        options.set_stack_size(static_cast<int>(kDefaultStackSize));
        // Static sensitivity needs the event to exist already, so the timer builds its event
        // before it creates this object.
        options.set_sensitivity(&event_->event());
        handle_ = sc_core::sc_spawn([this] { method_proc(); }, nullptr, &options);
        process_ = handle_.get_process_object();
        scheduler_->add_sc_method(process_, this);
    }

    // The owner is going away: a method that has run ends for good; one that has
    // not only forgets its owner (it is never triggered again).
    void release_by_owner()
    {
        // A method that has not run keeps its object, as its process still captures it. The timer
        // has cancelled its event before it calls this.
        if (started_) {
            terminate();
            return;
        }
        scheduler_->remove_sc_method(process_);
        owner_ = nullptr;
    }

private:
    void method_proc();

    // Ends the method for good: its process is suspended and this object goes
    // (after the body, when the body itself got here).
    void terminate()
    {
        scheduler_->remove_sc_method(process_);
        if (owner_ != nullptr) {
            // When the timer's destructor got here, this still calls back into that timer, which
            // clears its method_ before this object goes.
            owner_->sc_method_terminated();
            owner_ = nullptr;
        }
        // Unlike a thread, a method that suspends itself runs on to its end; only later triggers
        // are held back. The steps below are therefore reached from inside the body too.
        handle_.suspend();
        handle_ = sc_core::sc_process_handle();
        // The callback may delete its own timer and so end this method while method_proc is still
        // on the stack and about to read the members. In that case method_proc does the delete.
        if (inBody_)
            deleteAfterBody_ = true;
        else
            delete this;
    }

    scheduler_mapping* scheduler_;
    scheduler_mapping_sc_event* event_;
    scheduler_mapping_sc_method_runnable* owner_;
    sc_core::sc_process_handle handle_;
    const sc_core::sc_object* process_ = nullptr;
    bool started_ = false;
    bool inBody_ = false;
    bool deleteAfterBody_ = false;
};

// A one-shot timer. arm() notifies the event at the expiry, the event triggers the method, and the
// method calls expire(). A callback that returns 100 each time makes it a periodic timer with a
// period of 100 ticks; setting an armed timer replaces its expiry.
class scheduler_mapping_Timer final : public kl::v1_scheduler::Timer, public scheduler_mapping_sc_method_runnable {
public:
    scheduler_mapping_Timer(scheduler_mapping* scheduler, const char* name, kl::v1_scheduler::TimerCallback* callback)
        : name_(name), scheduler_(scheduler), callback_(callback), event_(scheduler, "timer_loop_event")
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_TIMERS, kTimerType, "scheduler_mapping_Timer() name=%s",
                        name_.c_str());
        // Created in the body, when name_ and event_ are complete: the method's constructor asks
        // for the name and takes the event's sensitivity.
        method_ = new scheduler_mapping_sc_method(scheduler_, &event_, this);
    }

    ~scheduler_mapping_Timer() override
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_TIMERS, kTimerType, "~scheduler_mapping_Timer() name=%s",
                        name_.c_str());
        // The callback is destroying its own timer. The flag lives on the stack of expire(), which
        // reads it after the callback and then leaves the members alone.
        if (destroyedWhileExpiring_ != nullptr)
            *destroyedWhileExpiring_ = true;
        // Cancelled before the method is released, because a method that has not run yet counts on
        // never being triggered.
        disarm();
        scheduler_->remove_timer(this);
        if (method_ != nullptr)
            method_->release_by_owner();
    }

    const char* getName() override { return name_.c_str(); }

    void setFrequency(FrequencySource*) override
    {
        scheduler_->warning(SCX_ID_QZ_DEPRECATION, __FILE__, __LINE__, "%s: kl::Timer::setFrequency() is not supported",
                            name_.c_str());
    }

    void cancel() override
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_TIMERS, kTimerType, "cancel() name=%s", name_.c_str());
        disarm();
    }

    bool set(uint64_t ticks) override
    {
        // A thread can have run ahead of the kernel's time. When it is 300 ticks ahead and asks
        // for 1000, the event has to fire 1300 ticks from the kernel's now. The local time is 0
        // unless its setting is on.
        const uint64_t local = scheduler_->caller_local_time();
        // A sum that does not fit is held at the largest tick count instead of wrapping round to
        // an early expiry.
        ticks = ticks > ~uint64_t(0) - local ? ~uint64_t(0) : ticks + local;
        arm(ticks);
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_TIMERS, kTimerType, "set(ticks=%llu)=%d name=%s",
                        static_cast<unsigned long long>(ticks), 1, name_.c_str());
        return true;
    }

    bool isSet() override
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_TIMERS, kTimerType,
                        "isSet()=%d name=%s (timer_interval=%llu)", armed_ ? 1 : 0, name_.c_str(),
                        static_cast<unsigned long long>(interval_));
        return armed_;
    }

    uint64_t remaining() override
    {
        const uint64_t now = currentTicks();
        uint64_t left = 0;
        if (armed_) {
            // Counterpart of set(). Armed at 1000 for 500 ticks and asked at 1200, 300 are left; a
            // caller 100 ticks ahead sees 200, and one 400 ahead sees 0 rather than a wrapped
            // number.
            const uint64_t expiry = startTime_ + interval_;
            left = expiry > now ? expiry - now : 0;
            left -= std::min(left, scheduler_->caller_local_time());
        }
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_TIMERS, kTimerType,
                        "remaining()=%llu name=%s current=%llu", static_cast<unsigned long long>(left), name_.c_str(),
                        static_cast<unsigned long long>(now));
        return left;
    }

    const char* get_name() override { return name_.c_str(); }

    void sc_method_terminated() override
    {
        // After a callback has thrown, this still points into the stack frame of an expire() that
        // is gone. The destructor would write through it.
        destroyedWhileExpiring_ = nullptr;
        // With no method left, arm() does nothing, so later calls of set() leave the timer
        // unarmed.
        method_ = nullptr;
        disarm();
    }

    // The expiry: the timer is unarmed while its callback runs, and the callback's
    // result (when not 0) arms it again. Inlined into the method's body, its one caller on the hot path.
    void run() override { expire(); }
    __attribute__((always_inline)) void expire()
    {
        // The method was already triggered when another process cancelled the timer in the same
        // evaluation phase.
        if (!armed_)
            return;
        // The notification that woke the method is spent, unless the timer was
        // armed again since: then it is pending and is cancelled.
        const uint64_t now = currentTicks();
        // Suppose the event fires at 1000 and, before the method runs, another process sets the
        // timer for 500 more ticks. The expiry is then 1500, not now: the callback runs at 1000
        // and the notification for 1500 is dropped. An interval of 0 matches now whether or not
        // its delta notification has fired, so it is cancelled in both cases; without a pending
        // notification cancel() has no effect.
        if (interval_ == 0 || startTime_ + interval_ != now)
            event_.cancel();
        // Cleared before the callback, so that isSet() is false inside it and a set() made there
        // starts afresh.
        armed_ = false;
        interval_ = 0;
        // No cleanup on the way out of an exception: SystemC's coroutines leave
        // AddressSanitizer unsure of the main stack, and unwinding through a
        // cleanup trips it. The method's end notice forgets the flag instead.
        bool destroyed = false;
        destroyedWhileExpiring_ = &destroyed;
        // The callback may set, cancel or destroy this timer. Members may be touched again only
        // after the flag has been tested.
        const uint64_t next = callback_->timerExpired();
        if (destroyed)
            return;
        destroyedWhileExpiring_ = nullptr;
        // A nonzero result replaces what a set() inside the callback arranged; a result of 0
        // leaves that set() in force.
        if (next != 0)
            arm(next, now);
    }

private:
    void arm(uint64_t ticks, uint64_t now = currentTicks())
    {
        // A timer whose method has ended never expires again.
        if (method_ == nullptr)
            return;
        // Needed when the new expiry is later: armed for 100 and then for 500, the event would
        // ignore the second notification and fire at 100.
        if (armed_)
            event_.cancel();
        armed_ = true;
        interval_ = ticks;
        startTime_ = now;
        event_.notify(ticks);
    }

    void disarm()
    {
        // startTime_ keeps its old value when the timer is disarmed; it is read only while armed_
        // is true.
        if (!armed_)
            return;
        event_.cancel();
        armed_ = false;
        interval_ = 0;
    }

    std::string name_;
    scheduler_mapping* scheduler_;
    kl::v1_scheduler::TimerCallback* callback_;
    // Ticks from startTime_ to the expiry. An armed timer can have 0 here as well, so only armed_
    // tells whether the timer runs.
    uint64_t interval_ = 0;
    uint64_t startTime_ = 0;
    scheduler_mapping_sc_event event_;
    scheduler_mapping_sc_method* method_ = nullptr;
    bool armed_ = false;
    // Points to the local flag of the expire() now on the stack, and is null when none is running.
    bool* destroyedWhileExpiring_ = nullptr;
};

// Calls the timer's expiry directly: every method of this scheduler belongs to a timer.
void scheduler_mapping_sc_method::method_proc()
{
    started_ = true;
    if (owner_ == nullptr)
        return;
    SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kScMethodType, "method_proc() name=%s: enter",
                    owner_->get_name());
    bool failed = false;
    // While this is set, terminate() leaves the delete to this function.
    inBody_ = true;
    try {
        static_cast<scheduler_mapping_Timer*>(owner_)->expire();
    } catch (const sc_core::sc_unwind_exception&) {
        inBody_ = false;
        throw;
    } catch (const std::exception& e) {
        // owner_ can be null here: the callback may have destroyed its timer before it threw.
        scheduler_->warning(owner_ != nullptr ? owner_->get_name() : "(NULL)", __FILE__, __LINE__,
                            "Uncaught exception, thread terminated - %s", e.what());
        failed = true;
    } catch (...) {
        scheduler_->warning(owner_ != nullptr ? owner_->get_name() : "(NULL)", __FILE__, __LINE__,
                            "Uncaught exception, method terminated");
        failed = true;
    }
    inBody_ = false;
    // Tested before the failure case. terminate() has already run for this object, so a callback
    // that both destroyed its timer and threw must not end the method a second time.
    if (deleteAfterBody_) {
        delete this;
        return;
    }
    if (failed) {
        // A callback that throws ends the method for good. The timer object lives on, but it can
        // no longer be armed.
        terminate();
        return;
    }
    SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kScMethodType, "method_proc() name=%s: leave",
                    owner_ != nullptr ? owner_->get_name() : "(NULL)");
}

// The owner half of a scheduler thread. It keeps the runnable and the frequency that turns quantum
// times in seconds into cycles, and it creates the SystemC process in start(). At most one process
// is made in its lifetime.
class scheduler_mapping_Thread final : public kl::v1_scheduler::SchedulerThread,
                                       public kl::v1_scheduler::FrequencyObserver,
                                       public scheduler_mapping_sc_thread_runnable {
public:
    scheduler_mapping_Thread(scheduler_mapping* scheduler, const char* name, SchedulerRunnable* runnable)
        : name_(name), scheduler_(scheduler), runnable_(runnable)
    {
    }

    ~scheduler_mapping_Thread() override
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kThreadType,
                        "~scheduler_mapping_Thread() name=%s", name_.c_str());
        // The source must not notify an observer that is gone.
        if (source_ != nullptr)
            source_->removeObserver(this);
        scheduler_->remove_thread(this);
        // Has to be the last step: when a thread destroys its own object, terminate() does not
        // return and nothing after it in this destructor would run.
        if (scThread_ != nullptr)
            scThread_->terminate();
    }

    const char* getName() override { return name_.c_str(); }

    void setFrequency(FrequencySource* source) override
    {
        // The frequency only matters for quantum sizes, which are handed over in this one mode.
        // The source is still recorded and observed after the warning.
        if (!scheduler_->quantum_handover())
            scheduler_->warning(SCX_ID_QZ_DEPRECATION, __FILE__, __LINE__,
                                "%s: kl::SchedulerThread::setFrequency() is not supported", name_.c_str());
        // Leaving the old source before joining the new one keeps a single registration, also when
        // the same source is set again.
        if (source_ != nullptr)
            source_->removeObserver(this);
        source_ = source;
        frequency_ = source_ != nullptr ? source_->getFrequency() : 0.0;
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kThreadType, "setFrequency(%s:%.1fHz) name=%s",
                        source_ != nullptr ? orNull(source_->getName()) : "(NULL)", frequency_, name_.c_str());
        if (source_ != nullptr)
            source_->addObserver(this);
    }

    void start() override
    {
        // Neither a running nor an ended thread is started; both calls are ignored.
        if (scThread_ != nullptr || terminated_)
            return;
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kThreadType, "start() name=%s", name_.c_str());
        if (scheduler_->quantum_handover()) {
            const double quantum = globalQuantumSeconds();
            SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kThreadType,
                            "set_default_quantum_size() name=%s: tlm::tlm_global_quantum::instance().get()=%.9fs",
                            name_.c_str(), quantum);
            // The runnable gets its default quantum before the process exists, so it is in place
            // ahead of the first threadProc().
            set_default_quantum_size(quantum);
        }
        scThread_ = new scheduler_mapping_sc_thread(scheduler_, this);
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kThreadType, "start() name=%s returned",
                        name_.c_str());
    }

    SchedulerRunnable* getRunnable() override { return runnable_; }

    void notifyFrequencyChanged(FrequencySource*) override
    {
        // Reads the observed source again; the argument is not used.
        frequency_ = source_ != nullptr ? source_->getFrequency() : 0.0;
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kThreadType,
                        "notifyFrequencyChanged(%s:%.1fHz) name=%s",
                        source_ != nullptr ? orNull(source_->getName()) : "(NULL)", frequency_, name_.c_str());
    }

    void notifyFrequencySourceDestroyed(FrequencySource*) override
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kThreadType,
                        "notifyFrequencySourceDestroyed(%s:%.1fHz) name=%s",
                        source_ != nullptr ? orNull(source_->getName()) : "(NULL)", frequency_, name_.c_str());
        // With the pointer cleared, the destructor and setFrequency() do not try to leave a source
        // that no longer exists. The frequency of 0 makes later nonzero quantum times one cycle
        // each.
        source_ = nullptr;
        frequency_ = 0.0;
    }

    const char* get_name() override { return name_.c_str(); }
    // Runs on the stack of the SystemC thread. Its return ends the thread, which cannot be started
    // again.
    void run() override { runnable_->threadProc(); }

    void set_default_quantum_size(double seconds) override
    {
        const uint64_t cycles = secondsToCycles(seconds, frequency_);
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kThreadType,
                        "set_default_quantum_size(%.9fs) name=%s: "
                        "runnable->setThreadProperty(TP_DEFAULT_QUANTUM_SIZE, ticks=%llu)",
                        seconds, name_.c_str(), static_cast<unsigned long long>(cycles));
        runnable_->setThreadProperty(SchedulerRunnable::TP_DEFAULT_QUANTUM_SIZE, cycles);
    }

    void break_quantum(double seconds) override
    {
        const uint64_t cycles = secondsToCycles(seconds, frequency_);
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREADS, kThreadType,
                        "break_quantum(%.9fs) name=%s: runnable->breakQuantum(ticks=%llu)", seconds, name_.c_str(),
                        static_cast<unsigned long long>(cycles));
        runnable_->breakQuantum(cycles);
    }

    void set_next_quantum_size(double seconds) override
    {
        const uint64_t cycles = secondsToCycles(seconds, frequency_);
        SCX_SCHED_TRACE(
            scheduler_, scheduler_mapping::TRACE_THREADS, kThreadType,
            "set_next_quantum_size(%.9fs) name=%s: runnable->setThreadProperty(TP_BREAK_QUANTUM, ticks=%llu)", seconds,
            name_.c_str(), static_cast<unsigned long long>(cycles));
        runnable_->setThreadProperty(SchedulerRunnable::TP_BREAK_QUANTUM, cycles);
    }

    bool stop_request() override { return runnable_->stopRequest(); }

    void sc_thread_terminated() override
    {
        // The process object deletes itself or stays behind with its coroutine; either way this
        // pointer must not be used again.
        scThread_ = nullptr;
        terminated_ = true;
    }

    SchedulerRunnable* get_runnable() override { return runnable_; }

private:
    std::string name_;
    scheduler_mapping* scheduler_;
    FrequencySource* source_ = nullptr;
    // Last value read from source_, in Hz; 0 while there is no source.
    double frequency_ = 0.0;
    // Not owned: it has to outlive this object, and the destructor leaves it alone.
    SchedulerRunnable* runnable_;
    scheduler_mapping_sc_thread* scThread_ = nullptr;
    bool terminated_ = false;
};

// One SystemC event under the scheduler's interface. A notification is not stored, so a thread
// that begins to wait after notify() sleeps until the next one.
class scheduler_mapping_ThreadSignal final : public kl::v1_scheduler::ThreadSignal {
public:
    scheduler_mapping_ThreadSignal(scheduler_mapping* scheduler, const char* name)
        : name_(name), scheduler_(scheduler), event_(scheduler, "thread_signal")
    {
    }

    ~scheduler_mapping_ThreadSignal() override
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREAD_SIGNALS, kThreadSignalType,
                        "~scheduler_mapping_ThreadSignal() name=%s", name_.c_str());
        scheduler_->remove_thread_signal(this);
    }

    const char* getName() override { return name_.c_str(); }

    // Only threads waiting now are woken; before the simulation starts nothing is.
    void notify() override
    {
        // The traced variant does the same work in a separate cold function, which keeps this
        // frequent path short.
        if (scheduler_->tracing()) {
            notify_traced();
            return;
        }
        if (sc_core::sc_is_running())
            event_.event().notify();
    }

    sc_core::sc_event& event() { return event_.event(); }

private:
    __attribute__((noinline, cold)) void notify_traced()
    {
        SCX_SCHED_TRACE(scheduler_, scheduler_mapping::TRACE_THREAD_SIGNALS, kThreadSignalType, "notify() name=%s",
                        name_.c_str());
        if (sc_core::sc_is_running())
            event_.notify();
    }

    std::string name_;
    scheduler_mapping* scheduler_;
    scheduler_mapping_sc_event event_;
};

// A request that any host thread raises and the simulation thread serves: on
// the simulation thread its event is notified directly, from elsewhere through
// SystemC's thread-safe asynchronous update.
class async_request : public sc_core::sc_prim_channel {
public:
    async_request(const char* name, scheduler_mapping* owner) : sc_core::sc_prim_channel(name), owner_(owner) {}

    const char* kind() const override { return "sc_prim_channel"; }
    bool pending() const { return pending_.load(std::memory_order_acquire); }

    void raise()
    {
        // Only the caller that turns the flag on wakes the kernel. Requests raised before the next
        // clear() merge into that one.
        if (pending_.exchange(true, std::memory_order_acq_rel))
            return;
        if (owner_->is_simulation_thread()) {
            // Delta notification, so the serving process runs after the current evaluation phase
            // and not in the middle of it.
            event_.notify(sc_core::SC_ZERO_TIME);
        } else {
            // The one call SystemC allows from a foreign thread. The kernel runs update() on its
            // own thread later, and the event is touched only there. The wake that follows ends a
            // sleep in sleep_until_host_input.
            async_request_update();
            owner_->wake_host_input();
        }
    }

    void clear()
    {
        pending_.store(false, std::memory_order_release);
        // Takes back a wake-up that has not been delivered yet, so that the serving process is not
        // woken for nothing.
        event_.cancel();
    }

    const sc_core::sc_event& event() const { return event_; }

    // While attached, a starved kernel waits for the requests of other threads instead of ending.
    void keep_kernel(bool keep)
    {
        // SystemC's attach and detach calls must stay in balance, so repeating the current state
        // does nothing.
        if (keep == kept_)
            return;
        kept_ = keep;
        if (keep)
            async_attach_suspending();
        else
            async_detach_suspending();
    }

private:
    void update() override
    {
        // The request may have been cleared between the asynchronous raise and this update phase;
        // then there is nothing left to wake for.
        if (pending())
            event_.notify(sc_core::SC_ZERO_TIME);
        else
            event_.cancel();
    }

    std::atomic<bool> pending_{false};
    scheduler_mapping* owner_;
    sc_core::sc_event event_;
    bool kept_ = false;
};

// Acknowledges stop requests raised outside any runnable: the controller clears
// the request through it.
class clear_stop_request_proxy_class final : public SchedulerRunnable {
public:
    explicit clear_stop_request_proxy_class(scheduler_mapping* scheduler) : scheduler_(scheduler) {}
    const char* getName() override { return "scx::clear_stop_request_proxy_class"; }
    void threadProc() override {}
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override { scheduler_->clear_stop_request(); }
    bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
    bool getThreadProperty(ThreadProperty, uint64_t*) override { return false; }

private:
    scheduler_mapping* scheduler_;
};

scheduler_mapping::scheduler_mapping(scx_simcontrol_if* controller)
    : controller_(controller), registry_("scx::scheduler_mapping::schedulerInterfaceRegistry", true)
{
    // Without a controller there is no reporter, and trace() and warning() return without output.
    if (controller_ != nullptr)
        reporter_ = controller_->get_report_handler();
    std::string value;
    if (readEnvironment("SCX_EVS_VERBOSE", value)) {
        verbose_ = readVerboseFlags(value);
        if (verbose_ != 0)
            trace(kSchedulerType, __FILE__, __LINE__, "scheduler_mapping(): enabled verbose messages (flags 0x%04X)",
                  verbose_);
    }
    trace("scx::scx_report_sc_time_has_from_value()", __FILE__, __LINE__,
          "SystemC implementation has sc_core::sc_time::from_value(sc_dt::uint64)");
    // Provisional, for calls made before the simulation runs. async_thread_proc stores the id
    // again from inside the kernel, in case another host thread runs the simulation.
    simulationThread_.store(std::this_thread::get_id());

    // SystemC accepts new primitive channels only before the end of elaboration, so the scheduler
    // has to be constructed before the simulation starts.
    stopRequest_ = std::make_unique<async_request>("scx::async_stop_request", this);
    clearStopProxy_ = std::make_unique<clear_stop_request_proxy_class>(this);
    callbackRequest_ = std::make_unique<async_request>("scx::pending_async_callbacks", this);
    // Spawned after both requests and the proxy, which its body uses.
    asyncThread_ = sc_core::sc_spawn([this] { async_thread_proc(); }, "scx::async_thread");
    SCX_SCHED_TRACE(this, TRACE_STOP, kSchedulerType, "scheduler_mapping(): created async_thread...");

    registry_.RegisterInterface(IFNAME(), IFREVISION(), this);
    registry_.RegisterInterface(kl::IdleSimulationInterface::IFNAME(), kl::IdleSimulationInterface::IFREVISION(),
                                &idleSimulation_);
    quantumHandover_ = environmentIsExactlyOne("KORROW_DISABLE_TA");
    timerLocalTime_ = environmentIsExactlyOne("QZ_SCX_ENABLE_TIMER_LOCAL_TIME");
    // Lets wait() on a thread signal skip the traces and the quantum step with a single test. It
    // must be computed after both inputs are known.
    plainWait_ = verbose_ == 0 && !quantumHandover_;
}

scheduler_mapping::~scheduler_mapping()
{
    // The asynchronous thread waits on the requests' events: it must never run again.
    if (sc_core::sc_is_running() && asyncThread_.valid() && !asyncThread_.terminated() &&
        currentProcess() != asyncThread_.get_process_object())
        asyncThread_.suspend();
    // When this destructor runs on the asynchronous thread itself, that thread is not suspended
    // above, since it would stop right there with the destruction half done.
    asyncThread_ = sc_core::sc_process_handle();
    // Gives back the attachment that set_idle may have made, so that the kernel can end once
    // nothing is scheduled.
    callbackRequest_->keep_kernel(false);
}

eslapi::CAInterface* scheduler_mapping::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                        eslapi::if_rev_t* actualRev)
{
    return registry_.ObtainInterface(ifName, minRev, actualRev);
}

// Returns null without a callback. The set of timers only keeps track: the timer takes itself out
// in its destructor, and nothing here deletes it.
kl::v1_scheduler::Timer* scheduler_mapping::createTimer(const char* name, TimerCallback* callback)
{
    SCX_SCHED_TRACE(this, TRACE_TIMERS, kSchedulerType, "createTimer(name=%s)", orNull(name));
    if (callback == nullptr)
        return nullptr;
    auto* timer = new scheduler_mapping_Timer(this, name != nullptr ? name : kAnonymousTimer, callback);
    add_timer(timer);
    return timer;
}

kl::v1_scheduler::ThreadSignal* scheduler_mapping::createThreadSignal(const char* name)
{
    SCX_SCHED_TRACE(this, TRACE_THREAD_SIGNALS, kSchedulerType, "createThreadSignal(name=%s)", orNull(name));
    auto* signal = new scheduler_mapping_ThreadSignal(this, name != nullptr ? name : kAnonymousThreadSignal);
    add_thread_signal(signal);
    return signal;
}

// Returns null without a runnable. No SystemC process exists yet: that is left to start(), so a
// frequency can be set first.
kl::v1_scheduler::SchedulerThread* scheduler_mapping::createThread(const char* name, SchedulerRunnable* runnable)
{
    SCX_SCHED_TRACE(this, TRACE_THREADS, kSchedulerType, "createThread(name=%s, runnable=%s)", orNull(name),
                    runnable != nullptr ? orNull(runnable->getName()) : "(NULL)");
    if (runnable == nullptr)
        return nullptr;
    auto* thread = new scheduler_mapping_Thread(this, name != nullptr ? name : kAnonymousThread, runnable);
    add_thread(thread);
    return thread;
}

void scheduler_mapping::wait(ThreadSignal* signal)
{
    // Returns at once for a null signal, without giving other processes a turn.
    if (signal == nullptr)
        return;
    if (!plainWait_) {
        wait_slow(signal);
        return;
    }
    // The cast relies on the signal having come from createThreadSignal of this kind of scheduler.
    sc_core::wait(static_cast<scheduler_mapping_ThreadSignal*>(signal)->event());
}

// Same wait as the short path, with the traces before it and the quantum step after it.
void scheduler_mapping::wait_slow(ThreadSignal* signal)
{
    SCX_SCHED_TRACE(this, TRACE_THREAD_SIGNALS, kSchedulerType, "wait(threadSignal=%s, thread='%s')",
                    orNull(signal->getName()), current_thread_name());
    SCX_SCHED_TRACE(this, TRACE_SYSTEMC, kSchedulerType, "wait(): sc_core::wait(thread_signal_event)");
    sc_core::wait(static_cast<scheduler_mapping_ThreadSignal*>(signal)->event());
    after_wait();
}

void scheduler_mapping::wait(uint64_t ticks)
{
    SCX_SCHED_TRACE(this, TRACE_THREADS, kSchedulerType, "wait(%llu, thread='%s')",
                    static_cast<unsigned long long>(ticks), current_thread_name());
    SCX_SCHED_TRACE(this, TRACE_SYSTEMC, kSchedulerType, "wait(): sc_core::wait(%llu)",
                    static_cast<unsigned long long>(ticks));
    // Zero ticks still give up control, for one delta cycle.
    sc_core::wait(sc_time_from_value(ticks));
    after_wait();
}

// A wait brings the thread back in step with the kernel, so this is where the runnable learns how
// far it may run ahead next.
void scheduler_mapping::after_wait()
{
    if (!quantumHandover_)
        return;
    scheduler_mapping_Thread* thread = current_thread();
    if (thread == nullptr) {
        SCX_SCHED_TRACE(this, TRACE_THREADS, kSchedulerType,
                        "wait(): not setting next quantum size because not in one of our sc_threads");
        return;
    }
    // Sync points are in ticks while the thread converts from seconds: 1000 ticks at a resolution
    // of 1 ps are 1 ns, which its frequency then turns into cycles.
    const double seconds = static_cast<double>(getNextSyncPoint()) * getTickPeriodSeconds();
    SCX_SCHED_TRACE(this, TRACE_THREADS, kSchedulerType,
                    "set_next_quantum_size() name=%s: scheduler_mapping::getNextSyncPoint()=%.9fs", thread->getName(),
                    seconds);
    thread->set_next_quantum_size(seconds);
}

void scheduler_mapping::setGlobalQuantum(uint64_t ticks)
{
    SCX_SCHED_TRACE(this, TRACE_QUANTUM, kSchedulerType, "setGlobalQuantum(ticks=%llu)",
                    static_cast<unsigned long long>(ticks));
    // TLM has one global quantum per simulation, so this also changes it for initiators outside
    // this scheduler.
    tlm::tlm_global_quantum::instance().set(sc_time_from_value(ticks));
}

uint64_t scheduler_mapping::getGlobalQuantum()
{
    return tlm::tlm_global_quantum::instance().get().value();
}

void scheduler_mapping::setMinSyncLatency(uint64_t ticks)
{
    SCX_SCHED_TRACE(this, TRACE_QUANTUM, kSchedulerType, "setMinSyncLatency(ticks=%llu)",
                    static_cast<unsigned long long>(ticks));
    // Read by getNextSyncPoint as the margin kept free at both ends of the quantum.
    minSyncLatency_ = ticks;
}

uint64_t scheduler_mapping::getMinSyncLatency()
{
    return minSyncLatency_;
}

// Nothing is recorded: getNextSyncPoint asks the kernel for its next activity instead.
void scheduler_mapping::addSynchronisationPoint(uint64_t)
{
}

// The local quantum, cut short at the next pending SystemC activity when that
// lies at least the minimum latency after now and before the quantum's end.
uint64_t scheduler_mapping::getNextSyncPoint()
{
    // What is left up to the next multiple of the global quantum: with a quantum of 1000 and a
    // time of 300 it is 700.
    const uint64_t quantum = tlm::tlm_global_quantum::instance().compute_local_quantum().value();
    SCX_SCHED_TRACE(this, TRACE_SYSTEMC, kSchedulerType,
                    "getNextSyncPoint(): tlm::tlm_global_quantum::instance().compute_local_quantum()=%llu",
                    static_cast<unsigned long long>(quantum));
    const uint64_t latency = minSyncLatency_;
    uint64_t result = quantum;
    // Makes sure that the range from latency to quantum - latency is not empty and that the
    // subtraction below cannot wrap. With a quantum of 1000 and a latency of 600, the whole
    // quantum is kept.
    if (quantum / 2 >= latency && sc_core::sc_pending_activity_at_future_time()) {
        const uint64_t next = sc_core::sc_time_to_pending_activity().value();
        // With a quantum of 1000 and a latency of 100, activity in 400 ticks gives 400, while
        // activity in 50 or 950 ticks leaves 1000. The test for 0 matters when the latency is 0:
        // it prevents an empty quantum.
        if (next != 0 && next >= latency && next <= quantum - latency)
            result = next;
    }
    SCX_SCHED_TRACE(this, TRACE_QUANTUM, kSchedulerType, "getNextSyncPoint(): %llu",
                    static_cast<unsigned long long>(result));
    return result;
}

void scheduler_mapping::getSyncInfo(uint64_t* minSyncLatency, uint64_t* nextSyncPoint)
{
    // Each output is optional; the sync point is only computed when it is asked for.
    if (minSyncLatency != nullptr)
        *minSyncLatency = minSyncLatency_;
    if (nextSyncPoint != nullptr)
        *nextSyncPoint = getNextSyncPoint();
}

void scheduler_mapping::addCallback(SchedulerCallback* callback)
{
    SCX_SCHED_TRACE(this, TRACE_CALLBACKS, kSchedulerType, "addCallback()");
    if (callback == nullptr)
        return;
    // Callbacks may be added from other host threads, hence the lock. An entry runs once and is
    // then gone, and the same callback added twice runs twice.
    kl::NamedLock lock(callbacksMutex_, "");
    callbacks_.push_back(callback);
    // While a pass over the queue is under way the request is still pending. A callback added
    // then, even by another callback, is picked up by that pass and needs no new wake-up.
    if (!callbackRequest_->pending()) {
        SCX_SCHED_TRACE(this, TRACE_CALLBACKS, kSchedulerType, "addCallback(): setting pending_callbacks...");
        callbackRequest_->raise();
    }
}

void scheduler_mapping::removeCallback(SchedulerCallback* callback)
{
    SCX_SCHED_TRACE(this, TRACE_CALLBACKS, kSchedulerType, "removeCallback()");
    kl::NamedLock lock(callbacksMutex_, "");
    // Drops all entries of this callback. One that has already been taken out to run is not in the
    // queue any more and is not waited for.
    callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), callback), callbacks_.end());
}

uint64_t scheduler_mapping::getCurrentTime()
{
    return currentTicks();
}

double scheduler_mapping::getTickPeriodSeconds()
{
    return sc_core::sc_get_time_resolution().to_seconds();
}

void scheduler_mapping::setSimulatedTimeResolution(double seconds)
{
    // SystemC accepts this once, and only before a nonzero sc_time has been created.
    sc_core::sc_set_time_resolution(seconds, sc_core::SC_SEC);
}

kl::v1_scheduler::SchedulerThread* scheduler_mapping::getCurrentThread()
{
    return current_thread();
}

void scheduler_mapping::stopRequest()
{
    // The current process says nothing about a foreign host thread, so its request goes straight
    // to the asynchronous thread.
    if (!is_simulation_thread()) {
        SCX_SCHED_TRACE(this, TRACE_STOP, kSchedulerType, "stopRequest() from non-simulation thread");
        push_stop_request();
        return;
    }
    scheduler_mapping_Thread* thread = current_thread();
    SCX_SCHED_TRACE(this, TRACE_STOP, kSchedulerType,
                    "stopRequest() from simulation thread (sending stop request to %s)",
                    thread != nullptr ? "current runnable" : "scheduler adapter itself");
    // A runnable that takes the request acknowledges it itself, at a point of its choosing.
    if (thread != nullptr && thread->stop_request())
        return;
    // Reached when the caller is not one of this scheduler's threads or its runnable declined. The
    // asynchronous thread acknowledges the request in a later delta cycle.
    push_stop_request();
}

void scheduler_mapping::stopAcknowledge(SchedulerRunnable* runnable)
{
    const char* name = runnable != nullptr ? orNull(runnable->getName()) : "(NULL)";
    SCX_SCHED_TRACE(this, TRACE_STOP, kSchedulerType,
                    "stopAcknowledge(runnable->getName()=%s) enter (pausing (blocking) simulation)", name);
    // The controller holds the simulation inside this call. Without one nothing can hold it, so
    // the request is cleared at once; otherwise the loop in async_thread_proc would find it
    // pending again and spin.
    if (controller_ != nullptr)
        controller_->stop_acknowledge(runnable);
    else if (runnable != nullptr)
        runnable->clearStopRequest();
    SCX_SCHED_TRACE(this, TRACE_STOP, kSchedulerType,
                    "stopAcknowledge(runnable->getName()=%s) leave (resuming simulation)", name);
}

bool scheduler_mapping::is_simulation_thread() const
{
    return simulationThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void scheduler_mapping::trace(const char* msg_type, const char* file, int line, const char* format, ...)
{
    if (reporter_ == nullptr)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text is passed as an argument and not as the format, so a percent sign in it is not read
    // a second time. It is cut at 1023 characters, and level 500 hides it below that verbosity.
    reporter_->message(500, msg_type, file, line, "%s", text);
}

void scheduler_mapping::warning(const char* msg_type, const char* file, int line, const char* format, ...)
{
    if (reporter_ == nullptr)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    reporter_->warning(msg_type, file, line, "%s", text);
}

scheduler_mapping_Thread* scheduler_mapping::current_thread()
{
    // SystemC's current process may only be asked for on the simulation thread.
    if (!is_simulation_thread() || !sc_core::sc_is_running())
        return nullptr;
    auto it = sc_thread_map_.find(currentProcess());
    // The process belongs to somebody else: the asynchronous thread, a timer's method or a process
    // of the surrounding model.
    if (it == sc_thread_map_.end())
        return nullptr;
    // Every SystemC thread object of this scheduler is owned by one of its threads.
    return static_cast<scheduler_mapping_Thread*>(it->second->owner());
}

const char* scheduler_mapping::current_thread_name()
{
    scheduler_mapping_Thread* thread = current_thread();
    return thread != nullptr ? thread->getName() : kUnknownThread;
}

uint64_t scheduler_mapping::caller_local_time()
{
    // With quantum handover on, local time is ignored even if its own setting is on.
    if (quantumHandover_ || !timerLocalTime_)
        return 0;
    scheduler_mapping_Thread* thread = current_thread();
    uint64_t local = 0;
    // A timer callback runs in a SystemC method and not in one of the threads, so it gets 0 here,
    // as does a runnable that does not supply the property.
    if (thread == nullptr || !thread->getRunnable()->getThreadProperty(SchedulerRunnable::TP_LOCAL_TIME, &local))
        return 0;
    return local;
}

void scheduler_mapping::remove_timer(scheduler_mapping_Timer* timer)
{
    SCX_SCHED_TRACE(this, TRACE_TIMERS, kSchedulerType, "remove_timer()");
    timers_.erase(timer);
}

void scheduler_mapping::remove_thread(scheduler_mapping_Thread* thread)
{
    SCX_SCHED_TRACE(this, TRACE_THREADS, kSchedulerType, "remove_thread()");
    threads_.erase(thread);
}

void scheduler_mapping::remove_thread_signal(scheduler_mapping_ThreadSignal* signal)
{
    SCX_SCHED_TRACE(this, TRACE_THREAD_SIGNALS, "scheduler_mapping", "remove_thread_signal()");
    signals_.erase(signal);
}

void scheduler_mapping::add_sc_thread(const sc_core::sc_object* process, scheduler_mapping_sc_thread* thread)
{
    SCX_SCHED_TRACE(this, TRACE_THREADS, kSchedulerType, "add_sc_thread(): sc_thread_map[%p] -> %p",
                    static_cast<const void*>(process), static_cast<void*>(thread));
    // The entry outlives an owner that went before the first run; owner() is then null, and
    // current_thread() gives null as well.
    sc_thread_map_[process] = thread;
}

void scheduler_mapping::remove_sc_thread(const sc_core::sc_object* process)
{
    auto it = sc_thread_map_.find(process);
    if (it == sc_thread_map_.end())
        return;
    SCX_SCHED_TRACE(this, TRACE_THREADS, kSchedulerType, "remove_sc_thread(): erasing sc_thread_map[%p] -> %p",
                    static_cast<const void*>(process), static_cast<void*>(it->second));
    sc_thread_map_.erase(it);
}

void scheduler_mapping::add_sc_method(const sc_core::sc_object* process, scheduler_mapping_sc_method* method)
{
    SCX_SCHED_TRACE(this, TRACE_THREADS, kSchedulerType, "add_sc_method(): sc_method_map[%p] -> %p",
                    static_cast<const void*>(process), static_cast<void*>(method));
    sc_method_map_[process] = method;
}

void scheduler_mapping::remove_sc_method(const sc_core::sc_object* process)
{
    auto it = sc_method_map_.find(process);
    if (it == sc_method_map_.end())
        return;
    SCX_SCHED_TRACE(this, TRACE_THREADS, kSchedulerType, "remove_sc_method(): erasing sc_method_map[%p] -> %p",
                    static_cast<const void*>(process), static_cast<void*>(it->second));
    sc_method_map_.erase(it);
}

void scheduler_mapping::push_stop_request()
{
    // Only saves the trace and the call. Between threads that get past this together, the exchange
    // in raise() picks the one that wakes the kernel.
    if (stopRequest_->pending())
        return;
    SCX_SCHED_TRACE(this, TRACE_STOP, kSchedulerType, "push_stop_request(): setting stop_request...");
    stopRequest_->raise();
}

void scheduler_mapping::clear_stop_request()
{
    SCX_SCHED_TRACE(this, TRACE_STOP, kSchedulerType, "clear_stop_request()");
    stopRequest_->clear();
}

void scheduler_mapping::async_thread_proc()
{
    simulationThread_.store(std::this_thread::get_id(), std::memory_order_release);
    for (;;) {
        // Stops are served before callbacks. It is a loop because a new stop may have been raised
        // by the time the previous one has been acknowledged.
        while (stopRequest_->pending()) {
            SCX_SCHED_TRACE(this, TRACE_STOP, kSchedulerType, "stop_acknowledge_from_async_stop_thread()");
            stopAcknowledge(clearStopProxy_.get());
        }
        if (callbackRequest_->pending()) {
            process_async_callbacks();
            // Looks again before sleeping, since a callback may itself have asked for a stop.
            continue;
        }
        SCX_SCHED_TRACE(this, TRACE_STOP, kSchedulerType, "async_thread_proc(): waiting for async request...");
        // No wake-up is lost between the tests above and this wait. Other processes do not run
        // until this one waits, and a foreign thread's request notifies the event only in a later
        // update phase.
        sc_core::wait(stopRequest_->event() | callbackRequest_->event());
    }
}

kl::IdleSimulationInterface* scheduler_mapping::idle_simulation()
{
    return &idleSimulation_;
}

// SystemC's time goes to the next event at once, idle or not; idle in an open-ended run, a kernel with
// nothing scheduled waits for what another thread hands over (callbacks, stops) instead of ending.
namespace {
// One flag for all schedulers in the process.
std::atomic<bool> openEndedRun{false};
}

void scheduler_mapping::set_open_ended_run(bool open)
{
    // Takes effect with the next set_idle(), which is where the flag is read.
    openEndedRun = open;
}

void scheduler_mapping::set_idle(bool idle)
{
    // Both conditions are needed: in a run with a fixed end, or while there is work, the kernel is
    // not kept waiting.
    callbackRequest_->keep_kernel(idle && openEndedRun);
}

bool scheduler_mapping::sleep_until_host_input(uint32_t milliseconds)
{
    // A request is marked pending before its wake, so what came before the clear is seen here.
    hostInput_.clear();
    // Already pending, so there is no reason to sleep.
    if (stopRequest_->pending() || callbackRequest_->pending())
        return true;
    return hostInput_.waitFor(milliseconds);
}

// Entries queued while the queue is worked off run in the same pass; the lock
// is never held while a callback runs.
void scheduler_mapping::process_async_callbacks()
{
    // Locked by hand because the lock is given up and taken back around each callback.
    callbacksMutex_.lock();
    SCX_SCHED_TRACE(this, TRACE_CALLBACKS, kSchedulerType, "process_async_callbacks()");
    while (!callbacks_.empty()) {
        SchedulerCallback* callback = callbacks_.front();
        callbacks_.pop_front();
        // Released so that the callback can call addCallback or removeCallback without blocking on
        // its own thread.
        callbacksMutex_.unlock();
        try {
            callback->schedulerCallback();
        } catch (const sc_core::sc_unwind_exception&) {
            // Leaves with the lock released and the remaining callbacks still queued.
            throw;
        } catch (const std::exception& e) {
            // A callback that throws is reported, and the ones behind it still run.
            warning(kSchedulerType, __FILE__, __LINE__, "Uncaught exception in scheduler callback - %s", e.what());
        } catch (...) {
            warning(kSchedulerType, __FILE__, __LINE__, "Uncaught exception in scheduler callback");
        }
        callbacksMutex_.lock();
    }
    SCX_SCHED_TRACE(this, TRACE_CALLBACKS, kSchedulerType, "clear_pending_async_callbacks()");
    // Cleared while the lock is held and the queue is known to be empty. After unlocking, it could
    // wipe out the request of a callback added in between, which would then sit in the queue
    // without a wake-up.
    callbackRequest_->clear();
    callbacksMutex_.unlock();
}

} // namespace scx
