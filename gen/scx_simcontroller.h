#pragma once

#include "gen/scx_simcontrol_if.h"
#include "runtime/platform/HostEvent.h"
#include "runtime/platform/HostMutex.h"

#include <atomic>
#include <thread>
#include <vector>

namespace scx {

class scheduler_mapping;

// The locks every controller of the process shares, kept in the process
// singleton table under this type's name so that all modules find the same pair.
struct simulation_controller_mutexes {
    kl::HostMutex callbacks;
    kl::HostMutex status;
};

// Runs or pauses the SystemC simulation. A paused simulation is the simulation
// thread blocked in stop_acknowledge, serving the callbacks until another host
// thread calls run or shutdown.
class scx_simcontroller : public scx_simcontrol_if {
public:
    enum status_t { STATUS_SHUTDOWN = 0, STATUS_RUNNING = 1, STATUS_RESUME_REQUESTED = 2, STATUS_STOPPED = 3 };

    // Reads QZ_SCX_STOP_PERIOD and QZ_SCX_DISABLE_IDLE.
    scx_simcontroller();
    ~scx_simcontroller() override;
    scx_simcontroller(const scx_simcontroller&) = delete;
    scx_simcontroller& operator=(const scx_simcontroller&) = delete;

    // Created on the first call, with this controller.
    kl::v1_scheduler::SchedulerInterfaceForComponents* get_scheduler() override;
    scx_report_handler_if* get_report_handler() override;
    void run() override;
    void stop() override;
    bool status() override;
    void stop_acknowledge(kl::v1_scheduler::SchedulerRunnable* runnable) override;
    void notify_debuggable_all() override;
    void wake() override;
    void process_idle() override;
    // From another host thread the simulation ends when the simulation thread
    // next acknowledges (SystemC is stopped only from its own thread).
    void shutdown() override;
    void add_callback(scx_simcallback_if* callback) override;
    void remove_callback(scx_simcallback_if* callback) override;

private:
    void notify_all(void (scx_simcallback_if::*notification)(), const char* label);
    void request_scheduler_stop();
    bool on_simulation_thread() const;

    kl::HostEvent wake_;
    int status_ = STATUS_RUNNING;
    std::vector<scx_simcallback_if*> callbacks_;
    std::atomic<scheduler_mapping*> scheduler_{nullptr};
    bool runPending_ = false;
    int stopPeriod_ = 20;
    bool idleDisabled_ = false;
    std::thread::id creator_;
};

// The process's controller, created on the first call and destroyed at exit.
scx_simcontrol_if* default_simcontroller();

} // namespace scx
