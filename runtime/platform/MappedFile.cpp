/*
 * Opens one regular file under an flock and hands out shared mappings of it. open() decides
 * between read-write and read-only, and map() follows that choice when it picks the page
 * protection. The views are not tracked: each stays mapped after close() and has to go back
 * through unmap() with its length.
 */
#include "runtime/platform/MappedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kl::platform {

namespace {

// Opens `path` with `flags` and takes `lock` without waiting; -1 with errno set on failure.
int openLocked(const std::string& path, int flags, int lock)
{
    // O_NONBLOCK keeps the open from hanging when a FIFO has taken the path's place since the
    // stat.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, lock | LOCK_NB) != 0) {
        // close() may overwrite errno, and the caller reports why the lock was refused.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

MappedFile::~MappedFile()
{
    close();
}

bool MappedFile::open(const std::string& path)
{
    close();
    error_ = 0;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error_ = errno;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Without write bits the file is read-only for everyone, root included.
    const bool writable = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    int fd = -1;
    readOnly_ = true;
    if (writable) {
        fd = openLocked(path, O_RDWR, LOCK_EX);
        readOnly_ = fd < 0;
    }
    // A holder of the shared lock blocks only the exclusive attempt, so this one succeeds
    // read-only; a holder of the exclusive lock blocks both, and errno is then EWOULDBLOCK.
    if (fd < 0)
        fd = openLocked(path, O_RDONLY, LOCK_SH);
    if (fd < 0) {
        error_ = errno;
        readOnly_ = false;
        return false;
    }
    // A file swapped for something else after the stat is refused too.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        readOnly_ = false;
        return false;
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(info.st_size);
    return true;
}

bool MappedFile::close()
{
    if (fd_ < 0)
        return true;
    const bool closed = ::close(fd_) == 0;
    if (!closed)
        error_ = errno;
    fd_ = -1;
    size_ = 0;
    readOnly_ = false;
    return closed;
}

uint8_t* MappedFile::map(uint64_t offset, uint64_t length)
{
    if (fd_ < 0) {
        error_ = EBADF;
        return nullptr;
    }
    const int protection = readOnly_ ? PROT_READ : PROT_READ | PROT_WRITE;
    // A zero length or an offset off a page boundary fails here with EINVAL.
    void* view = ::mmap(nullptr, length, protection, MAP_SHARED, fd_, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        error_ = errno;
        return nullptr;
    }
    return static_cast<uint8_t*>(view);
}

bool MappedFile::unmap(uint8_t* view, uint64_t length)
{
    if (::munmap(view, length) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

uint64_t MappedFile::pageSize()
{
    return static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace kl::platform
