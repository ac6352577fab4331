/*
 * Feeds JSON text to the parser and checks the U64-JSON words that come out. Small values are
 * compared word by word; larger shapes are printed back as annotated text, which is easier to read
 * but does not show whether an array was packed. Malformed text has to raise a parse error, and a
 * wrong member in a message a reader error. Further tests cover the envelope scan, parsing at a
 * cursor, and the trip from text to words and back.
 */
#include "selk/SelkJsonParser.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkJsonText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

Words parse(const std::string& text)
{
    SelkU64JsonEncoder e;
    parseJsonToU64Json(text, e);
    return e.words();
}

// Format 3 writes bare names and hex comments. If printing fails, the text is shown too, because
// the printer puts its error note there.
std::string annotated(const Words& words)
{
    std::ostringstream out;
    EXPECT_EQ(printU64JsonWords(3, words.data(), words.size(), out), E_ok) << out.str();
    return out.str();
}

uint64_t bitsOf(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

struct WordsCase {
    const char* text;
    Words words;
};

// A high half and __Selk64L fold into one number: 1 and 2 give 1 * 2^32 + 2 = 0x100000002, and the
// member x between them is dropped.
TEST(SelkJsonParser, ValuesBecomeTheirWords)
{
    // Short text has its length in the lowest byte: 0x2000000062226103 is 3, then a, a double
    // quote and b. An array of integers is packed as a count and raw words, so -1 is all ones
    // there but 0x1FFFFFFFFFFFFFFF when alone. A blank before a comma or the closing bracket gives
    // the general form, whose first word counts words: [ 1, 2 ] has 4, the header, the element
    // count and two values.
    const WordsCase cases[] = {
        {"null", {0xCD00000000000000ull}},
        {" true ", {0xCF00000000000000ull}},
        {"false", {0xCE00000000000000ull}},
        {"18446744073709551615", {0xFFFFFFFFFFFFFFFFull}},
        {"1152921504606846976", {0xC000000000000000ull, 0x1000000000000000ull}},
        {"-9223372036854775808", {0xC100000000000000ull, 0x8000000000000000ull}},
        {"0x1F", {31}},
        {"010", {8}},
        {"+5", {5}},
        {"-0", {0}},
        {"0x1p4", {0xCA00000000000000ull, bitsOf(16.0)}},
        {"1.", {0xCA00000000000000ull, bitsOf(1.0)}},
        {"1e3", {0xCA00000000000000ull, bitsOf(1000.0)}},
        {"5e-324", {0xCA00000000000000ull, bitsOf(5e-324)}},
        {"'a\"b'", {0x2000000062226103ull}},
        {"\"\\u00e9\"", {0x2000000000A9C302ull}},
        {"[1,2,3]", {0x8000000000000003ull, 1, 2, 3}},
        {"[1, 2]", {0x8000000000000002ull, 1, 2}},
        {"[1,2,]", {0x8000000000000002ull, 1, 2}},
        {"[-1]", {0x8000000000000001ull, 0xFFFFFFFFFFFFFFFFull}},
        {"[ 1,2]", {0x8000000000000002ull, 1, 2}},
        {"[ 1, 2 ]", {0xA000000000000004ull, 2, 1, 2}},
        {"[]", {0xA000000000000002ull, 0}},
        {"[1,]", {0x8000000000000001ull, 1}},
        {"[1 ,]", {0xA000000000000003ull, 1, 1}},
        {"{}", {0xB000000000000002ull, 0}},
        {"{a:1, }", {0xB000000000000004ull, 1, 0x2000000000006101ull, 1}},
        {"{__SelkU64H:0, __Selk64L:5}", {5}},
        {"{__SelkU64H:1, x:7, __Selk64L:2}", {0x100000002ull}},
        {"{__SelkS64H:4294967295, __Selk64L:4294967295}", {0x1FFFFFFFFFFFFFFFull}},
    };
    for (const WordsCase& c : cases)
        EXPECT_EQ(parse(c.text), c.words) << c.text;
}

struct TextCase {
    const char* text;
    const char* annotated;
};

// Special shapes and the relaxed forms, shown as annotated text.
TEST(SelkJsonParser, ShapesAndRelaxedForms)
{
    // Split halves stay an object when the low half is missing, a half exceeds 32 bits or both
    // high halves are present. Objects that become messages show it in the output: the id moves up
    // behind jsonrpc, and params begin with instId, 0 if the text gives none. A wrong version, a
    // text id, a result without id or params without method leave a plain object in its own member
    // order.
    const TextCase cases[] = {
        {"[1,2,3.5]", "[1, 2, 3.5]"},
        {"[[1,2],3]", "[[1, 2], 3]"},
        {"{__SelkU64H:1}", "{__SelkU64H:1}"},
        {"{__SelkU64H:4294967296, __Selk64L:0}", "{__SelkU64H:4294967296 /*0x100000000u*/, __Selk64L:0}"},
        {"{__SelkU64H:1, __SelkS64H:1, __Selk64L:0}", "{__SelkU64H:1, __SelkS64H:1, __Selk64L:0}"},
        {"{jsonrpc:'2.0', method:'m', params:{instId:3, a:1}, id:7}",
         "{jsonrpc:\"2.0\", id:7, method:\"m\", params:{instId:3, instId:3, a:1}}"},
        {"{jsonrpc:'2.0', method:'m', params:{instId:3, a:1}}",
         "{jsonrpc:\"2.0\", method:\"m\", params:{instId:3, instId:3, a:1}}"},
        {"{jsonrpc: '2.0', method: 'm'}", "{jsonrpc:\"2.0\", method:\"m\", params:{instId:0}}"},
        {"{jsonrpc:'2.0', result:[1,2], id:{__SelkU64H:5, __Selk64L:9}}",
         "{jsonrpc:\"2.0\", id:21474836489 /*0x500000009u*/, result:[1, 2]}"},
        {"{jsonrpc:'2.0', error:{code:-32601, message:'x', data:{a:1}}, id:1}",
         "{jsonrpc:\"2.0\", id:1, error:{code:-32601 /*(unknown error code -0x7f59)*/, message:\"x\", data:{a:1}}}"},
        {"{jsonrpc:'1.0', method:'m'}", "{jsonrpc:\"1.0\", method:\"m\"}"},
        {"{jsonrpc:'2.0', method:'m', id:'abc'}", "{jsonrpc:\"2.0\", method:\"m\", id:\"abc\"}"},
        {"{jsonrpc:'2.0', result:1}", "{jsonrpc:\"2.0\", result:1}"},
        {"{jsonrpc:'2.0', params:{}}", "{jsonrpc:\"2.0\", params:{}}"},
        {"[{jsonrpc:'2.0', method:'a'}, {jsonrpc:'2.0', method:'b', params:{n:{jsonrpc:'2.0', id:2, result:null}}}]",
         "[{jsonrpc:\"2.0\", method:\"a\", params:{instId:0}}, {jsonrpc:\"2.0\", method:\"b\", params:{instId:0, "
         "n:{jsonrpc:\"2.0\", id:2, result:null}}}]"},
        {"{params:{params:{params:{a:1}}}}", "{params:{params:{params:{a:1}}}}"},
        {"\"\\ud83d\\ude00 \\ud83d\"", "\"\xF0\x9F\x98\x80 \\u00ed\\u00a0\\u00bd\""},
    };
    // In the last row the surrogate pair becomes one four-byte character. The single half is
    // stored as the bytes ED A0 BD, which are not valid UTF-8, so the printer escapes them one by
    // one.
    for (const TextCase& c : cases)
        EXPECT_EQ(annotated(parse(c.text)), c.annotated) << c.text;

    const Words response = parse("{jsonrpc:'2.0', error:{code:-32601, message:'x'}, id:1}");
    // The error code is a raw two's complement word, not the 0x1F form of a lone negative number:
    // for -32601 the low bits are 0x10000 - 0x7F59 = 0x80A7.
    EXPECT_EQ(response[3], 0xFFFFFFFFFFFF80A7ull);
    EXPECT_EQ(response[0] >> 56, 0xE2u);
    const Words request = parse("{jsonrpc:'2.0', method:'m', params:{instId:3}, id:{__SelkU64H:5, __Selk64L:9}}");
    // The id sits in word 1 and instId in word 2, whatever their order in the text. The id is 5 *
    // 2^32 + 9.
    EXPECT_EQ(request[1], 0x500000009ull);
    EXPECT_EQ(request[2], 3u);
}

// The text is a std::string so that a row can hold a zero byte. A null message means that the
// wording is not checked.
struct ErrorCase {
    std::string text;
    const char* message;
};

TEST(SelkJsonParser, MalformedTextTable)
{
    // Some rows are near misses of accepted text: [1,] parses but [1, ] does not, and single
    // quotes may enclose a value but not a member name. The integer rows lie one step out of
    // range, at 2^64 and -2^63 - 1. The last row nests 1001 arrays, one more than the 1000
    // accepted after the loop.
    const ErrorCase cases[] = {
        {"", "unexpected end of string or missing JSON value"},
        {"   ", "unexpected end of string or missing JSON value"},
        {"5 x", "unexpected text after end of JSON value ('x')"},
        {std::string("5\0x", 3), "unexpected text after end of JSON value ('')"},
        {"nul", "syntax error at 'nul', expected JSON value"},
        {".5", "syntax error at '.5', expected JSON value"},
        {"-.5", "syntax error at '-.5' in integer"},
        {"18446744073709551616",
         "integer value out of range at '18446744073709551616' (must be representable as uint64_t or int64_t)"},
        {"-9223372036854775809",
         "integer value out of range at '-9223372036854775809' (must be representable as uint64_t or int64_t)"},
        {"1e400", "floating point value out of range at '1e400' (must be representable as double)"},
        {"\"abc", "syntax error in string: missing closing quote (unexpected end of string)"},
        {"\"\\u00", "syntax error in string: unexpected end of string in \\u espace"},
        {"\"\\u00g0\"", "syntax error in string: syntax error in \\u espace '00g0'"},
        {"\"\\q\"", "syntax error in string: unknown escape sequence '\\q'"},
        {"[1, ]", "syntax error at ']', expected JSON value"},
        {"[1 2]", "syntax error in array: expected , or ] after value at '2]'"},
        {"{a:1,'b':2}", "unexpected char in object at ''b':2}', expected member name"},
        {"{a 1}", "syntax error in object: expected colon after member name at '1}'"},
        {"{a:1 b:2}", "syntax error in object: expected , or } after value at 'b:2}'"},
        {"{jsonrpc:'2.0', method:'m', params:[1,}", "syntax error at '}', expected JSON value"},
        {std::string(1001, '[') + std::string(1001, ']'), nullptr},
    };
    for (const ErrorCase& c : cases) {
        try {
            parse(c.text);
            ADD_FAILURE() << c.text;
        } catch (const SelkErrorJsonParseError& e) {
            EXPECT_EQ(e.getErrorCode(), E_json_parse_error);
            if (c.message != nullptr) {
                EXPECT_EQ(e.getMessage(), c.message) << c.text;
            }
        }
    }
    EXPECT_NO_THROW(parse(std::string(1000, '[') + std::string(1000, ']')));
}

TEST(SelkJsonParser, MalformedMessageMembersRaiseTheReadersErrors)
{
    // The JSON itself is well formed here. Once an object counts as a message, a missing error
    // text, params that are an array or a text instId raise an error; there is no fallback to a
    // plain object.
    EXPECT_THROW(parse("{jsonrpc:'2.0', error:{code:1}, id:1}"), SelkErrorUnknownMember);
    EXPECT_THROW(parse("{jsonrpc:'2.0', method:'m', params:[1]}"), SelkErrorTypeMismatch);
    EXPECT_THROW(parse("{jsonrpc:'2.0', method:'m', params:{instId:'x'}}"), SelkErrorTypeMismatch);
}

// A message text that does not convert still tells its kind and id, whatever its values hold.
TEST(SelkJsonParser, EnvelopeOfAMessageThatDoesNotConvert)
{
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    struct Case {
        std::string text;
        bool found;
        bool isResponse;
        uint64_t id;
    };
    // The scan steps over values without converting them, so 1e400 is no obstacle, and brackets or
    // an escaped quote inside a string must not end anything. Strings still have to be closed and
    // brackets have to match, while text after the object is ignored. Nothing is found without a
    // numeric id, with another version, with an unknown member or for a message inside an array.
    const Case cases[] = {
        {"{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":" + deep + "}", true, true, 7},
        {"{jsonrpc:'2.0', result:[1e400, 'a]}\\'b', {x:\"}\"}], id:0x10}", true, true, 16},
        {"{jsonrpc:'2.0', id:{__SelkU64H:1, __Selk64L:2}, error:{code:5}}", true, true, 0x100000002ull},
        {"{jsonrpc:'2.0', method:'m', params:{v:18446744073709551616}, id:9} trailing", true, false, 9},
        {" {\"id\" : 3 , \"params\" : { } , \"method\" : \"m\" , \"jsonrpc\" : \"2.0\" } ", true, false, 3},
        // The last of method, params, result and error decides the kind, as in the conversion.
        {"{jsonrpc:'2.0', id:4, method:'m', result:1}", true, true, 4},
        {"{jsonrpc:'2.0', method:'m', params:{v:1e400}}", false, false, 0},
        {"{jsonrpc:'2.0', result:1e400}", false, false, 0},
        {"{jsonrpc:'1.0', id:1, result:1e400}", false, false, 0},
        {"{jsonrpc:'2.0', id:'abc', result:1e400}", false, false, 0},
        {"{jsonrpc:'2.0', id:{__SelkS64H:1, __Selk64L:2}, result:1}", false, false, 0},
        {"{jsonrpc:'2.0', id:1, params:{}}", false, false, 0},
        {"{jsonrpc:'2.0', id:1, result:1e400, other:2}", false, false, 0},
        {"{jsonrpc:'2.0', id:1, result:'unterminated}", false, false, 0},
        {"{jsonrpc:'2.0', id:1, result:[1,2}", false, false, 0},
        {"[{jsonrpc:'2.0', id:1, result:1}]", false, false, 0},
        {"", false, false, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start as the opposite of what is expected, so a scan that returns true
        // without setting them fails.
        bool isResponse = !c.isResponse;
        uint64_t id = ~c.id;
        EXPECT_EQ(readJsonRpcEnvelope(c.text, isResponse, id), c.found) << c.text.substr(0, 80);
        if (c.found) {
            EXPECT_EQ(isResponse, c.isResponse) << c.text.substr(0, 80);
            EXPECT_EQ(id, c.id) << c.text.substr(0, 80);
        }
    }
}

// Value text parsed at a position leaves the cursor after the value and its blanks.
TEST(SelkJsonParser, ParseJsonValueReturnsTheRest)
{
    SelkU64JsonEncoder e;
    const char* text = " [1,2]  , 3";
    EXPECT_STREQ(parseJsonValue(text, e), ", 3");
    EXPECT_EQ(e.words(), (Words{0x8000000000000002ull, 1, 2}));
}

// Strict text written for any parsed value reads back as the same text, doubles and UTF-8 exactly.
TEST(SelkJsonParser, PrintedTextParsesBackUnchanged)
{
    // 5e-324 is the smallest double above zero, 0.30000000000000004 needs 17 digits, 1.0 must keep
    // its point or it would come back as an integer, and -0.0 must keep its sign. The halves in c
    // fold into 0xFFFFFFFF00000001, which format 1 splits again.
    const char* texts[] = {
        "{a:[0.1, -2.5e-300, 1e21, 5e-324, 3, -7, 1.0], b:'\xc3\xa9\xe2\x82\xac', c:{__SelkU64H:4294967295, "
        "__Selk64L:1}, d:[true,false,null,[]], e:{}}",
        "[1.7976931348623157e308, 2.2250738585072014e-308, 0.30000000000000004, -0.0]",
    };
    for (const char* text : texts) {
        for (int format = 0; format <= 2; ++format) {
            const Words first = parse(text);
            std::ostringstream printed;
            ASSERT_EQ(printU64JsonWords(format, first.data(), first.size(), printed), E_ok);
            const Words second = parse(printed.str());
            std::ostringstream again;
            ASSERT_EQ(printU64JsonWords(format, second.data(), second.size(), again), E_ok);
            // The first printout is the reference, not the input, because the input uses the
            // relaxed forms that strict text does not have.
            EXPECT_EQ(again.str(), printed.str()) << format;
            EXPECT_EQ(annotated(second), annotated(first)) << printed.str();
        }
    }
}

} // namespace
