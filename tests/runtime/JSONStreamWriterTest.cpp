/*
 * Writes JSONValue trees as text and checks that text in two ways: literally against expected
 * strings, and by reading it back into a value that must equal the original. The written() helpers
 * capture a writer's output, and readBack() parses it with JSONStreamReader. One sample tree
 * serves both round-trip tests; in the second, the text also passes through a python3 child
 * process that loads it and dumps it again. Hexadecimal output goes to Python only for a tree
 * without unsigned integers, since 0x numbers are not JSON.
 */
#include "runtime/services/JSONStreamWriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/services/JSONReader.h"
#include "tests/support/ChildProcess.h"

using kl::JSONCheckpointWriter;
using kl::JSONStreamWriter;
using kl::JSONValue;

namespace {

// Taking the writer by reference lets a test use one writer several times, or pass a
// JSONCheckpointWriter through its base class.
std::string written(JSONStreamWriter& writer, const JSONValue& value)
{
    std::ostringstream out;
    writer.write(out, value);
    return out.str();
}

// Both flags are bool, so swapping them compiles without complaint: written(true, false,
// JSONValue(255)) is the compact hexadecimal form, "0xff".
std::string written(bool hexadecimal, bool pretty, const JSONValue& value)
{
    JSONStreamWriter writer(hexadecimal, pretty);
    return written(writer, value);
}

JSONValue readBack(const std::string& text)
{
    std::istringstream in(text);
    kl::JSONStreamReader reader(in);
    JSONValue value;
    EXPECT_TRUE(reader.parse(value, false)) << text;
    // The log cannot be required to be empty, because the reader records failed attempts even for
    // valid objects and arrays. Trailing text needs this separate search, since parse() returns
    // true in spite of it.
    EXPECT_EQ(reader.messages().find("Non-whitespace"), std::string::npos) << text;
    return value;
}

std::string allBytes()
{
    std::string text;
    // The counter is an int because a char could not reach 256 to end the loop. The first byte
    // appended is zero, so the result has to stay a std::string; as a C string it would look
    // empty.
    for (int byte = 0; byte < 256; ++byte)
        text += static_cast<char>(byte);
    return text;
}

// Values whose text must read back exactly, in every writer form.
JSONValue roundTripSample()
{
    const double inf = std::numeric_limits<double>::infinity();
    JSONValue value = JSONValue::makeObject();
    value["u64max"] = JSONValue(std::numeric_limits<uint64_t>::max());
    value["i64min"] = JSONValue(std::numeric_limits<int64_t>::min());
    value["zero"] = JSONValue(0);
    JSONValue doubles = JSONValue::makeArray(0);
    // These probe the limits of double: the smallest denormal, the largest finite value, and 2^64,
    // which is one past the uint64 range and so stays floating point. At 3.3e16 neighbouring
    // doubles are 4 apart, so adding 0.5 changes nothing and the value is stored as an integer.
    // NaN is left out because it would make the sample unequal to itself.
    for (double d : {0.1, 0.1234567, 1234567.8, -2.5e-300, 4.9406564584124654e-324,
                     1.7976931348623157e308, 18446744073709551616.0, -1e19, 3.3e16 + 0.5, inf, -inf})
        doubles.push_back(JSONValue(d));
    value["doubles"] = doubles;
    value["bytes"] = JSONValue(allBytes());
    value["escapes"] = JSONValue("quote\" backslash\\ slash/ \b\f\n\r\t");
    value["component"] = JSONValue("Model");
    // makeArray(3) holds three nulls, so "version" here is an array of nulls, not the number 3.
    value["version"] = JSONValue::makeArray(3);
    JSONValue nested = JSONValue::makeObject();
    nested["deeper"] = JSONValue::makeArray(0);
    nested["deeper"].push_back(JSONValue::makeObject());
    nested["deeper"].push_back(JSONValue::makeArray(0));
    nested["deeper"].push_back(JSONValue(true));
    nested["component"] = JSONValue("Inner");
    nested["\xE9t\xE9"] = JSONValue(false);
    value["nested"] = nested;
    // An empty key with a null value is a legal member and has to survive the round trip too.
    value[""] = JSONValue();
    return value;
}

std::string findPython()
{
    // Searches PATH from left to right and returns the first python3 that access() reports as
    // executable. Empty entries are skipped, and the fixed path at the end is returned without
    // checking that it exists.
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/python3";
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "/usr/bin/python3";
}

// Python's json module loads the text and writes what it loaded back out as JSON.
std::string throughPython(const std::string& text)
{
    // mkstemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/json_writer_test_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // it, so the child started below sees the complete text.
    std::ofstream(path, std::ios::binary) << text;
    // Opening with encoding='ascii' makes Python fail on any byte above 0x7F, which proves that
    // the writer escaped them. The json module accepts and emits Infinity by default, so the
    // infinities in the sample pass through.
    const char* script =
        "import json, sys\n"
        "with open(sys.argv[1], encoding='ascii') as f:\n"
        "    value = json.load(f)\n"
        "sys.stdout.write(json.dumps(value, ensure_ascii=True, sort_keys=True))\n";
    testsupport::ChildResult result = testsupport::runProgram(findPython(), {"-c", script, path});
    std::remove(path);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err << "\n" << text;
    return result.out;
}

} // namespace

TEST(JSONStreamWriterTest, PrettyAndCompactForms)
{
    JSONValue value = JSONValue::makeObject();
    value["b"] = JSONValue(1);
    value["a"] = JSONValue::makeArray(0);
    value["a"].push_back(JSONValue(1));
    value["a"].push_back(JSONValue(2));
    // Members come out in key order, not in the order of insertion. The pretty form gives each
    // member its own line but keeps arrays on one line.
    EXPECT_EQ(written(false, true, value), "{\n    \"a\" : [1, 2],\n    \"b\" : 1\n}");
    EXPECT_EQ(written(false, false, value), "{\"a\":[1,2],\"b\":1}");

    JSONValue nested = JSONValue::makeObject();
    nested["o"] = value;
    nested["e"] = JSONValue::makeObject();
    // makeArray(1) already holds a null, so the object pushed next is the second element; that is
    // where "[null, {" below comes from.
    nested["l"] = JSONValue::makeArray(1);
    nested["l"].push_back(value);
    EXPECT_EQ(written(false, true, nested),
              "{\n"
              "    \"e\" : {\n"
              "    },\n"
              "    \"l\" : [null, {\n"
              "        \"a\" : [1, 2],\n"
              "        \"b\" : 1\n"
              "    }],\n"
              "    \"o\" : {\n"
              "        \"a\" : [1, 2],\n"
              "        \"b\" : 1\n"
              "    }\n"
              "}");

    EXPECT_EQ(written(false, true, JSONValue::makeObject()), "{\n}");
    EXPECT_EQ(written(false, false, JSONValue::makeObject()), "{}");
    EXPECT_EQ(written(false, true, JSONValue::makeArray(0)), "[]");
    EXPECT_EQ(written(false, false, JSONValue::makeArray(0)), "[]");

    // One writer writes any number of values, each starting at depth 0.
    JSONStreamWriter writer(false, true);
    EXPECT_EQ(written(writer, value), written(writer, value));
}

TEST(JSONStreamWriterTest, ScalarsInEachForm)
{
    // The hexadecimal flag changes only unsigned integers; -1 stays decimal. The ".0" on
    // 18446744073709551616.0 matters, because without it the reader would take the text for an
    // integer and refuse it as too large for 64 bits.
    struct Case {
        JSONValue value;
        const char* decimal;
        const char* hexadecimal;
    } cases[] = {
        {JSONValue(255), "255", "0xff"},
        {JSONValue(0), "0", "0x0"},
        {JSONValue(std::numeric_limits<uint64_t>::max()), "18446744073709551615", "0xffffffffffffffff"},
        {JSONValue(-1), "-1", "-1"},
        {JSONValue(std::numeric_limits<int64_t>::min()), "-9223372036854775808", "-9223372036854775808"},
        {JSONValue(0.1), "0.1", "0.1"},
        {JSONValue(0.1234567), "0.1234567", "0.1234567"},
        {JSONValue(1234567.8), "1234567.8", "1234567.8"},
        {JSONValue(1e300), "1e+300", "1e+300"},
        {JSONValue(18446744073709551616.0), "18446744073709551616.0", "18446744073709551616.0"},
        {JSONValue(std::numeric_limits<double>::quiet_NaN()), "NaN", "NaN"},
        {JSONValue(std::numeric_limits<double>::infinity()), "Infinity", "Infinity"},
        {JSONValue(-std::numeric_limits<double>::infinity()), "-Infinity", "-Infinity"},
        {JSONValue(true), "true", "true"},
        {JSONValue(false), "false", "false"},
        {JSONValue(), "null", "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(false, false, c.value), c.decimal);
        EXPECT_EQ(written(false, true, c.value), c.decimal);
        EXPECT_EQ(written(true, true, c.value), c.hexadecimal);
    }
}

TEST(JSONStreamWriterTest, StringsAreEscapedByteByByte)
{
    EXPECT_EQ(written(false, false, JSONValue("A\t\x01\"\xC3")), "\"A\\t\\u0001\\\"\\u00c3\"");
    // The length 8 is needed because the string starts with a zero byte. The slash is written
    // without a backslash.
    EXPECT_EQ(written(false, false, JSONValue(std::string("\0\x7f\\/\b\f\n\r", 8))),
              "\"\\u0000\\u007f\\\\/\\b\\f\\n\\r\"");
    JSONValue object = JSONValue::makeObject();
    object["k\"\n"] = JSONValue(1);
    EXPECT_EQ(written(false, false, object), "{\"k\\\"\\n\":1}");
}

TEST(JSONStreamWriterTest, StreamFormatIsLeftAsItWas)
{
    std::ostringstream out;
    // These settings would spoil the output if the writer followed them: 10 would appear as 0xa
    // and 1234567.8 as 1.23e+06. The writer must use its own format and then put back the caller's
    // flags and precision.
    out << std::hex << std::showbase << std::setprecision(3);
    const auto flags = out.flags();
    JSONStreamWriter(true, false).write(out, JSONValue(255));
    JSONStreamWriter(false, false).write(out, JSONValue(1234567.8));
    JSONStreamWriter(false, false).write(out, JSONValue(10));
    EXPECT_EQ(out.str(), "0xff1234567.810");
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.precision(), 3);

    std::ostringstream plain;
    // The reverse case: a hexadecimal write must not leave the stream in hex, so the 255 inserted
    // afterwards prints in decimal.
    JSONStreamWriter(true, false).write(plain, JSONValue(255));
    plain << 255;
    EXPECT_EQ(plain.str(), "0xff255");
}

TEST(JSONStreamWriterTest, CheckpointWriterPutsComponentAndVersionFirst)
{
    // The inner object shows that the order applies at nested levels too: "version" is written
    // before "a", although "a" sorts first. The remaining members keep their byte order.
    JSONValue inner = JSONValue::makeObject();
    inner["a"] = JSONValue(1);
    inner["version"] = JSONValue(2);
    JSONValue value = JSONValue::makeObject();
    value["zeta"] = JSONValue(1);
    value["version"] = JSONValue::makeArray(0);
    value["version"].push_back(JSONValue(1));
    value["version"].push_back(JSONValue(0));
    value["component"] = JSONValue("Timer");
    value["alpha"] = inner;
    JSONCheckpointWriter writer;
    EXPECT_EQ(written(writer, value),
              "{\n"
              "    \"component\" : \"Timer\",\n"
              "    \"version\" : [1, 0],\n"
              "    \"alpha\" : {\n"
              "        \"version\" : 2,\n"
              "        \"a\" : 1\n"
              "    },\n"
              "    \"zeta\" : 1\n"
              "}");

    // Either key may be absent, and a value that is not an object is written as usual.
    JSONValue onlyVersion = JSONValue::makeObject();
    onlyVersion["version"] = JSONValue(3);
    EXPECT_EQ(written(writer, onlyVersion), "{\n    \"version\" : 3\n}");
    JSONValue onlyComponent = JSONValue::makeObject();
    onlyComponent["component"] = JSONValue("c");
    EXPECT_EQ(written(writer, onlyComponent), "{\n    \"component\" : \"c\"\n}");
    EXPECT_EQ(written(writer, JSONValue(255)), "255");
}

TEST(JSONStreamWriterTest, EveryFormReadsBackExactly)
{
    const JSONValue sample = roundTripSample();
    JSONStreamWriter pretty(false, true), compact(false, false), hexPretty(true, true),
        hexCompact(true, false);
    JSONCheckpointWriter checkpoint;
    // The cast is needed because the elements of a braced list in a range-for must share one type,
    // and the checkpoint writer's pointer has a derived type.
    for (JSONStreamWriter* writer : {&pretty, &compact, &hexPretty, &hexCompact,
                                     static_cast<JSONStreamWriter*>(&checkpoint)}) {
        const std::string text = written(*writer, sample);
        EXPECT_TRUE(readBack(text) == sample) << text;
    }
}

TEST(JSONStreamWriterTest, PythonLoadsWhatEachFormWrites)
{
    const JSONValue sample = roundTripSample();
    // The hexadecimal writers are left out because the sample holds unsigned integers, which they
    // would write as 0x numbers that Python's json module rejects.
    JSONStreamWriter pretty(false, true), compact(false, false);
    JSONCheckpointWriter checkpoint;
    for (JSONStreamWriter* writer : {&pretty, &compact, static_cast<JSONStreamWriter*>(&checkpoint)}) {
        const std::string text = written(*writer, sample);
        EXPECT_TRUE(readBack(throughPython(text)) == sample) << text;
    }

    // Without unsigned integers the hexadecimal form is plain JSON too.
    JSONValue signedOnly = JSONValue::makeObject();
    // Even zero counts as unsigned and would be written as 0x0, so the integers in this tree must
    // be negative.
    signedOnly["i64min"] = JSONValue(std::numeric_limits<int64_t>::min());
    signedOnly["d"] = JSONValue(-0.1);
    signedOnly["s"] = JSONValue("\xFF\x01");
    signedOnly["a"] = JSONValue::makeArray(0);
    signedOnly["a"].push_back(JSONValue(-3));
    const std::string text = written(true, true, signedOnly);
    EXPECT_TRUE(readBack(throughPython(text)) == signedOnly) << text;

    // Python's own view of the numbers and bytes.
    JSONValue exact = JSONValue::makeArray(0);
    exact.push_back(sample.at("u64max"));
    exact.push_back(sample.at("i64min"));
    exact.push_back(JSONValue(0.1234567));
    exact.push_back(JSONValue("\xE9\x01"));
    EXPECT_EQ(throughPython(written(false, false, exact)),
              "[18446744073709551615, -9223372036854775808, 0.1234567, \"\\u00e9\\u0001\"]");
}
