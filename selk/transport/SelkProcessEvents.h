#pragma once

#include "selk/SelkLog.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace selk::impl {

// What an events thread drives: wait for activity, then process it, until stopped.
class SelkProcessEventsInterface {
public:
    virtual void threadStartHook() {}
    virtual void processEvents() = 0;
    virtual void waitForEvent() = 0;
    virtual void stopWaitForEvent() = 0;
    virtual void preWaitHook() {}
    virtual void postWaitHook() {}
    virtual ~SelkProcessEventsInterface() {}
};

class SelkProcessEventsThread {
public:
    SelkProcessEventsThread(SelkProcessEventsInterface& events, const std::string& name);
    // Stops and joins, unless called on the thread itself (see stop).
    ~SelkProcessEventsThread();
    SelkProcessEventsThread(const SelkProcessEventsThread&) = delete;
    SelkProcessEventsThread& operator=(const SelkProcessEventsThread&) = delete;

    // Asks the thread to end after its current pass and waits for it. On the thread itself it only
    // asks and returns false: the thread is then detached and must not touch its owner any more.
    bool stop();
    // Run by a detached thread when its loop has ended, as its last act (it may delete the owner).
    void setExitAction(std::function<void()> action) { exitAction_ = std::move(action); }
    bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    const r0master::SelkLogChannel& getLog() const { return log_; }

private:
    void run();

    SelkProcessEventsInterface& events_;
    std::atomic<bool> stopRequested_{false};
    r0master::SelkLogChannel log_;
    bool started_ = false;
    bool stopped_ = false;
    std::mutex mutex_;
    std::condition_variable startedCondition_;
    std::function<void()> exitAction_;
    std::thread thread_;
};

} // namespace selk::impl
