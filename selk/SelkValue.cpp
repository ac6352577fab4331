#include "selk/SelkValue.h"

#include <cstring>

namespace selk::r0master {

SelkValue::SelkValue(bool value) : type_(Boolean), payload_(value ? 1 : 0)
{
}

SelkValue::SelkValue(uint64_t value) : type_(NumberU64), payload_(value)
{
}

SelkValue::SelkValue(int64_t value) : type_(NumberS64), payload_(static_cast<uint64_t>(value))
{
}

SelkValue::SelkValue(double value) : type_(NumberDouble)
{
    std::memcpy(&payload_, &value, sizeof payload_);
}

SelkValue::SelkValue(const std::string& text) : type_(String), text_(text)
{
}

SelkValue::SelkValue(const char* text) : type_(String), text_(text)
{
}

bool SelkValue::setU64JsonDataForObjectOrArray(Type type, const uint64_t* words, uint64_t count)
{
    if (type != Array && type != Object && type != Message)
        return false;
    type_ = type;
    payload_ = 0;
    text_.assign(reinterpret_cast<const char*>(words), count * sizeof(uint64_t));
    return true;
}

bool SelkValue::getU64JsonDataForObjectOrArray(std::vector<uint64_t>& words) const
{
    if (type_ != Array && type_ != Object && type_ != Message)
        return false;
    words.resize(text_.size() / sizeof(uint64_t));
    if (!words.empty())
        std::memcpy(words.data(), text_.data(), words.size() * sizeof(uint64_t));
    return true;
}

bool SelkValue::isEmpty() const
{
    switch (type_) {
    case Null: return true;
    case Boolean:
    case NumberU64:
    case NumberS64: return payload_ == 0;
    case NumberDouble: return (payload_ & ~(uint64_t(1) << 63)) == 0;
    case String: return text_.empty();
    case Array:
    case Object:
    case Message: return rawDataIsEmpty();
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

namespace {

// One unsigned number at words[pos]: inline (top nibble 0x0 or 0xF) or 0xC0 with the value in the next word.
bool readU64At(const uint64_t* words, uint64_t count, uint64_t& pos, uint64_t& value)
{
    if (pos >= count)
        return false;
    const uint64_t word = words[pos];
    const unsigned nibble = static_cast<unsigned>(word >> 60);
    if (nibble == 0x0 || nibble == 0xF) {
        value = word;
        ++pos;
        return true;
    }
    if (word == 0xC000000000000000ull && count - pos >= 2) {
        value = words[pos + 1];
        pos += 2;
        return true;
    }
    return false;
}

} // namespace

bool readU64Array(const uint64_t* words, uint64_t count, std::vector<uint64_t>& values)
{
    values.clear();
    if (words == nullptr || count == 0)
        return false;
    const uint64_t header = words[0];
    const uint64_t length = header & 0x0FFFFFFFFFFFFFFFull;
    switch (header >> 60) {
    case 0x8:
        if (length > count - 1)
            return false;
        values.assign(words + 1, words + 1 + length);
        return true;
    case 0xA: {
        if (length < 2 || length > count)
            return false;
        const uint64_t elements = words[1];
        uint64_t pos = 2;
        for (uint64_t i = 0; i < elements; ++i) {
            uint64_t value = 0;
            if (!readU64At(words, length, pos, value)) {
                values.clear();
                return false;
            }
            values.push_back(value);
        }
        return true;
    }
    default: return false;
    }
}

} // namespace selk::r0master
