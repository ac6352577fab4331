#include "selk/SelkIncomingRequest.h"

#include "selk/SelkJsonParser.h"
#include "selk/SelkJsonText.h"
#include "selk/SelkRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

Words message(const std::string& text)
{
    SelkU64JsonEncoder e;
    parseJsonToU64Json(text, e);
    return e.words();
}

std::string json(const Words& words)
{
    return u64JsonToString(words.data());
}

TEST(SelkIncomingRequest, MalformedRequestsLeaveWithTheFixedMessage)
{
    Words version = message("{jsonrpc:'2.0', method:'m', id:1}");
    version[0] = (version[0] & ~(uint64_t(0xFF) << 48)) | (uint64_t(0x10) << 48);
    Words shortLength = version;
    shortLength[0] = 0xE020000000000003ull;
    const Words cases[] = {
        version,
        {0xE020000000000003ull, 0, 0},
        shortLength,
        message("{jsonrpc:'2.0', id:1, result:null}"),
        {0xD000000000000000ull},
    };
    for (const Words& words : cases) {
        try {
            SelkIncomingRequest request(words.data(), words.size());
            ADD_FAILURE() << json(words);
        } catch (const SelkErrorExceptionCString& e) {
            EXPECT_EQ(e.getErrorCode(), E_malformatted_request);
            EXPECT_EQ(e.getMessage(), "Received malformatted request. Expecting optional id (NumberU64), mandatory "
                                      "method (String), optional params (Object).");
        }
    }
    EXPECT_THROW(SelkIncomingRequest(cases[4].data()), SelkErrorExceptionCString);
}

TEST(SelkIncomingRequest, ArgumentsUnderTheArgumentCodes)
{
    const Words words =
        message("{jsonrpc:'2.0', method:'m', id:{__SelkU64H:5, __Selk64L:9}, params:{instId:3, n:7, s:1, ok:true}}");
    SelkIncomingRequest request(words.data(), words.size());
    EXPECT_EQ(request.getMethod(), "m");
    EXPECT_EQ(request.getRequestId(), 0x500000009ull);
    EXPECT_EQ(request.getRequesterInstId(), 5u);
    EXPECT_EQ(request.getTargetInstId(), 3u);
    EXPECT_EQ(request.getArg<uint64_t>("n"), 7u);
    EXPECT_TRUE(request.getArg<bool>("ok"));
    EXPECT_EQ(request.getOptionalArg("absent", "fallback"), "fallback");

    const struct {
        std::function<void()> read;
        int32_t code;
        const char* message;
        const char* data;
    } failures[] = {
        {[&] { request.getArg<std::string>("name"); }, E_missing_mandatory_argument, "Missing mandatory argument.",
         "{name:\"name\"}"},
        {[&] { request.getOptionalArg("s", "x"); }, E_argument_type_mismatch, "Value is not a string.", "{name:\"s\"}"},
        {[&] { request.getArg<std::vector<uint64_t>>("n"); }, E_argument_type_mismatch,
         "Expected an array of uint64_t (msb = 0x8 or msb = 0xa)", "{name:\"n\"}"},
    };
    for (const auto& failure : failures) {
        try {
            failure.read();
            ADD_FAILURE();
        } catch (const SelkErrorExceptionString& e) {
            EXPECT_EQ(e.getErrorCode(), failure.code);
            EXPECT_EQ(e.getMessage(), failure.message);
            EXPECT_EQ(e.getData(), failure.data);
            const Words answer = request.setError(e.getErrorCode(), e.getMessage(), e.getData());
            EXPECT_EQ(json(answer),
                      "{jsonrpc:\"2.0\", id:21474836489 /*0x500000009u*/, error:{code:" + std::to_string(failure.code) +
                          " /*" + selkErrorCodeToString(failure.code) + "*/, message:\"" + failure.message +
                          "\", data:" + std::string(failure.data).replace(1, 4, "name") + "}}");
        }
    }
}

TEST(SelkIncomingRequest, ArrayArgumentsAreReadElementByElement)
{
    const Words words = message("{jsonrpc:'2.0', method:'m', id:12, params:{instId:3, n:7, "
                                "values:[{name:'a', value:[1]}, {name:'b', value:'x'}], after:true}}");
    SelkIncomingRequest request(words.data(), words.size());
    std::vector<InstantiationParameterValue> values;
    {
        SelkU64JsonObjectReader cursor = request.getArrayArg("values");
        ASSERT_EQ(cursor.count(), 2u);
        while (!cursor.atEnd()) {
            values.emplace_back();
            readInstantiationParameterValue(cursor.reader(), values.back());
        }
    }
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "a");
    EXPECT_EQ(values[1].value.text(), "x");
    // The other arguments stay readable after the cursor.
    EXPECT_TRUE(request.getArg<bool>("after"));

    const struct {
        const char* name;
        int32_t code;
    } failures[] = {{"missing", E_missing_mandatory_argument}, {"n", E_argument_type_mismatch}};
    for (const auto& failure : failures) {
        try {
            request.getArrayArg(SelkU64JsonEncodedName(failure.name, std::strlen(failure.name)));
            ADD_FAILURE() << failure.name;
        } catch (const SelkErrorExceptionString& e) {
            EXPECT_EQ(e.getErrorCode(), failure.code) << failure.name;
            EXPECT_EQ(e.getData(), std::string("{name:\"") + failure.name + "\"}");
        }
    }
}

TEST(SelkIncomingRequest, ResponsesAreBuiltOnce)
{
    const Words words = message("{jsonrpc:'2.0', method:'m', id:12, params:{}}");
    SelkIncomingRequest request(words.data(), words.size());
    SelkU64JsonEncoder& result = request.beginResult();
    result.writeBool(true);
    EXPECT_EQ(json(request.closeResponse()), "{jsonrpc:\"2.0\", id:12 /*0xcu*/, result:true}");
    EXPECT_EQ(request.closeResponse()[0], 0xE220000000000005ull);

    request.beginResult().writeString("partial");
    const Words error = request.setError(E_malformatted_request, "bad", "");
    EXPECT_EQ(error[3], 0xFFFFFFFFFFFFFF4Full);
    EXPECT_EQ(json(error), "{jsonrpc:\"2.0\", id:12 /*0xcu*/, error:{code:-177 /*E_malformatted_request*/, "
                           "message:\"bad\"}}");
    EXPECT_EQ(json(request.finishResponse()), "{jsonrpc:\"2.0\", id:12 /*0xcu*/, result:null}");
}

TEST(SelkIncomingRequest, NotificationsHaveNoIdAndNoRequester)
{
    const Words words = message("{jsonrpc:'2.0', method:'ev', params:{instId:4}}");
    SelkIncomingRequest request(words.data());
    EXPECT_TRUE(request.isNotification());
    EXPECT_THROW(request.getRequestId(), SelkInternalError);
    const Words answer = request.finishResponse();
    EXPECT_EQ(answer[1], 0u);
    EXPECT_EQ(answer[2], 0u);
}

} // namespace
