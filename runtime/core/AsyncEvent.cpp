/*
 * Runs, cancels or waits for a queued event, with state_ deciding under lock_ which side deletes a
 * synchronous one. run and cancel leave it to the waiter unless they find it Abandoned; wait
 * deletes it unless it gives up first.
 */
#include "runtime/core/AsyncEvent.h"

#include "debug/Runnable.h"

KLAsyncEvent::KLAsyncEvent(bool synchronous) : synchronous_(synchronous)
{
    event_.create(false, false);
}

KLAsyncEvent::~KLAsyncEvent()
{
    event_.close();
}

bool KLAsyncEvent::run()
{
    if (!synchronous_) {
        bool result = false;
        if (state_ == Pending) {
            result = execute();
            state_ = Done;
        }
        delete this;
        return result;
    }

    lock_.lock();
    if (state_ == Abandoned) {
        lock_.unlock();
        delete this;
        return false;
    }
    // A waiter whose timeout expires during execute blocks on lock_, then finds Done and does not
    // give up.
    const bool result = execute();
    state_ = Done;
    event_.set();
    // The waiter may delete the event as soon as the lock is free.
    lock_.unlock();
    return result;
}

void KLAsyncEvent::cancel()
{
    if (!synchronous_) {
        delete this;
        return;
    }

    lock_.lock();
    if (state_ != Abandoned) {
        state_ = Cancelled;
        event_.set();
        lock_.unlock();
        return;
    }
    lock_.unlock();
    delete this;
}

bool KLAsyncEvent::wait(int32_t timeoutMs)
{
    if (!synchronous_)
        return false;

    bool timedOut = true;
    if (timeoutMs > 0)
        timedOut = event_.waitFor(static_cast<uint32_t>(timeoutMs));
    else if (timeoutMs == 0)
        timedOut = event_.wait();

    lock_.lock();
    // The state counts as well as the timeout, since the event may finish before the lock is
    // taken. With a timeout of -1 neither wait above runs, and the state alone decides.
    if (!timedOut || state_ == Done || state_ == Cancelled) {
        lock_.unlock();
        delete this;
        return false;
    }
    state_ = Abandoned;
    lock_.unlock();
    return true;
}

KLRunnableVEXIEvent::KLRunnableVEXIEvent(kl::Runnable* runnable, bool* ran)
    : KLAsyncEvent(true), runnable_(runnable), ran_(ran)
{
}

bool KLRunnableVEXIEvent::execute()
{
    if (ran_ != nullptr)
        *ran_ = true;
    if (runnable_ != nullptr)
        runnable_->run();
    return false;
}
