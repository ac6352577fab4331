/*
 * Runs a thread that waits for events and processes them in turn through the events interface. The
 * constructor starts it, run() signals its start, and stop() waits for that signal before it asks
 * for the end. Called from another thread, stop() joins; called on the events thread itself, it
 * detaches, because a thread can't join itself.
 */
#include "selk/transport/SelkProcessEvents.h"

#include "runtime/core/ServingWait.h"

#include <pthread.h>

namespace selk::impl {

SelkProcessEventsThread::SelkProcessEventsThread(SelkProcessEventsInterface& events, const std::string& name)
    : events_(events), log_(name)
{
    thread_ = std::thread(kl::withCurrentPeerWaits([this] { run(); }));
    pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
}

SelkProcessEventsThread::~SelkProcessEventsThread()
{
    stop();
}

void SelkProcessEventsThread::run()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = true;
        events_.threadStartHook();
    }
    startedCondition_.notify_all();
    for (;;) {
        events_.preWaitHook();
        if (stopRequested_.load()) {
            events_.postWaitHook();
            break;
        }
        events_.waitForEvent();
        events_.postWaitHook();
        events_.processEvents();
    }
    if (exitAction_) {
        // Moved to the stack first, because the action may delete this object and exitAction_ with
        // it.
        const std::function<void()> action = std::move(exitAction_);
        action();
    }
}

bool SelkProcessEventsThread::stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_)
        return true;
    startedCondition_.wait(lock, [this] { return started_; });
    events_.preWaitHook();
    stopRequested_.store(true);
    events_.stopWaitForEvent();
    events_.postWaitHook();
    stopped_ = true;
    lock.unlock();
    if (isCurrentThread()) {
        thread_.detach();
        return false;
    }
    if (thread_.joinable())
        thread_.join();
    return true;
}

} // namespace selk::impl
