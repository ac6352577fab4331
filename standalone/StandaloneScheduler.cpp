/*
 * Runs a simulation's threads as coroutines on one simulated clock. A wait puts the running
 * coroutine on a signal's list or arms its timer, then yield() asks nextRunnable() who goes on.
 * When the run queue is empty, that method takes stops, callbacks and events, then jumps the clock
 * to the earliest timer. go() enters the simulation from the main coroutine, and stopAcknowledge()
 * switches back to it and remembers where to resume. The run queue, timers and clock are used
 * without a lock; other threads hand work over through queues under a mutex, flags and wake
 * signals.
 */
#include "standalone/StandaloneScheduler.h"

#include "runtime/platform/Process.h"
#include "runtime/services/ConversionHelpers.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace kl {
namespace {

constexpr uint32_t kDefaultStackSize = 0x200000;
constexpr uint32_t kAsyncTrace = 0x2000;

// a is earlier than b, surviving a wrap of the clock.
bool earlier(uint64_t a, uint64_t b)
{
    // The unsigned difference is read as signed. With a = 2^64 - 1 and b = 1 it is -2, so a counts
    // as earlier although its number is larger. This holds while the two times lie less than 2^63
    // ticks apart.
    return int64_t(a - b) < 0;
}

// Heap order: the earliest point on top.
bool laterPoint(uint64_t a, uint64_t b)
{
    // The standard heap functions keep the greatest element in front, so the comparison is turned
    // round to get the earliest there.
    return earlier(b, a);
}

// Holds a mutex for the length of a scope, so an early return or an exception also unlocks it.
// Copying is deleted because a second destructor would unlock the mutex again.
class MutexHold {
public:
    explicit MutexHold(SchedulerMutex* mutex) : mutex_(mutex) { mutex_->lock(); }
    ~MutexHold() { mutex_->unlock(); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    SchedulerMutex* mutex_;
};

const char* runnableName(v1_scheduler::SchedulerRunnable* runnable, const char* none)
{
    return runnable != nullptr ? runnable->getName() : none;
}

} // namespace

Thread::Thread(const char* name, uint32_t stackSize, StandaloneScheduler* scheduler,
               StandaloneSchedulerThread* object, v1_scheduler::SchedulerRunnable* runnable)
    : Coroutine(name, stackSize), scheduler(scheduler), object(object), runnable(runnable)
{
}

// Body of a simulation coroutine, entered through startCoroutine(). The reference taken here keeps
// the Thread alive while it runs, and reap() gives it back after the end.
void Thread::run()
{
    ++references;
    if (runnable != nullptr) {
        // An exception ends this thread only: it is reported on stderr and must not leave the
        // coroutine's body, which has no caller to catch it.
        try {
            runnable->threadProc();
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "%s", error.what());
        } catch (...) {
            std::fprintf(stderr, "Caught unknown exception\n");
        }
    }
    StandaloneScheduler* owner = scheduler;
    // A coroutine cannot free the stack it is running on, so it hands itself to the abort
    // coroutine, which reaps it. current_ has to name the abort coroutine before the switch, since
    // the code resumed there reads it.
    owner->current_ = owner->abort_.get();
    Coroutine::switchTo(this, owner->abort_.get());
    // The reaper never resumes an ended thread.
    std::abort();
}

// Dispatcher coroutine that go() enters first. It gives the scheduling loop a stack other than the
// main coroutine's, so a stop acknowledged inside nextRunnable() has a main coroutine to switch
// back to.
void GoThread::run()
{
    for (;;) {
        Thread* next = scheduler->nextRunnable();
        if (next != scheduler->current_) {
            scheduler->current_ = next;
            Coroutine::switchTo(this, next);
        }
    }
}

// Picks the next thread as the dispatcher does, and frees threads that ended. It gets control
// whenever Thread::run() finishes.
void AbortThread::run()
{
    for (;;) {
        Thread* next = scheduler->nextRunnable();
        // The abort coroutine can stand in the run queue itself, because startCoroutine() queues
        // whoever is current, for instance when a callback called from here starts a thread.
        if (next == this)
            continue;
        scheduler->current_ = next;
        // This switch comes back when a thread has ended and handed over, and its result is the
        // coroutine that did so. Only now is that thread's stack out of use.
        Coroutine* ended = Coroutine::switchTo(this, next);
        scheduler->reap(static_cast<Thread*>(ended));
    }
}

StandaloneSchedulerTimer::StandaloneSchedulerTimer(StandaloneScheduler* scheduler, const char* name,
                                                   v1_scheduler::TimerCallback* callback)
    : scheduler_(scheduler), callback_(callback), name_(name != nullptr ? name : "")
{
}

StandaloneSchedulerTimer::~StandaloneSchedulerTimer()
{
    // The scheduler's destructor clears scheduler_ in the timers on its list, so a timer that
    // outlives it leaves the lists alone. The timer inside a thread object never entered
    // allTimers_, and unlinkTimer() simply finds nothing for it.
    if (scheduler_ != nullptr) {
        scheduler_->unlinkActive(this);
        scheduler_->unlinkTimer(this);
    }
}

void StandaloneSchedulerTimer::setFrequency(v1_scheduler::FrequencySource*)
{
    if (scheduler_ != nullptr)
        scheduler_->trace("StandaloneSchedulerTimer::setFrequency(): unsupported\n");
}

void StandaloneSchedulerTimer::cancel()
{
    if (!set_)
        return;
    scheduler_->unlinkActive(this);
    interval_ = 0;
    set_ = false;
}

// Arms the timer to expire ticks from now, dropping an earlier setting first. Zero ticks is
// allowed: the timer is due at the present time and is taken once the run queue is empty.
bool StandaloneSchedulerTimer::set(uint64_t ticks)
{
    cancel();
    interval_ = ticks;
    scheduler_->insertTimer(this);
    return true;
}

// Ticks until expiry: with expiry 1000 and the clock at 940 it is 60, and an expiry already
// reached gives 0. Without a scheduler there is no clock to compare with, so the interval last set
// is returned.
uint64_t StandaloneSchedulerTimer::remaining()
{
    if (!set_)
        return 0;
    if (scheduler_ == nullptr)
        return interval_;
    const int64_t left = int64_t(expiry_ - scheduler_->now_);
    return left > 0 ? uint64_t(left) : 0;
}

StandaloneSchedulerThreadSignal::StandaloneSchedulerThreadSignal(StandaloneScheduler* scheduler, const char* name)
    : scheduler_(scheduler), name_(name != nullptr ? name : "")
{
}

StandaloneSchedulerThreadSignal::~StandaloneSchedulerThreadSignal()
{
    scheduler_->removeSignal(this);
}

// Moves all waiters to the end of the run queue in the order they began to wait. Nothing switches
// here: the notifier goes on until it yields itself.
void StandaloneSchedulerThreadSignal::notify()
{
    while (head_ != nullptr) {
        Thread* waiter = head_;
        // The waiter's link must be read before appendRunnable() reuses it, because signal lists
        // and the run queue share the one next field.
        head_ = waiter->next;
        waiter->next = nullptr;
        scheduler_->appendRunnable(waiter);
    }
    tail_ = nullptr;
}

StandaloneSchedulerThread::StandaloneSchedulerThread(StandaloneScheduler* scheduler, const char* name,
                                                     v1_scheduler::SchedulerRunnable* runnable, int32_t sequence)
    : name_(name != nullptr ? name : ""), runnable_(runnable), scheduler_(scheduler),
      timer_(std::make_unique<StandaloneSchedulerTimer>(scheduler, name_.c_str(), nullptr)), sequence_(sequence)
{
}

StandaloneSchedulerThread::~StandaloneSchedulerThread()
{
    // Destroying the object of a thread that has not ended takes that thread out of the run queue,
    // the signal lists and the timers first, so no pointer to it is left when the last reference
    // goes.
    if (coroutine_ != nullptr) {
        Thread* thread = coroutine_;
        coroutine_ = nullptr;
        scheduler_->removeFromQueues(thread);
        // If another reference keeps the thread alive, reap() or spawn() later tests this pointer
        // and must not reach the destroyed object.
        thread->object = nullptr;
        if (--thread->references == 0)
            delete thread;
    }
    scheduler_->removeThreadObject(this);
    timer_.reset();
}

void StandaloneSchedulerThread::setFrequency(v1_scheduler::FrequencySource*)
{
    scheduler_->trace("StandaloneSchedulerThread::setFrequency(): unsupported\n");
}

// Does nothing while the coroutine exists. Once the thread has ended, reap() clears coroutine_,
// and a further start runs the runnable anew.
void StandaloneSchedulerThread::start()
{
    if (coroutine_ == nullptr)
        scheduler_->spawn(this);
}

// Lets the scheduler pass itself to stopAcknowledge() as if it were a runnable: clearing that
// runnable's request then clears the scheduler's own stop flag.
void ClearStopRequestProxy::clearStopRequest()
{
    scheduler_->stopFlag_ = false;
}

StandaloneScheduler::StandaloneScheduler(eslapi::CAInterface* registry) : registry_(registry)
{
    std::string text;
    if (QZEnvironmentVariables::try_get_env("KL_SIMULATION_ENGINE_VERBOSE", text, true))
        verbose_ = kl::readUnsignedLong32(text.c_str());
    if (verbose_ != 0) {
        std::printf("StandaloneScheduler::StandaloneScheduler(): enabling verbose messages because "
                    "KL_SIMULATION_ENGINE_VERBOSE is set to 0x%08X\n",
                    verbose_);
        std::printf("StandaloneScheduler::StandaloneScheduler(): simulatedTimeResolution: %.12fs (%.12fHz)\n",
                    tickPeriod_, tickFrequency_);
    }
    stopProxy_ = std::make_unique<ClearStopRequestProxy>(this);
    callbackMutex_ = SchedulerMutex::create();
    asyncMutex_ = SchedulerMutex::create();
    wakeUp_.create(false, false);
    callWake_.create(false, false);

    for (int i = 0; i < 3; ++i)
        trace("StandaloneScheduler::Thread::GetStackSize(): using stack size %llukB\n",
              (unsigned long long)(kDefaultStackSize / 1024));
    // The main coroutine is not started like the two below. It stands for the context that calls
    // go(), and it has to be current_ before startCoroutine() can queue it as the one to return
    // to.
    main_ = std::make_unique<Thread>("Main", 0, this, nullptr, nullptr);
    go_ = std::make_unique<GoThread>("StandaloneScheduler GoThread", kDefaultStackSize, this, nullptr, nullptr);
    abort_ = std::make_unique<AbortThread>("StandaloneScheduler Abort Thread", kDefaultStackSize, this, nullptr,
                                           nullptr);
    current_ = main_.get();
    // Each helper runs at once into its loop, where nextRunnable() finds the main coroutine that
    // startCoroutine() queued and switches back. Both are then parked inside their loops, ready to
    // be resumed.
    startCoroutine(abort_.get());
    startCoroutine(go_.get());
    if (!inRunQueue(go_.get())) {
        // The dispatcher goes to the head of the queue, so the first go() enters it before a
        // thread that was queued later.
        go_->next = runHead_;
        runHead_ = go_.get();
        if (runTail_ == nullptr)
            runTail_ = runHead_;
    }
}

StandaloneScheduler::~StandaloneScheduler()
{
    trace("StandaloneScheduler::~StandaloneScheduler() enter\n");
    callbackMutex_->destroy();
    asyncMutex_->destroy();
    wakeUp_.close();
    callWake_.close();
    // Objects the components still hold forget the scheduler's lists.
    for (StandaloneSchedulerTimer* timer = allTimers_; timer != nullptr; timer = timer->nextAll_)
        timer->scheduler_ = nullptr;
    abort_.reset();
    main_.reset();
    go_.reset();
    stopProxy_.reset();
    trace("StandaloneScheduler::~StandaloneScheduler() leave\n");
}

void StandaloneScheduler::trace(const char* format, ...) const
{
    if (verbose_ == 0)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}

eslapi::CAInterface* StandaloneScheduler::ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t revision,
                                                          eslapi::if_rev_t* actualRevision)
{
    return registry_ != nullptr ? registry_->ObtainInterface(name, revision, actualRevision) : nullptr;
}

// The list only lets the destructor reach timers that are still held elsewhere; the scheduler does
// not delete them. The timer is unarmed until set() is called.
v1_scheduler::Timer* StandaloneScheduler::createTimer(const char* name, v1_scheduler::TimerCallback* callback)
{
    auto* timer = new StandaloneSchedulerTimer(this, name, callback);
    timer->nextAll_ = allTimers_;
    allTimers_ = timer;
    return timer;
}

v1_scheduler::ThreadSignal* StandaloneScheduler::createThreadSignal(const char* name)
{
    auto* signal = new StandaloneSchedulerThreadSignal(this, name);
    threadSignals_.push_back(signal);
    return signal;
}

// Parks the running coroutine on the signal's list and returns after notify() has queued it and
// its turn has come. The list uses the run queue's next link, so a thread may stand in only one of
// them at a time.
void StandaloneScheduler::wait(v1_scheduler::ThreadSignal* signal)
{
    if (signal == nullptr)
        return;
    // Only this scheduler's signals are handed out to its components.
    auto* own = static_cast<StandaloneSchedulerThreadSignal*>(signal);
    Thread* self = current_;
    self->next = nullptr;
    if (own->tail_ != nullptr)
        own->tail_->next = self;
    else
        own->head_ = self;
    own->tail_ = self;
    yield();
}

void StandaloneScheduler::waitCycles(uint64_t cycles, v1_scheduler::FrequencySource* source)
{
    wait(toTicks(cycles, source));
}

// A timed wait uses the timer of the current thread object. The main, dispatcher and abort
// coroutines have no such object, so a call from them throws.
void StandaloneScheduler::wait(uint64_t ticks)
{
    if (current_ == nullptr || current_->object == nullptr)
        throw std::runtime_error("StandaloneScheduler::wait can only be called from a thread");
    timedWait(current_->object, ticks);
}

// Sleeps on the thread's own timer, which has no callback but a waiter. A wait of 0 ticks still
// lets the threads already queued run first, because nextRunnable() looks at timers only when the
// run queue is empty.
void StandaloneScheduler::timedWait(StandaloneSchedulerThread* object, uint64_t ticks)
{
    // Checked here: naming the runnable is a call the wait path should not pay for.
    if (verbose_ != 0)
        trace("StandaloneSchedulerThread::wait(ticks=%lld, runnable=%s)\n", (long long)ticks,
              runnableName(object->runnable_, "NULL"));
    StandaloneSchedulerTimer* timer = object->timer_.get();
    timer->interval_ = ticks;
    // The waiter must be stored and the timer armed before yield(), which may pick this very timer
    // at once and return without a switch.
    timer->waiting_ = current_;
    insertTimer(timer);
    yield();
}

uint64_t StandaloneScheduler::toTicks(uint64_t cycles, v1_scheduler::FrequencySource* source) const
{
    return v1_scheduler::cyclesToTicks(cycles, source, tickPeriod_);
}

void StandaloneScheduler::setGlobalQuantumCycles(uint64_t cycles, v1_scheduler::FrequencySource* source)
{
    setGlobalQuantum(toTicks(cycles, source));
}

// A quantum of 0 switches synchronisation points off: getNextSyncPoint() then returns 0, whatever
// timers and points exist.
void StandaloneScheduler::setGlobalQuantum(uint64_t ticks)
{
    trace("StandaloneScheduler::setGlobalQuantum(%llu)\n", (unsigned long long)ticks);
    quantum_ = ticks;
}

double StandaloneScheduler::getGlobalQuantumSeconds()
{
    return double(quantum_) * tickPeriod_;
}

uint64_t StandaloneScheduler::getGlobalQuantum()
{
    return quantum_;
}

void StandaloneScheduler::setMinSyncLatencyCycles(uint64_t cycles, v1_scheduler::FrequencySource* source)
{
    setMinSyncLatency(toTicks(cycles, source));
}

void StandaloneScheduler::setMinSyncLatency(uint64_t ticks)
{
    trace("StandaloneScheduler::setMinSyncLatency(%llu)\n", (unsigned long long)ticks);
    minSyncLatency_ = ticks;
}

double StandaloneScheduler::getMinSyncLatencySeconds()
{
    return double(minSyncLatency_) * tickPeriod_;
}

uint64_t StandaloneScheduler::getMinSyncLatency()
{
    return minSyncLatency_;
}

void StandaloneScheduler::addSynchronisationPointCycles(uint64_t cycles, v1_scheduler::FrequencySource* source)
{
    addSynchronisationPoint(toTicks(cycles, source));
}

void StandaloneScheduler::addSynchronisationPoint(uint64_t ticks)
{
    trace("StandaloneScheduler::addSynchronisationPoint(%llu)\n", (unsigned long long)ticks);
    // A point at the present time, or nearer than the minimum latency, is dropped without an
    // error. The others are stored as absolute times, so they need no change as the clock
    // advances.
    if (ticks == 0 || ticks < minSyncLatency_)
        return;
    syncPoints_.push_back(now_ + ticks);
    std::push_heap(syncPoints_.begin(), syncPoints_.end(), laterPoint);
}

double StandaloneScheduler::getNextSyncPointSeconds()
{
    return double(getNextSyncPoint()) * tickPeriod_;
}

// Returns the distance in ticks to the next synchronisation point, not a time. It starts from the
// end of the current quantum and lets the earliest timer and the earliest added point shorten
// that.
uint64_t StandaloneScheduler::getNextSyncPoint()
{
    // With a quantum of 1000 and the clock at 2300 this gives 700. Exactly on a boundary it gives
    // the whole quantum, not 0.
    uint64_t result = quantum_ != 0 ? quantum_ - now_ % quantum_ : 0;
    const auto offer = [&](uint64_t candidate) {
        // A candidate counts only if it leaves the minimum latency both before it and between it
        // and the present result. With result 700 and latency 100, 500 is taken, 650 is refused as
        // 750 exceeds 700, and 50 is refused as too near.
        if (result != 0 && candidate >= minSyncLatency_ && candidate + minSyncLatency_ <= result)
            result = candidate;
    };
    if (!timerHeap_.empty()) {
        const int64_t left = int64_t(timerHeap_.front()->expiry - now_);
        if (left > 0)
            offer(uint64_t(left));
    }
    // Points that have been reached are discarded here, when somebody asks, and not as the clock
    // moves. pop_heap() only moves the earliest to the back, and pop_back() then removes it.
    while (!syncPoints_.empty() && int64_t(syncPoints_.front() - now_) <= 0) {
        std::pop_heap(syncPoints_.begin(), syncPoints_.end(), laterPoint);
        syncPoints_.pop_back();
    }
    if (!syncPoints_.empty())
        offer(syncPoints_.front() - now_);
    trace("StandaloneScheduler::getNextSyncPoint(): %llu\n", (unsigned long long)result);
    return result;
}

void StandaloneScheduler::getSyncInfo(uint64_t* minSyncLatency, uint64_t* nextSyncPoint)
{
    const uint64_t next = getNextSyncPoint();
    if (minSyncLatency != nullptr)
        *minSyncLatency = minSyncLatency_;
    if (nextSyncPoint != nullptr)
        *nextSyncPoint = next;
}

void StandaloneScheduler::getSyncInfoSeconds(double* minSyncLatency, double* nextSyncPoint)
{
    uint64_t latency = 0;
    uint64_t next = 0;
    getSyncInfo(&latency, &next);
    if (minSyncLatency != nullptr)
        *minSyncLatency = double(latency) * tickPeriod_;
    if (nextSyncPoint != nullptr)
        *nextSyncPoint = double(next) * tickPeriod_;
}

// May be called from another thread. The callback is called once, in the next pass of
// nextRunnable() that finds the run queue empty. The flag is set before the wake, so a simulation
// roused by it finds the work.
void StandaloneScheduler::addCallback(v1_scheduler::SchedulerCallback* callback)
{
    {
        MutexHold hold(callbackMutex_);
        pendingCallbacks_.push_back(callback);
        callbacksPending_ = true;
    }
    hostInput_.wake();
}

void StandaloneScheduler::removeCallback(v1_scheduler::SchedulerCallback* callback)
{
    MutexHold hold(callbackMutex_);
    // Removes all pending entries of this callback, as it may have been added more than once. The
    // flag is then set from what remains, since other callbacks may still be pending.
    pendingCallbacks_.erase(std::remove(pendingCallbacks_.begin(), pendingCallbacks_.end(), callback),
                            pendingCallbacks_.end());
    callbacksPending_ = !pendingCallbacks_.empty();
}

double StandaloneScheduler::getCurrentTimeSeconds()
{
    return double(now_) * tickPeriod_;
}

uint64_t StandaloneScheduler::getCurrentTime()
{
    return now_;
}

double StandaloneScheduler::getTickPeriodSeconds()
{
    return tickPeriod_;
}

void StandaloneScheduler::setSimulatedTimeResolution(double seconds)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(seconds > 0))
        throw std::runtime_error("StandaloneScheduler::setSimulatedTimeResolution(): value not positive");
    if (running_)
        throw std::runtime_error("StandaloneScheduler::setSimulatedTimeResolution(): simulation is running");
    // Armed timers count in ticks, and a new tick length would change how long they last. A timer
    // due right now is let through, because zero ticks are zero seconds at any resolution.
    for (const TimerBucket* bucket : timerHeap_)
        if (bucket->expiry != now_)
            throw std::runtime_error("StandaloneScheduler::setSimulatedTimeResolution(): timer exists");
    tickPeriod_ = seconds;
    tickFrequency_ = 1.0 / seconds;
    trace("StandaloneScheduler::setSimulatedTimeResolution(%.12fs): %.12fHz\n", tickPeriod_, tickFrequency_);
}

// Null while one of the scheduler's own coroutines is current, as these have no runnable.
v1_scheduler::SchedulerThread* StandaloneScheduler::getCurrentThread()
{
    if (current_ == nullptr || current_->runnable == nullptr)
        return nullptr;
    return current_->object;
}

v1_scheduler::SchedulerThread* StandaloneScheduler::createThread(const char* name,
                                                                 v1_scheduler::SchedulerRunnable* runnable)
{
    auto* object = new StandaloneSchedulerThread(this, name, runnable, threadCount_++);
    threadObjects_.push_back(object);
    return object;
}

// Asks for a stop without waiting for it. On the simulation thread the current runnable is asked
// first; if it accepts, it has taken the stop on and the flag stays untouched. Otherwise
// nextRunnable() acknowledges the flag when the run queue runs empty.
void StandaloneScheduler::stopRequest()
{
    if (platform::currentThreadId() == simulationThreadId_.load()) {
        // inRunnable_ is false while nextRunnable() calls callbacks and events. current_ then
        // names only the coroutine that happened to yield, so its runnable is not asked.
        const bool toRunnable = inRunnable_ && current_ != nullptr && current_->object != nullptr &&
                                current_->runnable != nullptr;
        trace("StandaloneScheduler::stopRequest() from simulation thread (sending stop request to %s)\n",
              toRunnable ? "current runnable" : "scheduler itself");
        if (toRunnable && current_->runnable->stopRequest())
            return;
        stopFlag_ = true;
        return;
    }
    // Another thread must not look at current_, which changes while the simulation runs. It only
    // sets the flag.
    trace("StandaloneScheduler::stopRequest() from non-simulation thread\n");
    stopFlag_ = true;
    // An idle simulation waiting for host input takes it.
    hostInput_.wake();
}

// Pauses the simulation: tells the callbacks, clears the request and switches to the main
// coroutine, which makes go() return. The code after the switch runs in the next go(), on the same
// coroutine as before.
void StandaloneScheduler::stopAcknowledge(v1_scheduler::SchedulerRunnable* runnable)
{
    trace("StandaloneScheduler::stopAcknowledge(runnable=%s): calling notify_stopped(); for all simcallbacks\n",
          runnableName(runnable, "(NULL)"));
    // The loop goes over a copy, because a callback may add or remove simulation callbacks while
    // it is being notified.
    for (SimulationCallback* callback : std::vector<SimulationCallback*>(simCallbacks_.begin(), simCallbacks_.end()))
        callback->notify_stopped();
    if (runnable != nullptr) {
        trace("StandaloneScheduler::stopAcknowledge(): runnable->clearStopRequest()\n");
        // The request is cleared before the switch; left set, it would be acknowledged again after
        // resuming.
        runnable->clearStopRequest();
    }
    // The coroutine that pauses is resumed first by the next go. It is remembered apart, not put at the
    // run queue's head: it may still wait on a signal, whose list links it through the same next link,
    // and a notify during the pause would then queue it twice.
    Thread* self = current_;
    if (self != main_.get() && !inRunQueue(self))
        paused_ = self;
    trace("StandaloneScheduler::stopAcknowledge(): pausing simulation (switching to scheduler_thread (returning "
          "from yield() in go()))\n");
    if (self != main_.get()) {
        // go() compares current_ with the thread it is about to resume, so the main coroutine must
        // be recorded as current while the simulation is paused.
        current_ = main_.get();
        Coroutine::switchTo(self, main_.get());
    }
    trace("StandaloneScheduler::stopAcknowledge(): resuming simulation (switching from scheduler_thread)\n");
    trace("StandaloneScheduler::stopAcknowledge(): calling notify_running(); for all simcallbacks\n");
    for (SimulationCallback* callback : std::vector<SimulationCallback*>(simCallbacks_.begin(), simCallbacks_.end()))
        callback->notify_running();
}

void StandaloneScheduler::requestShutdown()
{
    bool expected = false;
    // Only the first request gets through the exchange and sends the wakes; later ones change
    // nothing.
    if (shutdown_.compare_exchange_strong(expected, true)) {
        wakeUp_.set();
        hostInput_.wake();
    }
}

// Runs queued events until shutdown, and between them calls the idler, if there is one, and sleeps
// for its timeout. Without an idler it sleeps until something is pushed or shutdown is asked for.
void StandaloneScheduler::mainEventLoop()
{
    trace("StandaloneScheduler::mainEventLoop() enter\n");
    while (!shutdown_) {
        if (asyncPending_) {
            processAsyncEvents();
            continue;
        }
        AsyncIdler* idler = nullptr;
        {
            // The pointer is copied under the mutex and used after it is released, so idle() may
            // push events or set another idler without blocking itself.
            MutexHold hold(asyncMutex_);
            idler = idler_;
        }
        if (idler != nullptr) {
            idler->idle();
            wakeUp_.waitFor(idler->getTimeout());
        } else {
            wakeUp_.wait();
        }
    }
    std::deque<AsyncEvent*> left;
    {
        // shutdown_ is already set here, and pushAsyncEvent() tests it under the same mutex. So an
        // event is either in the queue now and cancelled below, or its own pusher cancels it.
        MutexHold hold(asyncMutex_);
        left.swap(asyncEvents_);
        for (AsyncEvent* event : left)
            event->cancel();
        asyncPending_ = false;
        wakeUp_.reset();
    }
    trace("StandaloneScheduler::mainEventLoop() leave\n");
}

// Returns true at once if something is waiting to be taken, otherwise the result of a wait of at
// most the given time.
bool StandaloneScheduler::sleepUntilHostInput(uint32_t milliseconds)
{
    // Each hand-over sets its flag before the wake, so what came before the clear is seen here.
    hostInput_.clear();
    if (stopFlag_ || shutdown_ || callbacksPending_ || asyncPending_)
        return true;
    return hostInput_.waitFor(milliseconds);
}

void StandaloneScheduler::setIdler(AsyncIdler* idler)
{
    MutexHold hold(asyncMutex_);
    idler_ = idler;
}

namespace {

// True for an event whose sender is blocked until it is done. An event of another type fails the
// cast and counts as not waited for.
bool isWaitedFor(AsyncEvent* event)
{
    auto* waited = dynamic_cast<KLAsyncEvent*>(event);
    return waited != nullptr && waited->isSynchronous();
}

} // namespace

void StandaloneScheduler::pushAsyncEvent(AsyncEvent* event)
{
    if (event == nullptr)
        return;
    {
        MutexHold hold(asyncMutex_);
        // After the main loop's last pass nothing would run it: its waiter is released at once.
        if (!shutdown_ && !(waitedRefused_ && isWaitedFor(event))) {
            asyncEvents_.push_back(event);
            asyncPending_ = true;
            // Null now means that the queue has the event. If it is refused, the pointer stays
            // set, and cancel() is called below with the mutex released.
            event = nullptr;
        }
    }
    if (event != nullptr) {
        event->cancel();
        return;
    }
    // Three places may be asleep waiting for events: the main loop, serveDebuggerCalls() and an
    // idle simulation. Each has its own signal, so all three are woken.
    wakeUp_.set();
    callWake_.set();
    hostInput_.wake();
}

// Cancels the queued events that have a waiter, and makes pushAsyncEvent() refuse later ones. Flag
// and queue change under one lock, so no such event slips in between.
void StandaloneScheduler::refuseWaitedEvents()
{
    std::vector<AsyncEvent*> refused;
    {
        MutexHold hold(asyncMutex_);
        waitedRefused_ = true;
        // The partition is stable to keep the remaining events in order. With A and C waited for,
        // the queue A, B, C, D becomes B, D, while A and C are cancelled after the mutex is
        // released.
        auto kept = std::stable_partition(asyncEvents_.begin(), asyncEvents_.end(),
                                          [](AsyncEvent* event) { return !isWaitedFor(event); });
        refused.assign(kept, asyncEvents_.end());
        asyncEvents_.erase(kept, asyncEvents_.end());
        asyncPending_ = !asyncEvents_.empty();
    }
    // Each waiter is released as at the main loop's end: its event never ran.
    for (AsyncEvent* event : refused)
        event->cancel();
}

bool StandaloneScheduler::serveDebuggerCalls(const std::function<bool()>& done,
                                             std::chrono::steady_clock::time_point deadline,
                                             const std::function<bool()>& refuse, std::recursive_mutex* gate,
                                             const std::function<AsyncEvent*()>& takeOther)
{
    // The shared loop works with asyncMutex_ held: the step that takes a call reads asyncEvents_
    // without locking, and the step that waits unlocks the mutex for its sleep. Both must keep to
    // that.
    return kl::serveDebuggerCalls(
        *asyncMutex_, done, deadline,
        [this, &takeOther] {
            // This scheduler's own queue is searched first, and takeOther is asked only if it
            // holds no debugger call. The pending flag is set again because a call may have left
            // the queue.
            AsyncEvent* call = takeDebuggerCall(asyncEvents_);
            asyncPending_ = !asyncEvents_.empty();
            if (call == nullptr && takeOther)
                call = takeOther();
            return call;
        },
        [this](uint32_t milliseconds) {
            // An auto-reset signal: a push or wake between the test of done() and this wait is not lost.
            asyncMutex_->unlock();
            callWake_.waitFor(milliseconds);
            asyncMutex_->lock();
        },
        [this, &refuse] { return shutdown_.load() || refuse(); }, gate);
}

// Rouses a sleeping serveDebuggerCalls(), so that it tests its conditions again before its wait
// runs out.
void StandaloneScheduler::wakeDebuggerCalls()
{
    callWake_.set();
}

// Runs events one at a time, oldest first, until the queue is empty, an event returns true, an
// event asks for a stop, or shutdown begins. The mutex is released during run(), so an event can
// push more.
void StandaloneScheduler::processAsyncEvents()
{
    const bool verbose = (verbose_ & kAsyncTrace) != 0;
    if (verbose)
        std::printf("StandaloneScheduler::processAsyncEvents() enter (shutdown_flag=%d)\n", int(shutdown_.load()));
    while (!shutdown_) {
        AsyncEvent* event = nullptr;
        {
            MutexHold hold(asyncMutex_);
            if (!asyncEvents_.empty()) {
                event = asyncEvents_.front();
                asyncEvents_.pop_front();
            }
            asyncPending_ = !asyncEvents_.empty();
            // The signal is reset under the mutex and only when the queue is empty. A push sets it
            // after its event is in the queue, so the wake for an event still queued is not lost.
            if (asyncEvents_.empty())
                wakeUp_.reset();
        }
        if (event == nullptr) {
            if (verbose)
                std::printf("StandaloneScheduler::processAsyncEvents() leave (because no more async events)\n");
            return;
        }
        // Only a stop that this event brought about ends the loop. One that was pending before
        // does not keep the remaining events from running.
        const bool stopBefore = stopFlag_;
        if (event->run()) {
            if (verbose)
                std::printf("StandaloneScheduler::processAsyncEvents() leave (because event told us to terminate "
                            "loop)\n");
            return;
        }
        if (!stopBefore && stopFlag_) {
            if (verbose)
                std::printf("StandaloneScheduler::processAsyncEvents() leave (because event set the stop_request)\n");
            return;
        }
    }
    if (verbose)
        std::printf("StandaloneScheduler::processAsyncEvents() leave (because of shutdown_flag=%d)\n",
                    int(shutdown_.load()));
}

// Runs the simulation on the calling thread until something pauses it. The result tells whether
// timers are still armed, that is, whether simulated time has something left to move to.
bool StandaloneScheduler::go()
{
    trace("StandaloneScheduler::go() enter\n");
    simulationThreadId_ = platform::currentThreadId();
    // A stop left over from before this run is dropped; otherwise the simulation would pause again
    // at its first scheduling pass.
    stopFlag_ = false;
    running_ = true;
    // A thread started outside go may have taken the dispatcher's place; without
    // it the scheduling loop would run, and pause, on the main coroutine itself.
    if (paused_ != go_.get() && !inRunQueue(go_.get()))
        appendRunnable(go_.get());
    // A coroutine paused by stopAcknowledge() comes before the run queue, because it stands in no
    // list from which nextRunnable() could fetch it.
    Thread* next = paused_;
    paused_ = nullptr;
    if (next == nullptr)
        next = nextRunnable();
    if (next != current_) {
        current_ = next;
        // Returns when stopAcknowledge() switches back to the main coroutine.
        Coroutine::switchTo(main_.get(), next);
    }
    running_ = false;
    trace("StandaloneScheduler::go() leave\n");
    return !timerHeap_.empty();
}

void StandaloneScheduler::stop()
{
    trace("StandaloneScheduler::stop() enter\n");
    if (running_)
        stopRequest();
    trace("StandaloneScheduler::stop() leave\n");
}

void StandaloneScheduler::addSimCallback(SimulationCallback* callback)
{
    if (callback != nullptr)
        simCallbacks_.insert(callback);
}

void StandaloneScheduler::removeSimCallback(SimulationCallback* callback)
{
    simCallbacks_.erase(callback);
}

// Sets the clock to 0 and keeps the time left on each armed timer: at time 500, an expiry of 620
// becomes 120.
void StandaloneScheduler::resetTime()
{
    // Every expiry moves by the same amount: the heap order holds, only the keys change.
    bucketsByExpiry_.clear();
    for (TimerBucket* bucket : timerHeap_) {
        bucket->expiry -= now_;
        for (StandaloneSchedulerTimer* timer = bucket->head; timer != nullptr; timer = timer->nextArmed_)
            timer->expiry_ = bucket->expiry;
        // The index finds buckets by their expiry, so it was emptied before the keys changed and
        // is filled again with the new ones.
        if (bucketsIndexed_)
            bucketsByExpiry_.at(bucket->expiry) = bucket;
    }
    now_ = 0;
}

// One path serves both saving and restoring, as field() either reads or fills the variable given.
// Only the clock and the synchronisation settings are covered, not the timers, threads or added
// points.
void StandaloneScheduler::serialize(const char* name, cp::SerializationInterface* serializer)
{
    // A restore reads every value before the scheduler takes any.
    uint64_t now = now_;
    double frequency = tickFrequency_;
    double period = tickPeriod_;
    uint64_t quantum = quantum_;
    uint64_t latency = minSyncLatency_;
    serializer->start_object(name);
    serializer->field("monotonic_clock", now);
    serializer->field("monotonic_clock_frequency", frequency);
    serializer->field("monotonic_clock_period", period);
    serializer->field("global_quantum", quantum);
    serializer->field("min_sync_latency", latency);
    serializer->end_object(name);
    now_ = now;
    tickFrequency_ = frequency;
    tickPeriod_ = period;
    quantum_ = quantum;
    minSyncLatency_ = latency;
}

// Takes the next coroutine off the run queue. While the queue is empty it does the scheduler's own
// work, on the stack of whoever called: first a stop, then callbacks and events, and only then
// time. It may thus pause inside and return in a later go().
Thread* StandaloneScheduler::nextRunnable()
{
    while (runHead_ == nullptr) {
        // Tells stopRequest() that scheduler code is running now and not a runnable.
        inRunnable_ = false;
        if (stopFlag_)
            stopAcknowledge(stopProxy_.get());
        if (callbacksPending_) {
            std::vector<v1_scheduler::SchedulerCallback*> taken;
            {
                MutexHold hold(callbackMutex_);
                // The list is swapped out so that the callbacks run without the mutex. One that
                // adds another callback does not block, and the new one waits for the next pass.
                taken.swap(pendingCallbacks_);
                callbacksPending_ = false;
            }
            for (v1_scheduler::SchedulerCallback* callback : taken)
                callback->schedulerCallback();
        }
        if (asyncPending_)
            processAsyncEvents();
        // Idle, a thread that what another thread handed over readied (a core an interrupt woke) runs
        // now, not after the next timer, however far that is.
        if (idle_.idle() && runHead_ != nullptr) {
            inRunnable_ = true;
            break;
        }
        // A stop asked for by a callback or an event (a reset served there) is acknowledged before time
        // moves: the next timer may be far off, with the model not running.
        if (stopFlag_) {
            inRunnable_ = true;
            continue;
        }
        if (!timerHeap_.empty()) {
            // Only one timer is taken per pass. The threads it readies run before the next timer,
            // even one with the same expiry, and the head of the bucket is the timer armed first.
            StandaloneSchedulerTimer* timer = timerHeap_.front()->head;
            unlinkActive(timer);
            // Time does not creep forward: with the clock at 100 and the earliest expiry at 250 it
            // jumps straight to 250.
            now_ = timer->expiry_;
            if (timer->waiting_ != nullptr) {
                Thread* waiter = timer->waiting_;
                timer->waiting_ = nullptr;
                appendRunnable(waiter);
            } else if (timer->callback_ != nullptr) {
                // The callback returns the interval to its next expiry, and 0 leaves the timer
                // unarmed. A return of 50 at time 250 arms it for 300.
                timer->interval_ = timer->callback_->timerExpired();
                if (timer->interval_ != 0)
                    insertTimer(timer);
            }
        } else if (idle_.idle() && !shutdown_ && !stopFlag_) {
            // Nothing is scheduled but the model waits for an interrupt: what another thread hands
            // over (a frame, a character, a call, a stop) is taken in the next pass, at this time.
            hostInput_.wait();
        } else {
            // Nothing is left that could ready a thread, so the scheduler asks itself to stop. The
            // next pass acknowledges that, and go() returns.
            stopRequest();
        }
        inRunnable_ = true;
    }
    Thread* head = runHead_;
    runHead_ = head->next;
    if (runHead_ == nullptr)
        runTail_ = nullptr;
    head->next = nullptr;
    return head;
}

// Gives up the processor until nextRunnable() picks this coroutine again. The caller must first
// have put itself on a signal's list, a timer or the run queue, or nothing brings it back. If its
// own wait ends first, it continues without a switch.
void StandaloneScheduler::yield()
{
    Thread* self = current_;
    Thread* next = nextRunnable();
    if (next != self) {
        current_ = next;
        Coroutine::switchTo(self, next);
    }
}

// Runs a new coroutine at once, up to its first yield. The caller goes to the end of the run queue
// first, and start() returns when its turn comes round, which may be after other queued threads.
void StandaloneScheduler::startCoroutine(Thread* thread)
{
    Thread* self = current_;
    appendRunnable(self);
    const bool wasInRunnable = inRunnable_;
    inRunnable_ = true;
    current_ = thread;
    Coroutine::start(self, thread);
    // Other coroutines have run in between and changed the flag, so the caller's value is put
    // back.
    inRunnable_ = wasInRunnable;
}

// Creates the coroutine for a thread object and runs it at once. The runnable may ask for a stack
// size; otherwise the default is used.
void StandaloneScheduler::spawn(StandaloneSchedulerThread* object)
{
    uint64_t size = kDefaultStackSize;
    uint64_t asked = 0;
    if (object->runnable_ != nullptr &&
        object->runnable_->getThreadProperty(v1_scheduler::SchedulerRunnable::TP_STACK_SIZE, &asked))
        size = std::max<uint64_t>(asked, 4096);
    // Rounds up to whole blocks of 4096 bytes: 5000 becomes 8192, while 4096 stays as it is. The
    // limit below is the largest such multiple that fits the 32-bit size passed to Thread.
    size = (size + 4095) / 4096 * 4096;
    if (size > 0xFFFFF000u)
        size = 0xFFFFF000u;
    trace("StandaloneScheduler::Thread::GetStackSize(): using stack size %llukB\n", (unsigned long long)(size / 1024));
    auto* thread = new Thread(object->name_.c_str(), uint32_t(size), this, object, object->runnable_);
    object->coroutine_ = thread;
    trace("StandaloneScheduler::spawn(name=%s): thread=%p\n", object->name_.c_str(), static_cast<void*>(thread));
    startCoroutine(thread);
    // Gives up the reference spawn() held. The thread may have ended and been reaped during
    // startCoroutine(), and that reference is what keeps it valid up to here.
    if (--thread->references == 0) {
        if (thread->object != nullptr)
            thread->object->coroutine_ = nullptr;
        delete thread;
    }
}

// Runs on the abort coroutine after a thread has ended. It cuts the tie to the thread object in
// both directions, so start() can spawn again, and drops the reference run() took.
void StandaloneScheduler::reap(Thread* thread)
{
    removeFromQueues(thread);
    if (thread->object != nullptr) {
        thread->object->coroutine_ = nullptr;
        thread->object = nullptr;
    }
    if (--thread->references == 0)
        delete thread;
}

void StandaloneScheduler::appendRunnable(Thread* thread)
{
    // Clearing the link would cut off the rest of a list the thread still stood in, so it must be
    // in none when it comes here.
    thread->next = nullptr;
    if (runTail_ != nullptr)
        runTail_->next = thread;
    else
        runHead_ = thread;
    runTail_ = thread;
}

bool StandaloneScheduler::inRunQueue(Thread* thread) const
{
    for (Thread* t = runHead_; t != nullptr; t = t->next)
        if (t == thread)
            return true;
    return false;
}

namespace {

// Unlinks thread from a list linked through the threads' next links.
void unlinkFrom(Thread*& head, Thread*& tail, Thread* thread)
{
    Thread* previous = nullptr;
    for (Thread* t = head; t != nullptr; previous = t, t = t->next) {
        if (t != thread)
            continue;
        (previous != nullptr ? previous->next : head) = t->next;
        // If the last entry goes, the one before it becomes the tail. That is null when the list
        // is now empty, which the append code relies on.
        if (tail == t)
            tail = previous;
        t->next = nullptr;
        return;
    }
}

} // namespace

// Clears the places where the scheduler keeps a pointer to the thread, as must be done before it
// is freed. A timer it slept on stays armed without a waiter, and its expiry then only advances
// the clock.
void StandaloneScheduler::removeFromQueues(Thread* thread)
{
    if (paused_ == thread)
        paused_ = nullptr;
    unlinkFrom(runHead_, runTail_, thread);
    for (const TimerBucket* bucket : timerHeap_)
        for (StandaloneSchedulerTimer* timer = bucket->head; timer != nullptr; timer = timer->nextArmed_)
            if (timer->waiting_ == thread)
                timer->waiting_ = nullptr;
    for (StandaloneSchedulerThreadSignal* signal : threadSignals_)
        unlinkFrom(signal->head_, signal->tail_, thread);
}

// Finds the slot for an expiry by linear probing: it starts at home() and steps on, wrapping at
// the end. The mask needs a slot count that is a power of two. The reference holds only until the
// table grows.
TimerBucket*& BucketIndex::at(uint64_t expiry)
{
    // A new entry must leave the table at most half full; the caller fills it.
    if (2 * (used_ + 1) > slots_.size())
        grow();
    const size_t mask = slots_.size() - 1;
    size_t i = home(expiry);
    while (slots_[i] != nullptr && slots_[i]->expiry != expiry)
        i = (i + 1) & mask;
    // The entry is counted here, before it exists, so the caller must store a bucket in the slot.
    if (slots_[i] == nullptr)
        ++used_;
    return slots_[i];
}

void BucketIndex::erase(uint64_t expiry)
{
    const size_t mask = slots_.size() - 1;
    size_t i = home(expiry);
    while (slots_[i] != nullptr && slots_[i]->expiry != expiry)
        i = (i + 1) & mask;
    if (slots_[i] == nullptr)
        return;
    // Shifts later entries of the probe run back, so no look-up stops short.
    size_t hole = i;
    for (size_t j = (i + 1) & mask; slots_[j] != nullptr; j = (j + 1) & mask) {
        const size_t want = home(slots_[j]->expiry);
        // An entry moves into the hole only if its probe passes the hole. In a table of 8 with the
        // hole at 3, an entry at 5 whose home is 2 moves, as 3 >= 2. One whose home is 4 stays, as
        // 1 < 2: its look-up never visits 3.
        if (((j - want) & mask) >= ((j - hole) & mask)) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = nullptr;
    --used_;
}

void BucketIndex::clear()
{
    std::fill(slots_.begin(), slots_.end(), nullptr);
    used_ = 0;
}

void BucketIndex::grow()
{
    std::vector<TimerBucket*> old(slots_.size() * 2, nullptr);
    old.swap(slots_);
    // shift_ goes down by one for each doubling, so it and the slot count must change together,
    // before entries are placed again.
    --shift_;
    const size_t mask = slots_.size() - 1;
    for (TimerBucket* bucket : old) {
        if (bucket == nullptr)
            continue;
        size_t i = home(bucket->expiry);
        // The expiries in the table all differ, so finding a free slot is enough, and used_ stays
        // as it was.
        while (slots_[i] != nullptr)
            i = (i + 1) & mask;
        slots_[i] = bucket;
    }
}

namespace {

// Bucket counts at which the index is built and dropped again; apart, so a count going up and down
// by one does not rebuild it each time.
constexpr size_t kIndexBucketsFrom = 24;
// The index is built when the 24th bucket arrives and dropped when only 7 are left.
constexpr size_t kIndexBucketsBelow = 8;

} // namespace

// Returns the one bucket for this expiry, or makes it. Few buckets are searched one by one; from
// the threshold on, the hash index is used. A new bucket is still empty, and the caller must put a
// timer in it.
TimerBucket* StandaloneScheduler::bucketFor(uint64_t expiry)
{
    TimerBucket** slot = nullptr;
    if (bucketsIndexed_) {
        slot = &bucketsByExpiry_.at(expiry);
        if (*slot != nullptr)
            return *slot;
    } else {
        for (TimerBucket* bucket : timerHeap_)
            if (bucket->expiry == expiry)
                return bucket;
    }
    // Buckets are reused rather than freed. bucketStore_ owns them through pointers, so their
    // addresses stay the same when it grows, and timers, heap and index can keep plain pointers.
    if (freeBuckets_.empty()) {
        bucketStore_.push_back(std::make_unique<TimerBucket>());
        freeBuckets_.push_back(bucketStore_.back().get());
    }
    TimerBucket* bucket = freeBuckets_.back();
    freeBuckets_.pop_back();
    bucket->expiry = expiry;
    bucket->heapIndex = timerHeap_.size();
    timerHeap_.push_back(bucket);
    placeBucket(bucket->heapIndex);
    // With the index in use, the slot found above is filled now. Nothing in between touched the
    // index, so the reference still holds.
    if (slot != nullptr) {
        *slot = bucket;
    } else if (timerHeap_.size() >= kIndexBucketsFrom) {
        bucketsIndexed_ = true;
        for (TimerBucket* each : timerHeap_)
            bucketsByExpiry_.at(each->expiry) = each;
    }
    return bucket;
}

// Arms the timer at the clock plus its interval_, which the caller must have set. It joins the end
// of its bucket, so timers due at the same time fire in the order they were armed.
void StandaloneScheduler::insertTimer(StandaloneSchedulerTimer* timer)
{
    if (timer->set_)
        unlinkActive(timer);
    timer->expiry_ = now_ + timer->interval_;
    TimerBucket* bucket = bucketFor(timer->expiry_);
    timer->bucket_ = bucket;
    timer->nextArmed_ = nullptr;
    timer->prevArmed_ = bucket->tail;
    if (bucket->tail != nullptr)
        bucket->tail->nextArmed_ = timer;
    else
        bucket->head = timer;
    bucket->tail = timer;
    timer->set_ = true;
}

namespace {

// Expiries compare by their distance, so a clock that wraps keeps the order.
bool dueBefore(const TimerBucket* bucket, const TimerBucket* other)
{
    return int64_t(bucket->expiry - other->expiry) < 0;
}

} // namespace

// Moves the bucket at index up or down until the heap order holds again,
// shifting the buckets it passes instead of swapping with each.
void StandaloneScheduler::placeBucket(size_t index)
{
    // The moving bucket is held aside and written once at the end. Adding 5 to 10, 20, 15 shifts
    // 20 to index 3 and 10 to index 1, then puts 5 at the top: 5, 10, 15, 20.
    TimerBucket* const moving = timerHeap_[index];
    const auto put = [this](size_t at, TimerBucket* bucket) {
        timerHeap_[at] = bucket;
        bucket->heapIndex = at;
    };
    while (index > 0) {
        const size_t parent = (index - 1) / 2;
        if (!dueBefore(moving, timerHeap_[parent]))
            break;
        put(index, timerHeap_[parent]);
        index = parent;
    }
    const size_t count = timerHeap_.size();
    for (;;) {
        const size_t left = 2 * index + 1;
        if (left >= count)
            break;
        size_t child = left;
        // The earlier of the two children has to move up, or it would end up below its later
        // sibling.
        if (left + 1 < count && dueBefore(timerHeap_[left + 1], timerHeap_[left]))
            child = left + 1;
        if (!dueBefore(timerHeap_[child], moving))
            break;
        put(index, timerHeap_[child]);
        index = child;
    }
    put(index, moving);
}

// Takes an empty bucket out of the heap and the index and keeps it for reuse.
void StandaloneScheduler::releaseBucket(TimerBucket* bucket)
{
    const size_t index = bucket->heapIndex;
    TimerBucket* const last = timerHeap_.back();
    timerHeap_.pop_back();
    // The last bucket fills the gap. It comes from another branch, so it may have to go up or
    // down, and placeBucket() tries both. If the released bucket was itself the last, no gap is
    // left.
    if (last != bucket) {
        timerHeap_[index] = last;
        last->heapIndex = index;
        placeBucket(index);
    }
    if (bucketsIndexed_) {
        // Must happen while the bucket still has its old expiry, which is the key the index looks
        // for.
        bucketsByExpiry_.erase(bucket->expiry);
        if (timerHeap_.size() < kIndexBucketsBelow) {
            bucketsIndexed_ = false;
            bucketsByExpiry_.clear();
        }
    }
    bucket->head = bucket->tail = nullptr;
    freeBuckets_.push_back(bucket);
}

// Disarms a timer and leaves interval_ and expiry_ as they are, which nextRunnable() relies on
// when it reads the expiry afterwards. A timer that is not armed is ignored.
void StandaloneScheduler::unlinkActive(StandaloneSchedulerTimer* timer)
{
    if (!timer->set_)
        return;
    TimerBucket* bucket = timer->bucket_;
    if (timer->prevArmed_ != nullptr)
        timer->prevArmed_->nextArmed_ = timer->nextArmed_;
    else
        bucket->head = timer->nextArmed_;
    if (timer->nextArmed_ != nullptr)
        timer->nextArmed_->prevArmed_ = timer->prevArmed_;
    else
        bucket->tail = timer->prevArmed_;
    timer->prevArmed_ = timer->nextArmed_ = nullptr;
    timer->bucket_ = nullptr;
    // An empty bucket leaves the heap at once. So the bucket in front always has a timer at its
    // head, which nextRunnable() uses without a test.
    if (bucket->head == nullptr)
        releaseBucket(bucket);
    timer->set_ = false;
}

void StandaloneScheduler::unlinkTimer(StandaloneSchedulerTimer* timer)
{
    // Walks the links themselves rather than the timers, so the first entry needs no special case.
    for (StandaloneSchedulerTimer** link = &allTimers_; *link != nullptr; link = &(*link)->nextAll_) {
        if (*link == timer) {
            *link = timer->nextAll_;
            return;
        }
    }
}

void StandaloneScheduler::removeThreadObject(StandaloneSchedulerThread* object)
{
    auto found = std::find(threadObjects_.begin(), threadObjects_.end(), object);
    // The last entry takes the place of the removed one, which saves moving the rest but does not
    // keep the order of creation.
    if (found == threadObjects_.end())
        return;
    *found = threadObjects_.back();
    threadObjects_.pop_back();
}

void StandaloneScheduler::removeSignal(StandaloneSchedulerThreadSignal* signal)
{
    threadSignals_.erase(std::remove(threadSignals_.begin(), threadSignals_.end(), signal), threadSignals_.end());
}

} // namespace kl
