/*
 * Builds instantiation contexts from hand-made parameter descriptions and given values, then
 * checks what they accept, refuse and store. The helper functions make the descriptions and the
 * values; the constructor does the matching, so the outcome is ready as soon as the context
 * exists. Errors go through a pointer into an InstantiationResult, which is declared before its
 * context so that it outlives it. Later reports, such as a child's warning, land in that same
 * result.
 */
#include "selk/SelkInstantiationContext.h"

#include "selk/SelkException.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

// Sends the words through the encoder and back through the reader, so the value has the form of
// one that was read from U64-JSON.
SelkValue arrayOf(const Words& words)
{
    SelkU64JsonEncoder encoder;
    encoder.writePackedU64Array(words);
    SelkU64JsonReader reader(encoder.words());
    return reader.read();
}

// Copies the bits without converting the number: 1.5 gives 0x3FF8000000000000, not 1. The float
// rows use this 64-bit form even for a 32-bit parameter.
uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// An empty word list means no bound or no default, so a row can test one side of a range alone.
// Wide numbers have their least significant word first: {0, 1} is 2^64.
ResourceInfo parameter(const char* name, const char* type, uint64_t bitWidth, Words min = {}, Words max = {},
                       Words defaults = {})
{
    ResourceInfo info;
    info.name = name;
    info.type = type;
    info.bitWidth = bitWidth;
    info.parameterInfo.min = std::move(min);
    info.parameterInfo.max = std::move(max);
    info.parameterInfo.defaultData = std::move(defaults);
    return info;
}

struct ValueCase {
    const char* what;
    ResourceInfo info;
    SelkValue value;
    const char* message; // empty: accepted
};

TEST(SelkInstantiationContext, ValuesAreCheckedAgainstTheirRanges)
{
    // The signed rows would fail under an unsigned comparison: 0xFFFFFFFFFFFFFF9C is -100, but
    // read as unsigned it lies far above 5. NaN passes, being neither less than 0 nor greater than
    // 1. The row "wide within" fixes the word order: {5, 0} is 5 and below 2^64, while with the
    // words swapped it would be above.
    const ValueCase cases[] = {
        {"below min", parameter("p", "numeric", 32, {10}, {20}), arrayOf({5}),
         "Parameter value 5 (0x5) is less than the minimum permitted value 10 (0xa)"},
        {"at max", parameter("p", "numeric", 32, {10}, {20}), arrayOf({20}), ""},
        {"signed below", parameter("p", "numericSigned", 64, {0xFFFFFFFFFFFFFF9Cull}), arrayOf({0xFFFFFFFFFFFFFF38ull}),
         "Parameter value -200 is less than the minimum permitted value -100"},
        {"signed above a negative min", parameter("p", "numericSigned", 64, {0xFFFFFFFFFFFFFF9Cull}), arrayOf({5}), ""},
        {"signed above max", parameter("p", "numericSigned", 64, {}, {0xFFFFFFFFFFFFFF9Cull}), arrayOf({5}),
         "Parameter value 5 is greater than the maximum permitted value -100"},
        {"float above max", parameter("p", "numericFp", 32, {}, {bitsOf(1.5)}), arrayOf({bitsOf(2.0)}),
         "Parameter value 2 is greater than the maximum permitted value 1.5"},
        {"float NaN", parameter("p", "numericFp", 64, {bitsOf(0.0)}, {bitsOf(1.0)}), arrayOf({bitsOf(NAN)}), ""},
        {"float two words", parameter("p", "numericFp", 64), arrayOf({bitsOf(1.0), 0}),
         "NumericFP values must be 32 or 64-bit"},
        {"wide above max", parameter("p", "numeric", 128, {}, {0, 1}), arrayOf({1, 2}),
         "Parameter value is greater than the maximum permitted value"},
        {"wide within", parameter("p", "numeric", 128, {}, {0, 1}), arrayOf({5, 0}), ""},
        {"text for number", parameter("p", "numeric", 32), SelkValue("7"),
         "Expected numeric value (encoded as array of NumberU64)"},
        {"number for text", parameter("p", "string", 0), arrayOf({7}), "Expected string value"},
        {"empty array", parameter("p", "numeric", 32), arrayOf({}),
         "Expected numeric value (encoded as array of NumberU64)"},
    };
    for (const ValueCase& row : cases) {
        InstantiationResult result;
        InstantiationContext context(nullptr, &result, {row.info}, {{"p", row.value}}, "T", "inst", 2);
        const bool accepted = row.message[0] == '\0';
        EXPECT_EQ(result.success, accepted) << row.what;
        if (!accepted) {
            ASSERT_EQ(result.errors.size(), 1u) << row.what;
            EXPECT_EQ(result.errors[0].message, row.message) << row.what;
            EXPECT_EQ(result.errors[0].parameterName, "p") << row.what;
            // The label picks the expected code: a refused row whose label contains "for" expects
            // a type mismatch, the others an invalid value. New labels have to respect this.
            // "empty array" shares its message with "text for number" but not its code.
            EXPECT_EQ(result.errors[0].code, std::string(row.what).find("for") != std::string::npos
                                                 ? "error_parameter_type_mismatch"
                                                 : "error_parameter_value_invalid")
                << row.what;
        }
    }
}

TEST(SelkInstantiationContext, StoredValuesAndDefaults)
{
    const std::vector<ResourceInfo> descriptions = {
        parameter("narrow", "numeric", 32, {10}, {20}, {12}),
        parameter("signed", "numericSigned", 64, {}, {}, {0xFFFFFFFFFFFFFFFFull}),
        parameter("fp", "numericFp", 64, {}, {}, {bitsOf(2.5)}),
        parameter("wide", "numeric", 128, {}, {}, {7}),
        parameter("text", "string", 0),
        parameter("odd", "boolean", 1),
    };
    InstantiationResult result;
    // The three errors come from 5, which is below the minimum 10, then the unknown name ghost,
    // then the type boolean, which is reported although no value is given for it. The indexes
    // below rely on this order.
    const std::vector<InstantiationParameterValue> values = {
        {"narrow", arrayOf({5})}, {"narrow", arrayOf({15})}, {"ghost", arrayOf({1})}};
    InstantiationContext context(nullptr, &result, descriptions, values, "T", "inst", 3);
    EXPECT_FALSE(result.success);
    ASSERT_EQ(result.errors.size(), 3u);
    EXPECT_EQ(result.errors[1].code, "error_unknown_parameter");
    EXPECT_EQ(result.errors[2].message, "Parameter has unrecognised type 'boolean'");

    const auto& stored = context.getValues();
    EXPECT_EQ(stored.at("narrow").getType(), SelkValue::NumberU64);
    // The refused 5 does not block the later 15, which also replaces the default 12.
    EXPECT_EQ(stored.at("narrow").payload(), 15u);
    EXPECT_EQ(stored.at("signed").getType(), SelkValue::NumberS64);
    EXPECT_EQ(stored.at("signed").getS64(), -1);
    EXPECT_EQ(stored.at("fp").getDouble(), 2.5);
    // With neither value nor default, text still gets an entry of its type; odd, whose type is not
    // recognised, gets none.
    EXPECT_EQ(stored.at("text").getType(), SelkValue::String);
    EXPECT_EQ(stored.count("odd"), 0u);
    Words wide;
    // The single default word is extended to the 128 bits of the parameter, so 7 reads as {7, 0}.
    context.getParameter("wide", wide);
    EXPECT_EQ(wide, (Words{7, 0}));
    // A given wide value reads the same way as a default.
    InstantiationResult given;
    InstantiationContext other(nullptr, &given, descriptions, {{"wide", arrayOf({3, 4})}}, "T", "inst", 2);
    other.getParameter("wide", wide);
    EXPECT_EQ(wide, (Words{3, 4}));
    Words none;
    EXPECT_THROW(context.getParameter("ghost", none), SelkInternalError);
    EXPECT_THROW(context.getParameter("narrow", none), SelkErrorTypeMismatch);
}

TEST(SelkInstantiationContext, ChildrenSeeTheirOwnValues)
{
    // cpux starts with the same letters as cpu but lacks the dot, so it must stay out of the
    // child. core.ways shows that just the first path part is cut off.
    const std::vector<ResourceInfo> descriptions = {parameter("cpu.depth", "numeric", 32),
                                                    parameter("cpu.core.ways", "numeric", 32),
                                                    parameter("cpux", "numeric", 32)};
    InstantiationResult result;
    InstantiationContext context(nullptr, &result, descriptions, {}, "T", "", 2);
    EXPECT_TRUE(result.success);
    InstantiationContext& cpu = context.createChild("cpu");
    EXPECT_EQ(cpu.getPath(), "cpu");
    EXPECT_EQ(cpu.getValues().size(), 2u);
    EXPECT_EQ(cpu.getValues().count("core.ways"), 1u);
    EXPECT_EQ(cpu.getNamingMode(), 2u);
    // A warning joins the errors list but leaves success true, so a list that is not empty does
    // not by itself mean failure.
    cpu.addWarning("warning_code", "careful %d", 3);
    EXPECT_TRUE(result.success);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].severity, "warning");
    EXPECT_EQ(result.errors[0].message, "careful 3");
}

} // namespace
