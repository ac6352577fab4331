/*
 * A byte buffer whose reads and writes share one cursor, over bytes that it allocates, takes over
 * or borrows. With owns_ or adopts_ set, releaseBytes() frees them; with neither they are lent,
 * and the lender must keep them alive while the buffer uses them. The accessors check no bounds,
 * so callers keep the cursor within the size.
 */
#include "debug/MessageBuffer.h"

#include <cstring>
#include <utility>

namespace eslapi {

MessageBuffer::MessageBuffer(int32_t n) : size_(n)
{
    if (n > 0) {
        base_ = new uint8_t[static_cast<size_t>(n)]();
        owns_ = true;
    }
    cursor_ = base_;
}

MessageBuffer::MessageBuffer(const uint8_t* bytes, int32_t n, bool lend)
{
    assign(const_cast<uint8_t*>(bytes), n, lend, false);
}

MessageBuffer::MessageBuffer(MessageBuffer&& other) noexcept
    : base_(other.base_), cursor_(other.cursor_), size_(other.size_), owns_(other.owns_), adopts_(other.adopts_)
{
    // Otherwise both destructors would free the same bytes.
    other.base_ = other.cursor_ = nullptr;
    other.size_ = 0;
    other.owns_ = other.adopts_ = false;
}

MessageBuffer& MessageBuffer::operator=(MessageBuffer&& other) noexcept
{
    if (this != &other) {
        releaseBytes();
        std::swap(base_, other.base_);
        std::swap(cursor_, other.cursor_);
        std::swap(size_, other.size_);
        std::swap(owns_, other.owns_);
        std::swap(adopts_, other.adopts_);
    }
    return *this;
}

MessageBuffer::~MessageBuffer()
{
    releaseBytes();
}

void MessageBuffer::releaseBytes()
{
    if (owns_ || adopts_)
        delete[] base_;
    base_ = cursor_ = nullptr;
    owns_ = adopts_ = false;
}

uint32_t MessageBuffer::readU32()
{
    // Little-endian on any host: 40 E2 01 00 gives 123456.
    const uint32_t value = static_cast<uint32_t>(cursor_[0]) | static_cast<uint32_t>(cursor_[1]) << 8 |
                           static_cast<uint32_t>(cursor_[2]) << 16 | static_cast<uint32_t>(cursor_[3]) << 24;
    cursor_ += 4;
    return value;
}

const char* MessageBuffer::readString()
{
    const char* text = reinterpret_cast<const char*>(cursor_);
    cursor_ += std::strlen(text);
    return text;
}

void MessageBuffer::writeU32(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        cursor_[i] = static_cast<uint8_t>(value >> (8 * i));
    cursor_ += 4;
}

void MessageBuffer::resize(int32_t n)
{
    // Shrinking keeps bytes and cursor. Growing copies nothing: from 8 to 16 leaves 16 zero bytes
    // and the cursor at the start.
    if (n <= size_) {
        size_ = n;
        return;
    }
    releaseBytes();
    base_ = new uint8_t[static_cast<size_t>(n)]();
    owns_ = true;
    cursor_ = base_;
    size_ = n;
}

void MessageBuffer::assign(uint8_t* bytes, int32_t n, bool lend, bool adopt)
{
    // The old bytes go first, so the source must not lie within them. Adopted bytes must come from
    // new uint8_t[], as delete[] frees them.
    releaseBytes();
    size_ = n;
    if (lend || adopt) {
        base_ = bytes;
    } else if (n > 0) {
        base_ = new uint8_t[static_cast<size_t>(n)];
        std::memcpy(base_, bytes, static_cast<size_t>(n));
        owns_ = true;
    }
    adopts_ = adopt;
    cursor_ = base_;
}

} // namespace eslapi
