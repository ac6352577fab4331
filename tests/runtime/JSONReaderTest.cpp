/*
 * Feeds short JSON texts to JSONStreamReader and checks the success flag, the resulting value and
 * the logged messages. The texts go through parse(), which builds a new reader per call, so no log
 * or position carries over from one case to the next. Expected logs are put together with error()
 * in the order in which the reader gives up on one reading of the text and tries another. The last
 * test builds its texts by repetition to probe the nesting limit.
 */
#include "runtime/services/JSONReader.h"

#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

using kl::JSONStreamReader;
using kl::JSONValue;

namespace {

struct Parsed {
    bool ok;
    JSONValue value;
    std::string log;
};

Parsed parse(const std::string& text, bool acceptTrailingText = false)
{
    std::istringstream in(text);
    JSONStreamReader reader(in);
    // The value starts as a non-null string, so a failed parse that left it alone would be caught
    // by the isNull() check in the failure table.
    Parsed result{false, JSONValue("untouched"), ""};
    result.ok = reader.parse(result.value, acceptTrailingText);
    result.log = reader.messages();
    return result;
}

std::string error(const char* message, int line, int column)
{
    return std::string("Error: ") + message + "\nat line " + std::to_string(line) + " column " +
           std::to_string(column) + "\n";
}

const char kNoIntegralPart[] = "Number has no integral part";
const char kInvalidString[] = "Invalid string";
const char kInvalidValue[] = "Invalid value";
const char kTrailing[] = "Non-whitespace characters found after object";

} // namespace

TEST(JSONReaderTest, ReadsValues)
{
    const uint64_t u64max = std::numeric_limits<uint64_t>::max();
    // With a repeated key the later member wins, so {"a":1,"a":2} must equal an object that holds
    // only 2.
    JSONValue duplicate = JSONValue::makeObject();
    duplicate["a"] = JSONValue(2);
    JSONValue list = JSONValue::makeArray(0);
    for (int i = 1; i <= 3; ++i)
        list.push_back(JSONValue(i));
    struct Case {
        const char* text;
        JSONValue expected;
    } cases[] = {
        {"-0", JSONValue(0)},
        {"0x1F", JSONValue(31)},
        {"0XfF", JSONValue(255)},
        {"0xFFFFFFFFFFFFFFFF", JSONValue(u64max)},
        {"0x00000000000000001", JSONValue(1)},
        {"0x0000000000000000000FFFFFFFFFFFFFFFF", JSONValue(u64max)},
        {"18446744073709551615", JSONValue(u64max)},
        {"-9223372036854775808", JSONValue(std::numeric_limits<int64_t>::min())},
        {"1e+5", JSONValue(100000)},
        {"2.5E-1", JSONValue(0.25)},
        {"2.0", JSONValue(2)},
        {"-1.0e0", JSONValue(-1)},
        {"1.5", JSONValue(1.5)},
        {"1.23457e+06", JSONValue(1234570)},
        {"0.1", JSONValue(0.1)},
        {"1e999", JSONValue(std::numeric_limits<double>::infinity())},
        {"Infinity", JSONValue(std::numeric_limits<double>::infinity())},
        {"-Infinity", JSONValue(-std::numeric_limits<double>::infinity())},
        {"\"\\u00e9\"", JSONValue("\xE9")},
        {"\"\\u0000x\"", JSONValue(std::string("\0x", 2))},
        {"\"\\/\"", JSONValue("/")},
        {"\"\\\"\\\\\\b\\f\\n\\r\\t ~\"", JSONValue("\"\\\b\f\n\r\t ~")},
        {"\"\"", JSONValue("")},
        {"{\"a\":1,\"a\":2}", duplicate},
        {" [1 , 2 ,\n3] ", list},
        {"[ \n ]", JSONValue::makeArray(0)},
        {"{ \t\r\n }", JSONValue::makeObject()},
        {"true", JSONValue(true)},
        {"false", JSONValue(false)},
        {"null", JSONValue()},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.text);
        EXPECT_TRUE(parsed.ok) << c.text;
        // The kind has a check of its own because == may throw WrongType for differing kinds
        // instead of returning false.
        EXPECT_EQ(parsed.value.kind(), c.expected.kind()) << c.text;
        EXPECT_TRUE(parsed.value == c.expected) << c.text;
    }
    // NaN never equals itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(parse("NaN").value.asDouble()));
}

TEST(JSONReaderTest, ObjectValuesLeaveTheFailedAttemptsInTheLog)
{
    Parsed parsed = parse("{\"k\" : [1, {}]}");
    EXPECT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.value.at("k").at(1) == JSONValue::makeObject());
    const std::string attempts = error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 0);
    // Only the start of the log is compared, so whatever the inner array and object add to it is
    // left open.
    EXPECT_EQ(parsed.log.substr(0, attempts.size()), attempts);
}

TEST(JSONReaderTest, FailuresAreLoggedWithLineAndColumn)
{
    struct Case {
        const char* text;
        bool ok;
        std::string log;
    } cases[] = {
        {"01", false,
         error("Invalid non-zero number with leading zero", 0, 2) + error(kInvalidString, 0, 2)},
        {"-0x1", false, error("Negative hexadecimal number", 0, 3) + error(kInvalidString, 0, 3)},
        {"1.", false,
         error("Number has a decimal point but no fractional digits", 0, 2) + error(kInvalidString, 0, 2)},
        {"1e", false, error("Number has exponent with no digits", 0, 2) + error(kInvalidString, 0, 2)},
        {".5", false, error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 0)},
        {"-x", false, error(kNoIntegralPart, 0, 1) + error(kInvalidString, 0, 1)},
        {"\"\\u0100\"", false,
         error(kNoIntegralPart, 0, 0) +
             error("\\u must be followed by 4 hex digits in the range 0000-00FF. Value out of range", 0, 7) +
             error(kInvalidString, 0, 7)},
        {"\"\\u00g0\"", false,
         error(kNoIntegralPart, 0, 0) +
             error("\\u must be followed by 4 hex digits in the range 0000-00FF", 0, 5) +
             error(kInvalidString, 0, 5)},
        {"\"\\x\"", false, error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 3)},
        {"\"a\tb\"", false, error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 2)},
        {"\"\xC3\"", false, error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 1)},
        {"\"abc", false, error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 4)},
        {"[1,]", false,
         error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 0) + error(kNoIntegralPart, 0, 3) +
             error(kInvalidString, 0, 3)},
        {"[1,\n 2,\n x]", false,
         error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 0) + error(kNoIntegralPart, 2, 1) +
             error(kInvalidString, 2, 1)},
        {"{\"a\":1,}", false,
         error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 0) + error(kInvalidString, 0, 7) +
             error("Invalid object, expecting another member after ','", 0, 7)},
        {"{\"a\":}", false,
         error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 0) + error(kNoIntegralPart, 0, 5) +
             error(kInvalidString, 0, 5) + error("Invalid pair", 0, 5)},
        {"{\"a\" 1}", false, error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 0)},
        {"[1", false, error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 0)},
        {"nul", false, error(kInvalidValue, 0, 3)},
        {"\n  nxl", false, error(kInvalidValue, 1, 3)},
        {"Nan", false, error(kInvalidValue, 0, 2)},
        {"-Inf", false, error(kInvalidValue, 0, 4) + error(kInvalidString, 0, 4)},
        {"", false, error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 0)},
        {"  \n ", false, error(kNoIntegralPart, 1, 1) + error(kInvalidString, 1, 1)},
        {"18446744073709551616", false,
         error("Integer does not fit in 64 bits", 0, 20) + error(kInvalidString, 0, 20)},
        {"-9223372036854775809", false,
         error("Integer does not fit in 64 bits", 0, 20) + error(kInvalidString, 0, 20)},
        {"0x10000000000000000", false,
         error("Integer does not fit in 64 bits", 0, 19) + error(kInvalidString, 0, 19)},
        {"nullx", true, error(kTrailing, 0, 4)},
        {"00", true, error(kTrailing, 0, 1)},
        {"0xg", true, error(kTrailing, 0, 2)},
        {"1 2", true, error(kTrailing, 0, 2)},
        {"{} \n ", true, error(kNoIntegralPart, 0, 0) + error(kInvalidString, 0, 0)},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.text);
        EXPECT_EQ(parsed.ok, c.ok) << c.text;
        EXPECT_EQ(parsed.log, c.log) << c.text;
        // A failed parse must leave null, not the earlier content or a half-built tree.
        if (!c.ok) {
            EXPECT_TRUE(parsed.value.isNull()) << c.text;
        }
    }
    EXPECT_TRUE(parse("00").value == JSONValue(0));
    EXPECT_TRUE(parse("nullx").value.isNull());
    // With acceptTrailingText set, the leftover x is no longer logged; the return value is true
    // either way.
    Parsed accepted = parse("nullx", true);
    EXPECT_TRUE(accepted.ok);
    EXPECT_EQ(accepted.log, "");
}

TEST(JSONReaderTest, NestingIsBounded)
{
    // nested(3) gives "[[[]]]", so the argument is exactly the nesting depth.
    auto nested = [](int depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // The limit is inclusive: kMaxDepth levels parse and one more fails.
    EXPECT_TRUE(parse(nested(kl::JSONReader::kMaxDepth)).ok);
    Parsed tooDeep = parse(nested(kl::JSONReader::kMaxDepth + 1));
    EXPECT_FALSE(tooDeep.ok);
    // The message is searched for, not compared whole, because the log also holds positions and
    // the failed number and string attempts.
    EXPECT_NE(tooDeep.log.find("Error: Objects and arrays nested too deeply\n"), std::string::npos);

    // These texts are never closed, so they would fail at any limit. What counts is that parse()
    // returns false on 100000 open objects or a million open arrays, instead of using up the
    // stack.
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(parse(objects).ok);
    EXPECT_FALSE(parse(std::string(1000000, '[')).ok);
}
