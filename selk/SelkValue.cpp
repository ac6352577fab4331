#include "selk/SelkValue.h"

#include <cstring>

namespace selk::r0master {

SelkValue::SelkValue(bool value) : type_(Boolean), payload_(value ? 1 : 0) {}

SelkValue::SelkValue(uint64_t value) : type_(NumberU64), payload_(value) {}

SelkValue::SelkValue(int64_t value) : type_(NumberS64), payload_(static_cast<uint64_t>(value)) {}

SelkValue::SelkValue(double value) : type_(NumberDouble)
{
    std::memcpy(&payload_, &value, sizeof payload_);
}

SelkValue::SelkValue(const std::string& text) : type_(String), text_(text) {}

SelkValue::SelkValue(const char* text) : type_(String), text_(text) {}

bool SelkValue::setU64JsonDataForObjectOrArray(Type type, const uint64_t* words, uint64_t count)
{
    if (type != Array && type != Object && type != Message)
        return false;
    type_ = type;
    payload_ = 0;
    text_.assign(reinterpret_cast<const char*>(words), count * sizeof(uint64_t));
    return true;
}

bool SelkValue::isEmpty() const
{
    switch (type_) {
    case Null:
        return true;
    case Boolean:
    case NumberU64:
    case NumberS64:
        return payload_ == 0;
    case NumberDouble:
        return (payload_ & ~(uint64_t(1) << 63)) == 0;
    case String:
        return text_.empty();
    case Array:
    case Object:
    case Message:
        return rawDataIsEmpty();
    }
    return false;
}

// Decided by the header word alone: a container that holds nothing but its header and count.
bool SelkValue::rawDataIsEmpty() const
{
    if (text_.size() < sizeof(uint64_t))
        return true;
    uint64_t header;
    std::memcpy(&header, text_.data(), sizeof header);
    const unsigned nibble = static_cast<unsigned>(header >> 60);
    const unsigned topByte = static_cast<unsigned>(header >> 56);
    if (nibble == 0x8)
        return (header & 0x0FFFFFFFFFFFFFFFull) == 0;
    if (nibble == 0xA || nibble == 0xB)
        return (header & 0x0FFFFFFFFFFFFFFFull) == 2;
    const uint64_t messageLength = header & 0xFFFFFFFFFFFFull;
    if (topByte == 0xE0 || topByte == 0xE1)
        return messageLength == 3;
    if (topByte == 0xE2)
        return messageLength == 4;
    return false;
}

} // namespace selk::r0master
