#include "selk/SelkJsonText.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkStrings.h"
#include "selk/SelkU64Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

namespace selk::r0master {

namespace {

constexpr uint64_t kNull = 0xCD00000000000000ull;
constexpr uint64_t kFalse = 0xCE00000000000000ull;
constexpr uint64_t kTrue = 0xCF00000000000000ull;
constexpr uint64_t kLow60 = 0x0FFFFFFFFFFFFFFFull;
constexpr uint64_t kLow56 = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t kLow48 = 0x0000FFFFFFFFFFFFull;
// Values nested deeper than this end the walk with a note.
constexpr unsigned kMaxDepth = 1000;

// One walk over a range of words in one format; the first failure writes its note and ends the walk.
// Open containers and messages are kept on a stack of its own, so that the depth a peer sends costs
// memory, never the call stack of the thread that prints (a simulation thread's stack is small).
class Walker {
public:
    Walker(int format, const uint64_t* words, uint64_t count, std::ostream& out)
        : format_(format), words_(words), end_(count), out_(out)
    {
    }

    void walk();
    bool failed() const { return failed_; }
    bool consumedAll() const { return pos_ == end_; }

private:
    bool indented() const { return format_ == 2 || format_ == 4; }
    static bool isString(uint64_t word)
    {
        const unsigned nibble = static_cast<unsigned>(word >> 60);
        return (nibble >= 0x2 && nibble <= 0x7) || (word >> 56) == 0xCC;
    }
    bool annotated() const { return format_ == 3 || format_ == 4; }
    void indent(unsigned blanks)
    {
        if (indented())
            out_ << std::string(blanks, ' ');
    }
    void itemSeparator() { out_ << (indented() ? ",\n" : format_ == 3 ? ", " : ","); }
    void nameSeparator() { out_ << (indented() ? ": " : ":"); }
    void open(char bracket) { out_ << bracket << (indented() ? "\n" : ""); }
    void key(const char* name, unsigned blanks)
    {
        indent(blanks);
        if (annotated())
            out_ << name;
        else
            out_ << '"' << name << '"';
        nameSeparator();
    }
    void fail(const char* note)
    {
        out_ << "(encoding error: " << note << ")";
        pos_ = end_;
        failed_ = true;
    }
    void failWord(const char* note, uint64_t word)
    {
        char text[40];
        std::snprintf(text, sizeof text, "0x%llX)", static_cast<unsigned long long>(word));
        out_ << "(encoding error: " << note << text;
        pos_ = end_;
        failed_ = true;
    }
    void unsignedValue(uint64_t value);
    void signedValue(int64_t value);
    void doubleValue(double value);
    void packedCompact(uint64_t items);
    // The text that starts at byte `firstByte` of word `pos_`.
    void text(uint64_t firstByte, uint64_t length, bool quoted)
    {
        quoteJsonString(out_, reinterpret_cast<const char*>(words_ + pos_) + firstByte, length, quoted);
    }
    // An open array, object or message, and how far it has been written.
    struct Frame {
        enum Kind { Array, Object, Message };
        Kind kind;
        unsigned depth;
        // Containers: the item count and the items begun; an object's stage is 1 once a member's name is out.
        // Messages: where the message ends and the part written last.
        uint64_t items = 0;
        uint64_t index = 0;
        unsigned stage = 0;
        uint64_t messageEnd = 0;
    };
    // Writes a scalar, or opens a container or message and pushes its frame.
    void value(unsigned depth, bool asName = false);
    void packed(unsigned depth);
    void openContainer(unsigned depth, bool object);
    void openMessage(unsigned depth);
    void stepContainer();
    void stepMessage();
    void closeMessage(unsigned depth, uint64_t messageEnd);

    int format_;
    const uint64_t* words_;
    uint64_t end_;
    uint64_t pos_ = 0;
    bool failed_ = false;
    std::ostream& out_;
    std::vector<Frame> open_;
};

void Walker::unsignedValue(uint64_t value)
{
    if (format_ == 1) {
        writeJsonU64(value, out_);
        return;
    }
    char digits[24] = {};
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.write(digits, end - digits);
    if (annotated())
        writeHexComment(value, out_, false);
}

// Bulk data: the compact format writes a packed array's numbers through one buffer.
void Walker::packedCompact(uint64_t items)
{
    char buffer[4096];
    char* at = buffer;
    for (uint64_t i = 0; i < items; ++i) {
        if (at > buffer + sizeof buffer - 24) {
            out_.write(buffer, at - buffer);
            at = buffer;
        }
        if (i != 0)
            *at++ = ',';
        at = std::to_chars(at, buffer + sizeof buffer, words_[pos_++]).ptr;
    }
    out_.write(buffer, at - buffer);
}

void Walker::signedValue(int64_t value)
{
    if (format_ == 1) {
        writeJsonS64(value, out_);
        return;
    }
    out_ << value;
    if (annotated())
        writeHexComment(static_cast<uint64_t>(value), out_, true);
}

// Strict formats read back the same double (null for NaN and infinities); the annotated ones are short.
void Walker::doubleValue(double value)
{
    char text[40];
    if (annotated()) {
        std::snprintf(text, sizeof text, "%g", value);
        out_ << text;
        return;
    }
    if (!std::isfinite(value)) {
        out_ << "null";
        return;
    }
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    out_ << text;
    // Without a fraction or exponent the text would read back as an integer.
    if (std::strpbrk(text, ".e") == nullptr)
        out_ << ".0";
}

void Walker::walk()
{
    value(0);
    while (!failed_ && !open_.empty()) {
        if (open_.back().kind == Frame::Message)
            stepMessage();
        else
            stepContainer();
    }
}

void Walker::value(unsigned depth, bool asName)
{
    if (pos_ >= end_) {
        fail("no JSON data");
        return;
    }
    if (depth > kMaxDepth) {
        fail("nesting too deep");
        return;
    }
    const uint64_t word = words_[pos_];
    const unsigned nibble = static_cast<unsigned>(word >> 60);
    const unsigned top = static_cast<unsigned>(word >> 56);
    const uint64_t left = end_ - pos_;
    if (nibble == 0x0 || nibble == 0xF) {
        ++pos_;
        unsignedValue(word);
    } else if (nibble == 0x1) {
        ++pos_;
        signedValue(static_cast<int64_t>(word | 0xF000000000000000ull));
    } else if (nibble >= 0x2 && nibble <= 0x7) {
        const uint64_t length = word & 0xFF;
        const uint64_t count = length / 8 + 1;
        if (count > left) {
            fail("string too long");
            return;
        }
        text(1, length, !(asName && annotated()));
        pos_ += count;
    } else if (nibble == 0x8) {
        packed(depth);
    } else if (nibble == 0xA) {
        openContainer(depth, false);
    } else if (nibble == 0xB) {
        openContainer(depth, true);
    } else if (nibble == 0xE) {
        openMessage(depth);
    } else if (nibble == 0x9 || nibble == 0xD) {
        failWord("unknown MSB4 in uint64_t ", word);
    } else if (top == 0xC0 || top == 0xC1 || top == 0xCA) {
        if (left < 2) {
            fail(top == 0xC0   ? "missing data for U64"
                 : top == 0xC1 ? "missing data for S64"
                               : "missing data for double");
            return;
        }
        const uint64_t payload = words_[pos_ + 1];
        pos_ += 2;
        if (top == 0xC0) {
            unsignedValue(payload);
        } else if (top == 0xC1) {
            signedValue(static_cast<int64_t>(payload));
        } else {
            double number;
            std::memcpy(&number, &payload, sizeof number);
            doubleValue(number);
        }
    } else if (top == 0xCC) {
        const uint64_t length = word & kLow56;
        const uint64_t count = (length + 7) / 8;
        if (count > left - 1) {
            fail("missing data for string");
            return;
        }
        ++pos_;
        text(0, length, !(asName && annotated()));
        pos_ += count;
    } else if (word == kNull) {
        ++pos_;
        out_ << "null";
    } else if (word == kFalse) {
        ++pos_;
        out_ << "false";
    } else if (word == kTrue) {
        ++pos_;
        out_ << "true";
    } else {
        failWord("unknown MSB8 in uint64_t ", word);
    }
}

void Walker::packed(unsigned depth)
{
    const uint64_t items = words_[pos_] & kLow60;
    open('[');
    if (items > end_ - pos_ - 1) {
        fail("array too long");
        return;
    }
    ++pos_;
    if (format_ == 0) {
        packedCompact(items);
        out_ << ']';
        return;
    }
    for (uint64_t i = 0; i < items; ++i) {
        if (i != 0)
            itemSeparator();
        indent(4 * (depth + 1));
        unsignedValue(words_[pos_++]);
    }
    if (indented()) {
        if (items != 0)
            out_ << "\n";
        indent(4 * depth);
    }
    out_ << ']';
}

void Walker::openContainer(unsigned depth, bool object)
{
    const uint64_t length = words_[pos_] & kLow60;
    open(object ? '{' : '[');
    if (length > end_ - pos_ || length < 2) {
        fail(object ? "object too long" : "array too long");
        return;
    }
    Frame frame{object ? Frame::Object : Frame::Array, depth};
    frame.items = words_[pos_ + 1];
    pos_ += 2;
    open_.push_back(frame);
}

void Walker::stepContainer()
{
    Frame& frame = open_.back();
    const unsigned depth = frame.depth;
    const bool object = frame.kind == Frame::Object;
    if (object && frame.stage == 1) {
        nameSeparator();
        frame.stage = 0;
        value(depth + 1);
        return;
    }
    if (frame.index < frame.items) {
        if (frame.index != 0)
            itemSeparator();
        indent(4 * (depth + 1));
        ++frame.index;
        if (!object) {
            value(depth + 1);
            return;
        }
        // JSON has member names only as strings; the annotated log formats print whatever is there.
        if (!annotated() && pos_ < end_ && !isString(words_[pos_])) {
            fail("member name is not a string");
            return;
        }
        frame.stage = 1;
        value(depth + 1, true);
        return;
    }
    const uint64_t items = frame.items;
    open_.pop_back();
    if (indented()) {
        if (items != 0)
            out_ << "\n";
        indent(4 * depth);
    }
    out_ << (object ? '}' : ']');
}

void Walker::openMessage(unsigned depth)
{
    const uint64_t start = pos_;
    const uint64_t header = words_[start];
    const unsigned type = static_cast<unsigned>(header >> 56);
    const uint64_t length = header & kLow48;
    open('{');
    if (length > end_ - start) {
        fail("message too long");
        return;
    }
    if (((header >> 48) & 0xFF) != 0x20) {
        fail("invalid jsonrpc version");
        return;
    }
    const unsigned inner = 4 * (depth + 1);
    key("jsonrpc", inner);
    out_ << "\"2.0\"";
    itemSeparator();
    if (type != 0xE1) {
        key("id", inner);
        if (end_ - start < 2) {
            fail("message too long");
            return;
        }
        unsignedValue(words_[start + 1]);
        itemSeparator();
    }
    Frame frame{Frame::Message, depth};
    frame.messageEnd = start + length;
    if (type == 0xE0 || type == 0xE1) {
        pos_ = start + 3;
        if (pos_ >= end_) {
            fail("message too long");
            return;
        }
        key("method", inner);
        frame.stage = 1;
        open_.push_back(frame);
        value(depth + 1);
    } else if (type == 0xE2) {
        if (end_ - start < 4) {
            fail("message too long");
            return;
        }
        const int32_t code = static_cast<int32_t>(words_[start + 3] & 0xFFFFFFFFu);
        pos_ = start + 4;
        if (code == 0) {
            key("result", inner);
            frame.stage = 2;
            open_.push_back(frame);
            value(depth + 1);
            return;
        }
        key("error", inner);
        open('{');
        const unsigned member = 4 * depth + 8;
        key("code", member);
        if (format_ == 1)
            writeJsonS64(code, out_);
        else
            out_ << code;
        if (annotated())
            out_ << " /*" << selkErrorCodeToString(code) << "*/";
        itemSeparator();
        key("message", member);
        frame.stage = 3;
        open_.push_back(frame);
        value(depth + 2);
    } else {
        fail("invalid message type");
    }
}

// Stages: 1 the method is out (the params follow), 2 the last part is out, 3 an error's message is out
// (its data may follow, else the error object closes), 4 an error's data is out.
void Walker::stepMessage()
{
    Frame& frame = open_.back();
    const unsigned depth = frame.depth;
    const unsigned inner = 4 * (depth + 1);
    switch (frame.stage) {
    case 1:
        itemSeparator();
        key("params", inner);
        frame.stage = 2;
        value(depth + 1);
        return;
    case 3:
        if (pos_ < frame.messageEnd) {
            itemSeparator();
            key("data", 4 * depth + 8);
            frame.stage = 4;
            value(depth + 2);
            return;
        }
        [[fallthrough]];
    case 4:
        if (indented()) {
            out_ << "\n";
            indent(inner);
        }
        out_ << "}";
        break;
    default:
        break;
    }
    const uint64_t messageEnd = frame.messageEnd;
    open_.pop_back();
    closeMessage(depth, messageEnd);
}

void Walker::closeMessage(unsigned depth, uint64_t messageEnd)
{
    if (pos_ != messageEnd) {
        fail("incorrect message size");
        return;
    }
    if (indented()) {
        out_ << "\n";
        indent(4 * depth);
    }
    out_ << "}";
}

} // namespace

uint64_t selkU64JsonValueLength(uint64_t word)
{
    const unsigned nibble = static_cast<unsigned>(word >> 60);
    const unsigned top = static_cast<unsigned>(word >> 56);
    if (nibble == 0x0 || nibble == 0xF || nibble == 0x1)
        return 1;
    if (nibble >= 0x2 && nibble <= 0x7)
        return (word & 0xFF) / 8 + 1;
    if (nibble == 0x8)
        return (word & kLow60) + 1;
    if (nibble == 0xA || nibble == 0xB)
        return word & kLow60;
    if (nibble == 0xE)
        return word & kLow48;
    if (top == 0xC0 || top == 0xC1 || top == 0xCA)
        return 2;
    if (top == 0xCC)
        return 1 + ((word & kLow56) + 7) / 8;
    if (word == kNull || word == kFalse || word == kTrue)
        return 1;
    return 0;
}

int32_t printU64JsonWords(int format, const uint64_t* words, uint64_t count, std::ostream& out)
{
    out.width(0);
    out.setf(std::ios::dec, std::ios::basefield);
    if (format < 0 || format > 4) {
        out << "(encoding error: invalid JSON format)";
        return E_u64json_encoding_error;
    }
    Walker walker(format, words, words == nullptr ? 0 : count, out);
    walker.walk();
    if (walker.failed())
        return E_u64json_encoding_error;
    if (!walker.consumedAll()) {
        out << "(encoding error: not all data consumed)";
        return E_u64json_encoding_error;
    }
    return E_ok;
}

int32_t printU64JsonMessage(int format, const uint64_t* words, std::ostream& out)
{
    out.width(0);
    const uint64_t length = words == nullptr ? 0 : selkU64JsonCheckedLength(words[0]);
    return printU64JsonWords(format, words, length, out);
}

std::string u64JsonToString(const uint64_t* words)
{
    if (words == nullptr)
        return "(null)";
    std::ostringstream out;
    printU64JsonMessage(3, words, out);
    return out.str();
}

void dumpU64JsonMessage(const std::string& prefix, std::ostream& out, const uint64_t* message, bool withRawWords)
{
    out.width(0);
    out << prefix << "SelkMessage: ";
    if (message == nullptr) {
        out << "(null)\n";
        return;
    }
    const uint64_t length = selkU64JsonCheckedLength(message[0]);
    printU64JsonWords(4, message, length, out);
    if (withRawWords) {
        out << "\nsize=" << length << ", data=";
        char text[24];
        for (uint64_t i = 0; i < length; ++i) {
            std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(message[i]));
            out << (i == 0 ? "" : ", ") << text;
        }
    }
    out << "\n";
}

void writeJsonU64(uint64_t value, std::ostream& out)
{
    if (value <= 0xFFFFFFFFull)
        out << value;
    else
        out << "{\"__SelkU64H\":" << (value >> 32) << ",\"__Selk64L\":" << (value & 0xFFFFFFFFull) << "}";
}

void writeJsonS64(int64_t value, std::ostream& out)
{
    if (value >= -2147483647LL && value <= 2147483647LL) {
        out << value;
        return;
    }
    const uint64_t pattern = static_cast<uint64_t>(value);
    out << "{\"__SelkS64H\":" << (pattern >> 32) << ",\"__Selk64L\":" << (pattern & 0xFFFFFFFFull) << "}";
}

void writeHexComment(uint64_t pattern, std::ostream& out, bool isSigned)
{
    if (pattern < 10)
        return;
    char text[32];
    std::snprintf(text, sizeof text, isSigned ? "%#llx" : "%#llxu", static_cast<unsigned long long>(pattern));
    out << " /*" << text << "*/";
}

} // namespace selk::r0master
