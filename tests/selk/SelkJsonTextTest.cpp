/*
 * Builds U64-JSON words by hand and checks the text that the printer makes of them. The builder
 * functions return word lists that nest in one another and do not use the production encoder, so a
 * fault there cannot hide one in the printer. Format 0 is compact strict JSON, 1 also splits big
 * integers, 2 is indented, 3 is the compact log form with bare names and comments, and 4 is
 * indented too. Further tests cover broken encodings, deep nesting, the entry points that take no
 * word count, and reading the text back with Python.
 */
#include "selk/SelkJsonText.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkStrings.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <pthread.h>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Words = std::vector<uint64_t>;
using selk::r0master::printU64JsonMessage;
using selk::r0master::printU64JsonWords;

// Canonical U64-JSON of the values the tests need.
Words u64(uint64_t v)
{
    // The top four bits act as a tag, and plain unsigned numbers own the tags 0 and 15. So 2^60 -
    // 1 and 2^64 - 1 take one word, while 2^60 would look like a small negative number and needs a
    // second word.
    const unsigned nibble = static_cast<unsigned>(v >> 60);
    if (nibble == 0 || nibble == 0xF)
        return {v};
    return {0xC000000000000000ull, v};
}

Words s64(int64_t v)
{
    if (v >= 0 && v < (int64_t(1) << 60))
        return {static_cast<uint64_t>(v)};
    // Keeps the low 61 bits, with bit 60 set as the mark of a negative number: -1 becomes
    // 0x1FFFFFFFFFFFFFFF, and -2^60, the lowest that fits, 0x1000000000000000.
    if (v < 0 && v >= -(int64_t(1) << 60))
        return {static_cast<uint64_t>(v) & 0x1FFFFFFFFFFFFFFFull};
    return {0xC100000000000000ull, static_cast<uint64_t>(v)};
}

Words dbl(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return {0xCA00000000000000ull, bits};
}

Words str(const std::string& text)
{
    const size_t length = text.size();
    // In the short form, byte 7 of the first word has to be from 0x20 to 0x7F, since its top bits
    // mark the word as a string. Up to 6 characters leave it as the filler 0x20; a longer text
    // puts text[6] there, so a control character or a byte from 0x80, negative after the cast,
    // forces the long form. The limit of 255 comes from the single length byte.
    const bool shortForm = length <= 6 || (length <= 255 && static_cast<signed char>(text[6]) >= 0x20);
    std::vector<uint8_t> bytes;
    if (shortForm) {
        // Room for the length byte and the text in whole words: 7 characters fill one word, 8 need
        // two.
        bytes.assign((length / 8 + 1) * 8, 0);
        bytes[0] = static_cast<uint8_t>(length);
        // Set before the copy, because a seventh character has to overwrite it.
        bytes[7] = 0x20;
        std::memcpy(bytes.data() + 1, text.data(), length);
    } else {
        bytes.assign((1 + (length + 7) / 8) * 8, 0);
        std::memcpy(bytes.data() + 8, text.data(), length);
    }
    Words words(bytes.size() / 8, 0);
    // Shifting puts byte 0 into the lowest bits on a machine of either byte order: "ev" gives
    // 0x2000000000766502.
    for (size_t k = 0; k < bytes.size(); ++k)
        words[k / 8] |= uint64_t(bytes[k]) << (8 * (k % 8));
    if (!shortForm)
        words[0] = 0xCC00000000000000ull | length;
    return words;
}

Words join(std::initializer_list<Words> parts)
{
    Words out;
    for (const Words& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Words array(std::initializer_list<Words> elements)
{
    Words body = join(elements);
    // The header counts the words of the whole array, itself and the count word included, while
    // the second word counts elements: [1] is 0xA000000000000003, 1, 1.
    Words out{0xA000000000000000ull | (body.size() + 2), elements.size()};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Words object(std::initializer_list<std::pair<std::string, Words>> members)
{
    Words body;
    for (const auto& [name, value] : members) {
        const Words encodedName = str(name);
        body.insert(body.end(), encodedName.begin(), encodedName.end());
        body.insert(body.end(), value.begin(), value.end());
    }
    Words out{0xB000000000000000ull | (body.size() + 2), members.size()};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Words message(uint64_t type, std::initializer_list<Words> fields)
{
    Words body = join(fields);
    // A message has no count word, so its length is the field words plus one. The byte 0x20 is the
    // jsonrpc version that the printer checks.
    Words out{(type << 56) | (uint64_t(0x20) << 48) | (body.size() + 1)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::string print(int format, const Words& words, int32_t* result = nullptr)
{
    std::ostringstream out;
    const int32_t code = printU64JsonWords(format, words.data(), words.size(), out);
    if (result != nullptr)
        *result = code;
    return out.str();
}

const Words kNull{0xCD00000000000000ull};
const Words kTrue{0xCF00000000000000ull};

struct Case {
    const char* what;
    Words words;
    int format;
    const char* text;
};

TEST(SelkJsonText, ValuesInEachFormat)
{
    const Words nested = object({{"a", u64(1)}, {"b", array({str("x"), kTrue})}});
    // Unsigned numbers split from 2^32, but the signed -2147483648 already splits and -2147483647
    // does not. The signed 2147483648 is written as raw words because s64 would return the
    // one-word unsigned form. Bytes that are not valid UTF-8, encoded surrogates among them, get
    // one escape each. NaN and infinity become null, as JSON has no number for them.
    const Case cases[] = {
        {"big unsigned, plain", u64(~uint64_t(0)), 0, "18446744073709551615"},
        {"split unsigned at 2^32", u64(uint64_t(1) << 32), 1, "{\"__SelkU64H\":1,\"__Selk64L\":0}"},
        {"unsigned below 2^32", u64(0xFFFFFFFFull), 1, "4294967295"},
        {"signed small", s64(-2147483647), 1, "-2147483647"},
        {"signed 2^31 split", Words{0xC100000000000000ull, 2147483648ull}, 1,
         "{\"__SelkS64H\":0,\"__Selk64L\":2147483648}"},
        {"signed -2^31 split", s64(-2147483648LL), 1, "{\"__SelkS64H\":4294967295,\"__Selk64L\":2147483648}"},
        {"hex comment unsigned", u64(255), 3, "255 /*0xffu*/"},
        {"hex comment signed", s64(-1), 3, "-1 /*0xffffffffffffffff*/"},
        {"no comment below 10", u64(9), 3, "9"},
        {"double annotated", dbl(123456789.0), 3, "1.23457e+08"},
        {"double strict", dbl(123456789.0), 0, "123456789.0"},
        {"double shortest", dbl(0.1), 2, "0.1"},
        {"double 17 digits", dbl(0.30000000000000004), 0, "0.30000000000000004"},
        {"double NaN", dbl(std::nan("")), 1, "null"},
        {"double infinity", dbl(-HUGE_VAL), 0, "null"},
        {"valid UTF-8 passes", str("\xc3\xa9\xf0\x9f\x98\x80"), 0, "\"\xc3\xa9\xf0\x9f\x98\x80\""},
        {"surrogate bytes escaped", str("\xed\xa0\x80"), 0, "\"\\u00ed\\u00a0\\u0080\""},
        {"escapes", str("\t\"\xe9"), 0, "\"\\t\\\"\\u00e9\""},
        {"long string", str(std::string("abcdef\x01xyz")), 0, "\"abcdef\\u0001xyz\""},
        {"empty array compact", array({}), 3, "[]"},
        {"empty array indented", array({}), 2, "[\n]"},
        {"empty object indented", object({}), 4, "{\n}"},
        {"packed array", Words{0x8000000000000002ull, 5, 12}, 3, "[5, 12 /*0xcu*/]"},
        {"nested compact", nested, 0, "{\"a\":1,\"b\":[\"x\",true]}"},
        {"nested annotated", nested, 3, "{a:1, b:[\"x\", true]}"},
        {"nested indented", nested, 2, "{\n    \"a\": 1,\n    \"b\": [\n        \"x\",\n        true\n    ]\n}"},
        {"null", kNull, 4, "null"},
    };
    for (const Case& c : cases) {
        int32_t result = -1;
        EXPECT_EQ(print(c.format, c.words, &result), c.text) << c.what;
        EXPECT_EQ(result, selk::r0master::E_ok) << c.what;
    }
}

TEST(SelkJsonText, Messages)
{
    // The fields are id, instId, method and params. The second field is not printed by itself:
    // instId shows here because params holds it, while the 0xE1 message below has the same 7 and
    // prints empty params.
    const Words request =
        message(0xE0, {u64((uint64_t(1) << 32) | 1), u64(7), str("instance_ping"), object({{"instId", u64(7)}})});
    EXPECT_EQ(print(0, request),
              "{\"jsonrpc\":\"2.0\",\"id\":4294967297,\"method\":\"instance_ping\",\"params\":{\"instId\":7}}");
    EXPECT_EQ(print(1, request), "{\"jsonrpc\":\"2.0\",\"id\":{\"__SelkU64H\":1,\"__Selk64L\":1},\"method\":"
                                 "\"instance_ping\",\"params\":{\"instId\":7}}");
    EXPECT_EQ(print(3, request),
              "{jsonrpc:\"2.0\", id:4294967297 /*0x100000001u*/, method:\"instance_ping\", params:{instId:7}}");

    // In a response the third field decides the rest: 0 makes the fourth the result, an error code
    // makes it the error message, and a fifth field is the error data. 0xE11A is 57626, which
    // format 3 explains by name.
    const Words failed = message(0xE2, {u64(12), u64(1), u64(0xE11A), str("Missing mandatory argument.")});
    EXPECT_EQ(print(3, failed), "{jsonrpc:\"2.0\", id:12 /*0xcu*/, error:{code:57626 /*E_missing_mandatory_argument*/, "
                                "message:\"Missing mandatory argument.\"}}");
    const Words withData = message(0xE2, {u64(3), u64(1), u64(0xE101), str("m"), object({{"k", u64(1)}})});
    EXPECT_EQ(print(0, withData),
              "{\"jsonrpc\":\"2.0\",\"id\":3,\"error\":{\"code\":57601,\"message\":\"m\",\"data\":{\"k\":1}}}");

    EXPECT_EQ(print(0, message(0xE2, {u64(5), u64(1), u64(0), kNull})),
              "{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":null}");
    EXPECT_EQ(print(0, message(0xE1, {u64(0), u64(7), str("ev"), object({})})),
              "{\"jsonrpc\":\"2.0\",\"method\":\"ev\",\"params\":{}}");
}

TEST(SelkJsonText, EncodingErrorsWriteTheirNote)
{
    Words badVersion = message(0xE2, {u64(5), u64(1), u64(0), kNull});
    // Changes just the version byte, bits 48 to 55. The note follows a brace because the object
    // was already started when the version was refused.
    badVersion[0] = (badVersion[0] & ~(uint64_t(0xFF) << 48)) | (uint64_t(0x21) << 48);
    int32_t result = 0;
    EXPECT_EQ(print(0, badVersion, &result), "{(encoding error: invalid jsonrpc version)");
    EXPECT_EQ(result, selk::r0master::E_u64json_encoding_error);

    Words shortCount = object({{"a", u64(1)}, {"b", u64(2)}});
    // The length still covers both members but the count says one, so the object closes with words
    // left over.
    shortCount[1] = 1;
    EXPECT_EQ(print(0, shortCount, &result), "{\"a\":1}(encoding error: not all data consumed)");
    EXPECT_EQ(result, selk::r0master::E_u64json_encoding_error);

    EXPECT_EQ(print(0, Words{0x9000000000000001ull}, &result),
              "(encoding error: unknown MSB4 in uint64_t 0x9000000000000001)");
    EXPECT_EQ(print(0, Words{0xC200000000000000ull}), "(encoding error: unknown MSB8 in uint64_t 0xC200000000000000)");
    EXPECT_EQ(print(0, Words{0xC000000000000000ull}), "(encoding error: missing data for U64)");
    Words cut = array({u64(1), u64(2)});
    cut.pop_back();
    EXPECT_EQ(print(0, cut), "[(encoding error: array too long)");
    EXPECT_EQ(print(7, u64(1), &result), "(encoding error: invalid JSON format)");
    EXPECT_EQ(result, selk::r0master::E_u64json_encoding_error);
}

// JSON has member names only as strings: the strict formats refuse any other name, the log formats print it.
TEST(SelkJsonText, MemberNamesThatAreNotStringsFailTheStrictFormats)
{
    // Made from raw headers, because the object helper encodes its names with str and cannot
    // produce these. The length is 4 with a one-word name and 5 with a two-word one. The last two
    // rows put the bad name inside an array and a message result.
    const Words named[] = {
        join({Words{0xB000000000000004ull, 1}, u64(5), u64(1)}),
        join({Words{0xB000000000000005ull, 1}, Words{0x8000000000000001ull, 7}, u64(1)}),
        join({Words{0xB000000000000004ull, 1}, kNull, u64(1)}),
        join({Words{0xB000000000000005ull, 1}, dbl(1.5), u64(1)}),
        array({join({Words{0xB000000000000004ull, 1}, kTrue, u64(1)})}),
        message(0xE2, {u64(5), u64(1), u64(0), join({Words{0xB000000000000004ull, 1}, s64(-1), kNull})}),
    };
    for (const Words& words : named) {
        for (int format = 0; format <= 2; ++format) {
            int32_t result = 0;
            const std::string text = print(format, words, &result);
            EXPECT_EQ(result, selk::r0master::E_u64json_encoding_error) << format << ": " << text;
            const std::string note = "(encoding error: member name is not a string)";
            // Compares the end of the text, as output before the bad name stays. The min stops
            // substr from throwing when the text is shorter than the note.
            EXPECT_EQ(text.substr(text.size() - std::min(text.size(), note.size())), note) << format;
        }
        int32_t result = -1;
        print(3, words, &result);
        EXPECT_EQ(result, selk::r0master::E_ok);
    }
    EXPECT_EQ(print(3, named[0]), "{5:1}");
    EXPECT_EQ(print(0, object({{"5", u64(1)}})), "{\"5\":1}");
}

TEST(SelkJsonText, DeepNestingEndsWithANoteInsteadOfTheStack)
{
    const size_t depth = 100000;
    Words words;
    // Writes the headers from the outside in, as wrapping with the array helper would copy the
    // body at each level. Array i starts at word 2i of 2 * depth + 1, which leaves 200001 words
    // for the outermost and 3 for the innermost.
    for (size_t i = 0; i < depth; ++i) {
        words.push_back(0xA000000000000000ull | (2 * (depth - i) + 1));
        words.push_back(1);
    }
    words.push_back(0);
    int32_t result = 0;
    const std::string text = print(0, words, &result);
    EXPECT_EQ(result, selk::r0master::E_u64json_encoding_error);
    EXPECT_EQ(text, std::string(1001, '[') + "(encoding error: nesting too deep)");
}

// A value as deep as the walk takes prints on a thread with a simulation thread's small stack.
TEST(SelkJsonText, DepthCostsNoCallStack)
{
    // Each of the 499 rounds adds an object and an array, 998 levels; the message and its error
    // object make 1000.
    Words value = message(0xE2, {u64(9), u64(0), u64(0xE100), str("m"), u64(7)});
    for (int i = 0; i < 499; ++i)
        value = object({{"k", array({value})}});
    struct Printed {
        const Words* value;
        std::string compact;
        int32_t compactResult = -1;
        int32_t indentedResult = -1;
    } printed;
    printed.value = &value;
    // std::thread cannot set a stack size, hence pthreads. With 128 KiB for 1000 levels, a printer
    // that called itself would have about 130 bytes a level.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 128 * 1024), 0);
    pthread_t thread;
    auto body = [](void* argument) -> void* {
        auto* p = static_cast<Printed*>(argument);
        p->compact = print(0, *p->value, &p->compactResult);
        print(4, *p->value, &p->indentedResult);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &printed), 0);
    // The thread writes into the local variable printed, so it has to end before the results are
    // read.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    std::string expected;
    for (int i = 0; i < 499; ++i)
        expected += "{\"k\":[";
    expected += "{\"jsonrpc\":\"2.0\",\"id\":9,\"error\":{\"code\":57600,\"message\":\"m\",\"data\":7}}";
    for (int i = 0; i < 499; ++i)
        expected += "]}";
    EXPECT_EQ(printed.compactResult, selk::r0master::E_ok);
    EXPECT_EQ(printed.compact, expected);
    EXPECT_EQ(printed.indentedResult, selk::r0master::E_ok);
}

TEST(SelkJsonText, MessageFormTakesItsLengthFromTheFirstWord)
{
    // Words after the value are not the printer's business.
    Words words = join({array({u64(1)}), u64(99)});
    std::ostringstream out;
    // No word count is passed. The header 0xA000000000000003 ends the value after three words, so
    // the 99 is not printed.
    EXPECT_EQ(printU64JsonMessage(0, words.data(), out), selk::r0master::E_ok);
    EXPECT_EQ(out.str(), "[1]");
    // A first word without a length raises before anything is written.
    std::ostringstream bad;
    const uint64_t invalid = 0xD000000000000000ull;
    EXPECT_THROW(printU64JsonMessage(0, &invalid, bad), selk::r0master::SelkErrorU64JsonEncodingError);
    EXPECT_EQ(bad.str(), "");
    EXPECT_THROW(selk::r0master::u64JsonToString(&invalid), selk::r0master::SelkErrorU64JsonEncodingError);
    EXPECT_EQ(selk::r0master::u64JsonToString(nullptr), "(null)");
    EXPECT_EQ(selk::r0master::u64JsonToString(words.data()), "[1]");
}

TEST(SelkJsonText, IndentedTextIsJsonToPython)
{
    // The last name has 28 characters and still takes the short form, because its seventh is the
    // letter a; it spreads over four words.
    const Words value = object({{"name", str("uart \"0\"\n")},
                                {"list", array({u64(~uint64_t(0)), s64(-5), kNull, object({})})},
                                {"ids", Words{0x8000000000000002ull, 1, 2}},
                                {"long name with more than six", kTrue}});
    int32_t result = -1;
    const std::string text = print(2, value, &result);
    ASSERT_EQ(result, selk::r0master::E_ok);
    const char* script = "import json, sys\n"
                         "print(json.dumps(json.loads(sys.argv[1]), sort_keys=True))\n";
    testsupport::ChildResult python = testsupport::runProgram("/usr/bin/env", {"python3", "-c", script, text});
    ASSERT_TRUE(python.exited && python.exitStatus == 0) << python.err << text;
    EXPECT_EQ(python.out, "{\"ids\": [1, 2], \"list\": [18446744073709551615, -5, null, {}], \"long name with more "
                          "than six\": true, \"name\": \"uart \\\"0\\\"\\n\"}\n");
}

TEST(SelkJsonText, DumpWritesTheMessageAndItsWords)
{
    const Words request = message(0xE1, {u64(0), u64(7), str("ev"), object({})});
    std::ostringstream out;
    // After the indented text come the words in order: the header with length 6, id 0, the 7, "ev"
    // and the two words of the empty object.
    selk::r0master::dumpU64JsonMessage("in: ", out, request.data(), true);
    EXPECT_EQ(out.str(), "in: SelkMessage: {\n    jsonrpc: \"2.0\",\n    method: \"ev\",\n    params: {\n    }\n}\n"
                         "size=6, data=0xe120000000000006, 0x0, 0x7, 0x2000000000766502, 0xb000000000000002, 0x0\n");
    std::ostringstream none;
    selk::r0master::dumpU64JsonMessage("x ", none, nullptr, true);
    EXPECT_EQ(none.str(), "x SelkMessage: (null)\n");
}

// Strict formats hold doubles and text exactly: Python reads back the same bits and code points.
TEST(SelkJsonText, StrictFormatsReadByPythonExactly)
{
    // 1.0 and 1e21 have no fraction but must print with a point or an exponent, or Python would
    // read them as int. The byte 0xFF is not valid UTF-8 and comes back as code point 0xff.
    const Words value = object({{"d", array({dbl(0.1), dbl(-2.5e-300), dbl(1e21), dbl(5e-324), dbl(1.0)})},
                                {"t", str("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x01\xff")},
                                {"u", u64(~uint64_t(0))},
                                {"n", dbl(std::nan(""))}});
    // Doubles are compared as little-endian bytes, so decimal rounding cannot hide a difference.
    // Format 1 writes u as two halves, which the script joins again, so the three formats share
    // one expected output.
    const char* script =
        "import json, sys, struct\n"
        "v = json.loads(sys.argv[1])\n"
        "print(' '.join(struct.pack('<d', d).hex() for d in v['d']), [type(d).__name__ for d in v['d']])\n"
        "u = v['u'] if isinstance(v['u'], int) else v['u']['__SelkU64H'] << 32 | v['u']['__Selk64L']\n"
        "print([hex(ord(c)) for c in v['t']], u, v['n'])\n";
    for (int format = 0; format <= 2; ++format) {
        int32_t result = -1;
        const std::string text = print(format, value, &result);
        ASSERT_EQ(result, selk::r0master::E_ok);
        testsupport::ChildResult python = testsupport::runProgram("/usr/bin/python3", {"-c", script, text});
        ASSERT_TRUE(python.exited && python.exitStatus == 0) << python.err << text;
        EXPECT_EQ(python.out, "9a9999999999b93f 2f30b7b3a7c9ba81 50efe2d6e41a4b44 0100000000000000 000000000000f03f "
                              "['float', 'float', 'float', 'float', 'float']\n"
                              "['0x63', '0x61', '0x66', '0xe9', '0x20', '0x20ac', '0x20', '0x1f600', '0x20', '0x1', "
                              "'0xff'] 18446744073709551615 None\n")
            << format << ": " << text;
    }
}

TEST(SelkJsonText, QuoteJsonString)
{
    EXPECT_EQ(selk::r0master::quoteJsonString("a\\b\b\f\r\x1f", true), "\"a\\\\b\\b\\f\\r\\u001f\"");
    EXPECT_EQ(selk::r0master::quoteJsonString("name", false), "name");
}

} // namespace
