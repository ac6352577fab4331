#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace selk::r0master {

// A protocol value. Arrays, objects and messages stay in their encoded form:
// the raw U64-JSON words, header included, decoded on demand through a reader.
class SelkValue {
public:
    enum Type : uint32_t {
        Null = 0,
        Boolean = 1,
        NumberU64 = 2,
        NumberS64 = 3,
        NumberDouble = 4,
        String = 5,
        Array = 6,
        Object = 7,
        Message = 8,
    };

    SelkValue() = default;
    explicit SelkValue(bool value);
    explicit SelkValue(uint64_t value);
    explicit SelkValue(int64_t value);
    explicit SelkValue(double value);
    explicit SelkValue(const std::string& text);
    explicit SelkValue(const char* text);

    Type getType() const { return type_; }
    // Implicit conversions; a refused one raises SelkErrorTypeMismatch.
    bool getBool() const;
    uint64_t getU64() const;
    int64_t getS64() const;
    double getDouble() const;
    const std::string& getString() const;

    // Only for Array, Object and message; other types are refused with false.
    bool setU64JsonDataForObjectOrArray(Type type, const uint64_t* words, uint64_t count);
    // The raw words of an Array, Object or message; false (and nothing) for the other types.
    bool getU64JsonDataForObjectOrArray(std::vector<uint64_t>& words) const;
    // The raw words themselves (empty for the other types).
    const std::vector<uint64_t>& rawWords() const { return words_; }

    // Null, zero, false, an empty text and an empty container are empty.
    bool isEmpty() const;

    uint64_t payload() const { return payload_; }
    const std::string& text() const { return text_; }

private:
    bool rawDataIsEmpty() const;

    Type type_ = Null;
    uint64_t payload_ = 0;
    std::string text_;
    std::vector<uint64_t> words_;
};

// The unsigned numbers of a packed array (top nibble 0x8) or of a general array (0xA) whose elements are
// all unsigned numbers; false for anything else or for words that end too early.
bool readU64Array(const uint64_t* words, uint64_t count, std::vector<uint64_t>& values);
// The same for an Array value; anything else raises SelkErrorTypeMismatch.
void readU64Array(const SelkValue& value, std::vector<uint64_t>& values);

} // namespace selk::r0master
