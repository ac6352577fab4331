/*
 * Wraps a heap-allocated recursive pthread mutex; NamedLock locks it on construction and unlocks
 * it on destruction.
 */
#include "runtime/platform/HostMutex.h"

#include <pthread.h>
#include <cstdlib>
#include <new>

namespace kl {

HostMutex::HostMutex()
{
    auto* m = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
    if (m == nullptr)
        throw std::bad_alloc();
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A thread that holds the lock may take it again, as nested NamedLocks do; each lock needs its
    // own unlock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    handle_ = m;
}

HostMutex::~HostMutex()
{
    auto* m = static_cast<pthread_mutex_t*>(handle_);
    // The mutex must be unlocked by now: destroying a held one is undefined.
    pthread_mutex_destroy(m);
    std::free(m);
}

void HostMutex::lock()
{
    pthread_mutex_lock(static_cast<pthread_mutex_t*>(handle_));
}

void HostMutex::unlock()
{
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(handle_));
}

NamedLock::NamedLock(HostMutex& mutex, const char*) : mutex_(mutex)
{
    mutex_.lock();
}

NamedLock::~NamedLock()
{
    mutex_.unlock();
}

} // namespace kl
