#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kl {

// A JSON value whose integers keep all 64 bits: non-negative values are one kind,
// negative values another, and a whole double in integer range is stored as an integer.
class JSONValue {
public:
    enum Kind : int32_t {
        String = 0,
        UnsignedInteger = 1,
        NegativeInteger = 2,
        FloatingPoint = 3,
        Object = 4,
        Array = 5,
        True = 6,
        False = 7,
        Null = 8,
    };

    using ObjectMap = std::map<std::string, JSONValue>;
    using ArrayVector = std::vector<JSONValue>;

    class SerializationException : public std::exception {
    public:
        explicit SerializationException(std::string message);
        const char* what() const noexcept override;

    private:
        std::string message_;
    };

    class WrongType : public SerializationException {
    public:
        WrongType(int32_t requested, int32_t actual);
        int32_t requested;
        int32_t actual;
    };

    class OutOfRange : public SerializationException {
    public:
        explicit OutOfRange(const std::string& key);
        OutOfRange(uint64_t index, uint64_t size);
    };

    class Overflow : public SerializationException {
    public:
        Overflow(uint64_t value, bool unsignedTarget, int bits);
    };

    class Underflow : public SerializationException {
    public:
        Underflow(int64_t value, bool unsignedTarget, int bits);
    };

    static const char* kindName(int32_t kind);

    JSONValue();
    JSONValue(const char* text);
    JSONValue(const std::string& text);
    JSONValue(bool value);
    JSONValue(int32_t value);
    JSONValue(int64_t value);
    JSONValue(long long value);
    JSONValue(uint32_t value);
    JSONValue(uint64_t value);
    JSONValue(unsigned long long value);
    JSONValue(double value);
    JSONValue(const JSONValue& other);
    JSONValue(JSONValue&& other) noexcept;
    JSONValue& operator=(const JSONValue& other);
    JSONValue& operator=(JSONValue&& other) noexcept;
    ~JSONValue();

    static JSONValue makeObject();
    static JSONValue makeArray(size_t size);

    Kind kind() const { return kind_; }
    bool isString() const { return kind_ == String; }
    bool isInteger() const { return kind_ == UnsignedInteger || kind_ == NegativeInteger; }
    bool isDouble() const { return kind_ == FloatingPoint; }
    bool isObject() const { return kind_ == Object; }
    bool isArray() const { return kind_ == Array; }
    bool isTrue() const { return kind_ == True; }
    bool isFalse() const { return kind_ == False; }
    bool isNull() const { return kind_ == Null; }
    bool isUnsigned() const;

    const std::string& asString() const;
    bool asBool() const;
    double asDouble() const;
    uint64_t asUInt64() const;
    uint32_t asUInt32() const;
    uint16_t asUInt16() const;
    uint8_t asUInt8() const;
    int64_t asInt64() const;
    int32_t asInt32() const;
    int16_t asInt16() const;
    int8_t asInt8() const;

    JSONValue& operator[](const std::string& key);
    JSONValue& operator[](const char* key);
    const JSONValue& at(const std::string& key) const;
    const JSONValue& at(const char* key) const;
    bool hasKey(const std::string& key) const;
    std::pair<ObjectMap::iterator, bool> insert(const std::string& key, const JSONValue& value);
    ObjectMap::const_iterator objectBegin() const;
    ObjectMap::const_iterator objectEnd() const;
    size_t objectSize() const;

    void push_back(const JSONValue& value);
    void push_back(JSONValue&& value);
    const JSONValue& at(uint64_t index) const;
    JSONValue& at(uint64_t index);
    const JSONValue& at(int index) const { return at(static_cast<uint64_t>(index)); }
    JSONValue& at(int index) { return at(static_cast<uint64_t>(index)); }
    ArrayVector::const_iterator arrayBegin() const;
    ArrayVector::const_iterator arrayEnd() const;
    size_t arraySize() const;

    // The right-hand value's kind decides the rule; see the .cpp.
    bool operator==(const JSONValue& other) const;
    bool operator==(double value) const;
    bool operator==(const char* text) const;
    bool operator==(int64_t value) const;
    bool operator==(uint64_t value) const;
    bool operator==(int32_t value) const { return *this == static_cast<int64_t>(value); }
    bool operator==(uint32_t value) const { return *this == static_cast<uint64_t>(value); }

private:
    void release();
    void copyFrom(const JSONValue& other);
    uint64_t unsignedIn(uint64_t max, bool unsignedTarget, int bits) const;
    int64_t signedIn(int64_t min, int64_t max, int bits) const;
    bool integerEqualsDouble(double value) const;
    ObjectMap& object();
    const ObjectMap& object() const;
    ArrayVector& array();
    const ArrayVector& array() const;

    Kind kind_;
    union {
        std::string* text_;
        uint64_t unsigned_;
        int64_t negative_;
        double double_;
        ObjectMap* object_;
        ArrayVector* array_;
    };
};

} // namespace kl
