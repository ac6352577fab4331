#include "runtime/services/JSONReader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace kl {

namespace {

const char kInvalidValue[] = "Invalid value";
const char kNoIntegralPart[] = "Number has no integral part";
const char kNegativeHexadecimal[] = "Negative hexadecimal number";
const char kLeadingZero[] = "Invalid non-zero number with leading zero";
const char kNoFractionalDigits[] = "Number has a decimal point but no fractional digits";
const char kNoExponentDigits[] = "Number has exponent with no digits";
const char kInvalidString[] = "Invalid string";
const char kBadUnicodeEscape[] = "\\u must be followed by 4 hex digits in the range 0000-00FF";
const char kUnicodeEscapeOutOfRange[] =
    "\\u must be followed by 4 hex digits in the range 0000-00FF. Value out of range";
const char kInvalidPair[] = "Invalid pair";
const char kExpectingMember[] = "Invalid object, expecting another member after ','";
const char kTrailingText[] = "Non-whitespace characters found after object";
const char kIntegerTooLarge[] = "Integer does not fit in 64 bits";
const char kNestingTooDeep[] = "Objects and arrays nested too deeply";

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(int c)
{
    return c != JSONReader::kEnd && JSONReader::hexDigitValue(static_cast<char>(c)) >= 0;
}

// Numbers are read with the C locale's decimal point whatever the process locale is.
double toDouble(const std::string& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    if (cLocale != nullptr)
        return strtod_l(text.c_str(), nullptr, cLocale);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

struct NestingLevel {
    int& depth;
    ~NestingLevel() { --depth; }
};

} // namespace

JSONReader::~JSONReader() = default;

int JSONReader::get()
{
    int c = peek();
    advance();
    return c;
}

bool JSONReader::parse(JSONValue& value, bool acceptTrailingText)
{
    JSONValue result;
    skipWhitespace();
    if (!parseValue(result)) {
        value = JSONValue();
        return false;
    }
    value = std::move(result);
    if (!acceptTrailingText) {
        skipWhitespace();
        if (!atEnd())
            error(kTrailingText);
    }
    return true;
}

bool JSONReader::parseValue(JSONValue& value)
{
    switch (peek()) {
    case 'n': return parseNull(value);
    case 't': return parseTrue(value);
    case 'f': return parseFalse(value);
    case 'N': return parseWord("NaN", JSONValue(std::numeric_limits<double>::quiet_NaN()), value);
    case 'I': return parseWord("Infinity", JSONValue(std::numeric_limits<double>::infinity()), value);
    default: break;
    }
    if (parseNumber(value))
        return true;
    std::string text;
    if (parseString(text)) {
        value = JSONValue(text);
        return true;
    }
    if (peek() == '{')
        return parseObject(value);
    if (peek() == '[')
        return parseArray(value);
    return false;
}

bool JSONReader::parseWord(const char* word, const JSONValue& result, JSONValue& value)
{
    if (!matchWord(word)) {
        error(kInvalidValue);
        return false;
    }
    value = result;
    return true;
}

bool JSONReader::parseNull(JSONValue& value)
{
    return parseWord("null", JSONValue(), value);
}

bool JSONReader::parseTrue(JSONValue& value)
{
    return parseWord("true", JSONValue(true), value);
}

bool JSONReader::parseFalse(JSONValue& value)
{
    return parseWord("false", JSONValue(false), value);
}

bool JSONReader::matchWord(const char* word)
{
    for (; *word != '\0'; ++word) {
        if (peek() != static_cast<unsigned char>(*word))
            return false;
        advance();
    }
    return true;
}

bool JSONReader::parseNumber(JSONValue& value)
{
    std::string text;
    const bool negative = expectChar('-');
    if (negative) {
        text += '-';
        if (peek() == 'I')
            return parseWord("Infinity", JSONValue(-std::numeric_limits<double>::infinity()), value);
    }
    char c = 0;
    if (peek() != '0') {
        if (!parseDecimal(text)) {
            error(kNoIntegralPart);
            return false;
        }
    } else {
        advance();
        if (acceptOneOf("xX", c)) {
            if (negative) {
                error(kNegativeHexadecimal);
                return false;
            }
            if (isHexDigit(peek())) {
                uint64_t hexadecimal = 0;
                if (!parseHexNumber(hexadecimal))
                    return false;
                value = JSONValue(hexadecimal);
                return true;
            }
        }
        if (acceptOneOf("123456789", c)) {
            error(kLeadingZero);
            return false;
        }
        text += '0';
    }
    bool floating = false;
    if (expectChar('.')) {
        text += '.';
        floating = true;
        if (!parseDigits(text)) {
            error(kNoFractionalDigits);
            return false;
        }
    }
    if (acceptOneOf("eE", c)) {
        text += 'e';
        floating = true;
        if (acceptOneOf("+-", c))
            text += c;
        if (!parseDigits(text)) {
            error(kNoExponentDigits);
            return false;
        }
    }
    return convertNumber(text, negative, floating, value);
}

bool JSONReader::convertNumber(const std::string& text, bool negative, bool floating,
                               JSONValue& value)
{
    if (floating) {
        value = JSONValue(toDouble(text));
        return true;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    if (negative) {
        int64_t number = 0;
        if (std::from_chars(first, last, number).ec != std::errc()) {
            error(kIntegerTooLarge);
            return false;
        }
        value = JSONValue(number);
    } else {
        uint64_t number = 0;
        if (std::from_chars(first, last, number).ec != std::errc()) {
            error(kIntegerTooLarge);
            return false;
        }
        value = JSONValue(number);
    }
    return true;
}

bool JSONReader::parseHexNumber(uint64_t& value)
{
    if (!isHexDigit(peek()))
        return false;
    uint64_t result = 0;
    bool overflow = false;
    char digit = 0;
    while (acceptHexDigit(digit)) {
        if (result >> 60 != 0)
            overflow = true;
        result = result << 4 | static_cast<uint64_t>(hexDigitValue(digit));
    }
    if (overflow) {
        error(kIntegerTooLarge);
        return false;
    }
    value = result;
    return true;
}

bool JSONReader::parseDecimal(std::string& text)
{
    int c = peek();
    if (c < '1' || c > '9')
        return false;
    return parseDigits(text);
}

bool JSONReader::parseDigits(std::string& text)
{
    if (!isDigit(peek()))
        return false;
    while (isDigit(peek()))
        text += static_cast<char>(get());
    return true;
}

int JSONReader::hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool JSONReader::parseString(std::string& text)
{
    std::string result;
    if (!expectChar('"')) {
        error(kInvalidString);
        return false;
    }
    if (!expectChar('"')) {
        if (!parseChars(result) || !expectChar('"')) {
            error(kInvalidString);
            return false;
        }
    }
    text = std::move(result);
    return true;
}

bool JSONReader::parseChars(std::string& text)
{
    char c = 0;
    do {
        if (!parseChar(c))
            return false;
        text += c;
    } while (peek() != '"');
    return true;
}

bool JSONReader::parseChar(char& c)
{
    const int current = peek();
    if (current == '"')
        return false;
    if (current != '\\') {
        if (current < 0x20 || current > 0x7E)
            return false;
        c = static_cast<char>(get());
        return true;
    }
    advance();
    switch (get()) {
    case '"': c = '"'; return true;
    case '\\': c = '\\'; return true;
    case '/': c = '/'; return true;
    case 'b': c = '\b'; return true;
    case 'f': c = '\f'; return true;
    case 'n': c = '\n'; return true;
    case 'r': c = '\r'; return true;
    case 't': c = '\t'; return true;
    case 'u': break;
    default: return false;
    }
    int code = 0;
    for (int i = 0; i < 4; ++i) {
        char digit = 0;
        if (!acceptHexDigit(digit)) {
            error(kBadUnicodeEscape);
            return false;
        }
        code = code * 16 + hexDigitValue(digit);
    }
    if (code > 0xFF) {
        error(kUnicodeEscapeOutOfRange);
        return false;
    }
    c = static_cast<char>(code);
    return true;
}

bool JSONReader::enterContainer()
{
    if (depth_ >= kMaxDepth) {
        error(kNestingTooDeep);
        return false;
    }
    ++depth_;
    return true;
}

bool JSONReader::parseObject(JSONValue& value)
{
    if (!expectChar('{') || !enterContainer())
        return false;
    NestingLevel level{depth_};
    skipWhitespace();
    JSONValue object = JSONValue::makeObject();
    if (!expectChar('}')) {
        if (!parseMembers(object))
            return false;
        skipWhitespace();
        if (!expectChar('}'))
            return false;
    }
    value = std::move(object);
    return true;
}

bool JSONReader::parseMembers(JSONValue& object)
{
    for (bool afterComma = false;; afterComma = true) {
        std::string key;
        JSONValue member;
        if (!parsePair(key, member)) {
            if (afterComma)
                error(kExpectingMember);
            return false;
        }
        object[key] = std::move(member);
        skipWhitespace();
        if (!expectChar(','))
            return true;
        skipWhitespace();
    }
}

bool JSONReader::parsePair(std::string& key, JSONValue& value)
{
    if (!parseString(key))
        return false;
    skipWhitespace();
    if (!expectChar(':'))
        return false;
    skipWhitespace();
    if (!parseValue(value)) {
        error(kInvalidPair);
        return false;
    }
    return true;
}

bool JSONReader::parseArray(JSONValue& value)
{
    if (!expectChar('[') || !enterContainer())
        return false;
    NestingLevel level{depth_};
    skipWhitespace();
    JSONValue array = JSONValue::makeArray(0);
    if (!expectChar(']') && !parseElements(array))
        return false;
    value = std::move(array);
    return true;
}

bool JSONReader::parseElements(JSONValue& array)
{
    for (;;) {
        JSONValue element;
        if (!parseValue(element))
            return false;
        array.push_back(std::move(element));
        skipWhitespace();
        if (!expectChar(','))
            break;
        skipWhitespace();
    }
    skipWhitespace();
    return expectChar(']');
}

bool JSONReader::skipWhitespace()
{
    for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek())
        advance();
    return true;
}

bool JSONReader::expectChar(char c)
{
    if (peek() != static_cast<unsigned char>(c))
        return false;
    advance();
    return true;
}

bool JSONReader::acceptOneOf(const char* set, char& c)
{
    const int current = peek();
    for (; *set != '\0'; ++set) {
        if (current == static_cast<unsigned char>(*set)) {
            advance();
            c = *set;
            return true;
        }
    }
    return false;
}

bool JSONReader::acceptHexDigit(char& c)
{
    const int current = peek();
    if (!isHexDigit(current))
        return false;
    advance();
    c = static_cast<char>(current);
    return true;
}

JSONStreamReader::JSONStreamReader(std::istream& in) : in_(in) {}

int JSONStreamReader::peek()
{
    return in_.peek();
}

int JSONStreamReader::get()
{
    const int current = in_.peek();
    if (current == kEnd)
        return kEnd;
    if (current == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    return in_.get();
}

void JSONStreamReader::advance()
{
    get();
}

bool JSONStreamReader::atEnd()
{
    return in_.eof();
}

void JSONStreamReader::error(const char* message)
{
    log_ << "Error: " << message << "\nat line " << line_ << " column " << column_ << "\n";
}

} // namespace kl
