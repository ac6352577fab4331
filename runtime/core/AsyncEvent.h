#pragma once

#include "runtime/platform/HostEvent.h"
#include "runtime/platform/HostMutex.h"
#include "runtime/core/ServingWait.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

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
    // A poster waits for it.
    bool isSynchronous() const { return synchronous_; }

private:
    bool synchronous_;
    int32_t state_ = Pending;
    kl::HostMutex lock_;
    kl::HostEvent event_;
};

// Runs a debugger's runnable on the simulation thread; always synchronous. Where `ran` is given it
// is set once the runnable has run: a cancelled one never ran, and its result is not valid either.
class KLRunnableVEXIEvent : public KLAsyncEvent {
public:
    explicit KLRunnableVEXIEvent(kl::Runnable* runnable, bool* ran = nullptr);

    // Runs the runnable, which keeps its own result; returns false.
    bool execute() override;

private:
    kl::Runnable* runnable_;
    bool* ran_;
};

namespace kl {

// The debugger call in a queue of work, taken out of it; null where none is queued. Other work
// (a reset, a proxied message) waits for the queue's own drain.
template <class Queue>
AsyncEvent* takeDebuggerCall(Queue& queue)
{
    auto call = std::find_if(queue.begin(), queue.end(),
                             [](AsyncEvent* event) { return dynamic_cast<KLRunnableVEXIEvent*>(event) != nullptr; });
    if (call == queue.end())
        return nullptr;
    AsyncEvent* event = *call;
    queue.erase(call);
    return event;
}

// The simulation thread's wait for one peer (a debugger's answer, a JSON-RPC client that reads too
// slowly): runs the work of the other peers that take() gives, in queue order (cancels it once
// refuse() holds), until done() holds, the deadline passes or the run is being ended
// (peerWaitsEnded). `lock` guards the queue: take() and waitFor(milliseconds) are called with it held,
// and waitFor releases it while it waits for new work or a wake.
// A non-null `gate` is the lock the calls take (the server's target lock). The waiting thread may
// hold locks that a holder of the gate waits for (the callback object's), so it never blocks on
// the gate: a call is taken only once the gate is entered with try_lock, and while another thread
// holds it the wait goes on asking done().
// False, having done nothing, inside another such wait of this thread: the caller waits without
// serving, so that waits never nest without bound.
template <class Lock, class Take, class WaitFor, class Refuse>
bool serveDebuggerCalls(Lock& lock, const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                        Take take, WaitFor waitFor, Refuse refuse, std::recursive_mutex* gate)
{
    // While the gate is held elsewhere: how often it is tried again.
    constexpr uint32_t kGateRetryMs = 1;
    if (ServingWaitScope::active())
        return false;
    ServingWaitScope serving;
    lock.lock();
    while (!done() && !peerWaitsEnded()) {
        const bool entered = gate == nullptr || gate->try_lock();
        if (entered) {
            if (AsyncEvent* call = take()) {
                lock.unlock();
                if (refuse())
                    call->cancel();
                else
                    call->run();
                if (gate != nullptr)
                    gate->unlock();
                lock.lock();
                continue;
            }
            if (gate != nullptr)
                gate->unlock();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        waitFor(entered ? static_cast<uint32_t>(std::min<int64_t>(left, kPeerWaitPollMs)) : kGateRetryMs);
    }
    lock.unlock();
    return true;
}

} // namespace kl
