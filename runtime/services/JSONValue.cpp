#include "runtime/services/JSONValue.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kl {

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

std::string targetName(bool unsignedTarget, int bits)
{
    return std::string(unsignedTarget ? "uint" : "int") + std::to_string(bits);
}

// Whole numbers from -2^63 up to but excluding 2^64 are held as integers.
bool isWholeInIntegerRange(double value)
{
    double whole = 0;
    return std::modf(value, &whole) == 0.0 && !std::isnan(value) && whole >= -kTwoTo63 &&
           whole < kTwoTo64;
}

} // namespace

JSONValue::SerializationException::SerializationException(std::string message)
    : message_(std::move(message))
{
}

const char* JSONValue::SerializationException::what() const noexcept
{
    return message_.c_str();
}

JSONValue::WrongType::WrongType(int32_t requestedKind, int32_t actualKind)
    : SerializationException(std::string("tried to access value of type ") + kindName(actualKind) +
                             " as " + kindName(requestedKind)),
      requested(requestedKind), actual(actualKind)
{
}

JSONValue::OutOfRange::OutOfRange(const std::string& key)
    : SerializationException("JSON object has no key \"" + key + "\"")
{
}

JSONValue::OutOfRange::OutOfRange(uint64_t index, uint64_t size)
    : SerializationException("JSON array index out of range (index " + std::to_string(index) +
                             " but array size " + std::to_string(size) + ")")
{
}

JSONValue::Overflow::Overflow(uint64_t value, bool unsignedTarget, int bits)
    : SerializationException("Value " + std::to_string(value) + " is too large for " +
                             targetName(unsignedTarget, bits))
{
}

JSONValue::Underflow::Underflow(int64_t value, bool unsignedTarget, int bits)
    : SerializationException("Value " + std::to_string(value) + " is too small for " +
                             targetName(unsignedTarget, bits))
{
}

const char* JSONValue::kindName(int32_t kind)
{
    switch (kind) {
    case String: return "string";
    case UnsignedInteger:
    case NegativeInteger: return "integer";
    case FloatingPoint: return "floating point";
    case Object: return "object";
    case Array: return "array";
    case True: return "true";
    case False: return "false";
    case Null: return "null";
    default: return "invalid";
    }
}

JSONValue::JSONValue() : kind_(Null), unsigned_(0) {}

JSONValue::JSONValue(const char* text) : kind_(String), text_(new std::string(text)) {}

JSONValue::JSONValue(const std::string& text) : kind_(String), text_(new std::string(text)) {}

JSONValue::JSONValue(bool value) : kind_(value ? True : False), unsigned_(0) {}

JSONValue::JSONValue(int32_t value) : JSONValue(static_cast<int64_t>(value)) {}

JSONValue::JSONValue(int64_t value)
{
    if (value >= 0) {
        kind_ = UnsignedInteger;
        unsigned_ = static_cast<uint64_t>(value);
    } else {
        kind_ = NegativeInteger;
        negative_ = value;
    }
}

JSONValue::JSONValue(long long value) : JSONValue(static_cast<int64_t>(value)) {}

JSONValue::JSONValue(uint32_t value) : kind_(UnsignedInteger), unsigned_(value) {}

JSONValue::JSONValue(uint64_t value) : kind_(UnsignedInteger), unsigned_(value) {}

JSONValue::JSONValue(unsigned long long value) : JSONValue(static_cast<uint64_t>(value)) {}

JSONValue::JSONValue(double value)
{
    if (isWholeInIntegerRange(value) && value >= 0) {
        kind_ = UnsignedInteger;
        unsigned_ = static_cast<uint64_t>(value);
    } else if (isWholeInIntegerRange(value)) {
        kind_ = NegativeInteger;
        negative_ = static_cast<int64_t>(value);
    } else {
        kind_ = FloatingPoint;
        double_ = value;
    }
}

JSONValue::JSONValue(const JSONValue& other) : kind_(Null), unsigned_(0)
{
    copyFrom(other);
}

JSONValue::JSONValue(JSONValue&& other) noexcept : kind_(other.kind_), unsigned_(other.unsigned_)
{
    other.kind_ = Null;
    other.unsigned_ = 0;
}

JSONValue& JSONValue::operator=(const JSONValue& other)
{
    if (this != &other) {
        // Copy first so that assigning a member of this tree to it stays valid.
        JSONValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JSONValue& JSONValue::operator=(JSONValue&& other) noexcept
{
    if (this != &other) {
        // Detach first: other may be a member of the tree that release() frees.
        const Kind kind = other.kind_;
        const uint64_t payload = other.unsigned_;
        other.kind_ = Null;
        other.unsigned_ = 0;
        release();
        kind_ = kind;
        unsigned_ = payload;
    }
    return *this;
}

JSONValue::~JSONValue()
{
    release();
}

JSONValue JSONValue::makeObject()
{
    JSONValue value;
    value.object_ = new ObjectMap;
    value.kind_ = Object;
    return value;
}

JSONValue JSONValue::makeArray(size_t size)
{
    JSONValue value;
    value.array_ = new ArrayVector(size);
    value.kind_ = Array;
    return value;
}

void JSONValue::release()
{
    switch (kind_) {
    case String: delete text_; break;
    case Object: delete object_; break;
    case Array: delete array_; break;
    default: break;
    }
    kind_ = Null;
    unsigned_ = 0;
}

void JSONValue::copyFrom(const JSONValue& other)
{
    switch (other.kind_) {
    case String: text_ = new std::string(*other.text_); break;
    case Object: object_ = new ObjectMap(*other.object_); break;
    case Array: array_ = new ArrayVector(*other.array_); break;
    default: unsigned_ = other.unsigned_; break;
    }
    kind_ = other.kind_;
}

bool JSONValue::isUnsigned() const
{
    if (!isInteger())
        throw WrongType(UnsignedInteger, kind_);
    return kind_ == UnsignedInteger;
}

const std::string& JSONValue::asString() const
{
    if (kind_ != String)
        throw WrongType(String, kind_);
    return *text_;
}

bool JSONValue::asBool() const
{
    if (kind_ == True)
        return true;
    if (kind_ == False)
        return false;
    throw WrongType(True, kind_);
}

double JSONValue::asDouble() const
{
    if (kind_ == FloatingPoint)
        return double_;
    if (kind_ == UnsignedInteger) {
        double d = static_cast<double>(unsigned_);
        if (d < kTwoTo64 && static_cast<uint64_t>(d) == unsigned_)
            return d;
    } else if (kind_ == NegativeInteger) {
        double d = static_cast<double>(negative_);
        if (static_cast<int64_t>(d) == negative_)
            return d;
    }
    throw WrongType(FloatingPoint, kind_);
}

uint64_t JSONValue::unsignedIn(uint64_t max, bool unsignedTarget, int bits) const
{
    if (kind_ == UnsignedInteger) {
        if (unsigned_ > max)
            throw Overflow(unsigned_, unsignedTarget, bits);
        return unsigned_;
    }
    if (kind_ == NegativeInteger)
        throw Underflow(negative_, unsignedTarget, bits);
    throw WrongType(UnsignedInteger, kind_);
}

int64_t JSONValue::signedIn(int64_t min, int64_t max, int bits) const
{
    if (kind_ == UnsignedInteger) {
        if (unsigned_ > static_cast<uint64_t>(max))
            throw Overflow(unsigned_, false, bits);
        return static_cast<int64_t>(unsigned_);
    }
    if (kind_ == NegativeInteger) {
        if (negative_ < min)
            throw Underflow(negative_, false, bits);
        return negative_;
    }
    throw WrongType(UnsignedInteger, kind_);
}

uint64_t JSONValue::asUInt64() const
{
    return unsignedIn(std::numeric_limits<uint64_t>::max(), true, 64);
}

uint32_t JSONValue::asUInt32() const
{
    return static_cast<uint32_t>(unsignedIn(std::numeric_limits<uint32_t>::max(), true, 32));
}

uint16_t JSONValue::asUInt16() const
{
    return static_cast<uint16_t>(unsignedIn(std::numeric_limits<uint16_t>::max(), true, 16));
}

uint8_t JSONValue::asUInt8() const
{
    return static_cast<uint8_t>(unsignedIn(std::numeric_limits<uint8_t>::max(), true, 8));
}

int64_t JSONValue::asInt64() const
{
    return signedIn(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 64);
}

int32_t JSONValue::asInt32() const
{
    return static_cast<int32_t>(
        signedIn(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 32));
}

int16_t JSONValue::asInt16() const
{
    return static_cast<int16_t>(
        signedIn(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), 16));
}

int8_t JSONValue::asInt8() const
{
    return static_cast<int8_t>(
        signedIn(std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max(), 8));
}

JSONValue::ObjectMap& JSONValue::object()
{
    if (kind_ != Object)
        throw WrongType(Object, kind_);
    return *object_;
}

const JSONValue::ObjectMap& JSONValue::object() const
{
    if (kind_ != Object)
        throw WrongType(Object, kind_);
    return *object_;
}

JSONValue::ArrayVector& JSONValue::array()
{
    if (kind_ != Array)
        throw WrongType(Array, kind_);
    return *array_;
}

const JSONValue::ArrayVector& JSONValue::array() const
{
    if (kind_ != Array)
        throw WrongType(Array, kind_);
    return *array_;
}

JSONValue& JSONValue::operator[](const std::string& key)
{
    return object()[key];
}

JSONValue& JSONValue::operator[](const char* key)
{
    return object()[key];
}

const JSONValue& JSONValue::at(const std::string& key) const
{
    const ObjectMap& members = object();
    auto it = members.find(key);
    if (it == members.end())
        throw OutOfRange(key);
    return it->second;
}

const JSONValue& JSONValue::at(const char* key) const
{
    return at(std::string(key));
}

bool JSONValue::hasKey(const std::string& key) const
{
    return object().count(key) != 0;
}

std::pair<JSONValue::ObjectMap::iterator, bool> JSONValue::insert(const std::string& key,
                                                                  const JSONValue& value)
{
    ObjectMap& members = object();
    auto it = members.find(key);
    if (it != members.end())
        return {it, false};
    return members.emplace(key, value);
}

JSONValue::ObjectMap::const_iterator JSONValue::objectBegin() const
{
    return object().begin();
}

JSONValue::ObjectMap::const_iterator JSONValue::objectEnd() const
{
    return object().end();
}

size_t JSONValue::objectSize() const
{
    return object().size();
}

void JSONValue::push_back(const JSONValue& value)
{
    array().push_back(value);
}

void JSONValue::push_back(JSONValue&& value)
{
    array().push_back(std::move(value));
}

const JSONValue& JSONValue::at(uint64_t index) const
{
    const ArrayVector& elements = array();
    if (index >= elements.size())
        throw OutOfRange(index, elements.size());
    return elements[index];
}

JSONValue& JSONValue::at(uint64_t index)
{
    ArrayVector& elements = array();
    if (index >= elements.size())
        throw OutOfRange(index, elements.size());
    return elements[index];
}

JSONValue::ArrayVector::const_iterator JSONValue::arrayBegin() const
{
    return array().begin();
}

JSONValue::ArrayVector::const_iterator JSONValue::arrayEnd() const
{
    return array().end();
}

size_t JSONValue::arraySize() const
{
    return array().size();
}

bool JSONValue::integerEqualsDouble(double value) const
{
    if (!isWholeInIntegerRange(value))
        return false;
    if (value >= 0)
        return kind_ == UnsignedInteger && unsigned_ == static_cast<uint64_t>(value);
    return kind_ == NegativeInteger && negative_ == static_cast<int64_t>(value);
}

bool JSONValue::operator==(const JSONValue& other) const
{
    switch (other.kind_) {
    case String:
        return asString() == *other.text_;
    case UnsignedInteger:
    case NegativeInteger:
        if (!isInteger())
            throw WrongType(UnsignedInteger, kind_);
        if (kind_ != other.kind_)
            return false;
        return kind_ == UnsignedInteger ? unsigned_ == other.unsigned_
                                        : negative_ == other.negative_;
    case FloatingPoint:
        if (kind_ == FloatingPoint)
            return double_ == other.double_;
        return isInteger() && integerEqualsDouble(other.double_);
    case Object: {
        const ObjectMap& mine = object();
        if (mine.size() != other.object_->size())
            return false;
        auto a = mine.begin();
        for (auto b = other.object_->begin(); b != other.object_->end(); ++a, ++b)
            if (a->first != b->first || !(a->second == b->second))
                return false;
        return true;
    }
    case Array: {
        const ArrayVector& mine = array();
        if (mine.size() != other.array_->size())
            return false;
        for (size_t i = 0; i < mine.size(); ++i)
            if (!(mine[i] == (*other.array_)[i]))
                return false;
        return true;
    }
    default:
        return kind_ == other.kind_;
    }
}

bool JSONValue::operator==(double value) const
{
    if (kind_ == FloatingPoint)
        return double_ == value;
    return isInteger() && integerEqualsDouble(value);
}

bool JSONValue::operator==(const char* text) const
{
    return kind_ == String && text != nullptr && text_->size() == std::strlen(text) &&
           std::memcmp(text_->data(), text, text_->size()) == 0;
}

bool JSONValue::operator==(int64_t value) const
{
    if (kind_ == UnsignedInteger)
        return unsigned_ <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
               static_cast<int64_t>(unsigned_) == value;
    return kind_ == NegativeInteger && negative_ == value;
}

bool JSONValue::operator==(uint64_t value) const
{
    return kind_ == UnsignedInteger && unsigned_ == value;
}

} // namespace kl
