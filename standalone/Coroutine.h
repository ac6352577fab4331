#pragma once

#include "runtime/platform/PrivateStack.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kl {

// A body with its own stack, resumed and suspended by explicit switches on one
// thread. A coroutine of stack size 0 stands for the thread that creates it.
class Coroutine {
public:
    Coroutine(const char* name, uint32_t stackSize);
    virtual ~Coroutine();
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;

    // The body; entered by entry and must never return.
    virtual void run() = 0;

    // Suspends the running code as from and resumes the suspended to. Returns
    // in from when a later switch resumes it, with the coroutine that did so.
    static Coroutine* switchTo(Coroutine* from, Coroutine* to);
    // Suspends the running code as from and begins the never-started to.
    static Coroutine* start(Coroutine* from, Coroutine* to);
    [[noreturn]] static void entry(Coroutine* from, Coroutine* to);

    const char* getName() const { return name_.c_str(); }
    uint32_t stackSize() const { return stackSize_; }

private:
    std::string name_;
    uint32_t stackSize_;
    platform::StackContext context_;
};

// The scheduler's mutex: unnamed, not recursive, unbounded waits.
class SchedulerMutex {
public:
    static SchedulerMutex* create() { return new SchedulerMutex; }
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    void destroy() { delete this; }

private:
    SchedulerMutex() = default;
    std::mutex mutex_;
};

} // namespace kl
