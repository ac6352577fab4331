#include "selk/SelkFunctionDecoder.h"

#include "selk/SelkJsonParser.h"
#include "selk/SelkJsonText.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

// Keeps every message handed to it, as format-3 text.
class Recorder : public SelkInterface {
public:
    void selkHandleMessage(const uint64_t* message) override { texts.push_back(u64JsonToString(message)); }
    std::vector<std::string> texts;
};

// A service with one function that answers, one that fails and one that counts its calls.
class Service {
public:
    explicit Service(SelkFunctionDecoder& decoder) : decoder_(decoder)
    {
        decoder.registerFunction(this, "svc_echo", &Service::echo,
                                 "{description:'Echo.', args:{instId:{type:'NumberU64'}, text:{type:'String'},},"
                                 " retval:{type:'String'}}",
                                 "Service");
        decoder.registerFunction(this, "svc_fail", &Service::fail, "{description:'Fails.', args:{}}", "Service");
    }
    void echo(SelkIncomingRequest& request)
    {
        ++calls;
        const std::string text = request.getArg<std::string>("text");
        request.beginResult().writeString(text);
        decoder_.sendResponse(request, request.closeResponse());
    }
    void fail(SelkIncomingRequest&)
    {
        ++calls;
        throw SelkErrorTypeMismatch("Expected object.", "where", E_argument_type_mismatch);
    }
    int calls = 0;

private:
    SelkFunctionDecoder& decoder_;
};

Words message(const std::string& text)
{
    SelkU64JsonEncoder e;
    parseJsonToU64Json(text, e);
    return e.words();
}

struct Fixture {
    Fixture() : log("component.test"), decoder(&log, nullptr), service(decoder)
    {
        decoder.setRemoteSelkInterface(&out);
    }
    // The log lines a message caused, and what was sent.
    std::string handle(const std::string& text)
    {
        const Words words = message(text);
        testsupport::OutputCapture capture;
        decoder.selkHandleMessage(words.data());
        return capture.stop();
    }
    SelkLogChannel log;
    Recorder out;
    SelkFunctionDecoder decoder;
    Service service;
};

struct DispatchCase {
    const char* request;
    const char* response; // empty: nothing sent
    const char* log;
    int calls;
};

TEST(SelkFunctionDecoder, DispatchTable)
{
    const DispatchCase cases[] = {
        {"{jsonrpc:'2.0', id:5, method:'svc_echo', params:{instId:2, text:'hi'}}",
         "{jsonrpc:\"2.0\", id:5, result:\"hi\"}", "", 1},
        {"{jsonrpc:'2.0', id:6, method:'svc_none', params:{instId:2}}",
         "{jsonrpc:\"2.0\", id:6, error:{code:57616 /*E_function_not_supported_by_instance*/, message:\"instance does "
         "not support this function\"}}",
         "", 0},
        {"{jsonrpc:'2.0', method:'svc_none', params:{instId:2}}", "",
         "selkLogError: component.test SelkFunctionDecoder::selkHandleRequest(): notification 'svc_none' not supported "
         "by instance instId=2",
         0},
        {"{jsonrpc:'2.0', id:7, method:'svc_fail', params:{instId:2}}",
         "{jsonrpc:\"2.0\", id:7, error:{code:57644 /*E_argument_type_mismatch*/, message:\"Expected object.\", "
         "data:{name:\"where\"}}}",
         "", 1},
        {"{jsonrpc:'2.0', method:'svc_fail', params:{instId:2}}", "",
         "selkLogError: component.test svc_fail returned E_argument_type_mismatch: Expected object.", 1},
        {"{jsonrpc:'2.0', id:8, method:'svc_echo', params:{instId:2}}",
         "{jsonrpc:\"2.0\", id:8, error:{code:57626 /*E_missing_mandatory_argument*/, message:\"Missing mandatory "
         "argument.\", data:{name:\"text\"}}}",
         "", 1},
        {"{jsonrpc:'2.0', id:9, method:'svc_echo', params:{instId:2, text:'x', extra:1}}",
         "{jsonrpc:\"2.0\", id:9, result:\"x\"}", "", 1},
    };
    for (const DispatchCase& c : cases) {
        Fixture f;
        EXPECT_EQ(f.handle(c.request), c.log) << c.request;
        if (*c.response == '\0') {
            EXPECT_TRUE(f.out.texts.empty()) << c.request;
        } else {
            ASSERT_EQ(f.out.texts.size(), 1u) << c.request;
            EXPECT_EQ(f.out.texts[0], c.response);
        }
        EXPECT_EQ(f.service.calls, c.calls) << c.request;
    }
}

TEST(SelkFunctionDecoder, UnsupportedArgumentsWhenAskedFor)
{
    setenv("SELK_CHECK_UNSUPPORTED_ARGUMENTS", "0x1", 1);
    Fixture f;
    unsetenv("SELK_CHECK_UNSUPPORTED_ARGUMENTS");
    ASSERT_TRUE(f.decoder.checksUnsupportedArguments());
    f.handle("{jsonrpc:'2.0', id:9, method:'svc_echo', params:{instId:2, text:'x', extra:1}}");
    f.handle("{jsonrpc:'2.0', id:10, method:'svc_echo', params:{instId:2, text:'y'}}");
    ASSERT_EQ(f.out.texts.size(), 2u);
    EXPECT_EQ(f.out.texts[0], "{jsonrpc:\"2.0\", id:9, error:{code:57617 /*E_unsupported_argument_name*/, "
                              "message:\"Unsupported argument\", data:{name:\"extra\"}}}");
    EXPECT_EQ(f.out.texts[1], "{jsonrpc:\"2.0\", id:10 /*0xau*/, result:\"y\"}");
    EXPECT_EQ(f.service.calls, 1);
}

TEST(SelkFunctionDecoder, MalformedRequestsAreNotAnswered)
{
    Fixture f;
    Words words = message("{jsonrpc:'2.0', id:5, method:'svc_echo', params:{instId:2, text:'hi'}}");
    words[0] = (words[0] & ~(uint64_t(0xFF) << 48)) | (uint64_t(0x10) << 48);
    try {
        f.decoder.selkHandleMessage(words.data());
        ADD_FAILURE();
    } catch (const SelkErrorException& e) {
        EXPECT_EQ(e.getErrorCode(), E_malformatted_request);
    }
    EXPECT_TRUE(f.out.texts.empty());
    EXPECT_EQ(f.service.calls, 0);
    const Words response = message("{jsonrpc:'2.0', id:5, result:null}");
    EXPECT_THROW(f.decoder.selkHandleMessage(response.data()), SelkInternalError);
    Recorder local;
    f.decoder.forwardResponsesTo(&local);
    f.decoder.selkHandleMessage(response.data());
    EXPECT_EQ(local.texts.size(), 1u);
}

TEST(SelkFunctionDecoder, RegistrationAndDescriptions)
{
    Fixture f;
    EXPECT_THROW(f.decoder.registerFunction(&f.service, "svc_echo", &Service::fail, "{}", "Service"),
                 SelkInternalError);
    f.handle("{jsonrpc:'2.0', id:1, method:'svc_echo', params:{text:'still'}}");
    EXPECT_EQ(f.out.texts.back(), "{jsonrpc:\"2.0\", id:1, result:\"still\"}");

    testsupport::OutputCapture capture;
    f.decoder.registerFunction(&f.service, "svc_trailing", &Service::fail, "{description:'t'} x", "Service");
    f.decoder.registerFunction(&f.service, "svc_unclosed", &Service::fail, "{description:'u'", "Service");
    const std::string log = capture.stop();
    EXPECT_NE(log.find("selkLogError: Service Error while parsing FunctionInfo JSON for function 'svc_trailing':\n"
                       "SelkErrorJsonParseError(errorCode=E_json_parse_error, message=unexpected text after end of "
                       "JSON value ('x'), data=)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("function 'svc_unclosed'"), std::string::npos);
    EXPECT_EQ(u64JsonToString(f.decoder.findFunction("svc_trailing")->functionInfo.rawWords().data()),
              "{description:\"t\"}");
    EXPECT_EQ(f.decoder.findFunction("svc_unclosed")->functionInfo.getType(), SelkValue::Null);

    f.handle("{jsonrpc:'2.0', id:2, method:'instance_getFunctionInfo', params:{prefix:'svc_t'}}");
    EXPECT_EQ(f.out.texts.back(), "{jsonrpc:\"2.0\", id:2, result:{svc_trailing:{description:\"t\"}}}");
    f.handle("{jsonrpc:'2.0', id:3, method:'instance_getFunctionInfo', params:{prefix:'nothing'}}");
    EXPECT_EQ(f.out.texts.back(), "{jsonrpc:\"2.0\", id:3, result:{}}");

    f.decoder.unregisterFunction("svc_trailing");
    EXPECT_FALSE(f.decoder.hasFunction("svc_trailing"));
    EXPECT_THROW(f.decoder.unregisterFunction("svc_trailing"), SelkInternalError);
    f.handle("{jsonrpc:'2.0', id:4, method:'instance_unregisterProxyFunction', params:{name:'svc_echo'}}");
    EXPECT_EQ(f.out.texts.back(), "{jsonrpc:\"2.0\", id:4, error:{code:57639 /*E_unknown_function_name*/, "
                                  "message:\"function was not previously registered as proxy function\"}}");
    EXPECT_TRUE(f.decoder.hasFunction("svc_echo"));
}

TEST(SelkFunctionDecoder, CheckFunctionSupport)
{
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "true"},
        {"[{name:'svc_echo'}, {name:'instance_getFunctionInfo', args:['prefix']}]", "true"},
        {"[{name:'svc_echo', args:['text', 'extra']}]", "false"},
        {"[{name:'svc_missing'}, {}]", "false"},
        {"[{args:[]}]", "error:{code:61201 /*E_unknown_member*/, message:\"Unknown object member.\", "
                        "data:{name:\"name\"}}"},
        {"[{name:'svc_echo', args:['text', 1]}]", "error:{code:61200 /*E_type_mismatch*/, message:\"Value is not a "
                                                  "string.\", data:{name:\"\"}}"},
    };
    for (const auto& [functions, answer] : cases) {
        Fixture f;
        f.handle(std::string("{jsonrpc:'2.0', id:1, method:'instance_checkFunctionSupport', params:{functions:") +
                 functions + "}}");
        ASSERT_EQ(f.out.texts.size(), 1u) << functions;
        const std::string expected =
            std::string("{jsonrpc:\"2.0\", id:1, ") + (answer[0] == 'e' ? "" : "result:") + answer + "}";
        EXPECT_EQ(f.out.texts[0], expected) << functions;
    }
}

} // namespace
