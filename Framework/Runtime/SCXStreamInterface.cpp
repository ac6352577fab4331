#include "Framework/Runtime/SCXStreamInterface.h"

#include <exception>
#include <iostream>

namespace scx {

namespace {

// Counts from here on do not fit the signed results.
constexpr uint32_t kMaxCount = 2147483647u;
constexpr int64_t kMaxHandle = 0x7FFFFFFF;

void printException(const std::exception& e)
{
    std::cerr << e.what() << "\n";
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

SCXStreamInterface::~SCXStreamInterface() = default;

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

int32_t SCXStreamInterface::open(const char* name, int32_t mode)
{
    if (!isValidStreamName(name))
        return -1;
    // Handles are never reused, so a store that has handed out the last one opens nothing more.
    if (nextHandle_ > kMaxHandle)
        return -1;
    const int32_t handle = static_cast<int32_t>(nextHandle_++);
    std::ios::openmode openMode;
    switch (mode) {
    case 0: openMode = std::ios::in | std::ios::binary; break;
    case 1: openMode = std::ios::out | std::ios::trunc | std::ios::binary; break;
    case 2: openMode = std::ios::out | std::ios::app | std::ios::binary; break;
    default: return -1;
    }
    auto stream = std::make_unique<std::fstream>(directory_ + "/" + prefix_ + "-" + name, openMode);
    // A file that cannot be opened still gets its handle; reads and writes on it fail.
    if (stream->is_open()) {
        // Appending starts at the end, so the first write's advance is its own size.
        if (mode == 2)
            stream->seekp(0, std::ios::end);
        stream->exceptions(std::ios::badbit);
    }
    streams_[handle] = std::move(stream);
    return handle;
}

void SCXStreamInterface::close(int32_t handle)
{
    auto it = streams_.find(handle);
    if (it == streams_.end())
        return;
    try {
        it->second->close();
    } catch (const std::exception& e) {
        printException(e);
    }
    streams_.erase(it);
}

std::fstream* SCXStreamInterface::streamFor(int32_t handle, uint32_t count)
{
    if (count >= kMaxCount)
        return nullptr;
    auto it = streams_.find(handle);
    if (it == streams_.end() || !it->second->is_open())
        return nullptr;
    return it->second.get();
}

int32_t SCXStreamInterface::read(int32_t handle, void* buffer, uint32_t count)
{
    std::fstream* stream = streamFor(handle, count);
    if (!stream)
        return -1;
    try {
        stream->read(static_cast<char*>(buffer), count);
        const std::streamsize got = stream->gcount();
        if (!stream->bad())
            stream->clear();
        return static_cast<int32_t>(got);
    } catch (const std::exception& e) {
        printException(e);
        return -1;
    }
}

int32_t SCXStreamInterface::write(int32_t handle, const void* data, uint32_t count)
{
    std::fstream* stream = streamFor(handle, count);
    if (!stream)
        return -1;
    try {
        const std::streampos before = stream->tellp();
        stream->write(static_cast<const char*>(data), count);
        stream->flush();
        const std::streampos after = stream->tellp();
        if (before == std::streampos(-1) || after == std::streampos(-1))
            return -1;
        return static_cast<int32_t>(after - before);
    } catch (const std::exception& e) {
        printException(e);
        return -1;
    }
}

} // namespace scx
