#pragma once

#include "runtime/core/IdleSimulation.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/platform/HostEvent.h"
#include "runtime/services/SerializationInterface.h"
#include "standalone/Coroutine.h"
#include "standalone/SchedulerControlInterface.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kl {

class StandaloneScheduler;
class StandaloneSchedulerThread;
class StandaloneSchedulerTimer;

// The current tick: written on the simulation thread only, read from any thread (a JSON-RPC time query
// while the cores run); relaxed, so the hot path keeps plain loads and stores.
class TickCount {
public:
    operator uint64_t() const { return value_.load(std::memory_order_relaxed); }
    TickCount& operator=(uint64_t value)
    {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<uint64_t> value_{0};
};

struct TimerBucket {
    uint64_t expiry = 0;
    StandaloneSchedulerTimer* head = nullptr;
    StandaloneSchedulerTimer* tail = nullptr;
    size_t heapIndex = 0;
};

// Finds the bucket of an expiry: open addressing with linear probing, sized to
// stay at most half full, so a look-up is a hash and a probe or two.
class BucketIndex {
public:
    // The bucket's place for expiry: null when there is none yet (store one there).
    TimerBucket*& at(uint64_t expiry);
    void erase(uint64_t expiry);
    void clear();

private:
    size_t home(uint64_t expiry) const { return size_t((expiry * 0x9E3779B97F4A7C15ull) >> shift_); }
    void grow();

    std::vector<TimerBucket*> slots_ = std::vector<TimerBucket*>(16, nullptr);
    unsigned shift_ = 60;
    size_t used_ = 0;
};

// A coroutine of the scheduler: a component thread, or the scheduler's own main,
// dispatcher and reaper.
class Thread : public Coroutine {
public:
    Thread(const char* name, uint32_t stackSize, StandaloneScheduler* scheduler, StandaloneSchedulerThread* object,
           v1_scheduler::SchedulerRunnable* runnable);
    void run() override;

    StandaloneScheduler* scheduler;
    StandaloneSchedulerThread* object;
    v1_scheduler::SchedulerRunnable* runnable;
    // The run queue's or one signal's wait list, never both; a coroutine paused by a stop is kept apart.
    Thread* next = nullptr;
    int32_t references = 1;
};

// Runs whatever the scheduling loop hands out.
class GoThread : public Thread {
public:
    using Thread::Thread;
    void run() override;
};

// Deletes ended threads once no code runs on their stacks.
class AbortThread : public Thread {
public:
    using Thread::Thread;
    void run() override;
};

class StandaloneSchedulerTimer : public v1_scheduler::Timer {
public:
    StandaloneSchedulerTimer(StandaloneScheduler* scheduler, const char* name, v1_scheduler::TimerCallback* callback);
    const char* getName() override { return name_.c_str(); }
    ~StandaloneSchedulerTimer() override;
    void setFrequency(v1_scheduler::FrequencySource* source) override;
    void cancel() override;
    bool set(uint64_t ticks) override;
    bool isSet() override { return set_; }
    uint64_t remaining() override;

private:
    friend class StandaloneScheduler;
    StandaloneScheduler* scheduler_;
    uint64_t interval_ = 0;
    uint64_t expiry_ = 0;
    bool set_ = false;
    v1_scheduler::TimerCallback* callback_;
    std::string name_;
    StandaloneSchedulerTimer* nextAll_ = nullptr;
    // While set: the bucket of timers due at expiry_, in the order they were armed.
    TimerBucket* bucket_ = nullptr;
    StandaloneSchedulerTimer* prevArmed_ = nullptr;
    StandaloneSchedulerTimer* nextArmed_ = nullptr;
    Thread* waiting_ = nullptr;
};

class StandaloneSchedulerThreadSignal : public v1_scheduler::ThreadSignal {
public:
    StandaloneSchedulerThreadSignal(StandaloneScheduler* scheduler, const char* name);
    const char* getName() override { return name_.c_str(); }
    ~StandaloneSchedulerThreadSignal() override;
    void notify() override;

private:
    friend class StandaloneScheduler;
    Thread* head_ = nullptr;
    Thread* tail_ = nullptr;
    StandaloneScheduler* scheduler_;
    std::string name_;
};

class StandaloneSchedulerThread : public v1_scheduler::SchedulerThread {
public:
    StandaloneSchedulerThread(StandaloneScheduler* scheduler, const char* name,
                              v1_scheduler::SchedulerRunnable* runnable, int32_t sequence);
    const char* getName() override { return name_.c_str(); }
    ~StandaloneSchedulerThread() override;
    void setFrequency(v1_scheduler::FrequencySource* source) override;
    void start() override;
    v1_scheduler::SchedulerRunnable* getRunnable() override { return runnable_; }

    // The coroutine, null before start and after it ended.
    Thread* coroutine() const { return coroutine_; }

private:
    friend class StandaloneScheduler;
    std::string name_;
    v1_scheduler::SchedulerRunnable* runnable_;
    Thread* coroutine_ = nullptr;
    StandaloneScheduler* scheduler_;
    std::unique_ptr<StandaloneSchedulerTimer> timer_;
    int32_t sequence_;
};

// The runnable the scheduler acknowledges its own stop requests with.
class ClearStopRequestProxy : public v1_scheduler::SchedulerRunnable {
public:
    explicit ClearStopRequestProxy(StandaloneScheduler* scheduler) : scheduler_(scheduler) {}
    const char* getName() override { return "StandloneScheduler/ClearStopRequestProxy"; }
    void threadProc() override {}
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override;
    bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
    bool getThreadProperty(ThreadProperty, uint64_t*) override { return false; }

private:
    StandaloneScheduler* scheduler_;
};

// The discrete-event scheduler without SystemC: component threads are
// coroutines multiplexed on the thread that calls go.
class StandaloneScheduler : public v1_scheduler::SchedulerInterfaceForComponents,
                            public SchedulerTestInterface,
                            public cp::Serializable {
public:
    explicit StandaloneScheduler(eslapi::CAInterface* registry);
    ~StandaloneScheduler() override;
    StandaloneScheduler(const StandaloneScheduler&) = delete;
    StandaloneScheduler& operator=(const StandaloneScheduler&) = delete;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t revision,
                                         eslapi::if_rev_t* actualRevision) override;
    v1_scheduler::Timer* createTimer(const char* name, v1_scheduler::TimerCallback* callback) override;
    v1_scheduler::ThreadSignal* createThreadSignal(const char* name) override;
    void wait(v1_scheduler::ThreadSignal* signal) override;
    void waitCycles(uint64_t cycles, v1_scheduler::FrequencySource* source) override;
    void wait(uint64_t ticks) override;
    void setGlobalQuantumCycles(uint64_t cycles, v1_scheduler::FrequencySource* source) override;
    void setGlobalQuantum(uint64_t ticks) override;
    double getGlobalQuantumSeconds() override;
    uint64_t getGlobalQuantum() override;
    void setMinSyncLatencyCycles(uint64_t cycles, v1_scheduler::FrequencySource* source) override;
    void setMinSyncLatency(uint64_t ticks) override;
    double getMinSyncLatencySeconds() override;
    uint64_t getMinSyncLatency() override;
    void addSynchronisationPointCycles(uint64_t cycles, v1_scheduler::FrequencySource* source) override;
    void addSynchronisationPoint(uint64_t ticks) override;
    double getNextSyncPointSeconds() override;
    uint64_t getNextSyncPoint() override;
    void getSyncInfo(uint64_t* minSyncLatency, uint64_t* nextSyncPoint) override;
    void getSyncInfoSeconds(double* minSyncLatency, double* nextSyncPoint) override;
    void addCallback(v1_scheduler::SchedulerCallback* callback) override;
    void removeCallback(v1_scheduler::SchedulerCallback* callback) override;
    double getCurrentTimeSeconds() override;
    uint64_t getCurrentTime() override;
    double getTickPeriodSeconds() override;
    void setSimulatedTimeResolution(double seconds) override;
    v1_scheduler::SchedulerThread* getCurrentThread() override;
    v1_scheduler::SchedulerThread* createThread(const char* name, v1_scheduler::SchedulerRunnable* runnable) override;
    void stopRequest() override;
    void stopAcknowledge(v1_scheduler::SchedulerRunnable* runnable) override;

    void requestShutdown();
    void mainEventLoop();
    void setIdler(AsyncIdler* idler);
    void pushAsyncEvent(AsyncEvent* event);
    // From here every queued event a poster waits for is cancelled, and so is every later one as it is
    // pushed: the simulation thread serves no waiting caller any more (a teardown has begun).
    void refuseWaitedEvents();
    void processAsyncEvents();
    // Runs the debugger calls of the asynchronous queue until done() holds or the deadline passes
    // (cancelled once refuse() holds); other queued work waits for the main loop.
    bool serveDebuggerCalls(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                            const std::function<bool()>& refuse, std::recursive_mutex* gate,
                            const std::function<AsyncEvent*()>& takeOther);
    // Has a serving wait ask its done() again.
    void wakeDebuggerCalls();
    bool isShutdown() const { return shutdown_.load(); }
    bool go();
    void stop();
    void addSimCallback(SimulationCallback* callback);
    void removeSimCallback(SimulationCallback* callback);

    uint64_t getTime() override { return now_; }
    bool isRunning() override { return running_; }
    bool hasTimers() override { return !timerHeap_.empty(); }
    void resetTime() override;

    void serialize(const char* name, cp::SerializationInterface* serializer) override;

    // Published as "kl.IdleSimulationInterface": while a model says the simulation is idle and no timer
    // is armed, the scheduling loop waits for host input instead of stopping.
    IdleSimulationInterface* idleSimulation() { return &idle_; }

private:
    class Idle : public IdleSimulationInterface {
    public:
        explicit Idle(StandaloneScheduler& owner) : owner_(owner) {}
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t revision,
                                             eslapi::if_rev_t* actualRevision) override
        {
            return owner_.ObtainInterface(name, revision, actualRevision);
        }
        void setIdle(bool idle) override { idle_ = idle; }
        bool sleepUntilHostInput(uint32_t milliseconds) override { return owner_.sleepUntilHostInput(milliseconds); }
        bool idle() const { return idle_; }

    private:
        StandaloneScheduler& owner_;
        bool idle_ = false;
    };

    friend class Thread;
    friend class GoThread;
    friend class AbortThread;
    friend class StandaloneSchedulerTimer;
    friend class StandaloneSchedulerThreadSignal;
    friend class StandaloneSchedulerThread;
    friend class ClearStopRequestProxy;

    void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    uint64_t toTicks(uint64_t cycles, v1_scheduler::FrequencySource* source) const;
    Thread* nextRunnable();
    void yield();
    void startCoroutine(Thread* thread);
    void spawn(StandaloneSchedulerThread* object);
    void reap(Thread* thread);
    void appendRunnable(Thread* thread);
    bool inRunQueue(Thread* thread) const;
    void removeFromQueues(Thread* thread);
    void insertTimer(StandaloneSchedulerTimer* timer);
    void unlinkActive(StandaloneSchedulerTimer* timer);
    TimerBucket* bucketFor(uint64_t expiry);
    void placeBucket(size_t index);
    void releaseBucket(TimerBucket* bucket);
    void unlinkTimer(StandaloneSchedulerTimer* timer);
    void removeThreadObject(StandaloneSchedulerThread* object);
    void removeSignal(StandaloneSchedulerThreadSignal* signal);
    void timedWait(StandaloneSchedulerThread* object, uint64_t ticks);
    bool sleepUntilHostInput(uint32_t milliseconds);

    eslapi::CAInterface* registry_;
    TickCount now_;
    double tickFrequency_ = 1e12;
    double tickPeriod_ = 1e-12;
    std::set<SimulationCallback*> simCallbacks_;
    std::atomic<bool> stopFlag_{false};
    std::unique_ptr<ClearStopRequestProxy> stopProxy_;
    std::atomic<uint32_t> simulationThreadId_{0};
    std::atomic<bool> running_{false};
    bool inRunnable_ = true;
    // Armed timers in buckets of one expiry each, kept as a heap on expiry: the
    // earliest bucket is at the front, and its timers fire in the order they were
    // armed. Timers waiting together share a bucket, so the heap stays as small
    // as the number of distinct expiries.
    std::vector<TimerBucket*> timerHeap_;
    // Only kept while there are many buckets: a few are found faster by looking at each.
    BucketIndex bucketsByExpiry_;
    bool bucketsIndexed_ = false;
    std::vector<std::unique_ptr<TimerBucket>> bucketStore_;
    std::vector<TimerBucket*> freeBuckets_;
    StandaloneSchedulerTimer* allTimers_ = nullptr;
    std::atomic<bool> shutdown_{false};
    std::vector<v1_scheduler::SchedulerCallback*> pendingCallbacks_;
    std::atomic<bool> callbacksPending_{false};
    SchedulerMutex* callbackMutex_ = nullptr;
    Thread* runHead_ = nullptr;
    Thread* runTail_ = nullptr;
    // The coroutine a stop paused on its own stack (never the main one): the next go resumes it first.
    // It is in no list through this field, so it may still wait on a signal meanwhile.
    Thread* paused_ = nullptr;
    Thread* current_ = nullptr;
    std::unique_ptr<AbortThread> abort_;
    std::unique_ptr<Thread> main_;
    std::unique_ptr<GoThread> go_;
    int32_t threadCount_ = 0;
    std::vector<StandaloneSchedulerThread*> threadObjects_;
    std::vector<StandaloneSchedulerThreadSignal*> threadSignals_;
    std::deque<AsyncEvent*> asyncEvents_;
    std::atomic<bool> asyncPending_{false};
    bool waitedRefused_ = false; // under asyncMutex_
    AsyncIdler* idler_ = nullptr;
    SchedulerMutex* asyncMutex_ = nullptr;
    HostEvent wakeUp_;
    // Set by each push and wake: a serving wait's own signal (wakeUp_ stays set while other work waits).
    HostEvent callWake_;
    uint32_t verbose_ = 0;
    uint64_t quantum_ = 0;
    uint64_t minSyncLatency_ = 0;
    std::vector<uint64_t> syncPoints_; // a min-heap on the signed distance
    Idle idle_{*this};
    // Woken by every hand-over from another thread (callbacks, asynchronous events, stops, shutdown).
    HostInputWait hostInput_;
};

} // namespace kl
