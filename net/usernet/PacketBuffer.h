#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace UserNetProxy {

// A growing byte buffer for packets built towards the guest. Multi-byte fields are written in
// network byte order; a write past the capacity grows it to needed * 5 / 4 + 1600 bytes.
class PacketBuffer {
public:
    explicit PacketBuffer(uint32_t capacity = 0);
    PacketBuffer(const PacketBuffer& other);
    PacketBuffer& operator=(const PacketBuffer& other);
    PacketBuffer(PacketBuffer&&) noexcept = default;
    PacketBuffer& operator=(PacketBuffer&&) noexcept = default;

    static constexpr int64_t kEnd = -1;

    const uint8_t* data() const { return data_.get(); }
    uint8_t* data() { return data_.get(); }
    uint32_t length() const { return length_; }
    uint32_t capacity() const { return capacity_; }

    // Room for `count` bytes at `position` (kEnd: after the used bytes); the used length covers it.
    uint8_t* reserve(uint32_t count, int64_t position = kEnd);
    void write(const void* bytes, uint32_t count, int64_t position = kEnd);
    void put8(uint8_t value, int64_t position = kEnd) { write(&value, 1, position); }
    void put16(uint16_t value, int64_t position = kEnd);
    void put32(uint32_t value, int64_t position = kEnd);
    // Four bytes as they stand (an address already in network byte order).
    void putRaw32(uint32_t value, int64_t position = kEnd) { write(&value, 4, position); }
    void clear() { length_ = 0; }

private:
    std::unique_ptr<uint8_t[]> data_;
    uint32_t length_ = 0;
    uint32_t capacity_ = 0;
};

using packet_buffer = PacketBuffer;

} // namespace UserNetProxy
