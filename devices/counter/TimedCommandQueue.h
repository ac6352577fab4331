#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

// Nanoseconds of the host's monotonic clock.
double hostMonotonicNanoseconds();

// One command from the simulation thread to a real-time timer's worker. A deadline carries the sequence
// number it was set with; the worker hands it back with the expiry.
struct TimedCommand {
    enum Kind : uint32_t { SetDeadline = 0, Cancel = 1, Fire = 2, Exit = 3 };

    Kind kind = Cancel;
    double time = 0.0;
    uint64_t sequence = 0;
};

// A bounded first-in first-out queue: a push beyond the capacity drops the oldest command.
class TimedCommandQueue {
public:
    explicit TimedCommandQueue(size_t capacity) : capacity_(capacity) {}

    void push(const TimedCommand& command);
    // Waits until a command is there.
    TimedCommand pop();
    // Waits until a command is there or the monotonic clock reaches the deadline (nanoseconds); at the
    // deadline without a command the answer is Fire.
    TimedCommand popUntil(double deadline);

private:
    TimedCommand takeOldest();

    size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<TimedCommand> commands_;
};
