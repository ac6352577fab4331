#pragma once

#include "runtime/platform/HostEvent.h"
#include "runtime/platform/HostMutex.h"

#include <cstdint>

namespace kl {

class Runnable;

// Work handed from another thread to the simulation thread, which runs or cancels it.
class AsyncEvent {
public:
    virtual ~AsyncEvent() {}
    virtual bool run() = 0;
    virtual void cancel() = 0;
};

} // namespace kl

// An event the poster may wait for. Exactly one side deletes it: the
// simulation thread an asynchronous event, after running or cancelling it; the
// waiter a synchronous event that ran or was cancelled; the simulation thread a
// synchronous event whose waiter gave up. A poster must not touch an
// asynchronous event once it has been queued.
class KLAsyncEvent : public kl::AsyncEvent {
public:
    enum State : int32_t { Pending = 0, Done = 1, Cancelled = 2, Abandoned = 3 };

    explicit KLAsyncEvent(bool synchronous);
    ~KLAsyncEvent() override;
    KLAsyncEvent(const KLAsyncEvent&) = delete;
    KLAsyncEvent& operator=(const KLAsyncEvent&) = delete;

    // Simulation thread: executes the event unless its waiter gave up; returns execute's result.
    bool run() override;
    // Simulation thread: drops the event without executing it.
    void cancel() override;
    // Poster: above 0 waits at most that many milliseconds, 0 without limit,
    // below 0 not at all. True when the waiter gave up on an event that had
    // not run; the simulation thread then deletes it. False otherwise, and a
    // synchronous event is then deleted here.
    virtual bool wait(int32_t timeoutMs);
    // The work; a synchronous event executes it with its lock held.
    virtual bool execute() = 0;

private:
    bool synchronous_;
    int32_t state_ = Pending;
    kl::HostMutex lock_;
    kl::HostEvent event_;
};

// Runs a debugger's runnable on the simulation thread; always synchronous.
class KLRunnableVEXIEvent : public KLAsyncEvent {
public:
    explicit KLRunnableVEXIEvent(kl::Runnable* runnable);

    // Runs the runnable, which keeps its own result; returns false.
    bool execute() override;

private:
    kl::Runnable* runnable_;
};
