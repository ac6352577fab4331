#include "selk/SelkRecords.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkJsonParser.h"
#include "selk/SelkJsonText.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;

template <typename Record>
std::string text(void (*write)(SelkU64JsonEncoder&, const Record&), const Record& record)
{
    SelkU64JsonEncoder e;
    write(e, record);
    std::ostringstream out;
    EXPECT_EQ(printU64JsonWords(0, e.data(), e.size(), out), E_ok);
    return out.str();
}

SelkU64JsonEncoder fromText(const std::string& json)
{
    SelkU64JsonEncoder e;
    parseJsonToU64Json(json, e);
    return e;
}

TEST(SelkRecords, WrittenMembersFollowTheirRules)
{
    ResourceInfo plain;
    ResourceInfo parameter;
    parameter.name = "p";
    parameter.isParameter = true;
    parameter.parameterInfo.initOnly = true;
    ResourceInfo full;
    full.rscId = 4;
    full.name = "R0";
    full.cname = "R0";
    full.description = "d";
    full.bitWidth = 32;
    full.type = "numeric";
    full.enums.push_back({SelkValue(uint64_t(1)), "ON", ""});
    full.rwMode = "r";
    full.subRscId = 0;
    full.tags["b"] = SelkValue(true);
    full.tags["a"] = SelkValue(uint64_t(2));
    full.parentRscId = 1;
    full.isRegister = true;
    full.registerInfo.lsbOffset = 0;
    full.registerInfo.hasCanonicalRn = true;
    full.registerInfo.canonicalRn = 7;
    full.registerInfo.resetData = {5};

    const std::pair<std::string, std::string> cases[] = {
        {text(writeResourceInfo, plain), R"({"rscId":18446744073709551615,"name":"","cname":"","bitWidth":0})"},
        {text(writeResourceInfo, parameter),
         R"({"name":"p","cname":"","bitWidth":0,"parameterInfo":{"initOnly":true}})"},
        {text(writeResourceInfo, full),
         R"({"rscId":4,"name":"R0","cname":"R0","description":"d","bitWidth":32,"type":"numeric",)"
         R"("enums":[{"value":1,"symbol":"ON"}],"rwMode":"r","subRscId":0,"tags":{"a":2,"b":true},"parentRscId":1,)"
         R"("registerInfo":{"canonicalRn":7,"lsbOffset":0,"resetData":[5]}})"},
        {text(writeInstantiationResult, InstantiationResult{true, {}}), R"({"success":true,"errors":[]})"},
        {text(writeInstantiationIssue, InstantiationIssue{"error", "c", "m", ""}),
         R"({"code":"c","message":"m","severity":"error"})"},
        {text(writeFunctionSupportRequest, FunctionSupportRequest{"f", {}}), R"({"name":"f"})"},
        {text(writeFunctionSupportRequest, FunctionSupportRequest{"f", {"a", "b"}}),
         R"({"name":"f","args":["a","b"]})"},
        {text(writeInstanceInfo, InstanceInfo{3, "client.x"}), R"({"instId":3,"instName":"client.x"})"},
    };
    for (const auto& [got, expected] : cases)
        EXPECT_EQ(got, expected);

    SelkU64JsonEncoder e;
    writeResourceInfo(e, full);
    writeResourceInfo(e, parameter);
    SelkU64JsonReader reader(e.words());
    ResourceInfo back;
    readResourceInfo(reader, back);
    EXPECT_EQ(back.rscId, 4u);
    EXPECT_EQ(back.tags.size(), 2u);
    EXPECT_TRUE(back.isRegister);
    EXPECT_FALSE(back.isParameter);
    EXPECT_TRUE(back.registerInfo.hasCanonicalRn);
    EXPECT_FALSE(back.registerInfo.hasAddressOffset);
    EXPECT_EQ(back.registerInfo.lsbOffset, 0u);
    EXPECT_EQ(back.enums.at(0).symbol, "ON");
    ResourceInfo backParameter;
    readResourceInfo(reader, backParameter);
    EXPECT_EQ(backParameter.rscId, ResourceInfo::kNone);
    EXPECT_TRUE(backParameter.isParameter);
    EXPECT_TRUE(backParameter.parameterInfo.initOnly);
    EXPECT_TRUE(reader.atEnd());
}

TEST(SelkRecords, ParameterIdsLsbOffsetsAndFalseFlagsAsGoldenJson)
{
    ResourceInfo parameterZero;
    parameterZero.rscId = 0;
    parameterZero.name = "p";
    parameterZero.isParameter = true;
    ResourceInfo parameterNone = parameterZero;
    parameterNone.rscId = ResourceInfo::kNone;
    parameterNone.parameterInfo.topology = true;
    ResourceInfo fieldNoOffset;
    fieldNoOffset.rscId = 2;
    fieldNoOffset.name = "f";
    fieldNoOffset.isRegister = true;
    ResourceInfo fieldZero = fieldNoOffset;
    fieldZero.registerInfo.lsbOffset = 0;
    const std::pair<std::string, std::string> cases[] = {
        // A parameter with id 0 writes it, flags false stay out (an empty parameterInfo object).
        {text(writeResourceInfo, parameterZero), R"({"rscId":0,"name":"p","cname":"","bitWidth":0,"parameterInfo":{}})"},
        {text(writeResourceInfo, parameterNone),
         R"({"name":"p","cname":"","bitWidth":0,"parameterInfo":{"topology":true}})"},
        {text(writeResourceInfo, fieldNoOffset), R"({"rscId":2,"name":"f","cname":"","bitWidth":0,"registerInfo":{}})"},
        {text(writeResourceInfo, fieldZero),
         R"({"rscId":2,"name":"f","cname":"","bitWidth":0,"registerInfo":{"lsbOffset":0}})"},
    };
    for (const auto& [got, expected] : cases) {
        EXPECT_EQ(got, expected);
        // A false flag is never written.
        EXPECT_EQ(got.find("false"), std::string::npos);
    }
}

struct FailureCase {
    const char* json;
    std::function<void(SelkU64JsonReader&)> read;
    int32_t code;
    const char* message;
    const char* data;
};

TEST(SelkRecords, ReaderFailuresNameTheOutermostMember)
{
    auto instance = [](SelkU64JsonReader& r) {
        InstanceInfo record;
        readInstanceInfo(r, record);
    };
    auto resource = [](SelkU64JsonReader& r) {
        ResourceInfo record;
        readResourceInfo(r, record);
    };
    auto element = [](SelkU64JsonReader& r) {
        EnumElementInfo record;
        readEnumElementInfo(r, record);
    };
    const FailureCase cases[] = {
        {"{instId:1}", instance, E_unknown_member, "Unknown object member.", "{name:\"instName\"}"},
        {"{instId:'1', instName:'x'}", instance, E_type_mismatch, "Cannot convert non-numeric type to Number.",
         "{name:\"instId\"}"},
        {"{name:'r', cname:'r', bitWidth:1, parameterInfo:{initOnly:3}}", resource, E_type_mismatch,
         "Cannot convert value to bool.", "{name:\"parameterInfo\"}"},
        {"{value:1, symbol:2}", element, E_type_mismatch, "Value is not a string.", "{name:\"symbol\"}"},
    };
    for (const FailureCase& c : cases) {
        SelkU64JsonEncoder e = fromText(c.json);
        SelkU64JsonReader reader(e.words());
        try {
            c.read(reader);
            ADD_FAILURE() << c.json;
        } catch (const SelkErrorExceptionString& error) {
            EXPECT_EQ(error.getErrorCode(), c.code) << c.json;
            EXPECT_EQ(error.getMessage(), c.message) << c.json;
            EXPECT_EQ(error.getData(), c.data) << c.json;
        }
    }
}

TEST(SelkRecords, UnknownMembersAreSkippedAndListsRead)
{
    SelkU64JsonEncoder e = fromText("[{x:[1,{y:2}], instName:'a', instId:1}, {instId:2, instName:'b', z:null}]");
    SelkU64JsonReader reader(e.words());
    std::vector<InstanceInfo> list;
    readInstanceInfoArray(reader, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].instName, "a");
    EXPECT_EQ(list[1].instId, 2u);
    EXPECT_TRUE(reader.atEnd());

    SelkU64JsonEncoder answer = fromText("{running:true, tickHz:1000, ticks:{__SelkU64H:1, __Selk64L:2}}");
    SelkU64JsonReader answerReader(answer.words());
    SimulationTimeAnswer time;
    readSimulationTimeAnswer(answerReader, time);
    EXPECT_EQ(time.ticks, (uint64_t(1) << 32) | 2);
    EXPECT_EQ(time.tickHz, 1000u);
    EXPECT_TRUE(time.running);
}

TEST(SelkRecords, ListCountsAreBoundedByTheirWords)
{
    // An array that claims four billion elements in four words.
    const std::vector<uint64_t> words{0xA000000000000004ull, 0xFFFFFFFFull, 0xB000000000000002ull, 0};
    SelkU64JsonReader reader(words);
    std::vector<InstanceInfo> list;
    EXPECT_THROW(readInstanceInfoArray(reader, list), SelkErrorU64JsonEncodingError);
}

} // namespace
