/*
 * Hands commands from one thread to another under a mutex and reads the clock their deadlines
 * refer to. Both ways of popping end in takeOldest, which needs the lock held and a command
 * present.
 */
#include "devices/counter/TimedCommandQueue.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait; a longer one is waited in steps so that no time point overflows.
constexpr double kLongestWaitNanoseconds = 1e15;

} // namespace

double hostMonotonicNanoseconds()
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

void TimedCommandQueue::push(const TimedCommand& command)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The test for empty ends the loop even at capacity 0, where one command is still kept.
        while (!commands_.empty() && commands_.size() >= capacity_)
            commands_.pop_front();
        commands_.push_back(command);
    }
    ready_.notify_one();
}

TimedCommand TimedCommandQueue::pop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !commands_.empty(); });
    return takeOldest();
}

TimedCommand TimedCommandQueue::popUntil(double deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Checked again after each wake-up, which may be spurious or the end of a partial wait. A
    // command already queued wins over a deadline that has passed.
    while (commands_.empty()) {
        const double left = deadline - hostMonotonicNanoseconds();
        if (left <= 0.0)
            break;
        const auto wait = std::chrono::nanoseconds(
            static_cast<int64_t>(left < kLongestWaitNanoseconds ? left : kLongestWaitNanoseconds));
        ready_.wait_until(lock, Clock::now() + wait);
    }
    if (!commands_.empty())
        return takeOldest();
    TimedCommand fire;
    fire.kind = TimedCommand::Fire;
    return fire;
}

TimedCommand TimedCommandQueue::takeOldest()
{
    TimedCommand command = commands_.front();
    commands_.pop_front();
    return command;
}
