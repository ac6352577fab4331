#include "runtime/platform/HostInputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kl::platform {

HostInputFile::~HostInputFile()
{
    close();
}

bool HostInputFile::open(const std::string& path, bool regularOnly)
{
    close();
    error_ = 0;
    // Non-blocking for the open only: a FIFO that is refused anyway would otherwise hold the open
    // until a writer comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error_ = errno;
        ::close(fd);
        return false;
    }
    if (regularOnly && !S_ISREG(status.st_mode)) {
        error_ = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (regularOnly && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        error_ = errno;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

int HostInputFile::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::FILE* openRegularFile(const std::string& path)
{
    HostInputFile file;
    if (!file.open(path, true)) {
        errno = file.error();
        return nullptr;
    }
    const int fd = file.release();
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

void HostInputFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool HostInputFile::size(uint64_t& bytes)
{
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
        error_ = fd_ < 0 ? EBADF : errno;
        return false;
    }
    bytes = uint64_t(status.st_size);
    return true;
}

bool HostInputFile::readAt(uint64_t position, void* data, size_t length, size_t& got)
{
    got = 0;
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    if (position > uint64_t(std::numeric_limits<off_t>::max())) {
        // Beyond any file this host can hold: nothing there.
        return true;
    }
    auto* out = static_cast<unsigned char*>(data);
    while (got < length) {
        const ssize_t n = ::pread(fd_, out + got, length - got, off_t(position + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error_ = errno;
            return false;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    return true;
}

bool isReadableRegularFile(const std::string& path)
{
    HostInputFile file;
    return file.open(path, true);
}

} // namespace kl::platform
