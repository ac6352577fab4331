#pragma once

namespace kl {

// A re-entrant lock held through one pointer, so that its address can be
// shared between modules through the process singleton table.
class HostMutex {
public:
    HostMutex();
    ~HostMutex();
    HostMutex(const HostMutex&) = delete;
    HostMutex& operator=(const HostMutex&) = delete;

    void lock();
    void unlock();

private:
    void* handle_;
};

// Scoped lock on a HostMutex. The label names the locking site; it is not kept.
class NamedLock {
public:
    NamedLock(HostMutex& mutex, const char* label);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

private:
    HostMutex& mutex_;
};

} // namespace kl
