/*
 * Builds a default pthread mutex inside storage the caller owns, which must be aligned for
 * pthread_mutex_t and initialised once before the first lock.
 */
#include "runtime/platform/InPlaceMutex.h"

#include <new>
#include <pthread.h>

namespace kl::platform {

static_assert(sizeof(pthread_mutex_t) == kInPlaceMutexSize, "in-place mutex size");

void initInPlaceMutex(void* storage)
{
    pthread_mutex_init(new (storage) pthread_mutex_t, nullptr);
}

void lockInPlaceMutex(void* storage)
{
    pthread_mutex_lock(static_cast<pthread_mutex_t*>(storage));
}

void unlockInPlaceMutex(void* storage)
{
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(storage));
}

} // namespace kl::platform
