#include "runtime/services/StreamInterface.h"

#include <algorithm>

namespace cp {

namespace {

constexpr uint32_t kReadPiece = 1024;
// The largest count a store accepts in one call.
constexpr uint64_t kMaxPiece = 2147483646u;

// Moves count bytes in pieces the store accepts; a call that fails, moves nothing or
// claims more than asked ends it with false.
template <typename Byte, typename Transfer>
bool transferExactly(Byte* next, uint64_t count, Transfer transfer)
{
    while (count != 0) {
        const uint32_t ask = static_cast<uint32_t>(std::min(count, kMaxPiece));
        const int32_t done = transfer(next, ask);
        if (done <= 0 || static_cast<uint32_t>(done) > ask)
            return false;
        next += done;
        count -= static_cast<uint32_t>(done);
    }
    return true;
}

} // namespace

bool StreamInterface::readWhole(const std::string& name, std::stringstream& text)
{
    const int32_t handle = open(name.c_str(), 0);
    if (handle == -1)
        return false;
    const bool ok = readToEnd(handle, text);
    close(handle);
    return ok;
}

bool StreamInterface::readToEnd(int32_t handle, std::stringstream& text)
{
    std::string content;
    char piece[kReadPiece];
    for (;;) {
        const int32_t got = read(handle, piece, kReadPiece);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        content.append(piece, std::min<uint32_t>(static_cast<uint32_t>(got), kReadPiece));
    }
    text.str(content);
    return true;
}

bool StreamInterface::writeWhole(const std::string& name, const std::stringstream& text)
{
    const int32_t handle = open(name.c_str(), 1);
    if (handle == -1)
        return false;
    const bool ok = writeAll(handle, text);
    close(handle);
    return ok;
}

bool StreamInterface::writeAll(int32_t handle, const std::stringstream& text)
{
    const std::string content = text.str();
    return writeExactly(handle, content.data(), content.size());
}

bool StreamInterface::readExactly(int32_t handle, void* buffer, uint64_t count)
{
    return transferExactly(static_cast<char*>(buffer), count,
                           [&](char* next, uint32_t ask) { return read(handle, next, ask); });
}

bool StreamInterface::writeExactly(int32_t handle, const void* data, uint64_t count)
{
    return transferExactly(static_cast<const char*>(data), count,
                           [&](const char* next, uint32_t ask) { return write(handle, next, ask); });
}

} // namespace cp
