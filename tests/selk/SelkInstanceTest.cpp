/*
 * Exercises instances end to end: registering with a global instance, calling one another, handing
 * over C++ pointers and serving functions by proxy. A call goes from an instance's function caller
 * through the global instance to the decoder of the target, and comes back as an error code plus a
 * decoded value. Two helpers make the inner workings visible: a proxy interface that logs requests
 * while delivering them, and a service that echoes the ids it was sent. Apart from the check of
 * altered pointer records, each test declares its own global instance first, so that it outlives
 * the instances registered with it.
 */
#include "selk/SelkInstance.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkRequest.h"
#include "selk/SelkU64Json.h"

#include "runtime/platform/Process.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

constexpr SelkU64JsonEncodedName kText("text");
constexpr SelkU64JsonEncodedName kInstId("instId");

// Delivers at once and keeps the request id and target of every request it passes on.
class SpyProxy : public SelkProxyInterface {
public:
    // Delivery happens on the caller's stack, so a request has been handled by the time this
    // returns.
    void forwardMessage(SelkInterface* endpoint, uint64_t target, const uint64_t* message) override
    {
        // Tells requests from other messages by the top byte of the first word; the rest is
        // delivered unrecorded. Recording before delivery keeps the log in sending order even when
        // the handling of a request sends further ones.
        if ((message[0] >> 56) == 0xE0)
            requests.push_back({message[1], target});
        endpoint->selkHandleMessage(message);
    }
    // Nothing is ever queued here, so there is nothing to process.
    int32_t processProxiedMessages(bool) override { return E_current_thread_does_not_have_a_message_queue; }
    std::vector<std::pair<uint64_t, uint64_t>> requests;
};

// An instance with two functions of its own: "svc_echo" answers its text and the instId it was sent,
// "svc_echoLonger" exists only for prefix checks.
class Service : public SelkInstance {
public:
    // The base constructor registers the instance first; the functions are added to its decoder
    // afterwards. Both names share one handler, as the second is there just to be found or not
    // found.
    Service(SelkConnectionInterface* connection, const std::string& name)
        : SelkInstance(connection, name, THROW_ON_ERROR)
    {
        getDecoder().registerFunction(this, "svc_echo", &Service::echo,
                                      "{description:'Echo.', args:{instId:{type:'NumberU64'}, text:{type:'String', "
                                      "defval:'', description:'Echoed.'}, count:{type:'NumberU64', optional:true, "
                                      "defval:0}}, errors:['E_unknown_instance_id'], retval:{type:'Object'}}",
                                      "Service");
        getDecoder().registerFunction(this, "svc_echoLonger", &Service::echo,
                                      "{description:'Echo.', args:{}, retval:{type:'Object'}}", "Service");
    }
    // Answers with the instId argument as well as the target of the request, so that a test can
    // see whether a proxied call had both changed to the service's id.
    void echo(SelkIncomingRequest& request)
    {
        const std::string text = request.getArg<std::string>(kText);
        // Stays 0 when the request carries no instId.
        uint64_t instId = 0;
        request.getOptionalArg(kInstId, instId);
        // The result is written between beginResult and closeResponse. The object writer sits in
        // its own block so that it has finished before the response is closed and sent.
        SelkU64JsonEncoder& result = request.beginResult();
        {
            SelkU64JsonObjectWriter object = result.beginObject();
            object.addMember(kText, text);
            object.addMember(kInstId, instId);
            object.addMember(SelkU64JsonEncodedName("target"), request.getTargetInstId());
        }
        getDecoder().sendResponse(request, request.closeResponse());
    }
};

// A request id holds the sender's instance id in the upper 32 bits and a counter starting at 1 in
// the lower 32. Instance 5 therefore sends 0x0000000500000001 first.
TEST(SelkInstanceCalls, RequestIdsCarryTheSenderFromTheRegistrationOn)
{
    SelkGlobalInstance global;
    SpyProxy spy;
    global.setProxyInterface(&spy);
    SelkInstance filler(&global, "component.a", SelkInstance::THROW_ON_ERROR);
    SelkInstance filler2(&global, "component.b", SelkInstance::THROW_ON_ERROR);
    SelkInstance filler3(&global, "component.c", SelkInstance::THROW_ON_ERROR);
    // Drops the requests of the three fillers, leaving the log to the instance under test.
    spy.requests.clear();
    SelkInstance instance(&global, "component.d", SelkInstance::THROW_ON_ERROR);
    // The expected request ids below contain this number, so a different id would make them
    // meaningless.
    ASSERT_EQ(instance.getInstanceId(), 5u);
    SelkValue answer;
    ASSERT_EQ(instance.getFunctionCaller().instance_ping(2, SelkValue("x"), answer), E_ok);
    // Registration, then the shutdown subscription (event_getEventSource, eventStream_create), then the ping.
    ASSERT_EQ(spy.requests.size(), 4u);
    // The registration goes out with request id 0, since the sender has no instance id until it is
    // answered.
    EXPECT_EQ(spy.requests[0], std::make_pair(uint64_t(0), uint64_t(0)));
    EXPECT_EQ(spy.requests[1], std::make_pair(uint64_t(0x0000000500000001ull), uint64_t(0)));
    EXPECT_EQ(spy.requests[2], std::make_pair(uint64_t(0x0000000500000002ull), uint64_t(0)));
    EXPECT_EQ(spy.requests[3], std::make_pair(uint64_t(0x0000000500000003ull), uint64_t(2)));
    // The spy is destroyed before the global instance, which must not be left holding a pointer to
    // it.
    global.setProxyInterface(nullptr);
}

TEST(SelkInstanceCalls, OwnFunctionsAnswerPropertiesPingAndTheirList)
{
    SelkGlobalInstance global;
    SelkInstance instance(&global, "component.uart", SelkInstance::THROW_ON_ERROR);
    // Set by the test, in contrast to instId and instName, which the instance supplies itself.
    instance.setProperty("componentType", SelkValue("Peripheral"));
    SelkInstance client(&global, "client.debugger", SelkInstance::THROW_ON_ERROR);
    SelkFunctionCaller& caller = client.getFunctionCaller();

    std::map<std::string, SelkValue> properties;
    ASSERT_EQ(caller.instance_getProperties(instance.getInstanceId(), properties), E_ok);
    EXPECT_EQ(properties.at("instId").payload(), instance.getInstanceId());
    EXPECT_EQ(properties.at("instName").text(), "component.uart");
    EXPECT_EQ(properties.at("componentType").text(), "Peripheral");

    SelkU64JsonEncoder object;
    {
        SelkU64JsonObjectWriter writer = object.beginObject();
        writer.addMember(kText, std::string("payload"));
    }
    // The payload is encoded and read back to get an object as a SelkValue, which shows that ping
    // returns nested data and not just plain values.
    SelkU64JsonReader reader(object.words());
    const SelkValue payload = reader.read();
    SelkValue answer;
    ASSERT_EQ(caller.instance_ping(instance.getInstanceId(), payload, answer), E_ok);
    ASSERT_EQ(answer.getType(), SelkValue::Object);
    std::map<std::string, SelkValue> members;
    SelkU64JsonReader back;
    back.init(answer);
    back.readMap(members);
    EXPECT_EQ(members.at("text").text(), "payload");
    EXPECT_EQ(members.size(), 1u);
    // Built by hand to send a ping without any payload. The result starts as true, so the Null
    // seen afterwards must come from the answer.
    SelkRequest bare;
    bare.setMethod("instance_ping", instance.getInstanceId());
    SelkValue none(true);
    ASSERT_EQ(caller.call(bare, none), E_ok);
    EXPECT_EQ(none.getType(), SelkValue::Null);

    std::map<std::string, FunctionInfo> functions;
    ASSERT_EQ(caller.instance_getFunctionInfo(instance.getInstanceId(), functions, ""), E_ok);
    for (const char* name : {"instance_getCppInterfaceSelkInstance", "instance_getProperties", "instance_ping",
                             "instance_registerProxyFunction", "instance_unregisterProxyFunction"})
        EXPECT_EQ(functions.count(name), 1u) << name;
    const FunctionInfo& pointer = functions.at("instance_getCppInterfaceSelkInstance");
    EXPECT_EQ(pointer.retval.type, "CppInterfacePointer");
    EXPECT_NE(pointer.description.find("If this function is present it always returns a non-null pointer."),
              std::string::npos);
}

// Both callers belong to the same instance and differ in how they report a failure: one returns
// the code and keeps the text for getLastError, the other throws an exception with the same code
// and text.
TEST(SelkInstanceCalls, ThrowingAndReturningCallersReportTheSameError)
{
    SelkGlobalInstance global;
    SelkInstance client(&global, "client.debugger", SelkInstance::THROW_ON_ERROR);
    InstanceInfo info;
    // No instance has id 42 here, so the lookup has to fail.
    EXPECT_EQ(client.getReturningCaller().instanceRegistry_getInstanceInfoByInstId(42, info), E_unknown_instance_id);
    EXPECT_EQ(client.getReturningCaller().getLastError(),
              "instance with this id is not registered in the instance registry");
    try {
        client.getThrowingCaller().instanceRegistry_getInstanceInfoByInstId(42, info);
        // Does not leave the test, unlike FAIL, so the check after the handler still runs.
        ADD_FAILURE() << "no exception";
    } catch (const SelkErrorExceptionString& e) {
        EXPECT_EQ(e.getErrorCode(), E_unknown_instance_id);
        EXPECT_EQ(e.getMessage(), "instance with this id is not registered in the instance registry");
    }
    // Switches what getFunctionCaller hands out: the same failing call now returns its code where
    // it would have thrown before.
    client.setThrowOnError(false);
    EXPECT_EQ(client.getFunctionCaller().instanceRegistry_getInstanceInfoByInstId(42, info), E_unknown_instance_id);
}

// A name becomes free in two ways: when the instance goes out of scope, and when it unregisters
// while the object lives on.
TEST(SelkInstanceCalls, DestructionAndExplicitUnregistrationFreeTheName)
{
    SelkGlobalInstance global;
    SelkInstance client(&global, "client.debugger", SelkInstance::THROW_ON_ERROR);
    InstanceInfo info;
    {
        SelkInstance passing(&global, "component.passing", SelkInstance::THROW_ON_ERROR);
        EXPECT_EQ(client.getFunctionCaller().instanceRegistry_getInstanceInfoByName("component.passing", info), E_ok);
        EXPECT_EQ(info.instId, passing.getInstanceId());
    }
    EXPECT_EQ(client.getReturningCaller().instanceRegistry_getInstanceInfoByName("component.passing", info),
              E_unknown_instance_name);

    SelkInstance leaving(&global, "component.leaving", SelkInstance::THROW_ON_ERROR);
    EXPECT_EQ(leaving.unregisterInstance(), E_ok);
    EXPECT_FALSE(leaving.isRegistered());
    // The second attempt finds nothing to unregister and is answered with an error.
    EXPECT_EQ(leaving.unregisterInstance(), E_internal_error);
    // Would throw if the name were still taken. The first holder still exists at this point, but
    // no longer as a registered instance.
    SelkInstance successor(&global, "component.leaving", SelkInstance::THROW_ON_ERROR);
    EXPECT_TRUE(successor.isRegistered());
}

TEST(SelkInstancePointers, ACompatibleRecordHandsOverTheInstance)
{
    SelkGlobalInstance global;
    SelkInstance target(&global, "component.target", SelkInstance::THROW_ON_ERROR);
    SelkInstance client(&global, "client.manager", SelkInstance::THROW_ON_ERROR);
    SelkInstance* pointer = nullptr;
    ASSERT_EQ(client.getFunctionCaller().getCppInterface(target.getInstanceId(), "SelkInstance", &pointer), E_ok);
    EXPECT_EQ(pointer, &target);
    // The pointer still holds the target from the call before, so the null checked next shows that
    // a failed lookup clears it.
    EXPECT_EQ(client.getReturningCaller().getCppInterface(target.getInstanceId(), "Missing", &pointer),
              E_function_not_supported_by_instance);
    EXPECT_EQ(pointer, nullptr);
}

// One way to alter a freshly made record; change edits it in place.
struct PointerCase {
    const char* name;
    void (*change)(CppInterfacePointer&);
};

// Process id, type name, type hash and size must all match. Each row alters one of them and leaves
// the others alone, and the untouched first row shows that the record is compatible to begin with.
TEST(SelkInstancePointers, AnyDifferenceInTheRecordIsIncompatible)
{
    const PointerCase cases[] = {
        {"as made", [](CppInterfacePointer&) {}},
        {"other process", [](CppInterfacePointer& r) { r.pid += 1; }},
        {"derived type", [](CppInterfacePointer& r) { r.typeidName = typeid(Service).name(); }},
        {"other hash", [](CppInterfacePointer& r) { r.typeidHashCode ^= 1; }},
        {"other size", [](CppInterfacePointer& r) { r.size += 8; }},
    };
    // Has no connection: the record is made from the object alone, without any call.
    SelkInstance instance(nullptr, "", 0);
    for (const PointerCase& row : cases) {
        CppInterfacePointer record = makeCppInterfacePointer(&instance, typeid(SelkInstance), sizeof(SelkInstance));
        row.change(record);
        EXPECT_EQ(isCompatibleWith(record, typeid(SelkInstance), sizeof(SelkInstance)),
                  std::string(row.name) == "as made")
            << row.name;
    }
}

// Registers the service's function with instance 0, the global instance, and calls it there.
TEST(SelkInstanceProxies, ACallToTheProxyIsAnsweredByTheTarget)
{
    SelkGlobalInstance global;
    Service service(&global, "component.service");
    SelkInstance client(&global, "client.debugger", SelkInstance::THROW_ON_ERROR);
    SelkFunctionCaller& caller = client.getReturningCaller();
    ASSERT_EQ(caller.instance_registerProxyFunction(0, "svc_echo", service.getInstanceId()), E_ok);

    SelkRequest request;
    request.setMethod("svc_echo", 0);
    request.addParam(kText, std::string("through"));
    std::map<std::string, SelkValue> answer;
    ASSERT_EQ(caller.call(request, answer), E_ok);
    EXPECT_EQ(answer.at("text").text(), "through");
    // The request was addressed to 0, yet both ids are the service's: the argument and the target
    // are rewritten on the way.
    EXPECT_EQ(answer.at("instId").payload(), service.getInstanceId());
    EXPECT_EQ(answer.at("target").payload(), service.getInstanceId());

    // The copied description keeps what is set and drops the errors and empty defaults.
    std::map<std::string, FunctionInfo> functions;
    ASSERT_EQ(caller.instance_getFunctionInfo(0, functions, "svc_echo"), E_ok);
    ASSERT_EQ(functions.count("svc_echo"), 1u);
    const FunctionInfo& info = functions.at("svc_echo");
    EXPECT_EQ(info.args.at("text").description, "Echoed.");
    EXPECT_EQ(info.args.at("text").defval.getType(), SelkValue::Null);
    EXPECT_TRUE(info.args.at("count").optional);
    // The default 0 counts as empty just like the empty text above, so both come back as Null,
    // while the optional flag is kept.
    EXPECT_EQ(info.args.at("count").defval.getType(), SelkValue::Null);
    EXPECT_EQ(info.retval.type, "Object");

    ASSERT_EQ(caller.instance_unregisterProxyFunction(0, "svc_echo"), E_ok);
    SelkRequest after;
    after.setMethod("svc_echo", 0);
    after.addParam(kText, std::string("x"));
    EXPECT_EQ(caller.call(after), E_function_not_supported_by_instance);
    // Removing the proxy frees the name, so it can be registered again.
    EXPECT_EQ(caller.instance_registerProxyFunction(0, "svc_echo", service.getInstanceId()), E_ok);
}

// A registration that must fail, with the code and the text the caller then reports.
struct ProxyRefusal {
    const char* name;
    uint64_t target; // 0: the service
    int32_t code;
    const char* text;
};

TEST(SelkInstanceProxies, RefusedRegistrationsChangeNothing)
{
    // The first name is one of the instance's own functions. "svc_echoL" is merely the beginning
    // of the service's "svc_echoLonger", so a lookup by prefix must not accept it. Instance 999
    // does not exist, which is still reported as an unknown function name.
    const ProxyRefusal cases[] = {
        {"instance_ping", 0, E_function_already_registered,
         "function was already registered, either as a proxy or a non-proxy function"},
        {"svc_echoL", 0, E_unknown_function_name, "proxy function svc_echoL not known in target instance"},
        {"svc_echo", 999, E_unknown_function_name, "error getting function info for proxy function"},
    };
    SelkGlobalInstance global;
    Service service(&global, "component.service");
    SelkInstance client(&global, "client.debugger", SelkInstance::THROW_ON_ERROR);
    SelkFunctionCaller& caller = client.getReturningCaller();
    for (const ProxyRefusal& row : cases) {
        const uint64_t target = row.target == 0 ? service.getInstanceId() : row.target;
        EXPECT_EQ(caller.instance_registerProxyFunction(0, row.name, target), row.code) << row.name;
        EXPECT_EQ(caller.getLastError(), row.text) << row.name;
    }
    // Succeeds only if the refused attempt with target 999 left no entry behind. Repeating it is
    // then refused, even with the same target.
    ASSERT_EQ(caller.instance_registerProxyFunction(0, "svc_echo", service.getInstanceId()), E_ok);
    EXPECT_EQ(caller.instance_registerProxyFunction(0, "svc_echo", service.getInstanceId()),
              E_function_already_registered);
    EXPECT_TRUE(global.getInstance().getDecoder().hasFunction("svc_echo"));
    EXPECT_FALSE(global.getInstance().getDecoder().hasFunction("svc_echoL"));
}

// The request leaves the target out, and the entry then points to the sender. The service
// therefore sends it itself, with a request built by hand, since the other tests' caller method is
// given a target.
TEST(SelkInstanceProxies, WithoutATargetTheRequesterImplementsTheFunction)
{
    SelkGlobalInstance global;
    Service service(&global, "component.service");
    SelkRequest request;
    request.setMethod("instance_registerProxyFunction", 0);
    request.addParam(SelkU64JsonEncodedName("name"), std::string("svc_echo"));
    ASSERT_EQ(service.getReturningCaller().call(request), E_ok);
    // The proxy table maps a function name to the id of the instance that implements it.
    EXPECT_EQ(global.getInstance().getDecoder().proxyFunctions().at("svc_echo"), service.getInstanceId());
}

} // namespace
