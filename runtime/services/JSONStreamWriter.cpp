#include "runtime/services/JSONStreamWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kl {

namespace {

const char kHexDigits[] = "0123456789abcdef";

void put(std::ostream& out, const char* text)
{
    out.write(text, static_cast<std::streamsize>(std::strlen(text)));
}

template <typename Integer>
void writeDecimal(std::ostream& out, Integer value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.write(buffer, result.ptr - buffer);
}

void writeHexadecimal(std::ostream& out, uint64_t value)
{
    char buffer[20];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    out.write("0x", 2);
    out.write(buffer, result.ptr - buffer);
}

// The shortest text that reads back as the same double. Non-finite values use the
// tokens JSONReader (and Python's json module) accept.
void writeDouble(std::ostream& out, double value)
{
    if (std::isnan(value))
        return put(out, "NaN");
    if (std::isinf(value))
        return put(out, value < 0 ? "-Infinity" : "Infinity");
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.write(buffer, result.ptr - buffer);
    // A whole double beyond the integer range must not read back as an integer.
    if (std::find_if(buffer, result.ptr, [](char c) { return c == '.' || c == 'e'; }) == result.ptr)
        out.write(".0", 2);
}

} // namespace

JSONStreamWriter::JSONStreamWriter(bool hexadecimal, bool pretty)
    : pretty_(pretty), hexadecimal_(hexadecimal), separator_(pretty ? " " : "")
{
}

JSONStreamWriter::~JSONStreamWriter() = default;

void JSONStreamWriter::writeIndent(std::ostream& out)
{
    if (!pretty_)
        return;
    out.put('\n');
    for (int32_t level = 0; level < depth_; ++level)
        out.write("    ", 4);
}

void JSONStreamWriter::openObject(std::ostream& out)
{
    out.put('{');
    if (pretty_)
        ++depth_;
}

void JSONStreamWriter::closeObject(std::ostream& out)
{
    if (pretty_ && depth_ > 0)
        --depth_;
    writeIndent(out);
    out.put('}');
}

void JSONStreamWriter::write(std::ostream& out, const JSONValue& value)
{
    switch (value.kind()) {
    case JSONValue::String:
        writeString(out, value.asString());
        break;
    case JSONValue::UnsignedInteger:
        if (hexadecimal_)
            writeHexadecimal(out, value.asUInt64());
        else
            writeDecimal(out, value.asUInt64());
        break;
    case JSONValue::NegativeInteger:
        writeDecimal(out, value.asInt64());
        break;
    case JSONValue::FloatingPoint:
        writeDouble(out, value.asDouble());
        break;
    case JSONValue::Object: {
        openObject(out);
        size_t remaining = value.objectSize();
        for (auto it = value.objectBegin(); it != value.objectEnd(); ++it) {
            writeIndent(out);
            writeString(out, it->first);
            put(out, separator_.c_str());
            out.put(':');
            put(out, separator_.c_str());
            write(out, it->second);
            if (--remaining != 0)
                out.put(',');
        }
        closeObject(out);
        break;
    }
    case JSONValue::Array:
        out.put('[');
        for (auto it = value.arrayBegin(); it != value.arrayEnd(); ++it) {
            if (it != value.arrayBegin()) {
                out.put(',');
                put(out, separator_.c_str());
            }
            write(out, *it);
        }
        out.put(']');
        break;
    case JSONValue::True:
        put(out, "true");
        break;
    case JSONValue::False:
        put(out, "false");
        break;
    case JSONValue::Null:
        put(out, "null");
        break;
    }
    out.flush();
}

void JSONStreamWriter::writeString(std::ostream& out, const std::string& text)
{
    out.put('"');
    for (unsigned char byte : text) {
        switch (byte) {
        case '"': out.write("\\\"", 2); break;
        case '\\': out.write("\\\\", 2); break;
        case '\b': out.write("\\b", 2); break;
        case '\f': out.write("\\f", 2); break;
        case '\n': out.write("\\n", 2); break;
        case '\r': out.write("\\r", 2); break;
        case '\t': out.write("\\t", 2); break;
        default:
            if (byte >= 0x20 && byte <= 0x7E) {
                out.put(static_cast<char>(byte));
            } else {
                const char escape[] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
                out.write(escape, sizeof escape);
            }
        }
    }
    out.put('"');
}

JSONCheckpointWriter::JSONCheckpointWriter() : JSONStreamWriter(false, true) {}

void JSONCheckpointWriter::writeMember(std::ostream& out, const std::string& key,
                                       const JSONValue& value)
{
    writeIndent(out);
    writeString(out, key);
    out.write(" : ", 3);
    write(out, value);
}

void JSONCheckpointWriter::write(std::ostream& out, const JSONValue& value)
{
    if (!value.isObject())
        return JSONStreamWriter::write(out, value);

    static const std::string kComponent = "component";
    static const std::string kVersion = "version";
    openObject(out);
    const size_t members = value.objectSize();
    size_t written = 0;
    for (const std::string* key : {&kComponent, &kVersion}) {
        if (!value.hasKey(*key))
            continue;
        writeMember(out, *key, value.at(*key));
        if (++written < members)
            out.put(',');
    }
    for (auto it = value.objectBegin(); it != value.objectEnd(); ++it) {
        if (it->first == kComponent || it->first == kVersion)
            continue;
        writeMember(out, it->first, it->second);
        if (++written < members)
            out.put(',');
    }
    closeObject(out);
}

} // namespace kl
