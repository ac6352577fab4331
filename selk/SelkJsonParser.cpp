#include "selk/SelkJsonParser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace selk::r0master {

namespace {

constexpr uint64_t kPlaceholder = 0xC9FFFFFFFFFFFFFFull;
constexpr SelkU64JsonEncodedName kInstIdName("instId");

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isIdentifierChar(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

void appendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Four hexadecimal digits, or false.
bool hexUnit(const char* text, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    return true;
}

// The C library's unsigned conversion in automatic base; false when it consumed nothing.
bool convertUnsigned(const char* text, const char*& end, uint64_t& value, bool& range, int base = 0)
{
    char* stop = nullptr;
    errno = 0;
    value = std::strtoull(text, &stop, base);
    range = errno == ERANGE;
    end = stop;
    return stop != text;
}

class SelkJsonTextParser {
public:
    SelkJsonTextParser(const char* text, SelkU64JsonEncoder& out) : cursor_(text), out_(&out) {}

    void parseValue(unsigned depth);
    const char* cursor() const { return cursor_; }
    void skipBlanks()
    {
        while (isBlank(*cursor_))
            ++cursor_;
    }

private:
    [[noreturn]] void fail(const std::string& before, const std::string& after = std::string()) const
    {
        throw SelkErrorJsonParseError(before + cursor_ + after);
    }
    void parseNumber();
    void parseString(std::string& text);
    void parseArray(unsigned depth);
    bool parsePackedU64Array();
    void parseObject(unsigned depth);
    void parsePlainObject(unsigned depth);
    bool parseMemberName(std::string& name);
    bool parse64BitNumberObject();
    bool read64BitNumberObject(uint64_t& value, bool& isSigned);
    bool parseJsonRpcMessage(unsigned depth);
    // The members of a JSON-RPC message object up to its closing brace; true when they make a message. With
    // skipValues the params, result and error are stepped over instead of parsed.
    struct MessageMembers {
        enum Kind { None, Request, Result, Error };
        Kind kind = None;
        bool haveId = false;
        bool haveMethod = false;
        bool version = false;
        uint64_t id = 0;
        std::string method;
        const std::vector<uint64_t>* params = nullptr;
        const std::vector<uint64_t>* result = nullptr;
        const std::vector<uint64_t>* error = nullptr;
    };
    bool readMessageMembers(unsigned depth, MessageMembers& m, bool skipValues);
    bool readMessageId(uint64_t& id);
    bool skipValue();

public:
    // The kind and id of a JSON-RPC message object, its values stepped over; false when the text is no such
    // object or the object has no id.
    bool readEnvelope(bool& isResponse, uint64_t& id);

private:
    // A value parsed into a buffer of its own; remembered so that a later parse of the same text reuses it.
    const std::vector<uint64_t>* parseValueInto(unsigned depth);

    struct Parsed {
        const char* end;
        std::vector<uint64_t> words;
    };

    const char* cursor_;
    SelkU64JsonEncoder* out_;
    std::vector<const char*> saved_;
    std::unordered_map<const char*, Parsed> parsed_;
};

void SelkJsonTextParser::parseValue(unsigned depth)
{
    skipBlanks();
    if (!parsed_.empty()) {
        const auto found = parsed_.find(cursor_);
        if (found != parsed_.end()) {
            out_->writeWords(found->second.words.data(), found->second.words.size());
            cursor_ = found->second.end;
            skipBlanks();
            return;
        }
    }
    const char c = *cursor_;
    switch (c) {
    case '\0': throw SelkErrorJsonParseError("unexpected end of string or missing JSON value");
    case '"':
    case '\'': {
        std::string text;
        parseString(text);
        out_->writeString(text);
        break;
    }
    case '[': parseArray(depth + 1); break;
    case '{': parseObject(depth + 1); break;
    case 'f':
    case 't':
    case 'n': {
        const char* rest = c == 'f' ? "alse" : c == 't' ? "rue" : "ull";
        const size_t length = std::strlen(rest);
        if (std::strncmp(cursor_ + 1, rest, length) != 0)
            fail("syntax error at '", "', expected JSON value");
        cursor_ += 1 + length;
        if (c == 'n')
            out_->writeNull();
        else
            out_->writeBool(c == 't');
        break;
    }
    default:
        if (c == '+' || c == '-' || (c >= '0' && c <= '9'))
            parseNumber();
        else
            fail("syntax error at '", "', expected JSON value");
    }
    skipBlanks();
}

void SelkJsonTextParser::parseNumber()
{
    const char* end = nullptr;
    uint64_t value = 0;
    bool range = false;
    const bool converted = convertUnsigned(cursor_, end, value, range);
    const char stop = *end;
    if (stop == '.' || stop == 'e' || stop == 'E' || stop == 'p' || stop == 'P') {
        char* doubleEnd = nullptr;
        errno = 0;
        const double number = std::strtod(cursor_, &doubleEnd);
        if (doubleEnd == cursor_)
            fail("syntax error at '", "' in floating point value");
        // Only overflow is out of range: subnormal results read back what the writer printed.
        if (errno == ERANGE && std::isinf(number))
            fail("floating point value out of range at '", "' (must be representable as double)");
        out_->writeDouble(number);
        cursor_ = doubleEnd;
        return;
    }
    if (!converted)
        fail("syntax error at '", "' in integer");
    const bool negative = *cursor_ == '-';
    if (range || (negative && (0 - value) > (uint64_t(1) << 63)))
        fail("integer value out of range at '", "' (must be representable as uint64_t or int64_t)");
    if (negative)
        out_->writeS64(static_cast<int64_t>(value));
    else
        out_->writeU64(value);
    cursor_ = end;
}

void SelkJsonTextParser::parseString(std::string& text)
{
    const char quote = *cursor_++;
    text.clear();
    while (true) {
        const char* run = cursor_;
        while (*run != quote && *run != '\\' && *run != '\0')
            ++run;
        text.append(cursor_, static_cast<size_t>(run - cursor_));
        cursor_ = run;
        const char c = *cursor_;
        if (c == '\0')
            throw SelkErrorJsonParseError("syntax error in string: missing closing quote (unexpected end of string)");
        ++cursor_;
        if (c == quote)
            return;
        const char escape = *cursor_;
        switch (escape) {
        case '"':
        case '\'':
        case '/':
        case '\\': text += escape; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'v': text += '\v'; break;
        case 'u': {
            const char* digits = cursor_ + 1;
            for (int i = 0; i < 4; ++i) {
                if (digits[i] == '\0')
                    throw SelkErrorJsonParseError("syntax error in string: unexpected end of string in \\u espace");
            }
            uint32_t unit = 0;
            if (!hexUnit(digits, unit))
                throw SelkErrorJsonParseError("syntax error in string: syntax error in \\u espace '" +
                                              std::string(digits, 4) + "'");
            cursor_ = digits + 4;
            // A high surrogate followed by an escaped low one is one character.
            uint32_t low = 0;
            if (unit >= 0xD800 && unit <= 0xDBFF && cursor_[0] == '\\' && cursor_[1] == 'u' &&
                hexUnit(cursor_ + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                cursor_ += 6;
            } else {
                appendUtf8(text, unit);
            }
            continue;
        }
        case '\0':
            throw SelkErrorJsonParseError("syntax error in string: missing closing quote (unexpected end of string)");
        default:
            throw SelkErrorJsonParseError(std::string("syntax error in string: unknown escape sequence '\\") + escape +
                                          "'");
        }
        ++cursor_;
    }
}

bool SelkJsonTextParser::parsePackedU64Array()
{
    const char* close = std::strchr(cursor_ + 1, ']');
    if (close == nullptr)
        return false;
    const char* pos = cursor_ + 1;
    if (pos == close)
        return false;
    const size_t header = out_->size();
    out_->writeWord(0x8000000000000000ull);
    std::vector<uint64_t>& words = out_->words();
    while (pos < close) {
        const char* end = nullptr;
        uint64_t value = 0;
        bool range = false;
        if (!convertUnsigned(pos, end, value, range) || range || (end != close && *end != ',')) {
            words.resize(header);
            return false;
        }
        out_->writeWord(value);
        pos = end == close ? close : end + 1;
    }
    words[header] = 0x8000000000000000ull | (words.size() - header - 1);
    cursor_ = close + 1;
    return true;
}

void SelkJsonTextParser::parseArray(unsigned depth)
{
    if (depth > kSelkJsonMaxNesting)
        fail("JSON nesting deeper than 1000 levels at '", "'");
    if (parsePackedU64Array())
        return;
    ++cursor_;
    SelkU64JsonObjectWriter array = out_->beginArray();
    skipBlanks();
    if (*cursor_ == ']') {
        ++cursor_;
        return;
    }
    while (true) {
        parseValue(depth);
        array.countItem();
        skipBlanks();
        if (*cursor_ == ',') {
            ++cursor_;
            if (*cursor_ == ']') {
                ++cursor_;
                return;
            }
            continue;
        }
        if (*cursor_ == ']') {
            ++cursor_;
            return;
        }
        fail("syntax error in array: expected , or ] after value at '", "'");
    }
}

void SelkJsonTextParser::parseObject(unsigned depth)
{
    if (depth > kSelkJsonMaxNesting)
        fail("JSON nesting deeper than 1000 levels at '", "'");
    ++cursor_;
    skipBlanks();
    saved_.push_back(cursor_);
    if (parse64BitNumberObject() || parseJsonRpcMessage(depth)) {
        saved_.pop_back();
        return;
    }
    cursor_ = saved_.back();
    saved_.pop_back();
    parsePlainObject(depth);
}

// A double-quoted name or an identifier; false for anything else, the cursor unchanged.
bool SelkJsonTextParser::parseMemberName(std::string& name)
{
    if (*cursor_ == '"') {
        parseString(name);
        return true;
    }
    if (!isIdentifierStart(*cursor_))
        return false;
    const char* start = cursor_;
    while (isIdentifierChar(*cursor_))
        ++cursor_;
    name.assign(start, static_cast<size_t>(cursor_ - start));
    return true;
}

void SelkJsonTextParser::parsePlainObject(unsigned depth)
{
    SelkU64JsonObjectWriter object = out_->beginObject();
    std::string name;
    while (true) {
        if (*cursor_ == '}') {
            ++cursor_;
            return;
        }
        if (!parseMemberName(name))
            fail("unexpected char in object at '", "', expected member name");
        out_->writeString(name);
        object.countItem();
        skipBlanks();
        if (*cursor_ != ':')
            fail("syntax error in object: expected colon after member name at '", "'");
        ++cursor_;
        parseValue(depth);
        skipBlanks();
        if (*cursor_ == ',') {
            ++cursor_;
            skipBlanks();
        } else if (*cursor_ != '}') {
            fail("syntax error in object: expected , or } after value at '", "'");
        }
    }
}

bool SelkJsonTextParser::read64BitNumberObject(uint64_t& value, bool& isSigned)
{
    bool haveHigh = false;
    bool haveLow = false;
    uint64_t high = 0;
    uint64_t low = 0;
    std::string name;
    if (*cursor_ == '}')
        return false;
    while (*cursor_ != '}') {
        if (!parseMemberName(name))
            return false;
        skipBlanks();
        if (*cursor_ != ':')
            return false;
        ++cursor_;
        skipBlanks();
        if (*cursor_ < '0' || *cursor_ > '9')
            return false;
        const char* end = nullptr;
        uint64_t number = 0;
        bool range = false;
        if (!convertUnsigned(cursor_, end, number, range, 10) || range || number > 0xFFFFFFFFull)
            return false;
        cursor_ = end;
        if (name == "__SelkU64H" || name == "__SelkS64H") {
            if (haveHigh)
                return false;
            haveHigh = true;
            isSigned = name == "__SelkS64H";
            high = number;
        } else if (name == "__Selk64L") {
            if (haveLow)
                return false;
            haveLow = true;
            low = number;
        }
        skipBlanks();
        if (*cursor_ == ',') {
            ++cursor_;
            skipBlanks();
        } else if (*cursor_ != '}') {
            return false;
        }
    }
    ++cursor_;
    value = high << 32 | low;
    return haveHigh && haveLow;
}

bool SelkJsonTextParser::parse64BitNumberObject()
{
    uint64_t value = 0;
    bool isSigned = false;
    if (!read64BitNumberObject(value, isSigned)) {
        cursor_ = saved_.back();
        return false;
    }
    if (isSigned)
        out_->writeS64(static_cast<int64_t>(value));
    else
        out_->writeU64(value);
    return true;
}

const std::vector<uint64_t>* SelkJsonTextParser::parseValueInto(unsigned depth)
{
    skipBlanks();
    const char* start = cursor_;
    SelkU64JsonEncoder buffer;
    SelkU64JsonEncoder* outer = out_;
    out_ = &buffer;
    try {
        parseValue(depth);
    } catch (...) {
        out_ = outer;
        throw;
    }
    out_ = outer;
    Parsed& parsed = parsed_[start];
    parsed = Parsed{cursor_, std::move(buffer.words())};
    return &parsed.words;
}

// An unsigned integer, or a 64-bit number object of the unsigned kind.
bool SelkJsonTextParser::readMessageId(uint64_t& id)
{
    skipBlanks();
    if (*cursor_ == '{') {
        ++cursor_;
        skipBlanks();
        bool isSigned = false;
        return read64BitNumberObject(id, isSigned) && !isSigned;
    }
    const char* end = nullptr;
    bool range = false;
    if (!convertUnsigned(cursor_, end, id, range) || range)
        return false;
    cursor_ = end;
    return true;
}

// Steps over one value without converting it, so that values no conversion takes are stepped over too.
bool SelkJsonTextParser::skipValue()
{
    skipBlanks();
    const char* start = cursor_;
    size_t open = 0;
    for (;;) {
        const char c = *cursor_;
        if (c == '\0')
            return false;
        if (c == '"' || c == '\'') {
            for (++cursor_; *cursor_ != c; ++cursor_) {
                if (*cursor_ == '\0')
                    return false;
                if (*cursor_ == '\\' && cursor_[1] != '\0')
                    ++cursor_;
            }
            ++cursor_;
            if (open == 0)
                return true;
        } else if (c == '[' || c == '{') {
            ++open;
            ++cursor_;
        } else if (c == ']' || c == '}') {
            if (open == 0)
                return cursor_ != start;
            ++cursor_;
            if (--open == 0)
                return true;
        } else if (open == 0 && (c == ',' || isBlank(c))) {
            return cursor_ != start;
        } else {
            ++cursor_;
        }
    }
}

bool SelkJsonTextParser::readMessageMembers(unsigned depth, MessageMembers& m, bool skipValues)
{
    std::string name;
    while (*cursor_ != '}') {
        if (!parseMemberName(name))
            return false;
        skipBlanks();
        if (*cursor_ != ':')
            return false;
        ++cursor_;
        if (name == "id") {
            if (!readMessageId(m.id))
                return false;
            m.haveId = true;
        } else if (name == "method") {
            skipBlanks();
            if (*cursor_ != '"' && *cursor_ != '\'')
                return false;
            parseString(m.method);
            m.haveMethod = true;
            m.kind = MessageMembers::Request;
        } else if (name == "params" || name == "result" || name == "error") {
            const std::vector<uint64_t>* value = nullptr;
            if (skipValues) {
                if (!skipValue())
                    return false;
            } else {
                value = parseValueInto(depth);
            }
            if (name == "params") {
                m.params = value;
                m.kind = MessageMembers::Request;
            } else if (name == "result") {
                m.result = value;
                m.kind = MessageMembers::Result;
            } else {
                m.error = value;
                m.kind = MessageMembers::Error;
            }
        } else if (name == "jsonrpc") {
            skipBlanks();
            if (*cursor_ != '"' && *cursor_ != '\'')
                return false;
            std::string text;
            parseString(text);
            if (text != "2.0")
                return false;
            m.version = true;
        } else {
            return false;
        }
        skipBlanks();
        if (*cursor_ == ',') {
            ++cursor_;
            skipBlanks();
        } else if (*cursor_ != '}') {
            return false;
        }
    }
    return m.version && m.kind != MessageMembers::None &&
           (m.kind == MessageMembers::Request ? m.haveMethod : m.haveId);
}

bool SelkJsonTextParser::readEnvelope(bool& isResponse, uint64_t& id)
{
    skipBlanks();
    if (*cursor_ != '{')
        return false;
    ++cursor_;
    skipBlanks();
    MessageMembers m;
    if (!readMessageMembers(0, m, true) || !m.haveId)
        return false;
    isResponse = m.kind != MessageMembers::Request;
    id = m.id;
    return true;
}

bool SelkJsonTextParser::parseJsonRpcMessage(unsigned depth)
{
    MessageMembers m;
    if (!readMessageMembers(depth, m, false))
        return false;
    ++cursor_;

    SelkU64JsonEncoder& out = *out_;
    const size_t header = out.size();
    if (m.kind == MessageMembers::Request) {
        uint64_t target = 0;
        uint64_t memberCount = 0;
        const uint64_t* members = nullptr;
        const uint64_t* membersEnd = nullptr;
        SelkU64JsonReader reader;
        if (m.params != nullptr) {
            reader = SelkU64JsonReader(*m.params);
            SelkU64JsonObjectReader object = reader.openObject();
            object.getOptionalMember(kInstIdName, target);
            memberCount = object.count();
            members = object.begin();
            membersEnd = object.end();
        }
        out.writeWord(kPlaceholder);
        out.writeWord(m.haveId ? m.id : 0);
        out.writeWord(target);
        out.writeString(m.method);
        SelkU64JsonObjectWriter object = out.beginObject();
        object.addMember(kInstIdName, target);
        if (members != nullptr) {
            out.writeWords(members, static_cast<size_t>(membersEnd - members));
            out.words()[object.headerIndex() + 1] += memberCount;
        }
        object.close();
        const size_t length = out.size() - header;
        if (length > 0xFFFFFFFFFFFFull)
            throw SelkInternalError("U64JSON encoding error: message too large");
        out.words()[header] = (uint64_t(m.haveId ? 0xE0 : 0xE1) << 56) | (uint64_t(0x20) << 48) | length;
        return true;
    }
    SelkU64JsonObjectWriter response = out.beginMessage(m.id >> 32);
    std::vector<uint64_t>& words = out.words();
    words[header + 1] = m.id;
    words.resize(header + 4);
    if (m.kind == MessageMembers::Result) {
        out.writeWords(m.result->data(), m.result->size());
    } else {
        SelkU64JsonReader reader(*m.error);
        SelkU64JsonObjectReader object = reader.openObject();
        static constexpr SelkU64JsonEncodedName kCode("code");
        static constexpr SelkU64JsonEncodedName kMessage("message");
        static constexpr SelkU64JsonEncodedName kData("data");
        int64_t code = 0;
        std::string message;
        SelkValue data;
        object.getMember(kCode, code);
        object.getMember(kMessage, message);
        const bool haveData = object.getOptionalMember(kData, data);
        out.words()[header + 3] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(code)));
        out.writeString(message);
        if (haveData)
            out.writeValue(data);
    }
    response.close();
    return true;
}

} // namespace

void parseJsonToU64Json(const std::string& text, SelkU64JsonEncoder& out)
{
    SelkJsonTextParser parser(text.c_str(), out);
    parser.parseValue(0);
    if (*parser.cursor() != '\0')
        throw SelkErrorJsonParseError("unexpected text after end of JSON value ('" + std::string(parser.cursor()) +
                                      "')");
    if (std::strlen(text.c_str()) != text.size())
        throw SelkErrorJsonParseError("unexpected text after end of JSON value ('')");
}

bool readJsonRpcEnvelope(const std::string& text, bool& isResponse, uint64_t& id)
{
    SelkU64JsonEncoder unused;
    SelkJsonTextParser parser(text.c_str(), unused);
    try {
        return parser.readEnvelope(isResponse, id);
    } catch (const SelkErrorException&) {
        return false;
    }
}

const char* parseJsonValue(const char* text, SelkU64JsonEncoder& out)
{
    SelkJsonTextParser parser(text, out);
    parser.parseValue(0);
    return parser.cursor();
}

} // namespace selk::r0master
