#pragma once

#include <cstdint>
#include <string>

namespace kl::platform {

// An existing regular file held open for mapping windows of it into memory. A file without any write
// permission bit, one another holder writes, or one that cannot be opened for writing is opened
// read-only; a file another holder writes cannot be opened at all. Nothing is created or resized.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False with `error()` set (an errno value) when the file is missing, is no regular file or is
    // locked by a writer.
    bool open(const std::string& path);
    // False with `error()` set when closing failed; the file is closed all the same.
    bool close();
    bool isOpen() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }
    bool readOnly() const { return readOnly_; }
    int error() const { return error_; }

    // A shared view of [offset, offset + length), writable unless read-only; null with `error()` set
    // on failure. The offset is a multiple of `pageSize()`.
    uint8_t* map(uint64_t offset, uint64_t length);
    bool unmap(uint8_t* view, uint64_t length);

    static uint64_t pageSize();

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    bool readOnly_ = false;
    int error_ = 0;
};

} // namespace kl::platform
