#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kl::platform {

// A host file opened for reading, with 64-bit sizes and positions. Reads never move a shared file
// position, so a reader may ask for any position in any order.
class HostInputFile {
public:
    HostInputFile() = default;
    ~HostInputFile();
    HostInputFile(const HostInputFile&) = delete;
    HostInputFile& operator=(const HostInputFile&) = delete;

    // False with `error()` set (an errno value) when the file cannot be opened; with regularOnly, a
    // directory, device or pipe is refused too (EISDIR or EINVAL), without waiting for a pipe's writer.
    bool open(const std::string& path, bool regularOnly);
    void close();
    // Hands the descriptor over to the caller; the object is closed afterwards.
    int release();
    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }
    // The file's size now; false with `error()` set when it cannot be read.
    bool size(uint64_t& bytes);
    // Up to `length` bytes at `position` into `data`: the bytes read, fewer at the end of the file;
    // false with `error()` set on a read failure.
    bool readAt(uint64_t position, void* data, size_t length, size_t& got);

private:
    int fd_ = -1;
    int error_ = 0;
};

// A regular file read as text, line by line, with a bound on a line's length, so that what a file
// holds never grows the reader's memory beyond it. A console signal ends the read as Failed: the
// file was not read to its end.
class LineFile {
public:
    enum class Read { Line, End, TooLong, Failed };

    // False with errno set when it cannot be opened or is no regular file (never waits for a FIFO).
    bool open(const std::string& path);
    // The next line without its line feed; a last line without one counts, and `ended` tells whether
    // a line feed ended it. TooLong when the line holds more than maxLength characters.
    Read readLine(std::string& line, size_t maxLength, bool* ended = nullptr);

private:
    bool fill();

    static constexpr size_t kChunk = 65536;

    HostInputFile file_;
    uint64_t position_ = 0;
    std::vector<char> buffer_;
    size_t start_ = 0;
    size_t end_ = 0;
    bool failed_ = false;
};

// True when `path` names a regular file that opens for reading. Never blocks: a FIFO, device or
// directory answers false at once.
bool isReadableRegularFile(const std::string& path);
// A regular file opened for reading as a stdio stream; null with errno set when it cannot be opened
// or is no regular file (a FIFO or device is refused before anything is read from it).
std::FILE* openRegularFile(const std::string& path);

} // namespace kl::platform
