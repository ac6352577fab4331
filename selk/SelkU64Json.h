#pragma once

#include "selk/SelkException.h"
#include "selk/SelkValue.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace selk::r0master {

// A member or function name prepared once as the words of its canonical short string (at most 39
// characters), so that lookup compares whole words.
class SelkU64JsonEncodedName {
public:
    template <size_t N>
    constexpr SelkU64JsonEncodedName(const char (&text)[N]) : SelkU64JsonEncodedName(text, N - 1)
    {
    }
    constexpr SelkU64JsonEncodedName(const char* text, size_t length)
        : text_(text), length_(length), count_(static_cast<uint32_t>(length / 8 + 1)), words_{}
    {
        if (length > 39)
            throw "a pre-encoded name has at most 39 characters";
        words_[0] = length | (length < 7 ? 0x2000000000000000ull : 0);
        for (size_t i = 0; i < length; ++i) {
            const size_t byte = i + 1;
            words_[byte / 8] |= uint64_t(static_cast<unsigned char>(text[i])) << (8 * (byte % 8));
        }
    }

    constexpr uint32_t wordCount() const { return count_; }
    constexpr const uint64_t* words() const { return words_; }
    std::string str() const { return std::string(text_, length_); }
    const char* c_str() const { return text_; }

private:
    const char* text_;
    size_t length_;
    uint32_t count_;
    uint64_t words_[5];
};

class SelkU64JsonEncoder;
class SelkU64JsonReader;

// An open array, object or response in an encoder. Closing patches the header with the length; a scope
// that ends open closes itself, so the words written so far always form a complete value.
class SelkU64JsonObjectWriter {
public:
    enum Kind { ArrayKind, ObjectKind, ResponseKind };

    SelkU64JsonObjectWriter() = default;
    SelkU64JsonObjectWriter(SelkU64JsonEncoder& encoder, size_t headerIndex, Kind kind)
        : encoder_(&encoder), header_(headerIndex), kind_(kind)
    {
    }
    SelkU64JsonObjectWriter(SelkU64JsonObjectWriter&& other) noexcept;
    SelkU64JsonObjectWriter& operator=(SelkU64JsonObjectWriter&& other) noexcept;
    SelkU64JsonObjectWriter(const SelkU64JsonObjectWriter&) = delete;
    SelkU64JsonObjectWriter& operator=(const SelkU64JsonObjectWriter&) = delete;
    ~SelkU64JsonObjectWriter();

    void close();
    // Forgets the container without patching it (its words are being discarded).
    void abandon() { encoder_ = nullptr; }
    bool isOpen() const { return encoder_ != nullptr; }
    SelkU64JsonEncoder& encoder() const { return *encoder_; }
    size_t headerIndex() const { return header_; }
    // Adds one element or member to the count word.
    void countItem();

    template <typename T>
    void addMember(const SelkU64JsonEncodedName& name, const T& value);
    void addMember(const SelkU64JsonEncodedName& name, const char* value);
    void addMember(const std::string& name, const SelkValue& value);
    template <typename T>
    void addMemberIf(const SelkU64JsonEncodedName& name, const T& value, bool condition)
    {
        if (condition)
            addMember(name, value);
    }
    // One element of an array.
    template <typename T>
    void addElement(const T& value);

private:
    SelkU64JsonEncoder* encoder_ = nullptr;
    size_t header_ = 0;
    Kind kind_ = ObjectKind;
};

// A request or notification being built: the params object is open, "instId" first.
class SelkU64JsonRequestWriter {
public:
    SelkU64JsonRequestWriter(SelkU64JsonEncoder& encoder, const char* method, uint64_t instId);
    SelkU64JsonRequestWriter(SelkU64JsonEncoder& encoder, const SelkU64JsonEncodedName& method, uint64_t instId);
    SelkU64JsonRequestWriter(SelkU64JsonRequestWriter&& other) noexcept;
    SelkU64JsonRequestWriter(const SelkU64JsonRequestWriter&) = delete;
    SelkU64JsonRequestWriter& operator=(const SelkU64JsonRequestWriter&) = delete;
    ~SelkU64JsonRequestWriter();

    template <typename T>
    void addParam(const SelkU64JsonEncodedName& name, const T& value)
    {
        params_.addMember(name, value);
    }
    SelkU64JsonObjectWriter& params() { return params_; }
    void setNotification(bool notification) { notification_ = notification; }
    bool isNotification() const { return notification_; }
    size_t headerIndex() const { return header_; }
    // Closes the params object, then the message.
    void close();

private:
    void start(uint64_t instId);

    SelkU64JsonEncoder* encoder_;
    size_t header_;
    SelkU64JsonObjectWriter params_;
    bool notification_ = true;
    bool open_ = true;
};

// The one writer of U64-JSON: appends canonical values to a growing word array.
class SelkU64JsonEncoder {
public:
    SelkU64JsonEncoder() = default;

    // Room for this many more words (capacity grows to needed + 2 x used + 20).
    void reserve(size_t words)
    {
        if (words_.capacity() - words_.size() < words)
            words_.reserve(words + 2 * words_.size() + 20);
    }
    void writeWord(uint64_t word)
    {
        reserve(1);
        words_.push_back(word);
    }
    void writeWords(const uint64_t* words, size_t count);

    void writeU64(uint64_t value);
    void writeS64(int64_t value);
    void writeDouble(double value);
    void writeBool(bool value) { writeWord(value ? 0xCF00000000000000ull : 0xCE00000000000000ull); }
    void writeNull() { writeWord(0xCD00000000000000ull); }
    void writeString(const char* text, size_t length);
    void writeString(const std::string& text) { writeString(text.data(), text.size()); }
    void writeCString(const char* text);
    void writeMemberName(const SelkU64JsonEncodedName& name) { writeWords(name.words(), name.wordCount()); }
    // Containers and messages are copied from their raw words; a type code above 8 writes nothing.
    void writeValue(const SelkValue& value);
    void writeStringArray(const std::vector<std::string>& texts);
    void writeU64Array(const std::vector<uint64_t>& values) { writePackedU64Array(values); }
    void writePackedU64Array(const std::vector<uint64_t>& values);
    void writePackedU64Array(const uint64_t* values, size_t count);
    // Bytes packed little-endian into a packed array of ceil(length / 8) words; the length is not kept.
    void writeBytes(const void* bytes, size_t length);

    SelkU64JsonObjectWriter beginArray();
    SelkU64JsonObjectWriter beginObject();
    SelkU64JsonRequestWriter beginRequest(const char* method, uint64_t instId)
    {
        return SelkU64JsonRequestWriter(*this, method, instId);
    }
    // A response to the requester: placeholder, id all ones, requester, code 0, null. The builder sets
    // the words it needs and cuts back to four words before writing the result or error.
    SelkU64JsonObjectWriter beginMessage(uint64_t requesterInstId);

    const uint64_t* data() const { return words_.data(); }
    uint64_t* data() { return words_.data(); }
    size_t size() const { return words_.size(); }
    size_t capacity() const { return words_.capacity(); }
    const std::vector<uint64_t>& words() const { return words_; }
    std::vector<uint64_t>& words() { return words_; }
    void resize(size_t size) { words_.resize(size); }
    void clear() { words_.clear(); }

private:
    std::vector<uint64_t> words_;
};

// A cursor on an open array or object (or a response body). Releasing it moves the reader to the
// container's end, skipping what was not read.
class SelkU64JsonObjectReader {
public:
    SelkU64JsonObjectReader(SelkU64JsonReader& reader, uint64_t count, const uint64_t* first, const uint64_t* end)
        : reader_(&reader), count_(count), first_(first), end_(end)
    {
    }
    SelkU64JsonObjectReader(SelkU64JsonObjectReader&& other) noexcept;
    SelkU64JsonObjectReader(const SelkU64JsonObjectReader&) = delete;
    SelkU64JsonObjectReader& operator=(const SelkU64JsonObjectReader&) = delete;
    ~SelkU64JsonObjectReader();

    uint64_t count() const { return count_; }
    const uint64_t* begin() const { return first_; }
    const uint64_t* end() const { return end_; }
    SelkU64JsonReader& reader() const { return *reader_; }
    // True with the reader at the first member of that name's value.
    bool findMember(const SelkU64JsonEncodedName& name);
    // False at the object's end, else the next member.
    bool nextMember(std::string& name, SelkValue& value);
    // The next member's name; false at the object's end.
    bool nextMemberName(std::string& name);
    bool atEnd() const;

    template <typename T>
    void getMember(const SelkU64JsonEncodedName& name, T& destination);
    template <typename T>
    bool getOptionalMember(const SelkU64JsonEncodedName& name, T& destination);
    template <typename T>
    void getOptionalMember(const SelkU64JsonEncodedName& name, T& destination, bool& present, const T& fallback)
    {
        present = getOptionalMember(name, destination);
        if (!present)
            destination = fallback;
    }

private:
    SelkU64JsonReader* reader_;
    uint64_t count_;
    const uint64_t* first_;
    const uint64_t* end_;
};

// The head of a received request or notification.
struct SelkRequestView {
    std::string method;
    SelkU64JsonObjectReader params;
    const uint64_t* messageEnd;
    const uint64_t* idWord;
    bool notification;

    uint64_t requestId() const { return idWord[0]; }
    uint64_t targetInstId() const { return idWord[1]; }
    template <typename T>
    void getMember(const SelkU64JsonEncodedName& name, T& destination)
    {
        params.getMember(name, destination);
    }
    template <typename T>
    bool getOptionalMember(const SelkU64JsonEncodedName& name, T& destination)
    {
        return params.getOptionalMember(name, destination);
    }
};

// The one reader of U64-JSON over words it does not own. Failures raise the exceptions of
// SelkException.h; after a type mismatch the position is at the offending value.
class SelkU64JsonReader {
public:
    SelkU64JsonReader() = default;
    SelkU64JsonReader(const uint64_t* words, size_t count) : pos_(words), end_(words + count) {}
    explicit SelkU64JsonReader(const std::vector<uint64_t>& words) : SelkU64JsonReader(words.data(), words.size()) {}
    // Over the raw words of an Array or Object value, which must outlive the reader.
    void init(const SelkValue& value);

    const uint64_t* position() const { return pos_; }
    void setPosition(const uint64_t* position) { pos_ = position; }
    const uint64_t* end() const { return end_; }
    bool atEnd() const { return pos_ >= end_; }
    size_t wordsLeft() const { return pos_ < end_ ? static_cast<size_t>(end_ - pos_) : 0; }

    SelkValue::Type peekType() const;
    uint64_t peekValueLength() const;
    void skipValue();
    SelkValue read();
    void read(SelkValue& value) { value = read(); }
    uint64_t readU64();
    int64_t readS64();
    double readDouble();
    bool readBool();
    void readNull();
    std::string readString(bool memberName = false);
    void readString(std::string& text, bool memberName = false);
    void readU64Array(std::vector<uint64_t>& values);
    SelkU64JsonObjectReader openArray();
    SelkU64JsonObjectReader openObject();
    void readMap(std::map<std::string, SelkValue>& map);
    SelkRequestView readRequest();
    SelkU64JsonObjectReader readResponse();

private:
    [[noreturn]] void outOfData() const;
    void needWords(uint64_t count) const;
    SelkU64JsonObjectReader openContainer(unsigned nibble);

    const uint64_t* pos_ = nullptr;
    const uint64_t* end_ = nullptr;
};

// The length in words of a value from its first word; invalid first words raise the encoding error.
uint64_t selkU64JsonCheckedLength(uint64_t firstWord);
// Word 1 of a message; a first word that is no message raises the encoding error code.
uint64_t selkMessageRequestId(const uint64_t* message);

// Typed values read and written by the member operations; records add their own in SelkRecords.h.
inline void selkReadValue(SelkU64JsonReader& reader, std::string& value)
{
    reader.readString(value);
}
inline void selkReadValue(SelkU64JsonReader& reader, uint64_t& value)
{
    value = reader.readU64();
}
inline void selkReadValue(SelkU64JsonReader& reader, int64_t& value)
{
    value = reader.readS64();
}
inline void selkReadValue(SelkU64JsonReader& reader, double& value)
{
    value = reader.readDouble();
}
inline void selkReadValue(SelkU64JsonReader& reader, bool& value)
{
    value = reader.readBool();
}
inline void selkReadValue(SelkU64JsonReader& reader, SelkValue& value)
{
    value = reader.read();
}
inline void selkReadValue(SelkU64JsonReader& reader, std::vector<uint64_t>& value)
{
    reader.readU64Array(value);
}
inline void selkReadValue(SelkU64JsonReader& reader, std::map<std::string, SelkValue>& value)
{
    reader.readMap(value);
}
void selkReadValue(SelkU64JsonReader& reader, std::vector<std::string>& value);

inline void selkWriteValue(SelkU64JsonEncoder& encoder, const std::string& value)
{
    encoder.writeString(value);
}
inline void selkWriteValue(SelkU64JsonEncoder& encoder, uint64_t value)
{
    encoder.writeU64(value);
}
inline void selkWriteValue(SelkU64JsonEncoder& encoder, uint32_t value)
{
    encoder.writeU64(value);
}
inline void selkWriteValue(SelkU64JsonEncoder& encoder, uint16_t value)
{
    encoder.writeU64(value);
}
inline void selkWriteValue(SelkU64JsonEncoder& encoder, int64_t value)
{
    encoder.writeS64(value);
}
inline void selkWriteValue(SelkU64JsonEncoder& encoder, double value)
{
    encoder.writeDouble(value);
}
inline void selkWriteValue(SelkU64JsonEncoder& encoder, bool value)
{
    encoder.writeBool(value);
}
inline void selkWriteValue(SelkU64JsonEncoder& encoder, const SelkValue& value)
{
    encoder.writeValue(value);
}
inline void selkWriteValue(SelkU64JsonEncoder& encoder, const std::vector<uint64_t>& value)
{
    encoder.writePackedU64Array(value);
}
inline void selkWriteValue(SelkU64JsonEncoder& encoder, const std::vector<std::string>& value)
{
    encoder.writeStringArray(value);
}
void selkWriteValue(SelkU64JsonEncoder& encoder, const std::map<std::string, SelkValue>& value);

template <typename T>
void SelkU64JsonObjectWriter::addMember(const SelkU64JsonEncodedName& name, const T& value)
{
    encoder_->writeMemberName(name);
    selkWriteValue(*encoder_, value);
    countItem();
}

template <typename T>
void SelkU64JsonObjectWriter::addElement(const T& value)
{
    selkWriteValue(*encoder_, value);
    countItem();
}

template <typename T>
void SelkU64JsonObjectReader::getMember(const SelkU64JsonEncodedName& name, T& destination)
{
    if (!findMember(name))
        throw SelkErrorUnknownMember(name.str());
    try {
        selkReadValue(*reader_, destination);
    } catch (SelkErrorTypeMismatch& e) {
        e.setMemberName(name.str());
        throw;
    }
}

template <typename T>
bool SelkU64JsonObjectReader::getOptionalMember(const SelkU64JsonEncodedName& name, T& destination)
{
    if (!findMember(name))
        return false;
    try {
        selkReadValue(*reader_, destination);
    } catch (SelkErrorTypeMismatch& e) {
        e.setMemberName(name.str());
        throw;
    }
    return true;
}

} // namespace selk::r0master
