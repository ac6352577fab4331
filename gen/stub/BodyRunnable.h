/*
 * Turns a std::function into a scheduler thread's runnable: threadProc calls it once and returns
 * when it does, while the other calls do nothing or answer false.
 */
#pragma once

#include "runtime/core/SchedulerInterfaceForComponents.h"

#include <functional>
#include <string>
#include <utility>

namespace stubboard {

// A scheduler thread body that knows no thread property and takes no stop request.
class BodyRunnable : public kl::v1_scheduler::SchedulerRunnable {
public:
    explicit BodyRunnable(std::function<void()> body, std::string name = "test body")
        : body_(std::move(body)), name_(std::move(name))
    {
    }
    // Points into name_, which nothing changes after construction, so the pointer holds as long as
    // this object lives.
    const char* getName() override { return name_.c_str(); }
    void threadProc() override { body_(); }
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override {}
    bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
    bool getThreadProperty(ThreadProperty, uint64_t*) override { return false; }

private:
    std::function<void()> body_;
    std::string name_;
};

} // namespace stubboard
