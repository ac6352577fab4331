#include "selk/SelkU64Json.h"

#include "selk/SelkErrorCodes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace selk::r0master {

namespace {

constexpr uint64_t kPlaceholder = 0xC9FFFFFFFFFFFFFFull;
constexpr uint64_t kNull = 0xCD00000000000000ull;
constexpr uint64_t kFalse = 0xCE00000000000000ull;
constexpr uint64_t kTrue = 0xCF00000000000000ull;
constexpr uint64_t kLow60 = 0x0FFFFFFFFFFFFFFFull;
constexpr uint64_t kLow56 = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t kLow48 = 0x0000FFFFFFFFFFFFull;
constexpr uint64_t kMaxMessageLength = kLow48;

constexpr SelkU64JsonEncodedName kInstIdName("instId");

const char kOutOfData[] = "Out of data.";
const char kNotU64[] = "Cannot convert non-numeric type to Number.";
const char kNegativeToU64[] = "Cannot convert negative number to NumberU64.";
const char kNotS64[] = "Cannot convert non-numeric type or high positive number to NumberS64.";
const char kNotBool[] = "Cannot convert value to bool.";
const char kNotU64Array[] = "Expected an array of uint64_t (msb = 0x8 or msb = 0xa)";

unsigned nibbleOf(uint64_t word)
{
    return static_cast<unsigned>(word >> 60);
}

unsigned topByteOf(uint64_t word)
{
    return static_cast<unsigned>(word >> 56);
}

[[noreturn]] void invalidWord(uint64_t word)
{
    char text[64];
    const unsigned nibble = nibbleOf(word);
    std::snprintf(text, sizeof text, "Invalid MSB%c in uint64_t 0x%llX.", nibble == 0x9 || nibble == 0xD ? '4' : '8',
                  static_cast<unsigned long long>(word));
    throw SelkErrorU64JsonEncodingError(text);
}

double doubleOf(uint64_t bits)
{
    double number;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

void closeHeader(std::vector<uint64_t>& words, size_t header, uint64_t kindBits)
{
    words[header] = (words.size() - header) | kindBits;
}

uint64_t messageHeader(unsigned type, size_t length)
{
    if (length > kMaxMessageLength)
        throw SelkInternalError("U64JSON encoding error: message too large");
    return (uint64_t(type) << 56) | (uint64_t(0x20) << 48) | length;
}

} // namespace

uint64_t selkU64JsonCheckedLength(uint64_t word)
{
    const unsigned nibble = nibbleOf(word);
    switch (nibble) {
    case 0x0:
    case 0x1:
    case 0xF: return 1;
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7: return (word & 0xFF) / 8 + 1;
    case 0x8: return (word & kLow60) + 1;
    case 0xA:
    case 0xB: return word & kLow60;
    case 0xE: return word & kLow48;
    case 0xC:
        switch (topByteOf(word)) {
        case 0xC0:
        case 0xC1:
        case 0xCA: return 2;
        case 0xCC: return 1 + ((word & kLow56) + 7) / 8;
        case 0xCD:
        case 0xCE:
        case 0xCF: return 1;
        default: break;
        }
        break;
    default: break;
    }
    invalidWord(word);
}

uint64_t selkMessageRequestId(const uint64_t* message)
{
    if (nibbleOf(message[0]) != 0xE)
        throw SelkErrorException(E_u64json_encoding_error);
    return message[1];
}

SelkU64JsonObjectWriter::SelkU64JsonObjectWriter(SelkU64JsonObjectWriter&& other) noexcept
    : encoder_(other.encoder_), header_(other.header_), kind_(other.kind_)
{
    other.encoder_ = nullptr;
}

SelkU64JsonObjectWriter& SelkU64JsonObjectWriter::operator=(SelkU64JsonObjectWriter&& other) noexcept
{
    if (this != &other) {
        try {
            close();
        } catch (...) {
        }
        encoder_ = other.encoder_;
        header_ = other.header_;
        kind_ = other.kind_;
        other.encoder_ = nullptr;
    }
    return *this;
}

SelkU64JsonObjectWriter::~SelkU64JsonObjectWriter()
{
    try {
        close();
    } catch (...) {
    }
}

void SelkU64JsonObjectWriter::close()
{
    if (encoder_ == nullptr)
        return;
    SelkU64JsonEncoder* encoder = encoder_;
    encoder_ = nullptr;
    std::vector<uint64_t>& words = encoder->words();
    switch (kind_) {
    case ArrayKind: closeHeader(words, header_, 0xA000000000000000ull); break;
    case ObjectKind: closeHeader(words, header_, 0xB000000000000000ull); break;
    case ResponseKind: words[header_] = messageHeader(0xE2, words.size() - header_); break;
    }
}

void SelkU64JsonObjectWriter::countItem()
{
    ++encoder_->words()[header_ + 1];
}

void SelkU64JsonObjectWriter::addMember(const SelkU64JsonEncodedName& name, const char* value)
{
    encoder_->writeMemberName(name);
    encoder_->writeCString(value);
    countItem();
}

void SelkU64JsonObjectWriter::addMember(const std::string& name, const SelkValue& value)
{
    encoder_->writeString(name);
    encoder_->writeValue(value);
    countItem();
}

SelkU64JsonRequestWriter::SelkU64JsonRequestWriter(SelkU64JsonEncoder& encoder, const char* method, uint64_t instId)
    : encoder_(&encoder), header_(encoder.size())
{
    encoder.reserve(3);
    encoder.writeWord(kPlaceholder);
    encoder.writeWord(0);
    encoder.writeWord(instId);
    encoder.writeCString(method);
    start(instId);
}

SelkU64JsonRequestWriter::SelkU64JsonRequestWriter(SelkU64JsonEncoder& encoder, const SelkU64JsonEncodedName& method,
                                                   uint64_t instId)
    : encoder_(&encoder), header_(encoder.size())
{
    encoder.reserve(3);
    encoder.writeWord(kPlaceholder);
    encoder.writeWord(0);
    encoder.writeWord(instId);
    encoder.writeMemberName(method);
    start(instId);
}

void SelkU64JsonRequestWriter::start(uint64_t instId)
{
    params_ = encoder_->beginObject();
    params_.addMember(kInstIdName, instId);
}

SelkU64JsonRequestWriter::SelkU64JsonRequestWriter(SelkU64JsonRequestWriter&& other) noexcept
    : encoder_(other.encoder_), header_(other.header_), params_(std::move(other.params_)),
      notification_(other.notification_), open_(other.open_)
{
    other.open_ = false;
}

SelkU64JsonRequestWriter::~SelkU64JsonRequestWriter()
{
    try {
        close();
    } catch (...) {
    }
}

void SelkU64JsonRequestWriter::close()
{
    if (!open_)
        return;
    open_ = false;
    params_.close();
    std::vector<uint64_t>& words = encoder_->words();
    words[header_] = messageHeader(notification_ ? 0xE1 : 0xE0, words.size() - header_);
}

void SelkU64JsonEncoder::writeWords(const uint64_t* words, size_t count)
{
    reserve(count);
    words_.insert(words_.end(), words, words + count);
}

void SelkU64JsonEncoder::writeU64(uint64_t value)
{
    const unsigned nibble = nibbleOf(value);
    if (nibble == 0x0 || nibble == 0xF) {
        writeWord(value);
        return;
    }
    reserve(2);
    words_.push_back(0xC000000000000000ull);
    words_.push_back(value);
}

void SelkU64JsonEncoder::writeS64(int64_t value)
{
    constexpr int64_t kInline = int64_t(1) << 60;
    if (value >= 0 && value < kInline) {
        writeWord(static_cast<uint64_t>(value));
    } else if (value < 0 && value >= -kInline) {
        writeWord(static_cast<uint64_t>(value) & 0x1FFFFFFFFFFFFFFFull);
    } else {
        reserve(2);
        words_.push_back(0xC100000000000000ull);
        words_.push_back(static_cast<uint64_t>(value));
    }
}

void SelkU64JsonEncoder::writeDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    reserve(2);
    words_.push_back(0xCA00000000000000ull);
    words_.push_back(bits);
}

void SelkU64JsonEncoder::writeString(const char* text, size_t length)
{
    const bool shortForm = length <= 6 || (length <= 255 && static_cast<signed char>(text[6]) >= 0x20);
    const size_t at = words_.size();
    if (shortForm) {
        const size_t count = length / 8 + 1;
        reserve(count);
        words_.resize(at + count);
        words_[at] = 0x2000000000000000ull | length;
        std::memcpy(reinterpret_cast<char*>(&words_[at]) + 1, text, length);
    } else {
        const size_t count = 1 + (length + 7) / 8;
        reserve(count);
        words_.resize(at + count);
        words_[at] = 0xCC00000000000000ull | length;
        std::memcpy(&words_[at + 1], text, length);
    }
}

void SelkU64JsonEncoder::writeCString(const char* text)
{
    writeString(text, std::strlen(text));
}

void SelkU64JsonEncoder::writeValue(const SelkValue& value)
{
    switch (value.getType()) {
    case SelkValue::Null: writeNull(); break;
    case SelkValue::Boolean: writeBool(value.payload() != 0); break;
    case SelkValue::NumberU64: writeU64(value.payload()); break;
    case SelkValue::NumberS64: writeS64(static_cast<int64_t>(value.payload())); break;
    case SelkValue::NumberDouble: writeDouble(value.getDouble()); break;
    case SelkValue::String: writeString(value.text()); break;
    case SelkValue::Array:
    case SelkValue::Object:
    case SelkValue::Message: writeWords(value.rawWords().data(), value.rawWords().size()); break;
    }
}

void SelkU64JsonEncoder::writeStringArray(const std::vector<std::string>& texts)
{
    SelkU64JsonObjectWriter array = beginArray();
    for (const std::string& text : texts)
        array.addElement(text);
}

void SelkU64JsonEncoder::writePackedU64Array(const std::vector<uint64_t>& values)
{
    writePackedU64Array(values.data(), values.size());
}

void SelkU64JsonEncoder::writePackedU64Array(const uint64_t* values, size_t count)
{
    reserve(count + 1);
    words_.push_back(0x8000000000000000ull | count);
    words_.insert(words_.end(), values, values + count);
}

void SelkU64JsonEncoder::writeBytes(const void* bytes, size_t length)
{
    const size_t count = (length + 7) / 8;
    reserve(count + 1);
    words_.push_back(0x8000000000000000ull | count);
    const size_t at = words_.size();
    words_.resize(at + count);
    if (length != 0)
        std::memcpy(&words_[at], bytes, length);
}

SelkU64JsonObjectWriter SelkU64JsonEncoder::beginArray()
{
    const size_t header = words_.size();
    reserve(2);
    words_.push_back(kPlaceholder);
    words_.push_back(0);
    return SelkU64JsonObjectWriter(*this, header, SelkU64JsonObjectWriter::ArrayKind);
}

SelkU64JsonObjectWriter SelkU64JsonEncoder::beginObject()
{
    const size_t header = words_.size();
    reserve(2);
    words_.push_back(kPlaceholder);
    words_.push_back(0);
    return SelkU64JsonObjectWriter(*this, header, SelkU64JsonObjectWriter::ObjectKind);
}

SelkU64JsonObjectWriter SelkU64JsonEncoder::beginMessage(uint64_t requesterInstId)
{
    const size_t header = words_.size();
    reserve(5);
    words_.push_back(kPlaceholder);
    words_.push_back(~uint64_t(0));
    words_.push_back(requesterInstId);
    words_.push_back(0);
    words_.push_back(kNull);
    return SelkU64JsonObjectWriter(*this, header, SelkU64JsonObjectWriter::ResponseKind);
}

SelkU64JsonObjectReader::SelkU64JsonObjectReader(SelkU64JsonObjectReader&& other) noexcept
    : reader_(other.reader_), count_(other.count_), first_(other.first_), end_(other.end_)
{
    other.reader_ = nullptr;
}

SelkU64JsonObjectReader::~SelkU64JsonObjectReader()
{
    if (reader_ != nullptr)
        reader_->setPosition(end_);
}

bool SelkU64JsonObjectReader::atEnd() const
{
    return reader_->position() >= end_;
}

bool SelkU64JsonObjectReader::findMember(const SelkU64JsonEncodedName& name)
{
    const uint64_t* wanted = name.words();
    const uint32_t count = name.wordCount();
    const uint64_t* pos = first_;
    while (pos < end_) {
        const size_t left = static_cast<size_t>(end_ - pos);
        if (left >= count && pos[0] == wanted[0] && (count < 2 || pos[1] == wanted[1]) &&
            (count < 3 || pos[2] == wanted[2])) {
            reader_->setPosition(pos + count);
            return true;
        }
        for (int part = 0; part < 2; ++part) {
            const uint64_t length = selkU64JsonCheckedLength(*pos);
            if (length == 0 || length > static_cast<uint64_t>(end_ - pos)) {
                reader_->setPosition(end_);
                throw SelkErrorU64JsonEncodingError(kOutOfData);
            }
            pos += length;
            if (pos >= end_ && part == 0) {
                reader_->setPosition(end_);
                throw SelkErrorU64JsonEncodingError(kOutOfData);
            }
        }
    }
    reader_->setPosition(end_);
    return false;
}

bool SelkU64JsonObjectReader::nextMemberName(std::string& name)
{
    if (atEnd())
        return false;
    reader_->readString(name, true);
    return true;
}

bool SelkU64JsonObjectReader::nextMember(std::string& name, SelkValue& value)
{
    if (!nextMemberName(name))
        return false;
    try {
        value = reader_->read();
    } catch (SelkErrorTypeMismatch& e) {
        e.setMemberName(name);
        throw;
    }
    return true;
}

void SelkU64JsonReader::init(const SelkValue& value)
{
    if (value.getType() != SelkValue::Array && value.getType() != SelkValue::Object)
        throw SelkInternalError("SelkU64JsonReader::init(SelkValue&) called for type other than array or object.");
    pos_ = value.rawWords().data();
    end_ = pos_ + value.rawWords().size();
}

void SelkU64JsonReader::outOfData() const
{
    throw SelkErrorU64JsonEncodingError(kOutOfData);
}

void SelkU64JsonReader::needWords(uint64_t count) const
{
    if (wordsLeft() < count)
        outOfData();
}

SelkValue::Type SelkU64JsonReader::peekType() const
{
    if (atEnd())
        outOfData();
    const uint64_t word = *pos_;
    switch (nibbleOf(word)) {
    case 0x0:
    case 0xF: return SelkValue::NumberU64;
    case 0x1: return SelkValue::NumberS64;
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7: return SelkValue::String;
    case 0x8:
    case 0xA: return SelkValue::Array;
    case 0xB: return SelkValue::Object;
    case 0xE: return SelkValue::Message;
    case 0xC:
        switch (topByteOf(word)) {
        case 0xC0: return SelkValue::NumberU64;
        case 0xC1: return SelkValue::NumberS64;
        case 0xCA: return SelkValue::NumberDouble;
        case 0xCC: return SelkValue::String;
        case 0xCD: return SelkValue::Null;
        case 0xCE:
        case 0xCF: return SelkValue::Boolean;
        default: break;
        }
        break;
    default: break;
    }
    invalidWord(word);
}

uint64_t SelkU64JsonReader::peekValueLength() const
{
    if (atEnd())
        outOfData();
    return selkU64JsonCheckedLength(*pos_);
}

void SelkU64JsonReader::skipValue()
{
    const uint64_t length = peekValueLength();
    const uint64_t word = *pos_;
    // A container or message shorter than its own head would not move the reader.
    const unsigned nibble = nibbleOf(word);
    if ((nibble == 0xA || nibble == 0xB) && length < 2)
        throw SelkErrorU64JsonEncodingError(nibble == 0xA ? "Malformatted array." : "Malformatted object.");
    if (nibble == 0xE && length < (topByteOf(word) == 0xE2 ? 5u : 4u))
        throw SelkErrorU64JsonEncodingError(topByteOf(word) == 0xE2 ? "Malformatted response."
                                                                    : "Malformatted request.");
    if (length > wordsLeft()) {
        pos_ = end_;
        outOfData();
    }
    pos_ += length;
}

SelkValue SelkU64JsonReader::read()
{
    const SelkValue::Type type = peekType();
    switch (type) {
    case SelkValue::Null:
        if (*pos_ != kNull)
            throw SelkErrorTypeMismatch("Got non-Null value when expecting Null.");
        ++pos_;
        return SelkValue();
    case SelkValue::Boolean: return SelkValue(readBool());
    case SelkValue::NumberU64: return SelkValue(readU64());
    case SelkValue::NumberS64: return SelkValue(readS64());
    case SelkValue::NumberDouble: return SelkValue(readDouble());
    case SelkValue::String: return SelkValue(readString());
    default: break;
    }
    const uint64_t* start = pos_;
    skipValue();
    SelkValue value;
    value.setU64JsonDataForObjectOrArray(type, start, static_cast<uint64_t>(pos_ - start));
    return value;
}

uint64_t SelkU64JsonReader::readU64()
{
    if (atEnd())
        outOfData();
    const uint64_t word = *pos_;
    const unsigned nibble = nibbleOf(word);
    if (nibble == 0x0 || nibble == 0xF) {
        ++pos_;
        return word;
    }
    if (nibble == 0x1)
        throw SelkErrorTypeMismatch(kNegativeToU64);
    if (word == kFalse || word == kTrue) {
        ++pos_;
        return word == kTrue ? 1 : 0;
    }
    const unsigned top = topByteOf(word);
    if (top != 0xC0 && top != 0xC1 && top != 0xCA)
        throw SelkErrorTypeMismatch(kNotU64);
    needWords(2);
    const uint64_t payload = pos_[1];
    if (top == 0xC1 && static_cast<int64_t>(payload) < 0)
        throw SelkErrorTypeMismatch(kNegativeToU64);
    uint64_t value = payload;
    if (top == 0xCA) {
        const double number = doubleOf(payload);
        if (!(number >= 0.0 && number < 18446744073709551616.0))
            throw SelkErrorTypeMismatch("Double out of range when converting to NumberU64.");
        value = static_cast<uint64_t>(number);
    }
    pos_ += 2;
    return value;
}

int64_t SelkU64JsonReader::readS64()
{
    if (atEnd())
        outOfData();
    const uint64_t word = *pos_;
    const unsigned nibble = nibbleOf(word);
    if (nibble == 0x0 || nibble == 0x1) {
        ++pos_;
        return static_cast<int64_t>(nibble == 0x1 ? word | 0xF000000000000000ull : word);
    }
    if (word == kFalse || word == kTrue) {
        ++pos_;
        return word == kTrue ? 1 : 0;
    }
    const unsigned top = topByteOf(word);
    if (nibble == 0xF || (top != 0xC0 && top != 0xC1 && top != 0xCA))
        throw SelkErrorTypeMismatch(kNotS64);
    needWords(2);
    const uint64_t payload = pos_[1];
    int64_t value = static_cast<int64_t>(payload);
    if (top == 0xC0 && payload > uint64_t(INT64_MAX))
        throw SelkErrorTypeMismatch("Cannot convert high positive number to NumberS64.");
    if (top == 0xCA) {
        const double number = doubleOf(payload);
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
            throw SelkErrorTypeMismatch("Double out of range when converting to NumberS64.");
        value = static_cast<int64_t>(number);
    }
    pos_ += 2;
    return value;
}

double SelkU64JsonReader::readDouble()
{
    if (atEnd())
        outOfData();
    const uint64_t word = *pos_;
    const unsigned nibble = nibbleOf(word);
    if (nibble == 0x0 || nibble == 0xF) {
        ++pos_;
        return static_cast<double>(word);
    }
    if (nibble == 0x1) {
        ++pos_;
        return static_cast<double>(static_cast<int64_t>(word | 0xF000000000000000ull));
    }
    if (word == kFalse || word == kTrue) {
        ++pos_;
        return word == kTrue ? 1.0 : 0.0;
    }
    const unsigned top = topByteOf(word);
    if (top != 0xC0 && top != 0xC1 && top != 0xCA)
        throw SelkErrorTypeMismatch("Cannot convert non-numeric type to double.");
    needWords(2);
    const uint64_t payload = pos_[1];
    pos_ += 2;
    if (top == 0xC0)
        return static_cast<double>(payload);
    if (top == 0xC1)
        return static_cast<double>(static_cast<int64_t>(payload));
    return doubleOf(payload);
}

bool SelkU64JsonReader::readBool()
{
    if (atEnd())
        outOfData();
    const uint64_t word = *pos_;
    if (word == kFalse || word == kTrue || word == 0 || word == 1) {
        ++pos_;
        return word == kTrue || word == 1;
    }
    throw SelkErrorTypeMismatch(kNotBool);
}

void SelkU64JsonReader::readNull()
{
    if (atEnd())
        outOfData();
    if (*pos_ != kNull)
        throw SelkErrorTypeMismatch("Got non-Null value when expecting Null.");
    ++pos_;
}

std::string SelkU64JsonReader::readString(bool memberName)
{
    std::string text;
    readString(text, memberName);
    return text;
}

void SelkU64JsonReader::readString(std::string& text, bool memberName)
{
    if (atEnd())
        outOfData();
    const uint64_t word = *pos_;
    const unsigned nibble = nibbleOf(word);
    if (nibble >= 0x2 && nibble <= 0x7) {
        const size_t length = word & 0xFF;
        needWords(length / 8 + 1);
        text.assign(reinterpret_cast<const char*>(pos_) + 1, length);
        pos_ += length / 8 + 1;
        return;
    }
    if (topByteOf(word) == 0xCC) {
        const uint64_t length = word & kLow56;
        const uint64_t count = (length + 7) / 8;
        if (count >= wordsLeft())
            outOfData();
        text.assign(reinterpret_cast<const char*>(pos_ + 1), length);
        pos_ += 1 + count;
        return;
    }
    if (memberName)
        throw SelkErrorU64JsonEncodingError("Member name is not a string.");
    throw SelkErrorTypeMismatch("Value is not a string.");
}

void SelkU64JsonReader::readU64Array(std::vector<uint64_t>& values)
{
    values.clear();
    if (atEnd())
        outOfData();
    const uint64_t* header = pos_;
    const uint64_t word = *pos_;
    const uint64_t length = word & kLow60;
    if (nibbleOf(word) == 0x8) {
        if (length >= wordsLeft())
            outOfData();
        values.assign(pos_ + 1, pos_ + 1 + length);
        pos_ += 1 + length;
        return;
    }
    if (nibbleOf(word) != 0xA)
        throw SelkErrorTypeMismatch(kNotU64Array);
    if (length > wordsLeft() || length < 2)
        outOfData();
    const uint64_t* arrayEnd = pos_ + length;
    const uint64_t count = pos_[1];
    if (count > length - 2)
        outOfData();
    values.reserve(count);
    const uint64_t* savedEnd = end_;
    end_ = arrayEnd;
    pos_ += 2;
    try {
        for (uint64_t i = 0; i < count; ++i)
            values.push_back(readU64());
    } catch (...) {
        end_ = savedEnd;
        pos_ = header;
        values.clear();
        throw;
    }
    end_ = savedEnd;
    pos_ = arrayEnd;
}

SelkU64JsonObjectReader SelkU64JsonReader::openContainer(unsigned nibble)
{
    const bool array = nibble == 0xA;
    if (atEnd())
        outOfData();
    const uint64_t word = *pos_;
    if (nibbleOf(word) != nibble)
        throw SelkErrorTypeMismatch(array ? "Expected array." : "Expected object.");
    needWords(2);
    const uint64_t length = word & kLow60;
    if (length > wordsLeft())
        throw SelkErrorU64JsonEncodingError(array ? "Array length exceeds data length."
                                                  : "Object length exceeds data length.");
    if (length < 2)
        throw SelkErrorU64JsonEncodingError(array ? "Malformatted array." : "Malformatted object.");
    const uint64_t* start = pos_;
    pos_ += 2;
    return SelkU64JsonObjectReader(*this, start[1], start + 2, start + length);
}

SelkU64JsonObjectReader SelkU64JsonReader::openArray()
{
    return openContainer(0xA);
}

SelkU64JsonObjectReader SelkU64JsonReader::openObject()
{
    return openContainer(0xB);
}

void SelkU64JsonReader::readMap(std::map<std::string, SelkValue>& map)
{
    map.clear();
    SelkU64JsonObjectReader object = openObject();
    std::string name;
    SelkValue value;
    while (object.nextMember(name, value))
        map[name] = std::move(value);
}

SelkRequestView SelkU64JsonReader::readRequest()
{
    needWords(4);
    const uint64_t header = *pos_;
    const unsigned top = topByteOf(header);
    if (top != 0xE0 && top != 0xE1)
        throw SelkErrorTypeMismatch("Expected request.");
    if (((header >> 48) & 0xFF) != 0x20)
        throw SelkErrorU64JsonEncodingError("Unrecognised JSON-RPC version");
    const uint64_t length = header & kLow48;
    if (length > wordsLeft())
        throw SelkErrorU64JsonEncodingError("Request length exceeds data length.");
    if (length < 4)
        throw SelkErrorU64JsonEncodingError("Malformatted request.");
    const uint64_t* start = pos_;
    const uint64_t* messageEnd = start + length;
    // The method and params must lie inside the message.
    const uint64_t* savedEnd = end_;
    end_ = messageEnd;
    pos_ = start + 3;
    try {
        std::string method = readString();
        SelkU64JsonObjectReader params = openObject();
        end_ = savedEnd;
        return SelkRequestView{std::move(method), std::move(params), messageEnd, start + 1, top == 0xE1};
    } catch (...) {
        end_ = savedEnd;
        throw;
    }
}

SelkU64JsonObjectReader SelkU64JsonReader::readResponse()
{
    needWords(5);
    const uint64_t header = *pos_;
    if (topByteOf(header) != 0xE2)
        throw SelkErrorTypeMismatch("Expected response.");
    if (((header >> 48) & 0xFF) != 0x20)
        throw SelkErrorU64JsonEncodingError("Unrecognised JSON-RPC version");
    const uint64_t length = header & kLow48;
    if (length > wordsLeft())
        throw SelkErrorU64JsonEncodingError("Response length exceeds data length.");
    if (length < 5)
        throw SelkErrorU64JsonEncodingError("Malformatted response.");
    const uint64_t* start = pos_;
    pos_ = start + 1;
    return SelkU64JsonObjectReader(*this, 0, start + 1, start + length);
}

void selkReadValue(SelkU64JsonReader& reader, std::vector<std::string>& value)
{
    SelkU64JsonObjectReader array = reader.openArray();
    if (array.count() > static_cast<uint64_t>(array.end() - array.begin()))
        throw SelkErrorU64JsonEncodingError("Malformatted array.");
    value.resize(array.count());
    for (std::string& text : value)
        reader.readString(text);
}

void selkWriteValue(SelkU64JsonEncoder& encoder, const std::map<std::string, SelkValue>& value)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    for (const auto& [name, member] : value)
        object.addMember(name, member);
}

void readU64Array(const SelkValue& value, std::vector<uint64_t>& values)
{
    if (value.getType() != SelkValue::Array)
        throw SelkErrorTypeMismatch(kNotU64Array);
    SelkU64JsonReader reader(value.rawWords());
    reader.readU64Array(values);
}

} // namespace selk::r0master
