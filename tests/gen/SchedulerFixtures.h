/*
 * Provides test doubles for the scheduler's collaborators and small helpers for driving a
 * simulation from test code. The doubles record what the scheduler does to them in public members,
 * which a test reads after the run, and give back answers the test has set beforehand. The
 * recording containers have no locks, so they are meant to be filled from the simulation thread
 * and read once it is done. Process helpers work in simulated ticks, whereas the polling helper
 * works in host time and may be used from another thread.
 */
#pragma once

#include "gen/scx_report_handler_if.h"
#include "gen/scx_scheduler_mapping.h"
#include "gen/scx_simcontrol_if.h"
#include "tests/support/RecordingReports.h"

#include <systemc>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace schedtest {

using kl::v1_scheduler::FrequencyObserver;
using kl::v1_scheduler::FrequencySource;
using kl::v1_scheduler::SchedulerCallback;
using kl::v1_scheduler::SchedulerRunnable;
using kl::v1_scheduler::SchedulerThread;
using kl::v1_scheduler::ThreadSignal;
using kl::v1_scheduler::Timer;
using kl::v1_scheduler::TimerCallback;

using testsupport::RecordingReports;
using testsupport::Report;

// Stands in for the simulation controller: an acknowledgement is counted and
// returns at once, after clearing the caller's stop request.
class AcknowledgingController : public scx::scx_simcontrol_if {
public:
    // The reports object is held by reference and must outlive the controller.
    explicit AcknowledgingController(RecordingReports& reports) : reports_(reports) {}
    kl::v1_scheduler::SchedulerInterfaceForComponents* get_scheduler() override { return nullptr; }
    scx::scx_report_handler_if* get_report_handler() override { return &reports_; }
    void run() override {}
    void stop() override {}
    bool status() override { return true; }
    void stop_acknowledge(SchedulerRunnable* runnable) override
    {
        // Both vectors grow together, so acknowledged[i] happened at times[i]; a null runnable is
        // recorded as well.
        acknowledged.push_back(runnable);
        times.push_back(sc_core::sc_time_stamp().value());
        // Clearing inside the call makes the pause end at once. With a TestRunnable this shows up
        // as one more in stopRequestsCleared.
        if (runnable != nullptr)
            runnable->clearStopRequest();
    }
    void process_idle() override {}
    void shutdown() override {}
    void add_callback(scx::scx_simcallback_if*) override {}
    void remove_callback(scx::scx_simcallback_if*) override {}

    // Borrowed pointers: a runnable must still exist when a test looks into its entry.
    std::vector<SchedulerRunnable*> acknowledged;
    std::vector<uint64_t> times;

private:
    RecordingReports& reports_;
};

// A thread body with the answers a test gives to the scheduler's questions.
class TestRunnable : public SchedulerRunnable {
public:
    explicit TestRunnable(std::function<void()> body = {}) : body_(std::move(body)) {}
    const char* getName() override { return "test runnable"; }
    void threadProc() override
    {
        // Counted apart from the return, so entered = 1 with returned = 0 tells of a body that is
        // still suspended or was left by an exception.
        ++entered;
        if (body_)
            body_();
        ++returned;
    }
    void breakQuantum(uint64_t cycles) override { broken.push_back(cycles); }
    bool stopRequest() override
    {
        ++stopRequests;
        // Read at the moment of the request, so a test must choose the answer before then.
        return takesStopRequest;
    }
    void clearStopRequest() override { ++stopRequestsCleared; }
    bool setThreadProperty(ThreadProperty property, uint64_t value) override
    {
        // Each call is kept, repeats included, and accepted whatever the property is.
        set.push_back({property, value});
        return true;
    }
    bool getThreadProperty(ThreadProperty property, uint64_t* value) override
    {
        // A property without an entry in answers is reported as unsupported, and the caller's
        // value stays untouched.
        auto it = answers.find(property);
        if (it == answers.end())
            return false;
        *value = it->second;
        return true;
    }
    // Picks out one property's values in the order they were set; for entries (P, 1), (Q, 5), (P,
    // 2) asking for P gives 1, 2.
    std::vector<uint64_t> setValues(ThreadProperty property) const
    {
        std::vector<uint64_t> values;
        for (const auto& entry : set)
            if (entry.first == property)
                values.push_back(entry.second);
        return values;
    }

    int entered = 0;
    int returned = 0;
    int stopRequests = 0;
    int stopRequestsCleared = 0;
    bool takesStopRequest = false;
    std::map<ThreadProperty, uint64_t> answers;
    std::vector<std::pair<ThreadProperty, uint64_t>> set;
    std::vector<uint64_t> broken;

private:
    std::function<void()> body_;
};

// Records the SystemC time of each expiry and answers with what the test chose.
class TestTimerCallback : public TimerCallback {
public:
    explicit TestTimerCallback(std::function<uint64_t()> next = {}) : next_(std::move(next)) {}
    const char* getName() override { return "test timer callback"; }
    uint64_t timerExpired() override
    {
        // Recorded before next_ is called, so the test's function already finds the current expiry
        // in the list.
        expiries.push_back(sc_core::sc_time_stamp().value());
        // Tells apart expiries that share a time stamp but fall in different delta cycles.
        deltas.push_back(sc_core::sc_delta_count());
        // Without a function the answer is 0.
        return next_ ? next_() : 0;
    }

    std::vector<uint64_t> expiries;
    std::vector<uint64_t> deltas;

private:
    std::function<uint64_t()> next_;
};

// The frequency stays as constructed until a test calls setFrequency.
class FixedFrequency : public FrequencySource {
public:
    explicit FixedFrequency(double hertz) : hertz_(hertz) {}
    const char* getName() override { return "fixed"; }
    void addObserver(FrequencyObserver* observer) override { observers.push_back(observer); }
    void removeObserver(FrequencyObserver* observer) override
    {
        // Removes every entry of this observer, including duplicates, and does nothing if it was
        // not registered.
        observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
    }
    double getFrequency() override { return hertz_; }
    void notifyObservers() override
    {
        // Walks the live list, so an observer must not add or remove observers from within its
        // notification.
        for (FrequencyObserver* observer : observers)
            observer->notifyFrequencyChanged(this);
    }
    void setFrequency(double hertz)
    {
        // Stored before notifying, so an observer that calls getFrequency in reply reads the new
        // value.
        hertz_ = hertz;
        notifyObservers();
    }

    // Not owned; an observer added twice is listed and notified twice.
    std::vector<FrequencyObserver*> observers;

private:
    double hertz_;
};

// A plain SystemC thread, as a reference for the scheduler's own.
inline sc_core::sc_process_handle spawnThread(std::function<void()> body)
{
    return sc_core::sc_spawn(std::move(body));
}

inline void waitTicks(uint64_t ticks)
{
    // Takes raw resolution units, so 10 ticks are 10 ps at a resolution of 1 ps. It suspends the
    // calling process and therefore must run inside a SystemC thread.
    sc_core::wait(sc_core::sc_time::from_value(ticks));
}

// Polls from a host thread; false when the time-out passed first.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a timeout of zero. Called from a SystemC process, this loop holds up the whole simulation.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline void setEnvironment(const char* name, const char* value)
{
    ::setenv(name, value, 1);
}

} // namespace schedtest
