#include "selk/SelkU64Json.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkMessages.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

Words encode(const std::function<void(SelkU64JsonEncoder&)>& write)
{
    SelkU64JsonEncoder encoder;
    write(encoder);
    return encoder.words();
}

struct Golden {
    const char* what;
    std::function<void(SelkU64JsonEncoder&)> write;
    Words words;
};

TEST(SelkU64Json, EncoderWritesTheCanonicalForms)
{
    const std::string s255 = std::string(255, 'a');
    const Golden goldens[] = {
        {"empty string", [](auto& e) { e.writeString(""); }, {0x2000000000000000ull}},
        {"abc", [](auto& e) { e.writeString("abc"); }, {0x2000000063626103ull}},
        {"abcdef", [](auto& e) { e.writeString("abcdef"); }, {0x2066656463626106ull}},
        {"abcdefg", [](auto& e) { e.writeString("abcdefg"); }, {0x6766656463626107ull}},
        {"tab as seventh byte",
         [](auto& e) { e.writeString("abcdef\tx"); },
         {0xCC00000000000008ull, 0x7809666564636261ull}},
        {"u64 2^60", [](auto& e) { e.writeU64(uint64_t(1) << 60); }, {0xC000000000000000ull, 0x1000000000000000ull}},
        {"u64 0xEF..",
         [](auto& e) { e.writeU64(0xEFFFFFFFFFFFFFFFull); },
         {0xC000000000000000ull, 0xEFFFFFFFFFFFFFFFull}},
        {"u64 0xF0..", [](auto& e) { e.writeU64(0xF000000000000000ull); }, {0xF000000000000000ull}},
        {"s64 -1", [](auto& e) { e.writeS64(-1); }, {0x1FFFFFFFFFFFFFFFull}},
        {"s64 -2^60", [](auto& e) { e.writeS64(-(int64_t(1) << 60)); }, {0x1000000000000000ull}},
        {"s64 -2^60-1",
         [](auto& e) { e.writeS64(-(int64_t(1) << 60) - 1); },
         {0xC100000000000000ull, 0xEFFFFFFFFFFFFFFFull}},
        {"s64 2^60", [](auto& e) { e.writeS64(int64_t(1) << 60); }, {0xC100000000000000ull, 0x1000000000000000ull}},
        {"double", [](auto& e) { e.writeDouble(1.5); }, {0xCA00000000000000ull, 0x3FF8000000000000ull}},
        {"null false true",
         [](auto& e) {
             e.writeNull();
             e.writeBool(false);
             e.writeBool(true);
         },
         {0xCD00000000000000ull, 0xCE00000000000000ull, 0xCF00000000000000ull}},
        {"empty array", [](auto& e) { e.beginArray(); }, {0xA000000000000002ull, 0}},
        {"empty object", [](auto& e) { e.beginObject().close(); }, {0xB000000000000002ull, 0}},
        {"packed",
         [](auto& e) {
             e.writePackedU64Array({7, 8});
         },
         {0x8000000000000002ull, 7, 8}},
        {"five bytes",
         [](auto& e) { e.writeBytes("\x01\x02\x03\x04\x05", 5); },
         {0x8000000000000001ull, 0x0000000504030201ull}},
        {"string array",
         [](auto& e) {
             e.writeStringArray({"a", ""});
         },
         {0xA000000000000004ull, 2, 0x2000000000006101ull, 0x2000000000000000ull}},
        {"object member",
         [](auto& e) { e.beginObject().addMember("value", uint64_t(3)); },
         {0xB000000000000004ull, 1, 0x200065756C617605ull, 3}},
    };
    for (const Golden& g : goldens)
        EXPECT_EQ(encode(g.write), g.words) << g.what;
    EXPECT_EQ(encode([&](auto& e) { e.writeString(s255); }).size(), 32u);
    EXPECT_EQ(encode([&](auto& e) { e.writeString(s255 + "a"); }).size(), 33u);
    EXPECT_EQ(encode([&](auto& e) { e.writeString(s255 + "a"); })[0], 0xCC00000000000100ull);
}

TEST(SelkU64Json, PreEncodedNamesAreTheShortStringWords)
{
    constexpr SelkU64JsonEncodedName value("value");
    constexpr SelkU64JsonEncodedName symbol("symbol");
    constexpr SelkU64JsonEncodedName message("message");
    constexpr SelkU64JsonEncodedName instName("instName");
    static_assert(instName.wordCount() == 2);
    EXPECT_EQ(value.words()[0], 0x200065756C617605ull);
    EXPECT_EQ(symbol.words()[0], 0x206C6F626D797306ull);
    EXPECT_EQ(message.words()[0], 0x6567617373656D07ull);
    EXPECT_EQ(instName.words()[0], 0x6D614E74736E6908ull);
    EXPECT_EQ(instName.words()[1], 0x0000000000000065ull);
    for (const char* text : {"a", "abcdefg", "instanceRegistry_get", "twentythree_characters"}) {
        const SelkU64JsonEncodedName name(text, std::strlen(text));
        const Words written = encode([&](auto& e) { e.writeCString(text); });
        EXPECT_EQ(Words(name.words(), name.words() + name.wordCount()), written) << text;
    }
}

TEST(SelkU64Json, ContainerScopesCloseWhenAnExceptionPasses)
{
    SelkU64JsonEncoder encoder;
    try {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        array.addElement(uint64_t(1));
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(encoder.words(), (Words{0xA000000000000003ull, 1, 1}));
}

// Python's struct module builds the canonical words of the same values on its own; the encoder must
// produce the file's bytes exactly.
TEST(SelkU64Json, EncoderMatchesPythonStructPacking)
{
    const char* script = R"PY(
import struct, sys
out = []
def w(v): out.append(struct.pack('<Q', v & 0xFFFFFFFFFFFFFFFF))
def u64(v):
    if v < 1 << 60 or v >= 0xF << 60: w(v)
    else: w(0xC0 << 56); w(v)
def s64(v):
    if 0 <= v < 1 << 60: w(v)
    elif -(1 << 60) <= v < 0: w(v & 0x1FFFFFFFFFFFFFFF)
    else: w(0xC1 << 56); w(v)
def dbl(d): w(0xCA << 56); out.append(struct.pack('<d', d))
def text(b):
    n = len(b)
    if n <= 6 or (n <= 255 and struct.unpack('b', b[6:7])[0] >= 0x20):
        raw = bytearray(((n // 8) + 1) * 8); raw[0] = n; raw[7] = 0x20; raw[1:1 + n] = b
        out.append(bytes(raw))
    else:
        w((0xCC << 56) | n); raw = bytearray(((n + 7) // 8) * 8); raw[:n] = b; out.append(bytes(raw))
for v in (0, 5, (1 << 60) - 1, 1 << 60, 0xF << 60, 2**64 - 1): u64(v)
for v in (0, -1, -(1 << 60), -(1 << 60) - 1, 1 << 60, -2**63, 2**63 - 1): s64(v)
for d in (0.0, -0.0, 0.1, -2.5e300, 5e-324): dbl(d)
for b in (b'', b'abc', b'abcdefg', b'abcdef\x01', b'x' * 255, b'y' * 256, 'é€😀'.encode()): text(b)
open(sys.argv[1], 'wb').write(b''.join(out))
)PY";
    char path[] = "/tmp/selk_struct_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    testsupport::ChildResult python = testsupport::runProgram("/usr/bin/python3", {"-c", script, path});
    ASSERT_TRUE(python.exited && python.exitStatus == 0) << python.err;

    SelkU64JsonEncoder e;
    for (uint64_t v :
         {uint64_t(0), uint64_t(5), (uint64_t(1) << 60) - 1, uint64_t(1) << 60, uint64_t(0xF) << 60, ~uint64_t(0)})
        e.writeU64(v);
    for (int64_t v : {int64_t(0), int64_t(-1), -(int64_t(1) << 60), -(int64_t(1) << 60) - 1, int64_t(1) << 60,
                      std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()})
        e.writeS64(v);
    for (double d : {0.0, -0.0, 0.1, -2.5e300, 5e-324})
        e.writeDouble(d);
    for (const std::string& s : {std::string(), std::string("abc"), std::string("abcdefg"), std::string("abcdef\x01"),
                                 std::string(255, 'x'), std::string(256, 'y'), std::string("é€😀")})
        e.writeString(s);

    FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    std::vector<char> expected(e.size() * 8 + 1);
    const size_t got = std::fread(expected.data(), 1, expected.size(), file);
    std::fclose(file);
    unlink(path);
    ASSERT_EQ(got, e.size() * 8);
    EXPECT_EQ(std::memcmp(expected.data(), e.data(), got), 0);
}

TEST(SelkU64Json, ReaderRoundTripsEveryKind)
{
    SelkU64JsonEncoder e;
    {
        SelkU64JsonObjectWriter object = e.beginObject();
        object.addMember("u", ~uint64_t(0));
        object.addMember("s", int64_t(-5));
        object.addMember("d", 0.25);
        object.addMember("b", true);
        object.addMember("t", std::string(300, 'z'));
        object.addMember("a", Words{1, 2, 3});
        object.addMember("n", SelkValue());
    }
    SelkU64JsonReader reader(e.words());
    std::map<std::string, SelkValue> map;
    reader.readMap(map);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(map.at("u").getU64(), ~uint64_t(0));
    EXPECT_EQ(map.at("s").getS64(), -5);
    EXPECT_EQ(map.at("d").getDouble(), 0.25);
    EXPECT_TRUE(map.at("b").getBool());
    EXPECT_EQ(map.at("t").getString(), std::string(300, 'z'));
    std::vector<uint64_t> numbers;
    readU64Array(map.at("a"), numbers);
    EXPECT_EQ(numbers, (Words{1, 2, 3}));
    EXPECT_EQ(map.at("n").getType(), SelkValue::Null);
}

struct ReadCase {
    const char* what;
    Words words;
    std::function<void(SelkU64JsonReader&)> read;
    int32_t code; // 0: no failure
    const char* message;
    bool positionKept;
};

// Every failure is its kind, code and text; a type mismatch leaves the reader on the value.
TEST(SelkU64Json, ReaderFailuresTable)
{
    auto u64 = [](SelkU64JsonReader& r) { r.readU64(); };
    auto s64 = [](SelkU64JsonReader& r) { r.readS64(); };
    auto boolean = [](SelkU64JsonReader& r) { r.readBool(); };
    auto any = [](SelkU64JsonReader& r) { r.read(); };
    auto object = [](SelkU64JsonReader& r) { r.openObject(); };
    auto request = [](SelkU64JsonReader& r) { r.readRequest(); };
    auto array = [](SelkU64JsonReader& r) {
        std::vector<uint64_t> v;
        r.readU64Array(v);
    };
    auto dbl = [](double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return Words{0xCA00000000000000ull, bits};
    };
    const int32_t mismatch = E_type_mismatch;
    const int32_t encoding = E_u64json_encoding_error;
    const ReadCase cases[] = {
        {"s64 of inline 0xF",
         {0xF000000000000000ull},
         s64,
         mismatch,
         "Cannot convert non-numeric type or high positive number to NumberS64.",
         true},
        {"u64 of negative",
         {0x1FFFFFFFFFFFFFFFull},
         u64,
         mismatch,
         "Cannot convert negative number to NumberU64.",
         true},
        {"u64 of -0.5", dbl(-0.5), u64, mismatch, "Double out of range when converting to NumberU64.", true},
        {"u64 of 2^64", dbl(18446744073709551616.0), u64, mismatch, "Double out of range when converting to NumberU64.",
         true},
        {"u64 of NaN", dbl(std::nan("")), u64, mismatch, "Double out of range when converting to NumberU64.", true},
        {"s64 of 2^63", dbl(9223372036854775808.0), s64, mismatch, "Double out of range when converting to NumberS64.",
         true},
        {"s64 of high C0",
         {0xC000000000000000ull, 0x8000000000000000ull},
         s64,
         mismatch,
         "Cannot convert high positive number to NumberS64.",
         true},
        {"u64 of string", {0x2000000000000000ull}, u64, mismatch, "Cannot convert non-numeric type to Number.", true},
        {"bool of CE..01", {0xCE00000000000001ull}, boolean, mismatch, "Cannot convert value to bool.", true},
        {"bool of 2", {2}, boolean, mismatch, "Cannot convert value to bool.", true},
        {"read of CD..01", {0xCD00000000000001ull}, any, mismatch, "Got non-Null value when expecting Null.", true},
        {"two-word number cut", {0xC000000000000000ull}, u64, encoding, "Out of data.", false},
        {"end of data", {}, u64, encoding, "Out of data.", false},
        {"short string cut",
         {0x6867666564636208ull},
         [](SelkU64JsonReader& r) { r.readString(); },
         encoding,
         "Out of data.",
         false},
        {"long string cut",
         {0xCC00000000000009ull, 0x6867666564636261ull},
         [](SelkU64JsonReader& r) { r.readString(); },
         encoding,
         "Out of data.",
         false},
        {"member name not a string",
         {0xB000000000000004ull, 1, 5, 6},
         [](SelkU64JsonReader& r) {
             std::map<std::string, SelkValue> map;
             r.readMap(map);
         },
         encoding,
         "Member name is not a string.",
         false},
        {"MSB4", {0x9000000000000001ull}, any, encoding, "Invalid MSB4 in uint64_t 0x9000000000000001.", false},
        {"unclosed container",
         {0xC9FFFFFFFFFFFFFFull, 0},
         any,
         encoding,
         "Invalid MSB8 in uint64_t 0xC9FFFFFFFFFFFFFF.",
         false},
        {"object of array", {0xA000000000000002ull, 0}, object, mismatch, "Expected object.", true},
        {"lone object header", {0xB000000000000002ull}, object, encoding, "Out of data.", false},
        {"object length 1", {0xB000000000000001ull, 0}, object, encoding, "Malformatted object.", false},
        {"object too long", {0xB000000000000005ull, 0}, object, encoding, "Object length exceeds data length.", false},
        {"u64 array of string",
         {0x2000000000000000ull},
         array,
         mismatch,
         "Expected an array of uint64_t (msb = 0x8 or msb = 0xa)",
         true},
        {"u64 array with negative",
         {0xA000000000000003ull, 1, 0x1FFFFFFFFFFFFFFFull},
         array,
         mismatch,
         "Cannot convert negative number to NumberU64.",
         true},
        {"packed array cut", {0x8000000000000003ull, 1}, array, encoding, "Out of data.", true},
        {"general array count over its words",
         {0xA000000000000003ull, 0xFFFFFFFFFFFFull, 1},
         array,
         encoding,
         "Out of data.",
         false},
        {"request of E3",
         {0xE320000000000004ull, 0, 0, 0x2000000000000000ull},
         request,
         mismatch,
         "Expected request.",
         true},
        {"request version 0x21",
         {0xE021000000000004ull, 0, 0, 0x2000000000000000ull},
         request,
         encoding,
         "Unrecognised JSON-RPC version",
         false},
        {"request too long",
         {0xE020000000000009ull, 0, 0, 0x2000000000000000ull},
         request,
         encoding,
         "Request length exceeds data length.",
         false},
        {"request of 3 words", {0xE020000000000003ull, 0, 0, 0}, request, encoding, "Malformatted request.", false},
        {"params past the message",
         {0xE020000000000005ull, 0, 0, 0x2000000000000000ull, 0xB000000000000002ull, 0},
         request,
         encoding,
         "Out of data.",
         false},
    };
    for (const ReadCase& c : cases) {
        SelkU64JsonReader reader(c.words);
        try {
            c.read(reader);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const SelkErrorExceptionString& e) {
            EXPECT_EQ(e.getErrorCode(), c.code) << c.what;
            EXPECT_EQ(e.getMessage(), c.message) << c.what;
            if (c.positionKept) {
                EXPECT_EQ(reader.position(), c.words.data()) << c.what;
            }
            if (c.code == mismatch) {
                EXPECT_EQ(e.getData(), "{name:\"\"}") << c.what;
            }
        }
    }
}

TEST(SelkU64Json, ReaderConversionsTable)
{
    auto dbl = [](double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return Words{0xCA00000000000000ull, bits};
    };
    const Words small = dbl(1.9);
    SelkU64JsonReader r1(small);
    EXPECT_EQ(r1.readU64(), 1u);
    const Words lowest = dbl(-9223372036854775808.0);
    SelkU64JsonReader r2(lowest);
    EXPECT_EQ(r2.readS64(), std::numeric_limits<int64_t>::min());
    for (uint64_t word : {0xCE00000000000000ull, 0xCF00000000000000ull}) {
        const Words w{word, word, word};
        SelkU64JsonReader r(w);
        const uint64_t expected = word == 0xCF00000000000000ull ? 1 : 0;
        EXPECT_EQ(r.readU64(), expected);
        EXPECT_EQ(r.readS64(), static_cast<int64_t>(expected));
        EXPECT_EQ(r.readDouble(), static_cast<double>(expected));
    }
    const Words inlineNegative{0x1FFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull};
    SelkU64JsonReader r3(inlineNegative);
    EXPECT_EQ(r3.readDouble(), -2.0);
    EXPECT_EQ(r3.readDouble(), 18446744073709551615.0);
}

TEST(SelkU64Json, FindMemberComparesWholeNamesAndFindsTheFirst)
{
    SelkU64JsonEncoder e;
    {
        SelkU64JsonObjectWriter object = e.beginObject();
        object.addMember(std::string("instNamX"), SelkValue(uint64_t(1)));
        object.addMember(std::string("other"), SelkValue(std::string(40, 'q')));
        object.addMember(std::string("instName"), SelkValue(uint64_t(2)));
        object.addMember(std::string("instName"), SelkValue(uint64_t(3)));
    }
    SelkU64JsonReader reader(e.words());
    {
        SelkU64JsonObjectReader object = reader.openObject();
        uint64_t value = 0;
        object.getMember("instName", value);
        EXPECT_EQ(value, 2u);
        EXPECT_FALSE(object.findMember("missing"));
        try {
            object.getMember("missing", value);
            ADD_FAILURE();
        } catch (const SelkErrorUnknownMember& e) {
            EXPECT_EQ(e.getErrorCode(), E_unknown_member);
            EXPECT_EQ(e.getData(), "{name:\"missing\"}");
            EXPECT_STREQ(e.what(), "SelkErrorUnknownMember(errorCode=E_unknown_member, message=Unknown object member., "
                                   "data={name:\"missing\"})");
        }
        std::string text;
        try {
            object.getMember("instName", text);
            ADD_FAILURE();
        } catch (const SelkErrorTypeMismatch& e) {
            EXPECT_EQ(e.getData(), "{name:\"instName\"}");
        }
    }
    EXPECT_TRUE(reader.atEnd());
    SelkU64JsonReader again(e.words());
    std::map<std::string, SelkValue> map;
    again.readMap(map);
    EXPECT_EQ(map.at("instName").getU64(), 3u);
}

TEST(SelkU64Json, FindMemberStopsAtAMemberThatRunsPastTheObject)
{
    // The second member's value claims more words than the object holds.
    const Words words{0xB000000000000006ull, 2, 0x2000000000006101ull, 1, 0x2000000000006201ull, 0x8000000000000009ull};
    SelkU64JsonReader reader(words);
    SelkU64JsonObjectReader object = reader.openObject();
    try {
        object.findMember("c");
        ADD_FAILURE();
    } catch (const SelkErrorU64JsonEncodingError& e) {
        EXPECT_EQ(e.getMessage(), "Out of data.");
    }
}

// A request built by the request writer, read back by the message readers; a response likewise.
TEST(SelkU64Json, RequestAndResponseRoundTrip)
{
    SelkU64JsonEncoder e;
    {
        SelkU64JsonRequestWriter request = e.beginRequest("instance_ping", 7);
        request.addParam("flag", true);
        request.setNotification(false);
    }
    e.words()[1] = (uint64_t(1) << 32) | 1;
    EXPECT_EQ(e.words()[0] >> 48, 0xE020u);
    EXPECT_EQ(e.words()[0] & 0xFFFFFFFFFFFFull, e.size());
    SelkU64JsonReader reader(e.words());
    {
        SelkRequestView view = reader.readRequest();
        EXPECT_EQ(view.method, "instance_ping");
        EXPECT_FALSE(view.notification);
        EXPECT_EQ(view.requestId(), (uint64_t(1) << 32) | 1);
        EXPECT_EQ(view.targetInstId(), 7u);
        uint64_t instId = 0;
        bool flag = false;
        view.getMember("instId", instId);
        view.getMember("flag", flag);
        EXPECT_EQ(instId, 7u);
        EXPECT_TRUE(flag);
        EXPECT_EQ(view.params.count(), 2u);
    }
    EXPECT_EQ(selkMessageRequestId(e.data()), (uint64_t(1) << 32) | 1);

    SelkU64JsonEncoder r;
    {
        SelkU64JsonObjectWriter response = r.beginMessage(1);
        r.words()[1] = 5;
        r.resize(4);
        r.writeString("fine");
    }
    EXPECT_EQ(r.words()[0], 0xE220000000000005ull);
    SelkU64JsonReader responseReader(r.words());
    SelkU64JsonObjectReader body = responseReader.readResponse();
    EXPECT_EQ(responseReader.readU64(), 5u);
    EXPECT_EQ(responseReader.readU64(), 1u);
    EXPECT_EQ(responseReader.readU64(), 0u);
    EXPECT_EQ(responseReader.readString(), "fine");

    const uint64_t notMessage = 5;
    try {
        selkMessageRequestId(&notMessage);
        ADD_FAILURE();
    } catch (const SelkErrorException& e) {
        EXPECT_EQ(e.getErrorCode(), E_u64json_encoding_error);
    }
}

// The registration request of an instance with an 8 to 15 character name and its channel is 19 words.
TEST(SelkU64Json, RegistrationRequestSize)
{
    for (const char* name : {"client.a", "client.abcdefg"}) {
        SelkU64JsonEncoder e;
        {
            SelkU64JsonRequestWriter request = e.beginRequest("instanceRegistry_registerInstance", 0);
            request.addParam("instName", std::string(name));
            request.addParam("channelId", uint64_t(3));
        }
        EXPECT_EQ(e.size(), 19u) << name;
        EXPECT_EQ(e.words()[0], 0xE120000000000013ull) << name;
        EXPECT_TRUE(isRegisterInstanceRequest(e.data(), e.size()));
    }
    SelkU64JsonEncoder other;
    other.beginRequest("instanceRegistry_registerInstancX", 0).close();
    EXPECT_FALSE(isRegisterInstanceRequest(other.data(), other.size()));
}

TEST(SelkU64Json, RetargetAndSetMemberAtPath)
{
    SelkU64JsonEncoder e;
    {
        SelkU64JsonRequestWriter request = e.beginRequest("m", 3);
        request.addParam("x", uint64_t(1));
    }
    SelkU64JsonEncoder moved;
    retargetMessage(moved, e.data(), 9);
    SelkU64JsonReader reader(moved.words());
    SelkRequestView view = reader.readRequest();
    uint64_t instId = 0;
    view.getMember("instId", instId);
    EXPECT_EQ(view.targetInstId(), 9u);
    EXPECT_EQ(instId, 9u);

    SelkU64JsonEncoder source;
    {
        SelkU64JsonObjectWriter object = source.beginObject();
        object.addMember("a", uint64_t(1));
        object.addMember("b", uint64_t(2));
    }
    const Words value{0xCF00000000000000ull};
    SelkU64JsonEncoder out;
    SelkU64JsonReader sourceReader(source.words());
    setMemberAtPath(out, sourceReader, "b.c.d", value.data(), value.size());
    SelkU64JsonReader result(out.words());
    std::map<std::string, SelkValue> top;
    result.readMap(top);
    EXPECT_EQ(top.at("a").getU64(), 1u);
    SelkU64JsonReader b;
    b.init(top.at("b"));
    SelkU64JsonObjectReader bObject = b.openObject();
    ASSERT_TRUE(bObject.findMember("c"));
    SelkU64JsonObjectReader cObject = b.openObject();
    bool d = false;
    cObject.getMember("d", d);
    EXPECT_TRUE(d);
}

TEST(SelkU64Json, ValueConversionsRefuseWhatTheyMust)
{
    EXPECT_THROW(SelkValue(uint64_t(2)).getBool(), SelkErrorTypeMismatch);
    EXPECT_TRUE(SelkValue(uint64_t(1)).getBool());
    EXPECT_THROW(SelkValue(int64_t(-1)).getU64(), SelkErrorTypeMismatch);
    EXPECT_THROW(SelkValue(~uint64_t(0)).getS64(), SelkErrorTypeMismatch);
    EXPECT_THROW(SelkValue(1.0).getU64(), SelkErrorTypeMismatch);
    EXPECT_EQ(SelkValue(int64_t(-3)).getDouble(), -3.0);
    EXPECT_THROW(SelkValue("x").getDouble(), SelkErrorTypeMismatch);
    EXPECT_THROW(SelkValue(true).getString(), SelkErrorTypeMismatch);
    SelkU64JsonReader reader;
    EXPECT_THROW(reader.init(SelkValue("x")), SelkInternalError);
}

} // namespace
