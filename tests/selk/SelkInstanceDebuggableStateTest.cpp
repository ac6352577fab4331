#include "selk/SelkInstanceDebuggableState.h"

#include "SelkTestClient.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using selktest::Client;
using Words = std::vector<uint64_t>;

constexpr SelkU64JsonEncodedName kRequest("request");

auto noArgs = [](SelkU64JsonRequestWriter&) {};

std::string messageOf(const Words& answer)
{
    SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
    return reader.readString();
}

// Debuggable while asked to be and stopped.
class Owner {
public:
    int32_t setRequest(bool on)
    {
        requests.push_back(on);
        requested = on;
        return setCode;
    }
    int32_t getAcknowledge(bool& acknowledge)
    {
        acknowledge = requested && stopped;
        return getCode;
    }

    bool requested = false;
    bool stopped = true;
    int32_t setCode = E_ok, getCode = E_ok;
    std::vector<bool> requests;
};

class DebuggableStateAddOn : public ::testing::Test {
protected:
    void SetUp() override
    {
        addOn = &component.getComposer().getDebuggableStateAddOn();
        addOn->setRequestDelegate = DebuggableStateSetRequestDelegate::fromMember<Owner, &Owner::setRequest>(&owner);
        addOn->getAcknowledgeDelegate =
            DebuggableStateGetAcknowledgeDelegate::fromMember<Owner, &Owner::getAcknowledge>(&owner);
    }
    Words call(const char* method, std::function<void(SelkU64JsonRequestWriter&)> build = noArgs)
    {
        return client.call(method, component.getInstanceId(), build);
    }
    // The acknowledge flag, or nothing for an error answer.
    int acknowledged()
    {
        const Words answer = call("debuggableState_getAcknowledge");
        if (Client::codeOf(answer) != E_ok)
            return -1;
        SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
        return reader.readBool() ? 1 : 0;
    }

    SelkGlobalInstance global;
    SelkInstance component{&global, "component.board.cpu", SelkInstance::THROW_ON_ERROR};
    Client client{global, "client.debugger"};
    Owner owner;
    SelkInstanceDebuggableState* addOn = nullptr;
};

TEST_F(DebuggableStateAddOn, AcknowledgedOnlyWhenRequestedAndStopped)
{
    EXPECT_EQ(acknowledged(), 0);
    const Words set = call("debuggableState_setRequest");
    EXPECT_EQ(Client::codeOf(set), E_ok);
    EXPECT_EQ(set.at(4), 0xCD00000000000000ull) << "a Null result";
    EXPECT_EQ(acknowledged(), 1);
    owner.stopped = false;
    EXPECT_EQ(acknowledged(), 0);
    owner.stopped = true;
    EXPECT_EQ(Client::codeOf(call("debuggableState_setRequest", [](SelkU64JsonRequestWriter& w) {
                  w.addParam(kRequest, false);
              })),
              E_ok);
    EXPECT_EQ(acknowledged(), 0);
    EXPECT_EQ(Client::codeOf(call("debuggableState_setRequest", [](SelkU64JsonRequestWriter& w) {
                  w.addParam(kRequest, true);
              })),
              E_ok);
    EXPECT_EQ(owner.requests, (std::vector<bool>{true, false, true}));
}

TEST_F(DebuggableStateAddOn, FailuresAnswerTheDelegatesCodeWithTheirTexts)
{
    struct Case {
        const char* what;
        int32_t* code;
        const char* method;
        const char* message;
    };
    const Case cases[] = {
        {"set", &owner.setCode, "debuggableState_setRequest", "Failed to set debuggable-state-request flag"},
        {"get", &owner.getCode, "debuggableState_getAcknowledge", "Failed to get debuggable-state-acknowledged flag"},
    };
    for (const Case& c : cases) {
        *c.code = E_simulation_running;
        const Words answer = call(c.method);
        EXPECT_EQ(Client::codeOf(answer), E_simulation_running) << c.what;
        EXPECT_EQ(messageOf(answer), c.message) << c.what;
        *c.code = E_ok;
    }
    // Not a Boolean: refused before the owner hears of it.
    owner.requests.clear();
    const Words wrong = call("debuggableState_setRequest", [](SelkU64JsonRequestWriter& w) {
        w.addParam(kRequest, std::string("yes"));
    });
    EXPECT_EQ(Client::codeOf(wrong), E_argument_type_mismatch);
    EXPECT_TRUE(owner.requests.empty());

    // An owner that set no delegates answers "not implemented".
    SelkInstance other(&global, "component.board.other", SelkInstance::THROW_ON_ERROR);
    SelkInstanceDebuggableState bare(&other);
    for (const Case& c : cases) {
        const Words answer = client.call(c.method, other.getInstanceId(), noArgs);
        EXPECT_EQ(Client::codeOf(answer), E_not_implemented) << c.what;
        EXPECT_EQ(messageOf(answer), c.message) << c.what;
    }
}

TEST_F(DebuggableStateAddOn, AttachesOnceAndOnlyWhereAskedFor)
{
    EXPECT_EQ(&component.getComposer().getDebuggableStateAddOn(), addOn);
    try {
        addOn->attachTo(&component);
        FAIL() << "attached twice";
    } catch (const SelkInternalError& e) {
        EXPECT_EQ(e.getMessage(), "DebuggableState add-on already attached to an SelkInstance");
    }
    SelkInstance other(&global, "component.board.other", SelkInstance::THROW_ON_ERROR);
    EXPECT_EQ(Client::codeOf(client.call("debuggableState_getAcknowledge", other.getInstanceId(), noArgs)),
              E_function_not_supported_by_instance);
    try {
        SelkInstanceDebuggableState second(&component);
        FAIL() << "registered twice";
    } catch (const SelkInternalError& e) {
        EXPECT_EQ(e.getMessage(),
                  "SelkFunctionDecoder::registerFunction(debuggableState_setRequest): function is already registered");
    }
}

} // namespace
