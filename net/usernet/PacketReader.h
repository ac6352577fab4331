#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace UserNetProxy {

// Thrown by every read that runs past the bytes of a received packet; the frame is then dropped.
class DecodingFailure : public std::runtime_error {
public:
    DecodingFailure() : std::runtime_error("truncated packet") {}
};

// A cursor over received bytes. Every read checks the remaining count first, so no length taken
// from a frame is used before it is known to fit.
class PacketReader {
public:
    PacketReader(const uint8_t* data, uint32_t length) : data_(data), remaining_(length) {}

    const uint8_t* data() const { return data_; }
    uint32_t remaining() const { return remaining_; }

    uint8_t u8()
    {
        need(1);
        uint8_t value = data_[0];
        advance(1);
        return value;
    }
    uint16_t u16()
    {
        need(2);
        uint16_t value = static_cast<uint16_t>(data_[0] << 8 | data_[1]);
        advance(2);
        return value;
    }
    uint32_t u32()
    {
        need(4);
        uint32_t value = static_cast<uint32_t>(data_[0]) << 24 | data_[1] << 16 | data_[2] << 8 | data_[3];
        advance(4);
        return value;
    }
    // Four bytes as they stand (an address in network byte order).
    uint32_t raw32()
    {
        need(4);
        uint32_t value;
        std::memcpy(&value, data_, 4);
        advance(4);
        return value;
    }
    // `count` bytes in place.
    const uint8_t* bytes(uint32_t count)
    {
        need(count);
        const uint8_t* at = data_;
        advance(count);
        return at;
    }
    void skip(uint32_t count) { bytes(count); }
    // Shortens the remaining bytes to `count`; a count beyond them fails.
    void limit(uint32_t count)
    {
        need(count);
        remaining_ = count;
    }
    void reset(const uint8_t* data, uint32_t length)
    {
        data_ = data;
        remaining_ = length;
    }

private:
    void need(uint32_t count) const
    {
        if (count > remaining_)
            throw DecodingFailure();
    }
    void advance(uint32_t count)
    {
        data_ += count;
        remaining_ -= count;
    }

    const uint8_t* data_;
    uint32_t remaining_;
};

} // namespace UserNetProxy
