#pragma once

#include "runtime/core/CAInterface.h"

#include <cstdint>

namespace kl::v1_scheduler {

class FrequencyObserver;

// Base of every object the scheduler hands out or accepts.
class SchedulerObject {
public:
    // Never owned by the caller.
    virtual const char* getName() = 0;
    virtual ~SchedulerObject() {}
};

// A frequency in Hz that observers follow; frequencies are pushed synchronously.
class FrequencySource : public SchedulerObject {
public:
    virtual void addObserver(FrequencyObserver* observer) = 0;
    virtual void removeObserver(FrequencyObserver* observer) = 0;
    virtual double getFrequency() = 0;
    // -1.0 while the frequency is not known to be valid.
    virtual double getValidFrequency() { return getFrequency(); }
    virtual const char* getPathName() { return ""; }
    virtual void notifyObservers() = 0;
};

class FrequencyObserver : public SchedulerObject {
public:
    virtual void notifyFrequencyChanged(FrequencySource* source) = 0;
    virtual void notifyFrequencySourceDestroyed(FrequencySource* source) = 0;
};

class Timer : public SchedulerObject {
public:
    virtual void setFrequency(FrequencySource* source) = 0;
    virtual void cancel() = 0;
    // Arms or re-arms the timer to expire `ticks` from now.
    virtual bool set(uint64_t ticks) = 0;
    virtual bool isSet() = 0;
    // Ticks until expiry; 0 when unarmed.
    virtual uint64_t remaining() = 0;
};

// Supplied by a timer's owner.
class TimerCallback : public SchedulerObject {
public:
    // The next interval in ticks, 0 for none.
    virtual uint64_t timerExpired() = 0;
};

class SchedulerRunnable;

class SchedulerThread : public SchedulerObject {
public:
    virtual void setFrequency(FrequencySource* source) = 0;
    virtual void start() = 0;
    virtual SchedulerRunnable* getRunnable() { return nullptr; }
};

// Supplied by a thread's owner: the body and what it knows of its quantum.
class SchedulerRunnable : public SchedulerObject {
public:
    enum ThreadProperty {
        TP_BREAK_QUANTUM = 0,        // set: cycles until the next synchronisation point
        TP_DEFAULT_QUANTUM_SIZE = 1, // set: the global quantum in cycles
        TP_LOCAL_TIME = 7,           // read: ticks the thread has run ahead of simulated time
        TP_STACK_SIZE = 128          // read: stack size in bytes
    };

    virtual void threadProc() = 0;
    virtual void breakQuantum(uint64_t cycles) = 0;
    // True: the runnable takes the stop request and calls stopAcknowledge itself.
    virtual bool stopRequest() = 0;
    virtual void clearStopRequest() = 0;
    virtual bool setThreadProperty(ThreadProperty property, uint64_t value) = 0;
    // True when the runnable has a value for the property.
    virtual bool getThreadProperty(ThreadProperty property, uint64_t* value) = 0;
};

class ThreadSignal : public SchedulerObject {
public:
    // Wakes every thread waiting on the signal at this moment.
    virtual void notify() = 0;
};

// Supplied by the caller of addCallback.
class SchedulerCallback : public SchedulerObject {
public:
    virtual void schedulerCallback() = 0;
};

// The only way models reach simulated time. Times are in ticks (units of the
// simulated-time resolution), seconds or cycles of a frequency source. Of each
// ticks form and its cycles or seconds form an implementation overrides at least
// one: each default is written in terms of the other.
class SchedulerInterfaceForComponents : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "kl.SchedulerInterfaceForComponents"; }
    static eslapi::if_rev_t IFREVISION() { return 1; }

    // The frequency of one tick, standing in for a source where a ticks default
    // goes through its cycles form. Ignores observers.
    class GlobalFrequencySource : public FrequencySource {
    public:
        explicit GlobalFrequencySource(double frequency) : frequency_(frequency) {}
        const char* getName() override { return "kl.GlobalFrequencySource"; }
        void addObserver(FrequencyObserver*) override {}
        void removeObserver(FrequencyObserver*) override {}
        double getFrequency() override { return frequency_; }
        double getValidFrequency() override { return frequency_; }
        const char* getPathName() override { return ""; }
        void notifyObservers() override {}

    private:
        double frequency_;
    };

    // Null name: "(anonymous timer)". Null callback: no timer.
    virtual Timer* createTimer(const char* name, TimerCallback* callback) = 0;
    // Null name: "(anonymous thread signal)".
    virtual ThreadSignal* createThreadSignal(const char* name) = 0;
    // Blocks the calling scheduler thread until the signal is notified.
    virtual void wait(ThreadSignal* signal) = 0;
    virtual void waitCycles(uint64_t cycles, FrequencySource* source);
    // 0 waits one delta cycle.
    virtual void wait(uint64_t ticks);
    virtual void setGlobalQuantumCycles(uint64_t cycles, FrequencySource* source);
    virtual void setGlobalQuantum(uint64_t ticks);
    virtual double getGlobalQuantumSeconds();
    virtual uint64_t getGlobalQuantum();
    virtual void setMinSyncLatencyCycles(uint64_t cycles, FrequencySource* source);
    virtual void setMinSyncLatency(uint64_t ticks);
    virtual double getMinSyncLatencySeconds();
    virtual uint64_t getMinSyncLatency();
    virtual void addSynchronisationPointCycles(uint64_t cycles, FrequencySource* source);
    virtual void addSynchronisationPoint(uint64_t ticks);
    virtual double getNextSyncPointSeconds();
    // Ticks from now to the next synchronisation point.
    virtual uint64_t getNextSyncPoint();
    virtual void getSyncInfo(uint64_t* minSyncLatency, uint64_t* nextSyncPoint);
    virtual void getSyncInfoSeconds(double* minSyncLatency, double* nextSyncPoint);
    // Any host thread: the callback runs once on the simulation thread.
    virtual void addCallback(SchedulerCallback* callback) = 0;
    // Any host thread: removes every queued entry of the callback.
    virtual void removeCallback(SchedulerCallback* callback) = 0;
    virtual double getCurrentTimeSeconds();
    virtual uint64_t getCurrentTime();
    virtual double getTickPeriodSeconds();
    virtual void setSimulatedTimeResolution(double seconds);
    // The thread whose body is running, or null.
    virtual SchedulerThread* getCurrentThread();
    // Null name: "(anonymous thread)". Null runnable: no thread. Not started.
    virtual SchedulerThread* createThread(const char* name, SchedulerRunnable* runnable) = 0;
    // Any host thread: asks the simulation to stop at the next safe point.
    virtual void stopRequest() = 0;
    // Pauses the simulation inside the caller until it is resumed.
    virtual void stopAcknowledge(SchedulerRunnable* runnable) = 0;
};

// The conversions behind the defaults, shared with the implementations.
// A null source or one at 0 Hz or less gives 0 ticks.
uint64_t cyclesToTicks(uint64_t cycles, FrequencySource* source, double tickPeriodSeconds);
uint64_t secondsToTicks(double seconds, double tickPeriodSeconds);
// Cuts to an integer: values of 2^64 and above saturate, negative ones and NaN give 0.
inline uint64_t truncateToUint64(double value)
{
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (!(value > 0.0))
        return 0;
    if (value >= kTwoTo64)
        return ~uint64_t(0);
    return static_cast<uint64_t>(value);
}

} // namespace kl::v1_scheduler
