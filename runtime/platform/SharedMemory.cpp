#include "runtime/platform/SharedMemory.h"

#include "runtime/platform/Process.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kl::platform {

namespace {

constexpr uint64_t kMutexMagic = 0x4d58'4c4b'5a51'0001ULL;

// The shared part of a named mutex.
struct MutexBlock {
    uint64_t magic;
    pthread_mutex_t mutex;
};

void closeKeepingErrno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// Opens or creates /<name>, refusing an object another user owns.
int openOwned(const std::string& name, const char*& failedCall)
{
    const std::string path = "/" + name;
    const int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        failedCall = "shm_open";
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        failedCall = "fstat";
        closeKeepingErrno(fd);
        return -1;
    }
    if (st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)) {
        failedCall = "shm_open";
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
        failedCall = "fchmod";
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

bool ensureSize(int fd, size_t length, const char*& failedCall)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        failedCall = "fstat";
        return false;
    }
    if (static_cast<size_t>(st.st_size) < length && ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        failedCall = "ftruncate";
        return false;
    }
    return true;
}

bool initialiseMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

// Sizes the object and maps it shared; on failure the descriptor is closed.
void* mapWhole(int fd, size_t length, const char*& failedCall)
{
    if (!ensureSize(fd, length, failedCall)) {
        closeKeepingErrno(fd);
        return nullptr;
    }
    void* view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        failedCall = "mmap";
        closeKeepingErrno(fd);
        return nullptr;
    }
    return view;
}

// Maps the mutex block, initialising it once. The file lock guards only the
// initialisation and goes away with its holder.
MutexBlock* mapMutexBlock(const std::string& name, const char*& failedCall)
{
    const int fd = openOwned(name, failedCall);
    if (fd < 0)
        return nullptr;
    int rc;
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        failedCall = "flock";
        closeKeepingErrno(fd);
        return nullptr;
    }
    const size_t length = roundUpToPages(sizeof(MutexBlock));
    void* view = mapWhole(fd, length, failedCall);
    if (view == nullptr)
        return nullptr;
    auto* block = static_cast<MutexBlock*>(view);
    if (block->magic != kMutexMagic) {
        if (!initialiseMutex(&block->mutex)) {
            failedCall = "pthread_mutex_init";
            ::munmap(view, length);
            ::flock(fd, LOCK_UN);
            ::close(fd);
            errno = EINVAL;
            return nullptr;
        }
        block->magic = kMutexMagic;
    }
    // The mapping keeps the open file alive, so closing alone would keep the lock.
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return block;
}

} // namespace

void* openSection(const std::string& name, size_t bytes, SectionHandle& handle, const char*& failedCall)
{
    const int fd = openOwned(name, failedCall);
    if (fd < 0)
        return nullptr;
    const size_t length = roundUpToPages(bytes);
    void* view = mapWhole(fd, length, failedCall);
    if (view == nullptr)
        return nullptr;
    handle.fd = fd;
    handle.length = length;
    return view;
}

bool closeSection(void* view, const SectionHandle& handle, const char*& failedCall)
{
    if (::munmap(view, handle.length) != 0) {
        failedCall = "munmap";
        return false;
    }
    if (::close(handle.fd) != 0) {
        failedCall = "close";
        return false;
    }
    return true;
}

void* lockNamedMutex(const std::string& name, const char*& failedCall)
{
    MutexBlock* block = mapMutexBlock(name, failedCall);
    if (block == nullptr)
        return nullptr;
    int rc = pthread_mutex_lock(&block->mutex);
    if (rc == EOWNERDEAD)
        rc = pthread_mutex_consistent(&block->mutex);
    if (rc != 0) {
        failedCall = "pthread_mutex_lock";
        ::munmap(block, roundUpToPages(sizeof(MutexBlock)));
        errno = rc;
        return nullptr;
    }
    return block;
}

bool unlockNamedMutex(void* handle, const char*& failedCall)
{
    auto* block = static_cast<MutexBlock*>(handle);
    const int rc = pthread_mutex_unlock(&block->mutex);
    if (rc != 0) {
        failedCall = "pthread_mutex_unlock";
        errno = rc;
        return false;
    }
    if (::munmap(block, roundUpToPages(sizeof(MutexBlock))) != 0) {
        failedCall = "munmap";
        return false;
    }
    return true;
}

} // namespace kl::platform
