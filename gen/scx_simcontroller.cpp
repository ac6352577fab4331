#include "gen/scx_simcontroller.h"

#include "gen/scx_report_handler.h"
#include "gen/scx_scheduler_mapping.h"
#include "gen/scx_simcallback_if.h"
#include "runtime/services/ConsoleInputWake.h"
#include "runtime/services/ProcessSingletonRegistry.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <systemc>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

#define SCX_CONTROLLER_TRACE(...) get_report_handler()->message(500, kControllerType, __FILE__, __LINE__, __VA_ARGS__)

namespace scx {

namespace {

const char* const kControllerType = "scx_simcontroller";

simulation_controller_mutexes& mutexes()
{
    return *kl::ProcessSingleton<simulation_controller_mutexes>::get();
}

// As atoi reads it: a text that is not a number is 0; held to the range of int.
int readDecimal(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

uint64_t steadyMilliseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Stops SystemC once: a stopped kernel never runs again, and a second sc_stop only warns (a
// warning that a forced display would show). Before the first sc_start (a process ending while its
// options are read) there is nothing to stop, and SystemC would only report the stop.
void stop_simulation()
{
    static std::atomic<bool> stopped{false};
    const sc_core::sc_status status = sc_core::sc_get_status();
    if (status == sc_core::SC_ELABORATION || status == sc_core::SC_STOPPED || status == sc_core::SC_END_OF_SIMULATION)
        return;
    if (stopped.exchange(true))
        return;
    sc_core::sc_stop();
}

std::mutex g_schedulerCreation;

} // namespace

scx_simcontroller::scx_simcontroller() : creator_(std::this_thread::get_id())
{
    wake_.create(false, false);
    std::string value;
    idleDisabled_ = QZEnvironmentVariables::try_get_env("QZ_SCX_DISABLE_IDLE", value, true);
    if (QZEnvironmentVariables::try_get_env("QZ_SCX_STOP_PERIOD", value, true))
        stopPeriod_ = std::max(readDecimal(value), 1);
}

scx_simcontroller::~scx_simcontroller()
{
    delete scheduler_.exchange(nullptr);
    callbacks_.clear();
}

kl::v1_scheduler::SchedulerInterfaceForComponents* scx_simcontroller::get_scheduler()
{
    scheduler_mapping* scheduler = scheduler_.load(std::memory_order_acquire);
    if (scheduler != nullptr)
        return scheduler;
    std::lock_guard<std::mutex> lock(g_schedulerCreation);
    scheduler = scheduler_.load(std::memory_order_acquire);
    if (scheduler == nullptr) {
        scheduler = new scheduler_mapping(this);
        scheduler_.store(scheduler, std::memory_order_release);
    }
    return scheduler;
}

scx_report_handler_if* scx_simcontroller::get_report_handler()
{
    return create_report_handler();
}

void scx_simcontroller::run()
{
    SCX_CONTROLLER_TRACE("run()");
    kl::NamedLock lock(mutexes().status, "status mutex for simcontroller.run");
    if (status_ == STATUS_STOPPED) {
        status_ = STATUS_RESUME_REQUESTED;
        wake_.set();
    } else if (status_ == STATUS_RUNNING) {
        runPending_ = true;
    }
}

void scx_simcontroller::stop()
{
    SCX_CONTROLLER_TRACE("stop()");
    kl::NamedLock lock(mutexes().status, "status mutex for simcontroller.stop");
    if (status_ != STATUS_RUNNING)
        return;
    request_scheduler_stop();
    runPending_ = false;
}

bool scx_simcontroller::status()
{
    kl::NamedLock lock(mutexes().status, "status mutex for simcontroller.status");
    return status_ == STATUS_RUNNING && sc_core::sc_is_running();
}

void scx_simcontroller::stop_acknowledge(kl::v1_scheduler::SchedulerRunnable* runnable)
{
    SCX_CONTROLLER_TRACE("stop_acknowledge(runnable=%p)", static_cast<void*>(runnable));
    kl::HostMutex& statusMutex = mutexes().status;
    statusMutex.lock();
    if (status_ == STATUS_RUNNING) {
        status_ = STATUS_STOPPED;
        // A run that arrived while running skips the pause and its notice.
        if (!runPending_) {
            statusMutex.unlock();
            SCX_CONTROLLER_TRACE("stopped");
            notify_all(&scx_simcallback_if::notify_stopped, "callback mutex for simcontroller.notify_stopped_all");
            statusMutex.lock();
        }
    }
    statusMutex.unlock();
    if (runnable != nullptr)
        runnable->clearStopRequest();
    statusMutex.lock();

    bool resume = false;
    // A run that came while the stop was being told has already asked to resume: without the
    // resume the run would go on unannounced, and no later stop would be taken.
    if ((status_ == STATUS_STOPPED && runPending_) || status_ == STATUS_RESUME_REQUESTED) {
        resume = true;
    } else if (status_ == STATUS_STOPPED) {
        SCX_CONTROLLER_TRACE("debuggable");
        uint64_t idleMark = steadyMilliseconds();
        while (status_ == STATUS_STOPPED) {
            statusMutex.unlock();
            wake_.waitFor(static_cast<uint32_t>(stopPeriod_));
            notify_all(&scx_simcallback_if::notify_debuggable,
                       "callback mutex for simcontroller.notify_debuggable_all");
            if (!idleDisabled_ && steadyMilliseconds() - idleMark > static_cast<uint64_t>(stopPeriod_)) {
                notify_all(&scx_simcallback_if::notify_idle, "callbacks mutex for simcontroller.notify_idle_all");
                idleMark = steadyMilliseconds();
            }
            statusMutex.lock();
        }
        SCX_CONTROLLER_TRACE("running");
        resume = status_ == STATUS_RESUME_REQUESTED;
    }
    if (resume) {
        status_ = STATUS_RUNNING;
        // The stop took effect: console reads wait for input again.
        kl::consoleInputWake().lower();
        statusMutex.unlock();
        notify_all(&scx_simcallback_if::notify_running, "callback mutex for simcontroller.tmpCallbacks");
        statusMutex.lock();
    }
    runPending_ = false;
    if (status_ != STATUS_SHUTDOWN) {
        statusMutex.unlock();
        return;
    }
    SCX_CONTROLLER_TRACE("shutdown");
    // A shutdown from another host thread left SystemC's stop to this thread.
    stop_simulation();
    statusMutex.unlock();
    const sc_core::sc_curr_proc_kind kind = sc_core::sc_get_curr_process_kind();
    if (kind == sc_core::SC_THREAD_PROC_ || kind == sc_core::SC_CTHREAD_PROC_)
        sc_core::wait(sc_core::SC_ZERO_TIME);
}

void scx_simcontroller::notify_debuggable_all()
{
    notify_all(&scx_simcallback_if::notify_debuggable, "callback mutex for simcontroller.notify_debuggable_all");
}

void scx_simcontroller::wake()
{
    wake_.set();
}

void scx_simcontroller::process_idle()
{
    if (!idleDisabled_) {
        notify_all(&scx_simcallback_if::notify_idle, "callbacks mutex for simcontroller.notify_idle_all");
        return;
    }
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        get_report_handler()->info(kControllerType, __FILE__, __LINE__,
                                   "process_idle() disabled as QZ_SCX_DISABLE_IDLE was defined");
}

void scx_simcontroller::shutdown()
{
    SCX_CONTROLLER_TRACE("shutdown()");
    kl::NamedLock lock(mutexes().status, "status mutex for simcontroller.shutdown");
    if (status_ == STATUS_SHUTDOWN)
        return;
    if (status_ == STATUS_RUNNING)
        request_scheduler_stop();
    else if (status_ == STATUS_STOPPED)
        wake_.set();
    status_ = STATUS_SHUTDOWN;
    if (on_simulation_thread())
        stop_simulation();
}

void scx_simcontroller::add_callback(scx_simcallback_if* callback)
{
    if (callback == nullptr)
        return;
    kl::NamedLock lock(mutexes().callbacks, "callbacks mutex for simcontroller.add_callback");
    callbacks_.push_back(callback);
}

void scx_simcontroller::remove_callback(scx_simcallback_if* callback)
{
    kl::NamedLock lock(mutexes().callbacks, "callbacks mutex for simcontroller.remove_callback");
    callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), callback), callbacks_.end());
}

// Calls a copy of the list, so that a callback may add or remove callbacks.
void scx_simcontroller::notify_all(void (scx_simcallback_if::*notification)(), const char* label)
{
    std::vector<scx_simcallback_if*> callbacks;
    {
        kl::NamedLock lock(mutexes().callbacks, label);
        callbacks = callbacks_;
    }
    for (scx_simcallback_if* callback : callbacks)
        (callback->*notification)();
}

// The engine does not exist yet: the scheduler it would use is this controller's own (the same object).
void scx_simcontroller::request_scheduler_stop()
{
    // A program waiting for console input on the simulation thread gives way to the stop.
    kl::consoleInputWake().raise();
    if (scheduler_mapping* scheduler = scheduler_.load(std::memory_order_acquire))
        scheduler->stopRequest();
}

bool scx_simcontroller::on_simulation_thread() const
{
    if (scheduler_mapping* scheduler = scheduler_.load(std::memory_order_acquire))
        return scheduler->is_simulation_thread();
    return std::this_thread::get_id() == creator_;
}

scx_simcontrol_if* default_simcontroller()
{
    static scx_simcontroller controller;
    return &controller;
}

} // namespace scx
