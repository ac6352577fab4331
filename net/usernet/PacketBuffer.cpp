#include "net/usernet/PacketBuffer.h"


namespace UserNetProxy {

PacketBuffer::PacketBuffer(uint32_t capacity)
    : data_(capacity > 0 ? new uint8_t[capacity] : nullptr), capacity_(capacity)
{
}

PacketBuffer::PacketBuffer(const PacketBuffer& other) : PacketBuffer(other.capacity_)
{
    if (other.length_ > 0)
        std::memcpy(data_.get(), other.data_.get(), other.length_);
    length_ = other.length_;
}

PacketBuffer& PacketBuffer::operator=(const PacketBuffer& other)
{
    if (this != &other) {
        PacketBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

uint8_t* PacketBuffer::reserve(uint32_t count, int64_t position)
{
    uint64_t at = position < 0 ? length_ : static_cast<uint64_t>(position);
    uint64_t end = at + count;
    if (end > capacity_) {
        uint64_t grown = end * 5 / 4 + 1600;
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[grown]);
        if (length_ > 0)
            std::memcpy(bigger.get(), data_.get(), length_);
        data_ = std::move(bigger);
        capacity_ = static_cast<uint32_t>(grown);
    }
    if (end > length_) {
        if (at > length_)
            std::memset(data_.get() + length_, 0, at - length_);
        length_ = static_cast<uint32_t>(end);
    }
    return data_.get() + at;
}

void PacketBuffer::write(const void* bytes, uint32_t count, int64_t position)
{
    uint8_t* at = reserve(count, position);
    if (count > 0)
        std::memcpy(at, bytes, count);
}

void PacketBuffer::put16(uint16_t value, int64_t position)
{
    uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    write(bytes, 2, position);
}

void PacketBuffer::put32(uint32_t value, int64_t position)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    write(bytes, 4, position);
}

} // namespace UserNetProxy
