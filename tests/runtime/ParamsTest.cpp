#include "runtime/core/Params.h"
#include "runtime/services/TextConversions.h"

#include <cstdlib>
#include <limits>
#include <map>

#include <gtest/gtest.h>

namespace {

using kl::Params;

std::map<std::string, std::string> entriesOf(const Params& params)
{
    return std::map<std::string, std::string>(params.begin(), params.end());
}

Params makeParams(const std::map<std::string, std::string>& entries)
{
    Params params;
    for (const auto& [name, text] : entries)
        params.setText(name, text);
    return params;
}

// The results a Windows build gives: int and long are 32 bits, strtoul saturates at 32 bits.
struct IntegerRead {
    const char* text;
    int32_t asInt;
    uint32_t asUnsigned;
    int32_t asLong;
    uint32_t asUnsignedLong;
    int64_t asInt64;
    uint64_t asUint64;
};

const uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
const int64_t kI64Max = std::numeric_limits<int64_t>::max();
const int64_t kI64Min = std::numeric_limits<int64_t>::min();
const int32_t kI32Max = std::numeric_limits<int32_t>::max();
const int32_t kI32Min = std::numeric_limits<int32_t>::min();

const IntegerRead kIntegerReads[] = {
    {"0", 0, 0, 0, 0, 0, 0},
    {"42", 42, 42, 42, 42, 42, 42},
    {"true", 1, 1, 1, 1, 1, 1},
    {"TRUE", 1, 1, 1, 1, 1, 1},
    {"True", 1, 1, 1, 1, 1, 1},
    {"yes", 0, 0, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0, 0},
    {"0x1F", 31, 31, 31, 31, 31, 31},
    {"0X1f", 31, 31, 31, 31, 31, 31},
    {"010", 8, 8, 8, 8, 8, 8},
    {"09", 0, 0, 0, 0, 0, 0},
    {"12abc", 12, 12, 12, 12, 12, 12},
    {" \t42", 42, 42, 42, 42, 42, 42},
    {"+7", 7, 7, 7, 7, 7, 7},
    {"- 5", 0, 0, 0, 0, 0, 0},
    {"--5", 0, 0, 0, 0, 0, 0},
    {"0x", 0, 0, 0, 0, 0, 0},
    {"2147483647", kI32Max, 2147483647u, kI32Max, 2147483647u, 2147483647, 2147483647},
    {"2147483648", kI32Min, 2147483648u, kI32Max, 2147483648u, 2147483648, 2147483648u},
    {"0xFFFFFFFF", -1, 4294967295u, kI32Max, 4294967295u, 4294967295, 4294967295u},
    {"4294967296", -1, 0, kI32Max, 4294967295u, 4294967296, 4294967296u},
    {"4294967297", -1, 1, kI32Max, 4294967295u, 4294967297, 4294967297u},
    {"-1", -1, 4294967295u, -1, 4294967295u, -1, kU64Max},
    {"-2147483648", kI32Min, 2147483648u, kI32Min, 2147483648u, -2147483648LL, 18446744071562067968u},
    {"-2147483649", kI32Max, 2147483647u, kI32Min, 2147483647u, -2147483649LL, 18446744071562067967u},
    {"-4294967295", 1, 1, kI32Min, 1, -4294967295LL, 18446744069414584321u},
    {"-4294967296", -1, 0, kI32Min, 4294967295u, -4294967296LL, 18446744069414584320u},
    {"0x7FFFFFFFFFFFFFFF", -1, 4294967295u, kI32Max, 4294967295u, kI64Max, 9223372036854775807u},
    {"18446744073709551615", -1, 4294967295u, kI32Max, 4294967295u, kI64Max, kU64Max},
    {"99999999999999999999", -1, 4294967295u, kI32Max, 4294967295u, kI64Max, kU64Max},
    {"-9223372036854775809", -1, 4294967295u, kI32Min, 4294967295u, kI64Min, 9223372036854775807u},
};

TEST(ParamsTest, IntegerReadsFollowWindowsTypeSizes)
{
    for (const IntegerRead& row : kIntegerReads) {
        SCOPED_TRACE(std::string("text \"") + row.text + "\"");
        Params params;
        params.setText("p", row.text);
        const Params::ConstEntry entry = static_cast<const Params&>(params)["p"];
        int32_t asInt = 99;
        uint32_t asUnsigned = 99;
        int32_t asLong = 99;
        uint32_t asUnsignedLong = 99;
        int64_t asInt64 = 99;
        uint64_t asUint64 = 99;
        EXPECT_TRUE(entry.get(asInt));
        EXPECT_TRUE(entry.get(asUnsigned));
        EXPECT_TRUE(entry.getLong(asLong));
        EXPECT_TRUE(entry.getUnsignedLong(asUnsignedLong));
        EXPECT_TRUE(entry.get(asInt64));
        EXPECT_TRUE(entry.get(asUint64));
        EXPECT_EQ(asInt, row.asInt);
        EXPECT_EQ(asUnsigned, row.asUnsigned);
        EXPECT_EQ(asLong, row.asLong);
        EXPECT_EQ(asUnsignedLong, row.asUnsignedLong);
        EXPECT_EQ(asInt64, row.asInt64);
        EXPECT_EQ(asUint64, row.asUint64);

        const std::string lowered = kl::toLower(row.text);
        if (lowered != "true") {
            EXPECT_EQ(asUint64, std::strtoull(row.text, nullptr, 0));
            EXPECT_EQ(asInt64, std::strtoll(row.text, nullptr, 0));
        }
    }
}

TEST(ParamsTest, ImplicitConversionsUseTheUnsignedRules)
{
    Params params;
    params.setText("big", "4294967296");
    params.setText("minus", "-1");
    params["flag"] = "False";
    params["other"] = "00";

    const int asInt = params["big"];
    const unsigned asUnsigned = params["big"];
    const int64_t asInt64 = params["minus"];
    const uint64_t asUint64 = params["big"];
    EXPECT_EQ(asInt, 0);
    EXPECT_EQ(asUnsigned, 0u);
    EXPECT_EQ(asInt64, -1);
    EXPECT_EQ(asUint64, 4294967296u);
    EXPECT_FALSE(static_cast<bool>(params["flag"]));
    EXPECT_TRUE(static_cast<bool>(params["other"]));

    // The integer by name reads like get() into an int: strtoul saturates, read as -1.
    EXPECT_EQ(params.intValue("big", 5), -1);
    EXPECT_EQ(params.intValue("absent", 5), 5);
}

TEST(ParamsTest, BoolReads)
{
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"false", false}, {"FALSE", false}, {"fAlSe", false}, {"0", false}, {"", false},
        {"00", true},     {"0x0", true},    {"no", true},     {"yes", true}, {" false", true},
        {"true", true},   {"1", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string("text \"") + row.text + "\"");
        Params params;
        params.setText("b", row.text);
        bool out = !row.expected;
        EXPECT_TRUE(params["b"].get(out));
        EXPECT_EQ(out, row.expected);
        EXPECT_EQ(params.boolValue("b", !row.expected), row.expected);
    }
}

TEST(ParamsTest, AbsentNameReadsLeaveTheTargetAlone)
{
    Params params;
    const Params::Entry entry = params["missing"];
    int32_t i = 7;
    uint32_t u = 7;
    int64_t l = 7;
    uint64_t ul = 7;
    bool b = true;
    std::string text = "kept";
    EXPECT_FALSE(entry.get(i));
    EXPECT_FALSE(entry.get(u));
    EXPECT_FALSE(entry.getLong(i));
    EXPECT_FALSE(entry.getUnsignedLong(u));
    EXPECT_FALSE(entry.get(l));
    EXPECT_FALSE(entry.get(ul));
    EXPECT_FALSE(entry.get(b));
    EXPECT_FALSE(entry.getText(text));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(ul, 7u);
    EXPECT_TRUE(b);
    EXPECT_EQ(text, "kept");

    EXPECT_EQ(static_cast<int32_t>(entry), 0);
    EXPECT_EQ(static_cast<uint64_t>(entry), 0u);
    EXPECT_FALSE(static_cast<bool>(entry));
    EXPECT_EQ(&entry.value(), &params.value("other"));
    EXPECT_EQ(entry.value(), "");
    EXPECT_EQ(params.stringValue("missing", "dflt"), "dflt");
    EXPECT_FALSE(params.boolValue("missing", false));
    EXPECT_TRUE(entriesOf(params).empty());
}

TEST(ParamsTest, TypedWrites)
{
    Params params;
    params["b1"] = true;
    params["b0"] = false;
    params["i32"] = int32_t(-5);
    params["u32"] = std::numeric_limits<uint32_t>::max();
    params["i64"] = std::numeric_limits<int64_t>::min();
    params["u64"] = std::numeric_limits<uint64_t>::max();
    params["c"] = "text";
    params["s"] = std::string("a b");
    params["s"] = std::string("replaced");
    params["copy"] = params["c"];
    params["copyConst"] = static_cast<const Params&>(params)["i32"];
    params["copyAbsent"] = params["nothing"];

    const std::map<std::string, std::string> expected = {
        {"b0", "0"},
        {"b1", "1"},
        {"c", "text"},
        {"copy", "text"},
        {"copyAbsent", ""},
        {"copyConst", "-5"},
        {"i32", "-5"},
        {"i64", "-9223372036854775808"},
        {"s", "replaced"},
        {"u32", "4294967295"},
        {"u64", "18446744073709551615"},
    };
    EXPECT_EQ(entriesOf(params), expected);

    int32_t asInt = 0;
    bool asBool = false;
    EXPECT_TRUE(params["b1"].get(asInt));
    EXPECT_TRUE(params["b1"].get(asBool));
    EXPECT_EQ(asInt, 1);
    EXPECT_TRUE(asBool);
}

TEST(ParamsTest, EntriesAreOrderedByteWiseAndCopied)
{
    Params params;
    params.setText("\xe9t\xe9", "1");
    params.setText("a", "2");
    params.setText("_", "3");
    params.setText("B", "4");
    std::string order;
    for (const auto& entry : params)
        order += entry.first + "|";
    EXPECT_EQ(order, "B|_|a|\xe9t\xe9|");

    Params copy = params;
    copy.setText("a", "changed");
    EXPECT_EQ(params.value("a"), "2");
    EXPECT_EQ(copy.value("a"), "changed");
}

TEST(ParamsTest, SubParamsHandsDownTheChildEntries)
{
    const Params parent = makeParams({{"a.x", "1"},
                                      {"a.b.y", "2"},
                                      {"ab.z", "3"},
                                      {"a", "4"},
                                      {".q", "5"},
                                      {"b.x", "6"},
                                      {"A.x", "7"}});
    const std::map<std::string, std::string> expected = {{"x", "1"}, {"b.y", "2"}};
    EXPECT_EQ(entriesOf(parent.subParams("a")), expected);

    const std::map<std::string, std::string> uart = {{"baud", "9600"}, {"fifo.depth", "16"}};
    EXPECT_EQ(entriesOf(makeParams({{"uart.baud", "9600"},
                                    {"uart.fifo.depth", "16"},
                                    {"uart", "x"},
                                    {"uartx.baud", "1"}})
                            .subParams("uart")),
              uart);

    const std::map<std::string, std::string> emptyRest = {{"", "v"}};
    EXPECT_EQ(entriesOf(makeParams({{"c.", "v"}}).subParams("c")), emptyRest);
    EXPECT_TRUE(entriesOf(parent.subParams("")).empty());
}

TEST(ParamsTest, UpdateAndAddWithPrefixOverwrite)
{
    Params params = makeParams({{"x", "1"}, {"core.x", "old"}});
    const Params other = makeParams({{"x", "2"}, {"y", "3"}});
    params.update(other);
    params.addWithPrefix("core", other);
    const std::map<std::string, std::string> expected = {
        {"core.x", "2"}, {"core.y", "3"}, {"x", "2"}, {"y", "3"}};
    EXPECT_EQ(entriesOf(params), expected);
}

struct SubstitutionCase {
    const char* text;
    uint64_t start;
    uint64_t end;
    const char* result;
    std::vector<Params::SubstitutionError> errors;
};

TEST(ParamsTest, SubstituteExpandsReferencesAndReportsInputPositions)
{
    const Params params =
        makeParams({{"n", "7"}, {"long", "0123456789"}, {"ref", "${n}"}, {"a_1", "A"}, {"", "E"}});
    const uint64_t all = kl::kNoPosition;
    const SubstitutionCase cases[] = {
        {"${n}-$n-$$-${missing}-${", 0, all, "7-7-$-${missing}-${", {{"missing", 13}, {"", 24}}},
        {"plain", 0, all, "plain", {}},
        {"$ref", 0, all, "${n}", {}},
        {"${long}$n.$a_1x$a_1", 0, all, "01234567897.$a_1xA", {{"a_1x", 11}}},
        {"$long$x", 0, all, "0123456789$x", {{"x", 6}}},
        {"$n$", 0, all, "7$", {{"", 3}}},
        {"x${", 0, all, "x${", {{"", 3}}},
        {"${}$n", 0, all, "${}7", {{"", 2}}},
        {"$1$n", 0, all, "$17", {{"", 1}}},
        {"$-", 0, all, "$-", {{"", 1}}},
        {"${$}${n", 0, all, "$${n", {{"n", 6}}},
        {"$$n", 0, all, "$n", {}},
        {"${n}$nope$n", 0, all, "7$nope7", {{"nope", 5}}},
        {"$n $n", 2, all, "$n 7", {}},
        {"$n7$n", 0, 3, "$n7$n", {{"n7", 1}, {"", 4}}},
        {"$n$n", 0, 3, "7$n", {{"", 3}}},
        {"$nn", 0, 2, "7n", {}},
        // Past the end position a name without braces is empty; braces and "$$" still count.
        {"$n $n", 0, 2, "7 $n", {{"", 4}}},
        {"$n ${n} $$ $x", 0, 2, "7 7 $ $x", {{"", 12}}},
        {"ab$", 0, 1, "ab$", {{"", 3}}},
        {"a $n ${n", 0, 1, "a $n ${n", {{"", 3}, {"n", 7}}},
    };
    for (const SubstitutionCase& row : cases) {
        SCOPED_TRACE(std::string("text \"") + row.text + "\"");
        std::vector<Params::SubstitutionError> errors = {{"earlier", 99}};
        EXPECT_EQ(params.substitute(row.text, errors, row.start, row.end), row.result);
        ASSERT_EQ(errors.size(), row.errors.size() + 1);
        EXPECT_EQ(errors[0].name, "earlier");
        for (std::size_t i = 0; i < row.errors.size(); ++i) {
            EXPECT_EQ(errors[i + 1].name, row.errors[i].name);
            EXPECT_EQ(errors[i + 1].position, row.errors[i].position);
        }
    }
}

TEST(ParamsTest, ParseAssignment)
{
    const struct {
        const char* text;
        bool ok;
        const char* name;
        const char* value;
    } cases[] = {
        {"a=1", true, "a", "1"},
        {" \tcpu.freq \n= 100 MHz \n", true, "cpu.freq", "100 MHz"},
        {"x=y=z", true, "x", "y=z"},
        {"novalue", false, "", ""},
        {"=1", false, "", ""},
        {"a=", false, "", ""},
        {" a = \t", false, "", ""},
        {"\r=1", true, "\r", "1"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string("text \"") + row.text + "\"");
        Params params;
        EXPECT_EQ(params.parseAssignment(row.text), row.ok);
        std::map<std::string, std::string> expected;
        if (row.ok)
            expected[row.name] = row.value;
        EXPECT_EQ(entriesOf(params), expected);
    }
}

} // namespace
