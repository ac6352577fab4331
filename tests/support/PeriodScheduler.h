/*
 * Gives components under test the two timing values they may ask a scheduler for: the tick period
 * fixed at construction and a quantum that can be set and read back. The methods that would create
 * timers, signals or threads return null, and waits, callbacks and stop requests do nothing, so no
 * simulated activity comes from here.
 */
#pragma once

#include "runtime/core/SchedulerInterfaceForComponents.h"

#include <cstring>

namespace testsupport {

// A scheduler that only knows its tick period and quantum; it creates nothing and runs nothing.
class PeriodScheduler : public kl::v1_scheduler::SchedulerInterfaceForComponents {
public:
    explicit PeriodScheduler(double period) : period(period) {}
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        // The name alone decides: the requested revision is ignored and the out parameter for the
        // actual one is not written.
        return std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    kl::v1_scheduler::Timer* createTimer(const char*, kl::v1_scheduler::TimerCallback*) override { return nullptr; }
    kl::v1_scheduler::ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    void wait(kl::v1_scheduler::ThreadSignal*) override {}
    using SchedulerInterfaceForComponents::wait;
    void addCallback(kl::v1_scheduler::SchedulerCallback*) override {}
    void removeCallback(kl::v1_scheduler::SchedulerCallback*) override {}
    kl::v1_scheduler::SchedulerThread* createThread(const char*, kl::v1_scheduler::SchedulerRunnable*) override
    {
        return nullptr;
    }
    void stopRequest() override {}
    void stopAcknowledge(kl::v1_scheduler::SchedulerRunnable*) override {}
    double getTickPeriodSeconds() override { return period; }
    // The defaults of these two call each other.
    void setGlobalQuantum(uint64_t ticks) override { quantum = ticks; }
    uint64_t getGlobalQuantum() override { return quantum; }

    double period;
    uint64_t quantum = 0;
};

} // namespace testsupport
