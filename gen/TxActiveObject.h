#pragma once

#include "gen/TxSharedQueue.h"
#include "runtime/platform/HostEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <new>
#include <thread>
#include <utility>

// One worker thread that takes the entries of a queue in order and handles each,
// until it meets an entry that is marked as the last one.
template <typename T, typename Queue = TxSharedQueue<T>>
class TxActiveObject {
public:
    using IsLast = std::function<bool(const T&)>;
    using Handle = std::function<void(T&)>;

    // Returns once the worker runs.
    TxActiveObject(size_t maxSize, IsLast isLast, Handle handle)
        : queue_(maxSize), isLast_(std::move(isLast)), handle_(std::move(handle))
    {
        if (started_.create(true, false) != 0 || finished_.create(true, false) != 0)
            throw std::bad_alloc();
        worker_ = std::thread([this] { run(); });
        started_.wait();
    }
    // The worker must have been joined (see stopAndJoin).
    ~TxActiveObject()
    {
        if (worker_.joinable())
            worker_.join();
    }
    TxActiveObject(const TxActiveObject&) = delete;
    TxActiveObject& operator=(const TxActiveObject&) = delete;

    Queue& queue() { return queue_; }

    // Appends the last entry, so that the worker handles what is queued before it and
    // ends, and joins the worker. Gives up, leaving the worker detached, when it takes
    // no entry for stallMilliseconds (stuck output, say) or when called on the worker
    // itself; the object must then be left alive for it.
    bool stopAndJoin(T&& last, uint32_t stallMilliseconds)
    {
        queue_.closeWith(std::move(last));
        if (std::this_thread::get_id() == worker_.get_id())
            return false;
        using Clock = std::chrono::steady_clock;
        const auto stall = std::chrono::milliseconds(stallMilliseconds);
        uint64_t taken = queue_.taken();
        auto lastProgress = Clock::now();
        while (finished_.waitFor(kPollMilliseconds)) {
            const uint64_t now = queue_.taken();
            if (now != taken) {
                taken = now;
                lastProgress = Clock::now();
            } else if (Clock::now() - lastProgress >= stall) {
                worker_.detach();
                return false;
            }
        }
        worker_.join();
        return true;
    }

private:
    static constexpr uint32_t kPollMilliseconds = 50;

    void run()
    {
        started_.set();
        T entry;
        while (!stop_.load() && queue_.pop(entry)) {
            // Producers that come after the last entry must not wait for this worker.
            if (isLast_(entry)) {
                stop_.store(true);
                queue_.close();
            }
            try {
                handle_(entry);
            } catch (...) {
                // A failing output must not take the process down with it.
            }
            entry = T();
        }
        finished_.set();
    }

    Queue queue_;
    IsLast isLast_;
    Handle handle_;
    std::atomic<bool> stop_{false};
    kl::HostEvent started_;
    kl::HostEvent finished_;
    std::thread worker_;
};
