#include "selk/SelkValue.h"

#include "selk/SelkException.h"

#include <cstdint>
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
    text_.clear();
    words_.assign(words, words + count);
    return true;
}

bool SelkValue::getU64JsonDataForObjectOrArray(std::vector<uint64_t>& words) const
{
    if (type_ != Array && type_ != Object && type_ != Message)
        return false;
    words = words_;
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
    if (words_.empty())
        return true;
    const uint64_t header = words_[0];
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

const char kToBool[] = "Not implicitly converting Null/String/Array/Object/NumberDouble to bool.";
const char kToU64[] = "Not implicitly converting Null/String/Array/Object/NumberDouble to NumberU64.";
const char kToS64[] = "Not implicitly converting Null/String/Array/Object/NumberDouble to NumberS64.";
const char kToDouble[] = "Not implicitly converting Null/String/Array/Object to NumberDouble.";

} // namespace

bool SelkValue::getBool() const
{
    if (type_ == Boolean)
        return payload_ != 0;
    if (type_ == NumberU64 || type_ == NumberS64) {
        if (payload_ > 1)
            throw SelkErrorTypeMismatch("Not implicitly converting non-0/1 integer to bool.");
        return payload_ == 1;
    }
    throw SelkErrorTypeMismatch(kToBool);
}

uint64_t SelkValue::getU64() const
{
    if (type_ == Boolean || type_ == NumberU64)
        return payload_;
    if (type_ == NumberS64) {
        if (static_cast<int64_t>(payload_) < 0)
            throw SelkErrorTypeMismatch("Not implicitly converting negative integer to NumberU64.");
        return payload_;
    }
    throw SelkErrorTypeMismatch(kToU64);
}

int64_t SelkValue::getS64() const
{
    if (type_ == Boolean || type_ == NumberS64)
        return static_cast<int64_t>(payload_);
    if (type_ == NumberU64) {
        if (payload_ > uint64_t(INT64_MAX))
            throw SelkErrorTypeMismatch("Not implicitly converting high positive integer to NumberS64.");
        return static_cast<int64_t>(payload_);
    }
    throw SelkErrorTypeMismatch(kToS64);
}

double SelkValue::getDouble() const
{
    switch (type_) {
    case Boolean:
    case NumberU64: return static_cast<double>(payload_);
    case NumberS64: return static_cast<double>(static_cast<int64_t>(payload_));
    case NumberDouble: {
        double number;
        std::memcpy(&number, &payload_, sizeof number);
        return number;
    }
    default: throw SelkErrorTypeMismatch(kToDouble);
    }
}

const std::string& SelkValue::getString() const
{
    if (type_ != String)
        throw SelkErrorTypeMismatch("Not implicitly converting non-String to String.");
    return text_;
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
