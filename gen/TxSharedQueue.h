#pragma once

#include "runtime/platform/HostConditionVariable.h"
#include "runtime/platform/HostMutex.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <utility>

// A bounded queue between producer threads and one consumer: producers wait while
// it is full, the consumer while it is empty. A closed queue takes no more entries
// and lets go of the producers that wait for room.
template <typename T>
class TxSharedQueue {
public:
    explicit TxSharedQueue(size_t maxSize) : maxSize_(maxSize > 0 ? maxSize : 1)
    {
        if (notEmpty_.create() != 0 || notFull_.create() != 0)
            throw std::bad_alloc();
    }
    TxSharedQueue(const TxSharedQueue&) = delete;
    TxSharedQueue& operator=(const TxSharedQueue&) = delete;

    // False, and the entry stays with the caller, when the queue is or becomes closed.
    bool push(T&& entry)
    {
        kl::NamedLock lock(mutex_, "");
        while (!closed_ && entries_.size() >= maxSize_)
            notFull_.wait(mutex_);
        if (closed_)
            return false;
        entries_.push_back(std::move(entry));
        notEmpty_.notifyOne();
        return true;
    }

    // Waits for an entry and takes the first. False when the queue is closed and empty.
    bool pop(T& entry)
    {
        kl::NamedLock lock(mutex_, "");
        while (entries_.empty() && !closed_)
            notEmpty_.wait(mutex_);
        if (entries_.empty())
            return false;
        entry = std::move(entries_.front());
        entries_.pop_front();
        ++taken_;
        notFull_.notifyOne();
        return true;
    }

    void close()
    {
        kl::NamedLock lock(mutex_, "");
        closeLocked();
    }

    // Closes the queue and appends a last entry beyond the limit, so that closing never waits.
    void closeWith(T&& last)
    {
        kl::NamedLock lock(mutex_, "");
        entries_.push_back(std::move(last));
        closeLocked();
    }

    // Everything queued now, without waiting.
    std::deque<T> takeAll()
    {
        kl::NamedLock lock(mutex_, "");
        std::deque<T> all;
        all.swap(entries_);
        taken_ += all.size();
        notFull_.notifyAll();
        return all;
    }

    // Entries taken so far, to tell a consumer that makes progress from a stalled one.
    uint64_t taken()
    {
        kl::NamedLock lock(mutex_, "");
        return taken_;
    }

private:
    void closeLocked()
    {
        closed_ = true;
        notEmpty_.notifyAll();
        notFull_.notifyAll();
    }

    kl::HostMutex mutex_;
    kl::HostConditionVariable notEmpty_;
    kl::HostConditionVariable notFull_;
    std::deque<T> entries_;
    const size_t maxSize_;
    uint64_t taken_ = 0;
    bool closed_ = false;
};
