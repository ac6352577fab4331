#include "Framework/Runtime/SCXStreamInterface.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace scx {

namespace {

// Counts from here on do not fit the signed results.
constexpr uint32_t kMaxCount = 2147483647u;
constexpr int64_t kMaxHandle = 0x7FFFFFFF;

void printError(const char* operation, const std::string& path, int error)
{
    std::cerr << operation << " '" << path << "': " << std::strerror(error) << "\n";
}

int openFlags(int32_t mode)
{
    // Writing never follows a link: a planted link cannot redirect a checkpoint elsewhere.
    switch (mode) {
    case 0: return O_RDONLY | O_CLOEXEC;
    case 1: return O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    case 2: return O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
    default: return -1;
    }
}

} // namespace

SCXStreamInterface::SCXStreamInterface(const std::string& directory, const std::string& prefix)
    : SCXStreamInterface(directory, prefix, 0)
{
}

SCXStreamInterface::SCXStreamInterface(const std::string& directory, const std::string& prefix, int32_t firstHandle)
    : directory_(directory), prefix_(prefix), nextHandle_(firstHandle), registry_("SCXStreamInterface", true)
{
    eslapi::registerInterface<cp::StreamInterface>(&registry_, this);
}

SCXStreamInterface::~SCXStreamInterface()
{
    for (const auto& entry : streams_)
        if (entry.second != -1)
            ::close(entry.second);
}

eslapi::CAInterface* SCXStreamInterface::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                         eslapi::if_rev_t* actualRev)
{
    return registry_.ObtainInterface(ifName, minRev, actualRev);
}

bool SCXStreamInterface::isValidStreamName(const char* name)
{
    if (!name)
        return false;
    for (const char* c = name; *c; ++c) {
        const bool allowed = (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '.' || *c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

bool SCXStreamInterface::isValidPrefix(const std::string& prefix)
{
    return prefix.find('/') == std::string::npos;
}

int32_t SCXStreamInterface::open(const char* name, int32_t mode)
{
    if (!isValidStreamName(name) || !isValidPrefix(prefix_))
        return -1;
    // Handles are never reused, so a store that has handed out the last one opens nothing more.
    if (nextHandle_ > kMaxHandle)
        return -1;
    const int32_t handle = static_cast<int32_t>(nextHandle_++);
    const int flags = openFlags(mode);
    if (flags == -1)
        return -1;
    // A file that cannot be opened still gets its handle; reads and writes on it fail.
    const std::string path = directory_ + "/" + prefix_ + "-" + name;
    int fd;
    do
        fd = ::open(path.c_str(), flags, 0666);
    while (fd == -1 && errno == EINTR);
    streams_[handle] = fd;
    return handle;
}

void SCXStreamInterface::close(int32_t handle)
{
    auto it = streams_.find(handle);
    if (it == streams_.end())
        return;
    if (it->second != -1 && ::close(it->second) != 0)
        printError("close", directory_ + "/" + prefix_, errno);
    streams_.erase(it);
}

int SCXStreamInterface::descriptorFor(int32_t handle, uint32_t count) const
{
    if (count >= kMaxCount)
        return -1;
    auto it = streams_.find(handle);
    return it == streams_.end() ? -1 : it->second;
}

int32_t SCXStreamInterface::read(int32_t handle, void* buffer, uint32_t count)
{
    const int fd = descriptorFor(handle, count);
    if (fd == -1)
        return -1;
    auto* next = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, next + done, count - done);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            printError("read", directory_ + "/" + prefix_, errno);
            return -1;
        }
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

int32_t SCXStreamInterface::write(int32_t handle, const void* data, uint32_t count)
{
    const int fd = descriptorFor(handle, count);
    if (fd == -1)
        return -1;
    const auto* next = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, next + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            printError("write", directory_ + "/" + prefix_, errno);
            // What reached the file counts; a write that moved nothing fails.
            return done != 0 ? static_cast<int32_t>(done) : -1;
        }
        if (put == 0)
            break;
        done += static_cast<uint32_t>(put);
    }
    return static_cast<int32_t>(done);
}

} // namespace scx
