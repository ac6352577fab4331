#pragma once

#include <cstdint>
#include <istream>
#include <sstream>
#include <string>

#include "runtime/services/JSONValue.h"

namespace kl {

// Single-pass JSON parser over virtual character operations. Beyond JSON it reads
// hexadecimal unsigned integers ("0x1F"), NaN, Infinity and -Infinity; "\u" escapes
// are limited to 0000-00FF and give one byte. Problems are recorded through error().
class JSONReader {
public:
    static constexpr int kEnd = std::char_traits<char>::eof();
    // Objects and arrays nested deeper than this fail, so input cannot exhaust the stack.
    static constexpr int kMaxDepth = 256;

    virtual int peek() = 0;
    virtual void advance() = 0;
    virtual int get();
    virtual bool atEnd() = 0;
    virtual void error(const char* message) = 0;
    virtual bool parsePair(std::string& key, JSONValue& value);
    virtual bool parseString(std::string& text);
    virtual ~JSONReader();

    // Whether a value was read; on failure the value is Null.
    bool parse(JSONValue& value, bool acceptTrailingText);

    bool parseValue(JSONValue& value);
    bool parseNumber(JSONValue& value);
    bool parseMembers(JSONValue& object);
    bool parseElements(JSONValue& array);
    bool parseChar(char& c);
    bool skipWhitespace();
    bool expectChar(char c);
    bool acceptOneOf(const char* set, char& c);
    bool acceptHexDigit(char& c);

    bool parseNull(JSONValue& value);
    bool parseTrue(JSONValue& value);
    bool parseFalse(JSONValue& value);
    bool parseObject(JSONValue& value);
    bool parseArray(JSONValue& value);
    bool parseHexNumber(uint64_t& value);
    bool parseDecimal(std::string& text);
    bool parseChars(std::string& text);
    bool matchWord(const char* word);
    static int hexDigitValue(char c);

private:
    bool parseWord(const char* word, const JSONValue& result, JSONValue& value);
    bool parseDigits(std::string& text);
    bool convertNumber(const std::string& text, bool negative, bool floating, JSONValue& value);
    bool enterContainer();

    int depth_ = 0;
};

// JSONReader over an input stream, counting lines and columns from 0 for its messages.
class JSONStreamReader : public JSONReader {
public:
    explicit JSONStreamReader(std::istream& in);

    int peek() override;
    void advance() override;
    int get() override;
    bool atEnd() override;
    // Appends "Error: <message>\nat line <line> column <column>\n" to the log.
    void error(const char* message) override;

    std::string messages() const { return log_.str(); }
    uint32_t line() const { return line_; }
    uint32_t column() const { return column_; }

private:
    std::istream& in_;
    uint32_t line_ = 0;
    uint32_t column_ = 0;
    std::ostringstream log_;
};

} // namespace kl
