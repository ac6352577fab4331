/*
 * Reads host files through a descriptor that HostInputFile owns until it is closed or released.
 * Opening checks the file's type on the descriptor, and reads use pread with an explicit position.
 * LineFile builds on that: readLine takes bytes from a chunk buffer and calls fill when it is used
 * up, while position_ holds the file offset of the next chunk. The two free functions use a
 * temporary HostInputFile for a single open.
 */
#include "runtime/platform/HostInputFile.h"

#include "runtime/platform/ConsoleSignals.h"

#include <cerrno>
#include <cstring>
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
    // Asks the descriptor, not the path, so the type checked is that of the file actually opened.
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // Saved before the close, which may change errno.
        error_ = errno;
        ::close(fd);
        return false;
    }
    if (regularOnly && !S_ISREG(status.st_mode)) {
        error_ = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    // Takes O_NONBLOCK off again. fd_ is set only after this succeeds, so a failed open leaves the
    // object closed.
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
    // Released first, or the destructor would close the descriptor under the stream. From here the
    // stream owns it, or the failure branch closes it.
    const int fd = file.release();
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

bool LineFile::open(const std::string& path)
{
    position_ = start_ = end_ = 0;
    failed_ = false;
    buffer_.resize(kChunk);
    if (file_.open(path, true))
        return true;
    errno = file_.error();
    return false;
}

bool LineFile::fill()
{
    // failed_ stays set until the next open, so a later end of data is still told as Failed, not
    // End.
    if (consoleSignalSeen()) {
        failed_ = true;
        return false;
    }
    size_t got = 0;
    if (!file_.isOpen() || !file_.readAt(position_, buffer_.data(), buffer_.size(), got)) {
        failed_ = true;
        return false;
    }
    position_ += got;
    start_ = 0;
    end_ = got;
    return got != 0;
}

// A file holding "abc", a line feed and "de" gives Line "abc" with ended true, Line "de" with
// ended false, then End.
LineFile::Read LineFile::readLine(std::string& line, size_t maxLength, bool* ended)
{
    line.clear();
    if (ended != nullptr)
        *ended = false;
    bool any = false;
    for (;;) {
        if (start_ == end_ && !fill()) {
            if (failed_)
                return Read::Failed;
            return any ? Read::Line : Read::End;
        }
        any = true;
        const char* from = buffer_.data() + start_;
        const size_t available = end_ - start_;
        const void* feed = std::memchr(from, '\n', available);
        const size_t take = feed != nullptr ? size_t(static_cast<const char*>(feed) - from) : available;
        // Checked before the append, so the line never exceeds maxLength; the line feed is not
        // counted.
        if (line.size() + take > maxLength)
            return Read::TooLong;
        line.append(from, take);
        start_ += take;
        if (feed != nullptr) {
            ++start_;
            if (ended != nullptr)
                *ended = true;
            return Read::Line;
        }
    }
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
    // pread may give less than asked, so it repeats until the length or the end of the file: 64
    // bytes asked at 80 of a 100-byte file give got = 20 and true.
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
