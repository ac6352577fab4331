#pragma once

namespace kl::v1_scheduler {
class SchedulerInterfaceForComponents;
class SchedulerRunnable;
} // namespace kl::v1_scheduler

namespace scx {

class scx_report_handler_if;
class scx_simcallback_if;

// Decides whether the SystemC simulation runs or stands still.
class scx_simcontrol_if {
public:
    virtual kl::v1_scheduler::SchedulerInterfaceForComponents* get_scheduler() = 0;
    virtual scx_report_handler_if* get_report_handler() = 0;
    virtual void run() = 0;
    virtual void stop() = 0;
    // True only while running and SystemC is simulating.
    virtual bool status() = 0;
    // Simulation thread: blocks it while the simulation is paused.
    virtual void stop_acknowledge(kl::v1_scheduler::SchedulerRunnable* runnable) = 0;
    virtual void notify_debuggable_all() {}
    // A paused simulation serves its callbacks at once.
    virtual void wake() {}
    virtual void process_idle() = 0;
    virtual void shutdown() = 0;
    virtual void add_callback(scx_simcallback_if* callback) = 0;
    virtual void remove_callback(scx_simcallback_if* callback) = 0;
    virtual ~scx_simcontrol_if() {}
};

} // namespace scx
