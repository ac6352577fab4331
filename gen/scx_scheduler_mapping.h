#pragma once

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/IdleSimulation.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/platform/HostMutex.h"

#include <systemc>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace scx {

class scx_simcontrol_if;
class scx_report_handler_if;
class async_request;
class clear_stop_request_proxy_class;
class scheduler_mapping_Thread;
class scheduler_mapping_ThreadSignal;
class scheduler_mapping_Timer;
class scheduler_mapping_sc_event;
class scheduler_mapping_sc_method;
class scheduler_mapping_sc_thread;

// The component scheduler on SystemC: scheduler threads are SystemC threads,
// timers SystemC methods, signals and timer expiries SystemC events, and the
// quantum is TLM's global quantum. Everything but addCallback, removeCallback
// and stopRequest runs on the simulation thread.
class scheduler_mapping : public kl::v1_scheduler::SchedulerInterfaceForComponents {
public:
    using FrequencySource = kl::v1_scheduler::FrequencySource;
    using SchedulerCallback = kl::v1_scheduler::SchedulerCallback;
    using SchedulerRunnable = kl::v1_scheduler::SchedulerRunnable;
    using SchedulerThread = kl::v1_scheduler::SchedulerThread;
    using ThreadSignal = kl::v1_scheduler::ThreadSignal;
    using Timer = kl::v1_scheduler::Timer;
    using TimerCallback = kl::v1_scheduler::TimerCallback;

    // Trace groups of SCX_EVS_VERBOSE; bit 0 switches on every group.
    static constexpr uint32_t TRACE_SYSTEMC = 0x3;
    static constexpr uint32_t TRACE_TIMERS = 0x11;
    static constexpr uint32_t TRACE_THREADS = 0x21;
    static constexpr uint32_t TRACE_THREAD_SIGNALS = 0x41;
    static constexpr uint32_t TRACE_CALLBACKS = 0x81;
    static constexpr uint32_t TRACE_STOP = 0x101;
    static constexpr uint32_t TRACE_QUANTUM = 0x801;

    // Must be created during elaboration (it makes SystemC channels and a thread),
    // on the host thread that will run sc_start.
    explicit scheduler_mapping(scx_simcontrol_if* controller);
    ~scheduler_mapping() override;
    scheduler_mapping(const scheduler_mapping&) = delete;
    scheduler_mapping& operator=(const scheduler_mapping&) = delete;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    Timer* createTimer(const char* name, TimerCallback* callback) override;
    ThreadSignal* createThreadSignal(const char* name) override;
    void wait(ThreadSignal* signal) override;
    void wait(uint64_t ticks) override;
    void setGlobalQuantum(uint64_t ticks) override;
    uint64_t getGlobalQuantum() override;
    void setMinSyncLatency(uint64_t ticks) override;
    uint64_t getMinSyncLatency() override;
    // Not taken into account by getNextSyncPoint in this mapping.
    void addSynchronisationPoint(uint64_t ticks) override;
    uint64_t getNextSyncPoint() override;
    void getSyncInfo(uint64_t* minSyncLatency, uint64_t* nextSyncPoint) override;
    void addCallback(SchedulerCallback* callback) override;
    void removeCallback(SchedulerCallback* callback) override;
    uint64_t getCurrentTime() override;
    double getTickPeriodSeconds() override;
    void setSimulatedTimeResolution(double seconds) override;
    SchedulerThread* getCurrentThread() override;
    SchedulerThread* createThread(const char* name, SchedulerRunnable* runnable) override;
    void stopRequest() override;
    void stopAcknowledge(SchedulerRunnable* runnable) override;

    // True on the host thread that runs SystemC.
    bool is_simulation_thread() const;
    // Published as "kl.IdleSimulationInterface" in the scheduler's registry.
    kl::IdleSimulationInterface* idle_simulation();
    // The program's run of the kernel has no end time: while a model says the simulation is idle, a
    // kernel with nothing scheduled waits for host input instead of ending. A run to a given time
    // (sc_start with a duration, as tests make) goes to that time instead.
    static void set_open_ended_run(bool open);

    // The scheduler's own objects report through these.
    bool traces(uint32_t group) const { return (verbose_ & group) != 0; }
    // One test for the hot paths: any trace group on sends them down their traced variant.
    bool tracing() const { return verbose_ != 0; }
    void trace(const char* msg_type, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void warning(const char* msg_type, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

private:
    friend class async_request;
    friend class clear_stop_request_proxy_class;
    friend class scheduler_mapping_Thread;
    friend class scheduler_mapping_ThreadSignal;
    friend class scheduler_mapping_Timer;
    friend class scheduler_mapping_sc_method;
    friend class scheduler_mapping_sc_thread;

    bool quantum_handover() const { return quantumHandover_; }
    bool timer_local_time() const { return timerLocalTime_; }
    // The scheduler thread whose SystemC thread is running now, or null.
    scheduler_mapping_Thread* current_thread();
    // Name of the calling scheduler thread for traces.
    const char* current_thread_name();
    // The runnable's local time when timers apply it to the caller, else 0.
    uint64_t caller_local_time();
    void after_wait();
    // wait(ThreadSignal*) with its traces and the quantum handover.
    void wait_slow(ThreadSignal* signal) __attribute__((noinline, cold));

    void add_timer(scheduler_mapping_Timer* timer) { timers_.insert(timer); }
    void remove_timer(scheduler_mapping_Timer* timer);
    void add_thread(scheduler_mapping_Thread* thread) { threads_.insert(thread); }
    void remove_thread(scheduler_mapping_Thread* thread);
    void add_thread_signal(scheduler_mapping_ThreadSignal* signal) { signals_.insert(signal); }
    void remove_thread_signal(scheduler_mapping_ThreadSignal* signal);
    void add_sc_thread(const sc_core::sc_object* process, scheduler_mapping_sc_thread* thread);
    void remove_sc_thread(const sc_core::sc_object* process);
    void add_sc_method(const sc_core::sc_object* process, scheduler_mapping_sc_method* method);
    void remove_sc_method(const sc_core::sc_object* process);

    void push_stop_request();
    void clear_stop_request();
    void async_thread_proc();
    void process_async_callbacks();
    void set_idle(bool idle);
    bool sleep_until_host_input(uint32_t milliseconds);
    // From any thread: a request was raised.
    void wake_host_input() { hostInput_.wake(); }

    class idle_simulation_class : public kl::IdleSimulationInterface {
    public:
        explicit idle_simulation_class(scheduler_mapping* owner) : owner_(owner) {}
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                             eslapi::if_rev_t* actualRev) override
        {
            return owner_->ObtainInterface(ifName, minRev, actualRev);
        }
        void setIdle(bool idle) override { owner_->set_idle(idle); }
        bool sleepUntilHostInput(uint32_t milliseconds) override { return owner_->sleep_until_host_input(milliseconds); }

    private:
        scheduler_mapping* owner_;
    };

    uint32_t verbose_ = 0;
    std::unordered_set<scheduler_mapping_Timer*> timers_;
    std::unordered_set<scheduler_mapping_Thread*> threads_;
    std::unordered_set<scheduler_mapping_ThreadSignal*> signals_;
    std::unordered_map<const sc_core::sc_object*, scheduler_mapping_sc_thread*> sc_thread_map_;
    std::unordered_map<const sc_core::sc_object*, scheduler_mapping_sc_method*> sc_method_map_;
    std::deque<SchedulerCallback*> callbacks_;
    kl::HostMutex callbacksMutex_;
    scx_simcontrol_if* controller_;
    scx_report_handler_if* reporter_ = nullptr;
    // Woken by each request another thread raises (it outlives them); the rate limiter's sleep ends on it.
    kl::HostInputWait hostInput_;
    std::unique_ptr<async_request> stopRequest_;
    std::unique_ptr<clear_stop_request_proxy_class> clearStopProxy_;
    std::unique_ptr<async_request> callbackRequest_;
    sc_core::sc_process_handle asyncThread_;
    idle_simulation_class idleSimulation_{this};
    std::atomic<std::thread::id> simulationThread_;
    eslapi::CAInterfaceRegistry registry_;
    bool quantumHandover_ = false;
    bool timerLocalTime_ = false;
    // Nothing to do around a wait but the wait itself: no traces, no quantum handover.
    bool plainWait_ = true;
    uint64_t minSyncLatency_ = 0;
};

} // namespace scx
