/*
 * Exercises a SelkGlobalInstance as registry, message router, log and plug-in host. Requests enter
 * in two ways: as calls of a registered SelkInstance, which come back as a return code and output
 * values, or as hand-built words given to selkHandleMessage, whose answer lands in an Endpoint
 * registered as a channel. In the second case the upper half of the request id names the instance
 * that gets the answer, so a sender has to be registered before it can expect one. Most tests
 * build a global instance of their own, so ids and channels start from the same values.
 */
#include "selk/SelkGlobalInstance.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkRecords.h"
#include "selk/SelkRequest.h"
#include "selk/SelkU64Json.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;
using testsupport::OutputCapture;

constexpr SelkU64JsonEncodedName kText("text");

// An endpoint that keeps a copy of every message it receives.
class Endpoint : public SelkInterface {
public:
    void selkHandleMessage(const uint64_t* message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The low 48 bits of the first word give the message's length in words, and the mask drops
        // the 16 bits above them. The words are copied, since senders here pass buffers that end
        // with the call.
        received.emplace_back(message, message + (message[0] & 0xFFFFFFFFFFFFull));
    }
    std::vector<Words> messages()
    {
        // Returns a copy made under the lock, so a test can go through it while another thread is
        // still delivering.
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    std::mutex mutex;
    std::vector<Words> received;
};

// Builds a message whose request id the test chooses. Word 1 holds that id: the sender's instance
// id in the upper 32 bits and a running number below, as in (id << 32) | 7. For a notification it
// is 0, whatever was passed, because no answer is wanted.
Words request(const char* method, uint64_t target, uint64_t requestId, bool notification = false)
{
    SelkU64JsonEncoder words;
    {
        SelkU64JsonRequestWriter writer = words.beginRequest(method, target);
        writer.setNotification(notification);
        writer.addParam(kText, std::string("hello"));
    }
    // The writer's block has ended by now, so its destructor has run before the word is
    // overwritten.
    words.words()[1] = notification ? 0 : requestId;
    return words.words();
}

int32_t codeOf(const Words& response)
{
    // A response carries its code in the low half of word 3. The cast restores the sign, and at()
    // throws for a message too short to be a response.
    return static_cast<int32_t>(response.at(3) & 0xFFFFFFFFu);
}

// Asks through the caller's own connection, so it also shows that the caller is registered and
// gets answers. An empty prefix selects the whole registry.
std::vector<InstanceInfo> listOf(SelkInstance& caller, const std::string& prefix)
{
    std::vector<InstanceInfo> list;
    EXPECT_EQ(caller.getReturningCaller().instanceRegistry_getList(list, prefix), E_ok);
    return list;
}

// Id 0 is the global instance's own and 1 is held back for the name "framework.SimulationEngine".
// A component that registers first therefore gets 2, and the engine still gets 1 when it comes
// later. The list is in the order of the ids and not of registration.
TEST(SelkGlobalInstanceRegistry, StartsWithItselfAndReservesOneForTheEngine)
{
    SelkGlobalInstance global;
    SelkInstance first(&global, "component.first", SelkInstance::THROW_ON_ERROR);
    EXPECT_EQ(first.getInstanceId(), 2u);
    EXPECT_EQ(first.getChannelId(), 1);
    SelkInstance engine(&global, "framework.SimulationEngine", SelkInstance::THROW_ON_ERROR);
    EXPECT_EQ(engine.getInstanceId(), 1u);

    const std::vector<InstanceInfo> list = listOf(first, "");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].instId, 0u);
    EXPECT_EQ(list[0].instName, "framework.GlobalInstance");
    EXPECT_EQ(list[1].instName, "framework.SimulationEngine");
    EXPECT_EQ(list[2].instName, "component.first");
    EXPECT_EQ(global.getInstance().getProperties().at("componentName").text(), "SelkGlobalInstance");
}

// The six instances get the ids 2 to 7, so instances[3] has 5 and instances[5] has 7. They are
// released as 5, then 7, and the next two registrations take 7 and then 5, as from a stack.
TEST(SelkGlobalInstanceRegistry, ReleasedIdsAreReusedLastInFirstOut)
{
    SelkGlobalInstance global;
    std::vector<std::unique_ptr<SelkInstance>> instances;
    for (int i = 0; i < 6; ++i)
        instances.push_back(
            std::make_unique<SelkInstance>(&global, "component.i" + std::to_string(i), SelkInstance::THROW_ON_ERROR));
    ASSERT_EQ(instances[3]->getInstanceId(), 5u);
    ASSERT_EQ(instances[5]->getInstanceId(), 7u);
    instances[3].reset();
    instances[5].reset();
    SelkInstance a(&global, "component.a", SelkInstance::THROW_ON_ERROR);
    SelkInstance b(&global, "component.b", SelkInstance::THROW_ON_ERROR);
    EXPECT_EQ(a.getInstanceId(), 7u);
    EXPECT_EQ(b.getInstanceId(), 5u);
    // A released name is not kept: looking it up fails as for an unknown one.
    InstanceInfo info;
    EXPECT_EQ(a.getReturningCaller().instanceRegistry_getInstanceInfoByName("component.i3", info),
              E_unknown_instance_name);
}

// The number is looked for from 1 upwards while the name is taken, giving the plain name, _1 and
// _2 here. The three objects stay alive, which keeps their names taken. The log prefix keeps the
// requested name, while the instance name and the instName property show the registered one.
TEST(SelkGlobalInstanceRegistry, UniquifyAppendsTheFirstFreeSuffix)
{
    SelkGlobalInstance global;
    const uint32_t flags = SelkInstance::THROW_ON_ERROR | SelkInstance::UNIQUIFY;
    SelkInstance first(&global, "client.debugger", flags);
    SelkInstance second(&global, "client.debugger", flags);
    SelkInstance third(&global, "client.debugger", flags);
    EXPECT_EQ(first.getInstanceName(), "client.debugger");
    EXPECT_EQ(second.getInstanceName(), "client.debugger_1");
    EXPECT_EQ(third.getInstanceName(), "client.debugger_2");
    EXPECT_EQ(third.getLogChannel().getPrefix(), "client.debugger");
    EXPECT_EQ(third.getProperties().at("instName").text(), "client.debugger_2");
}

// The same refusal is seen in both modes: with THROW_ON_ERROR the constructor throws, and with
// flags 0 it returns an object that is not registered, with channel id -1 and the reason kept as
// the caller's last error.
TEST(SelkGlobalInstanceRegistry, ATakenNameIsRefusedAndTheInstanceStaysOffline)
{
    SelkGlobalInstance global;
    SelkInstance first(&global, "component.uart", SelkInstance::THROW_ON_ERROR);
    try {
        SelkInstance again(&global, "component.uart", SelkInstance::THROW_ON_ERROR);
        ADD_FAILURE() << "registered twice";
    } catch (const SelkErrorException& e) {
        EXPECT_EQ(e.getErrorCode(), E_instance_already_registered);
        EXPECT_EQ(e.getMessage(), "Failed to register instance.");
    }

    SelkInstance refused(&global, "component.uart", 0);
    EXPECT_FALSE(refused.isRegistered());
    EXPECT_EQ(refused.getChannelId(), -1);
    EXPECT_NE(refused.getReturningCaller().getLastError().find("already registered and uniquify=false"),
              std::string::npos);
    // Calls of an instance that never registered fail at once, with either caller.
    std::vector<InstanceInfo> list;
    EXPECT_EQ(refused.getReturningCaller().instanceRegistry_getList(list, ""), E_not_connected);
    EXPECT_THROW(refused.getThrowingCaller().instanceRegistry_getList(list, ""), SelkErrorException);
    // The global instance and the first component; neither failed attempt left an entry.
    EXPECT_EQ(listOf(first, "").size(), 2u);
    // Registered later under a free name, it works.
    EXPECT_EQ(refused.init("component.uart2", 0), E_ok);
    EXPECT_EQ(refused.getReturningCaller().instanceRegistry_getList(list, "component"), E_ok);
    EXPECT_EQ(list.size(), 2u);
}

// A plain comparison of characters would also match "component.root.ramdevice". The prefix has to
// end at a dot or at the end of the name, so "component.root.ram" finds itself and its child
// "bank0". A prefix without matches gives an empty list and no error.
TEST(SelkGlobalInstanceRegistry, PrefixesMatchWholeLevels)
{
    SelkGlobalInstance global;
    std::vector<std::unique_ptr<SelkInstance>> instances;
    for (const char* name : {"component.root.ramdevice", "component.root.ram", "component.root.ram.bank0"})
        instances.push_back(std::make_unique<SelkInstance>(&global, name, SelkInstance::THROW_ON_ERROR));
    const std::vector<InstanceInfo> list = listOf(*instances[0], "component.root.ram");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].instName, "component.root.ram");
    EXPECT_EQ(list[1].instName, "component.root.ram.bank0");
    EXPECT_TRUE(listOf(*instances[0], "client").empty());
}

// Id 999 belongs to nobody. Both messages are logged, but just the request is answered, with its
// own id in word 1 and an error code; a notification has no sender to answer to.
TEST(SelkGlobalInstanceRouting, UnknownTargetsAreAnsweredOnlyForRequests)
{
    SelkGlobalInstance global;
    Endpoint client;
    std::string name = "client.raw";
    const uint64_t id = global.addInstanceToRegistry(name, global.registerChannel(&client), false, &client);

    OutputCapture out;
    global.selkHandleMessage(request("svc_do", 999, (id << 32) | 7).data());
    global.selkHandleMessage(request("svc_do", 999, 0, true).data());
    const std::string log = out.stop();

    const std::string line =
        "selkLogError: framework.GlobalInstance SelkGlobalInstance::selkHandleMessage(): unknown instance id 999\n";
    EXPECT_EQ(log, line + line);
    const std::vector<Words> answers = client.messages();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][1], (id << 32) | 7);
    EXPECT_EQ(codeOf(answers[0]), E_unknown_instance_id);

    // A single word that cannot be read as a message has nobody to answer, so it is refused by an
    // exception to whoever passed it in.
    const Words object = {0xB000000000000000ull};
    try {
        global.selkHandleMessage(object.data());
        ADD_FAILURE() << "no error";
    } catch (const SelkErrorException& e) {
        EXPECT_EQ(e.getErrorCode(), E_u64json_encoding_error);
    }
}

// Channel two is the middle one of three and has two instances, so its removal must take both
// entries and leave the neighbours and the watcher alone. Its id is the first one given out again,
// and an id beyond the last channel is refused with an exception.
TEST(SelkGlobalInstanceRouting, RemovingAChannelUnregistersItsInstancesAndFreesItsId)
{
    SelkGlobalInstance global;
    SelkInstance watcher(&global, "client.watcher", SelkInstance::THROW_ON_ERROR);
    Endpoint first, second, third;
    const uint64_t one = global.registerChannel(&first);
    const uint64_t two = global.registerChannel(&second);
    const uint64_t three = global.registerChannel(&third);
    std::string a = "client.a", b = "client.b";
    global.addInstanceToRegistry(a, two, false, &second);
    global.addInstanceToRegistry(b, two, false, &second);
    EXPECT_EQ(listOf(watcher, "client").size(), 3u);

    global.unregisterChannel(two);
    const std::vector<InstanceInfo> left = listOf(watcher, "client");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].instName, "client.watcher");
    Endpoint fourth;
    EXPECT_EQ(global.registerChannel(&fourth), two);
    try {
        global.unregisterChannel(three + 5);
        ADD_FAILURE() << "no error";
    } catch (const SelkErrorException& e) {
        EXPECT_EQ(e.getErrorCode(), E_index_out_of_range);
    }
    global.unregisterChannel(one);
}

// An in-process registration names its channel itself, and here it names 77, which was not
// registered. The refusal must leave the registry as it was; otherwise "client.ghost" would be
// listed with no way to reach it.
TEST(SelkGlobalInstanceRouting, ARegistrationNamingNoChannelRegistersNothing)
{
    SelkGlobalInstance global;
    Endpoint client;
    std::string name = "client.raw";
    const uint64_t id = global.addInstanceToRegistry(name, global.registerChannel(&client), false, &client);
    SelkU64JsonEncoder words;
    {
        SelkU64JsonRequestWriter writer = words.beginRequest("instanceRegistry_registerInstance", 0);
        writer.setNotification(false);
        writer.addParam(SelkU64JsonEncodedName("instName"), std::string("client.ghost"));
        writer.addParam(SelkU64JsonEncodedName("channelId"), uint64_t(77));
    }
    // The upper half names the sender, whose endpoint receives the refusal; the running number is
    // simply 0.
    words.words()[1] = id << 32;
    OutputCapture out;
    global.selkHandleMessage(words.data());
    const std::string log = out.stop();
    EXPECT_NE(log.find("channelId is not a valid channel"), std::string::npos) << log;
    const std::vector<Words> answers = client.messages();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(codeOf(answers[0]), E_unsupported_argument_value);
    SelkInstance watcher(&global, "client.watcher", SelkInstance::THROW_ON_ERROR);
    EXPECT_TRUE(listOf(watcher, "client.ghost").empty());
}

// The three messages cover the three forms of the sender in a log line: a registered name, none
// for a notification, and "(unknown instId 12)" for an id that is not registered. The number after
// REQ and RES is the lower half of the request id, 5 for (id << 32) | 5.
TEST(SelkGlobalInstanceLog, LevelOneWritesOneLinePerRoutedMessage)
{
    SelkGlobalInstance global;
    SelkInstance target(&global, "component.root.ram", SelkInstance::THROW_ON_ERROR);
    Endpoint client;
    std::string name = "client.debugger";
    const uint64_t id = global.addInstanceToRegistry(name, global.registerChannel(&client), false, &client);
    global.setLogMessages(1);

    OutputCapture out;
    global.selkHandleMessage(request("instance_ping", target.getInstanceId(), (id << 32) | 5).data());
    global.selkHandleMessage(request("instance_ping", target.getInstanceId(), 0, true).data());
    global.selkHandleMessage(request("instance_ping", target.getInstanceId(), (uint64_t(12) << 32) | 9).data());
    const std::string log = out.stop();
    const std::string to =
        " -> component.root.ram instance_ping(instId:" + std::to_string(target.getInstanceId()) + ", text:\"hello\")\n";
    EXPECT_NE(log.find("SelkGI:REQ:5: client.debugger" + to), std::string::npos) << log;
    EXPECT_NE(log.find("SelkGI:RES:5: client.debugger <- result=null\n"), std::string::npos) << log;
    // The shared text starts with " -> ", so dropping three characters leaves "
    // component.root.ram" and the rest, and the arrow is written once.
    EXPECT_NE(log.find("SelkGI:NOT: ->" + to.substr(3)), std::string::npos) << log;
    EXPECT_NE(log.find("SelkGI:REQ:9: (unknown instId 12)" + to), std::string::npos) << log;
}

// A channel closed on a thread without a message queue while requests keep arriving: they are refused
// and the endpoint sees nothing once the close has returned.
TEST(SelkGlobalInstanceThreads, AChannelClosedWhileRequestsArriveIsNotTouchedAfterwards)
{
    SelkGlobalInstance global;
    Endpoint client;
    std::string clientName = "client.sender";
    const uint64_t clientId = global.addInstanceToRegistry(clientName, global.registerChannel(&client), false, &client);

    // Counts what reaches it and sends no answer. The answers the client gets are therefore
    // refusals made by the global instance.
    struct Guarded : SelkInterface {
        void selkHandleMessage(const uint64_t*) override
        {
            if (closed.load())
                ++afterClose;
            ++seen;
        }
        std::atomic<bool> closed{false};
        std::atomic<int> afterClose{0};
        std::atomic<int> seen{0};
    } target;
    const uint64_t channel = global.registerChannel(&target);
    std::string targetName = "component.target";
    const uint64_t targetId = global.addInstanceToRegistry(targetName, channel, false, &target);

    std::atomic<bool> stop{false};
    std::thread sender([&] {
        // The running number is cut to 16 bits, so it wraps from 65535 to 0 and does not reach the
        // sender's id in the upper half.
        for (uint64_t n = 0; !stop.load(); ++n)
            global.selkHandleMessage(request("svc_do", targetId, (clientId << 32) | (n & 0xFFFF)).data());
    });
    // Closing starts once 50 messages have arrived, so it meets running traffic and not a sender
    // that has yet to start.
    while (target.seen.load() < 50)
        std::this_thread::yield();
    std::thread closer([&] {
        // The flag is set after unregisterChannel() has returned. A message that arrives later
        // breaks the promise that the endpoint is left alone from then on.
        global.unregisterChannel(channel);
        target.closed.store(true);
    });
    closer.join();
    // Waits for 50 more answers, so that requests sent after the close are sure to be among those
    // checked.
    const size_t before = client.messages().size();
    while (client.messages().size() < before + 50)
        std::this_thread::yield();
    stop.store(true);
    sender.join();

    EXPECT_EQ(target.afterClose.load(), 0);
    bool refused = false;
    for (const Words& answer : client.messages()) {
        // A request caught in the middle of the close may end as not connected, and later ones
        // find no such instance. The first kind may be missing, depending on timing; the second
        // has to occur.
        EXPECT_TRUE(codeOf(answer) == E_not_connected || codeOf(answer) == E_unknown_instance_id) << codeOf(answer);
        refused = refused || codeOf(answer) == E_unknown_instance_id;
    }
    EXPECT_TRUE(refused);
}

// The registry changes under the router while 2000 pings pass. The payload is the loop number, so
// an answer mixed up with that of another call would be seen. The churn's instance is destroyed
// before the next is made, which is why the 600 names can be used again, and why just the caller
// is left at the end.
TEST(SelkGlobalInstanceThreads, InstancesRegisterWhileMessagesAreRouted)
{
    SelkGlobalInstance global;
    SelkInstance target(&global, "component.target", SelkInstance::THROW_ON_ERROR);
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (int i = 0; !stop.load(); ++i) {
            SelkInstance passing(&global, "client.passing" + std::to_string(i % 600), SelkInstance::THROW_ON_ERROR);
        }
    });
    SelkInstance caller(&global, "client.caller", SelkInstance::THROW_ON_ERROR);
    for (int i = 0; i < 2000; ++i) {
        SelkValue answer;
        ASSERT_EQ(caller.getReturningCaller().instance_ping(target.getInstanceId(), SelkValue(uint64_t(i)), answer),
                  E_ok);
        ASSERT_EQ(answer.payload(), uint64_t(i));
    }
    stop.store(true);
    churn.join();
    EXPECT_EQ(listOf(caller, "client").size(), 1u);
}

// The engine's simulationTime_get, answered on the caller's thread (the direct proxy): the ticks are the
// calling thread's tag, and every request id is recorded.
class TaggedClock : public SelkInstance {
public:
    // The name is what gives the clock instance id 1, where the global instance asks for the time.
    explicit TaggedClock(SelkConnectionInterface* connection)
        : SelkInstance(connection, "framework.SimulationEngine", THROW_ON_ERROR)
    {
        getDecoder().registerFunction(this, "simulationTime_get", &TaggedClock::get,
                                      "{description:'', args:{}, retval:{type:'Object'}}", "T");
    }
    void get(SelkIncomingRequest& request)
    {
        {
            // Two threads are answered here at once, so the shared list needs the lock; the tag
            // below needs none, as it belongs to the thread.
            std::lock_guard<std::mutex> hold(mutex);
            ids.push_back(request.getRequestId());
        }
        SimulationTimeAnswer answer;
        answer.ticks = tag;
        writeSimulationTimeAnswer(request.beginResult(), answer);
        getDecoder().sendResponse(request, request.closeResponse());
    }
    static thread_local uint64_t tag;
    std::mutex mutex;
    std::vector<uint64_t> ids;
};

thread_local uint64_t TaggedClock::tag = 0;

// The end asks the time on the simulation thread and on a server's thread at once, both through the
// global instance's own caller: each call has an id of its own and gets its own answer.
TEST(SelkGlobalInstanceThreads, OwnCallsFromTwoThreadsGetTheirOwnAnswers)
{
    SelkGlobalInstance global;
    TaggedClock clock(&global);
    ASSERT_EQ(clock.getInstanceId(), 1u);
    constexpr int kCalls = 2000;
    std::atomic<int> wrong{0};
    std::atomic<int> ready{0};
    // The counter makes both threads wait for each other, so that their calls can overlap. A
    // thread that asks with tag 11 must read 11: a 22 would mean that it was given the other one's
    // answer.
    auto ask = [&](uint64_t tag) {
        TaggedClock::tag = tag;
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < kCalls; ++i) {
            if (global.currentSimulationTime() != tag)
                ++wrong;
        }
    };
    std::thread first(ask, 11);
    std::thread second(ask, 22);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    std::vector<uint64_t> ids = clock.ids;
    ASSERT_EQ(ids.size(), size_t(2 * kCalls));
    // Sorting brings equal ids together, so a single pass over neighbours finds a duplicate among
    // the 4000.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "two calls had one id";
    // An answered call has to take its entry out of the pending calls; otherwise they would pile
    // up as the run goes on.
    EXPECT_EQ(global.getInstance().getCallContext().pending.size(), 0u);
}

constexpr SelkU64JsonEncodedName kEnable("enable");

// An instance with per-instance execution control.
class Switchable : public SelkInstance {
public:
    // The two functions registered here let an instance take part in the calls that deal with the
    // execution state of all instances; the plain client in the test below registers neither and
    // appears in neither set.
    Switchable(SelkConnectionInterface* connection, const std::string& name, bool enabled)
        : SelkInstance(connection, name, THROW_ON_ERROR), enabled(enabled)
    {
        getDecoder().registerFunction(this, "perInstanceExecution_setState", &Switchable::setState,
                                      "{description:'', args:{enable:{type:'Boolean'}}, retval:{type:'Null'}}", "T");
        getDecoder().registerFunction(this, "perInstanceExecution_getState", &Switchable::getState,
                                      "{description:'', args:{}, retval:{type:'Object'}}", "T");
    }
    void setState(SelkIncomingRequest& request)
    {
        enabled = request.getArg<bool>(kEnable);
        getDecoder().sendResponse(request, request.finishResponse());
    }
    void getState(SelkIncomingRequest& request)
    {
        SelkU64JsonEncoder& result = request.beginResult();
        {
            // The object writer has to end before the response is closed, hence the block of its
            // own.
            SelkU64JsonObjectWriter object = result.beginObject();
            object.addMember(kEnable, enabled);
        }
        getDecoder().sendResponse(request, request.closeResponse());
    }
    bool enabled;
};

struct StateSets {
    std::vector<uint64_t> enabled;
    std::vector<uint64_t> disabled;
};

StateSets statesOf(SelkInstance& caller)
{
    SelkRequest request;
    request.setMethod("perInstanceExecution_getStateAll", 0);
    std::map<std::string, SelkValue> answer;
    EXPECT_EQ(caller.getReturningCaller().call(request, answer), E_ok);
    StateSets sets;
    // at() throws if a set is missing, so an incomplete answer cannot pass for an empty set.
    readU64Array(answer.at("enabledSet"), sets.enabled);
    readU64Array(answer.at("disabledSet"), sets.disabled);
    return sets;
}

int32_t setAll(SelkInstance& caller, const std::vector<uint64_t>& ids, bool enable)
{
    SelkRequest request;
    request.setMethod("perInstanceExecution_setStateAll", 0);
    request.addParam(SelkU64JsonEncodedName("instanceSet"), ids);
    request.addParam(kEnable, enable);
    return caller.getReturningCaller().call(request);
}

// Instances in the set get the state passed as enable and those outside it get the opposite. So
// {b} with false gives a on and b off, and the empty set with false turns both on. A refused set
// changes nothing: with {a, 999}, a stays enabled and b disabled.
TEST(SelkGlobalInstanceRegistry, ExecutionStateOfAllInstancesThatSupportIt)
{
    SelkGlobalInstance global;
    Switchable a(&global, "component.a", true);
    Switchable b(&global, "component.b", false);
    SelkInstance client(&global, "client.debugger", SelkInstance::THROW_ON_ERROR);
    StateSets sets = statesOf(client);
    EXPECT_EQ(sets.enabled, std::vector<uint64_t>{a.getInstanceId()});
    EXPECT_EQ(sets.disabled, std::vector<uint64_t>{b.getInstanceId()});

    // One unknown id refuses the whole set.
    EXPECT_EQ(setAll(client, {a.getInstanceId(), 999}, false), E_unknown_instance_id);
    EXPECT_TRUE(a.enabled);
    EXPECT_FALSE(b.enabled);
    // An empty set with enable false enables everyone.
    EXPECT_EQ(setAll(client, {}, false), E_ok);
    EXPECT_TRUE(a.enabled);
    EXPECT_TRUE(b.enabled);
    EXPECT_EQ(setAll(client, {b.getInstanceId()}, false), E_ok);
    EXPECT_TRUE(a.enabled);
    EXPECT_FALSE(b.enabled);
}

const std::string kPluginDir = SELK_TEST_PLUGIN_DIR;

// The library brings an instance behind its own channel and a factory, and plugin_load lists them
// by rising id. The path text is the key: the same text is refused and registers nothing more,
// while "/./" in the middle makes a new key. The second run of the entry point then gets names
// with _1, as the first ones are taken.
TEST(SelkGlobalInstancePlugins, APathLoadsOnceAndAnswersItsInstances)
{
    SelkGlobalInstance global;
    SelkInstance client(&global, "client.loader", SelkInstance::THROW_ON_ERROR);
    SelkFunctionCaller& caller = client.getReturningCaller();
    const std::string path = kPluginDir + "/selk_test_plugin_entry.so";
    std::vector<InstanceInfo> loaded;
    ASSERT_EQ(caller.plugin_load(path, loaded), E_ok) << caller.getLastError();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].instName, "client.plugin.test");
    EXPECT_EQ(loaded[1].instName, "framework.plugin.testpluginFactory");
    EXPECT_LT(loaded[0].instId, loaded[1].instId);

    EXPECT_EQ(caller.plugin_load(path, loaded), E_plugin_already_loaded);
    EXPECT_EQ(caller.getLastError(), "Plugin \"" + path + "\" has already been loaded");
    EXPECT_EQ(listOf(client, "client.plugin").size(), 1u);
    EXPECT_EQ(listOf(client, "framework.plugin").size(), 1u);

    // Another text for the same file is another path: the entry point runs again.
    const std::string other = kPluginDir + "/./selk_test_plugin_entry.so";
    ASSERT_EQ(caller.plugin_load(other, loaded), E_ok) << caller.getLastError();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].instName, "client.plugin.test_1");
    EXPECT_EQ(loaded[1].instName, "framework.plugin.testpluginFactory_1");

    // The plug-in's instance answers through its C channel.
    std::map<std::string, SelkValue> properties;
    ASSERT_EQ(caller.instance_getProperties(loaded[0].instId, properties), E_ok);
    EXPECT_EQ(properties.at("instName").text(), "client.plugin.test_1");
}

struct InstantiationCase {
    const char* name;
    std::vector<std::pair<std::string, SelkValue>> values;
    bool success;
    const char* code;    // of the first issue
    const char* message; // of the first issue
};

// The numeric values below go to the factory as an array of 64-bit words, even a single number.
// Writing the words and reading them back is how the value is made from them.
SelkValue u64Array(std::vector<uint64_t> words)
{
    SelkU64JsonEncoder encoder;
    encoder.writePackedU64Array(words);
    SelkU64JsonReader reader(encoder.words());
    return reader.read();
}

// A refused instantiation is no failed call: plugin_instantiate returns E_ok, and the result
// carries the success flag and the issues. That is why the code is asserted the same way for all
// rows and the row's outcome is read from the result.
TEST(SelkGlobalInstancePlugins, AFactoryChecksValuesBeforeItInstantiates)
{
    SelkGlobalInstance global;
    SelkInstance client(&global, "client.loader", SelkInstance::THROW_ON_ERROR);
    SelkFunctionCaller& caller = client.getReturningCaller();
    std::vector<InstanceInfo> loaded;
    ASSERT_EQ(caller.plugin_load(kPluginDir + "/selk_test_plugin_entry.so", loaded), E_ok) << caller.getLastError();
    ASSERT_EQ(loaded.size(), 2u);
    const uint64_t factory = loaded[1].instId;

    std::vector<ResourceInfo> parameters;
    ASSERT_EQ(caller.plugin_getInstantiationParameterInfo(factory, parameters), E_ok);
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0].name, "depth");
    EXPECT_EQ(parameters[1].name, "label");
    std::map<std::string, SelkValue> properties;
    ASSERT_EQ(caller.instance_getProperties(factory, properties), E_ok);
    EXPECT_EQ(properties.at("componentType").text(), "SelkPluginFactory");

    // Rows two to four fail on their values: an unknown name next to a good one, 100 against a
    // maximum of 64, and words where a string is expected. In row five the value has the right
    // type and is refused all the same, as a general error.
    const InstantiationCase cases[] = {
        {"one", {{"depth", u64Array({16})}}, true, "", ""},
        {"two",
         {{"colour", SelkValue("red")}, {"depth", u64Array({2})}},
         false,
         "error_unknown_parameter",
         "Cannot set unknown parameter \"colour\""},
        {"three",
         {{"depth", u64Array({100})}},
         false,
         "error_parameter_value_invalid",
         "Parameter value 100 (0x64) is greater than the maximum permitted value 64 (0x40)"},
        {"four", {{"label", u64Array({1})}}, false, "error_parameter_type_mismatch", "Expected string value"},
        {"five", {{"label", SelkValue("boom")}}, false, "error_general_error", "boom refused"},
        {"", {}, true, "", ""},
    };
    for (const InstantiationCase& row : cases) {
        std::vector<InstantiationParameterValue> values;
        for (const auto& [name, value] : row.values)
            values.push_back({name, value});
        InstantiationResult result;
        ASSERT_EQ(caller.plugin_instantiate(factory, row.name, values, result), E_ok) << row.name;
        EXPECT_EQ(result.success, row.success) << row.name;
        if (!row.success) {
            ASSERT_FALSE(result.errors.empty()) << row.name;
            EXPECT_EQ(result.errors[0].severity, "error");
            EXPECT_EQ(result.errors[0].code, row.code) << row.name;
            EXPECT_EQ(result.errors[0].message, row.message) << row.name;
        }
    }
    // Only the successful ones became instances; without instName the plug-in's name is used.
    const std::vector<InstanceInfo> made = listOf(client, "client.plugin");
    // The instance that came with loading the plug-in is at index 0; the other two are row one and
    // the last row. The last row gave no depth, so the 8 found below is the default, against the
    // 16 passed in row one.
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[1].instName, "client.plugin.one");
    EXPECT_EQ(made[2].instName, "client.plugin.testplugin");
    ASSERT_EQ(caller.instance_getProperties(made[1].instId, properties), E_ok);
    EXPECT_EQ(properties.at("depth").payload(), 16u);
    ASSERT_EQ(caller.instance_getProperties(made[2].instId, properties), E_ok);
    EXPECT_EQ(properties.at("depth").payload(), 8u);
}

TEST(SelkGlobalInstancePlugins, LibrariesThatCannotServeAreRefused)
{
    SelkGlobalInstance global;
    SelkInstance client(&global, "client.loader", SelkInstance::THROW_ON_ERROR);
    SelkFunctionCaller& caller = client.getReturningCaller();
    std::vector<InstanceInfo> loaded;
    const std::string missing = kPluginDir + "/no_such_plugin.so";
    EXPECT_EQ(caller.plugin_load(missing, loaded), E_error_loading_dso);
    EXPECT_EQ(caller.getLastError(), "Failed to open DSO \"" + missing + "\"");

    const std::string noEntry = kPluginDir + "/selk_test_plugin_noentry.so";
    EXPECT_EQ(caller.plugin_load(noEntry, loaded), E_internal_error);
    // Compares the start alone, since what follows is the dynamic loader's own text.
    EXPECT_EQ(caller.getLastError().rfind("Failed to find symbol \"selkInitPlugin\": ", 0), 0u)
        << caller.getLastError();
    // Not recorded: the same path is tried again.
    EXPECT_EQ(caller.plugin_load(noEntry, loaded), E_internal_error);

    // Released as well: a corrected library put at that path afterwards loads.
    char dir[] = "/tmp/selk_plugin_retry.XXXXXX";
    // mkdtemp() writes the chosen name over the X characters, so dir must be an array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/plugin.so";
    const auto placeLibrary = [&path](const std::string& from) {
        std::ifstream in(from, std::ios::binary);
        const std::string staged = path + ".new";
        // The unnamed stream is destroyed at the end of this statement, which writes out and
        // closes the file before it is renamed.
        std::ofstream(staged, std::ios::binary) << in.rdbuf();
        // A new file, as an install would put it; the old one stays for whoever still maps it.
        return std::rename(staged.c_str(), path.c_str()) == 0;
    };
    ASSERT_TRUE(placeLibrary(noEntry));
    // This failed load has to close the library again. While one is open, the loader hands out the
    // same one for its path, so the next load would miss the symbol once more although the file
    // has been replaced.
    EXPECT_EQ(caller.plugin_load(path, loaded), E_internal_error);
    ASSERT_TRUE(placeLibrary(kPluginDir + "/selk_test_plugin_entry.so"));
    EXPECT_EQ(caller.plugin_load(path, loaded), E_ok) << caller.getLastError();
    EXPECT_EQ(loaded.size(), 2u) << "its channel's instance and its factory";
    // Unlinking leaves the mapping of the loaded library intact, so its code stays usable until
    // the test ends.
    std::remove(path.c_str());
    rmdir(dir);
}

// The table is used with a null context, and errors come back as codes because it is a C
// interface. registerChannel looks at the record first: no record or no function is an unsupported
// argument even with a null context, and just the complete record gets as far as the context
// check. The id keeps its 5 through the refusals.
TEST(SelkGlobalInstancePlugins, TableFunctionsCheckTheirArgumentsFirst)
{
    const SelkCConnectionTable table = SelkGlobalInstance::cConnectionTable(nullptr);
    const Words object = {0xB000000000000000ull};
    EXPECT_EQ(table.handleMessage(nullptr, object.data()), E_invalid_context);
    uint64_t id = 5;
    EXPECT_EQ(table.registerChannel(nullptr, nullptr, &id), E_unsupported_argument_value);
    const SelkCChannelRecord noFunction = {0, nullptr, nullptr};
    EXPECT_EQ(table.registerChannel(nullptr, &noFunction, &id), E_unsupported_argument_value);
    const SelkCChannelRecord record = {0, &SelkCConnection::channelTrampoline, nullptr};
    EXPECT_EQ(table.registerChannel(nullptr, &record, &id), E_invalid_context);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(table.unregisterChannel(nullptr, 0), E_invalid_context);
    EXPECT_EQ(table.processAsyncMessages(nullptr, false), E_invalid_context);
    EXPECT_EQ(SelkCConnection::channelTrampoline(nullptr, object.data()), E_invalid_context);
}

} // namespace

namespace {

using namespace selk::r0master;

// The registry's descriptions that quote names, word for word.
TEST(SelkGlobalInstanceTexts, DescriptionsQuoteTheirNames)
{
    SelkGlobalInstance global;
    SelkInstance client(&global, "client.reader", SelkInstance::THROW_ON_ERROR);
    std::map<std::string, FunctionInfo> functions;
    ASSERT_EQ(client.getReturningCaller().instance_getFunctionInfo(0, functions, ""), E_ok);
    const std::string notCalled = "This argument is intentionally not called 'instId' because this function is not "
                                  "targeted at the instance identified by this argument, but is targeted at the "
                                  "instance registry.";
    struct Row {
        const char* function;
        const char* argument; // null: the function's own description; "": its result's
        std::string text;
    };
    const Row rows[] = {
        {"instanceRegistry_registerInstance", nullptr,
         "Registers a new instance in the global instance registry and assigns an instance id ('instId') to it."},
        {"instanceRegistry_registerInstance", "instName",
         "Hierarchical instance name. Hierarchy levels are separated by dots ('.'). The first hierarchy level "
         "defines the class this instance belongs to, namely 'component', 'client', or 'framework'. Instance names "
         "must not start or end with a dot and must not contain two adjacent dots. The instance name elements that "
         "are separated by dots must be C identifiers. For invalid instance names, E_invalid_instName is returned."},
        {"instanceRegistry_registerInstance", "channelId",
         "For in-process instances, this is mandatory. It indicates the SelkInterface communication of the caller "
         "of this function. For out-of-process instances, for example ones that are connected using TCP, this is "
         "ignored and should be omitted."},
        {"instanceRegistry_registerInstance", "uniquify",
         "Iff True, uniquify name if 'instName' already exists, by appending a suffix to 'instName' such that "
         "'instance' + 'suffix' is a unique instance name. This should only ever be used by 'client' instances, for "
         "example debuggers and plug-ins, not by 'component' instances, which should choose a unique name based on "
         "the system hierarchy. Instances should use a meaningful stem as 'instName', for example the name of a "
         "debugger or a plug-in instance name."},
        {"instanceRegistry_unregisterInstance", "aInstId", "Instance to unregister. " + notCalled},
        {"instanceRegistry_getInstanceInfoByInstId", "aInstId", "The instance id to look up. " + notCalled},
        {"perInstanceExecution_setStateAll", "enable",
         "Iff True, enable execution of instructions or processing of work items for instances in 'instanceSet' and "
         "disable execution for all other instances. Iff False, disable execution for instances in 'instanceSet' "
         "and enable execution for all other instances."},
        {"perInstanceExecution_setStateAll", "instanceSet", "Can be empty."},
        {"perInstanceExecution_getStateAll", "",
         "Object containing two members: 'enabledSet' and 'disabledSet'. Each member is an array of NumberU64 "
         "containing the set of instance ids for which execution is enabled or disabled, respectively."},
    };
    for (const Row& row : rows) {
        // Names the row in a failure report, as the same checks run for nine rows.
        SCOPED_TRACE(std::string(row.function) + " " + (row.argument != nullptr ? row.argument : "-"));
        ASSERT_EQ(functions.count(row.function), 1u);
        const FunctionInfo& info = functions.at(row.function);
        if (row.argument == nullptr) {
            EXPECT_EQ(info.description, row.text);
        } else if (*row.argument == '\0') {
            EXPECT_EQ(info.retval.description, row.text);
        } else {
            ASSERT_EQ(info.args.count(row.argument), 1u);
            EXPECT_EQ(info.args.at(row.argument).description, row.text);
        }
    }
}

// With no field to attach to, the element is refused with an exception. With A and B added in that
// order it goes to B, so a description is built field by field, and the elements of a field have
// to follow it before the next field is added.
TEST(SelkGlobalInstanceTexts, AnEnumElementGoesOnTheLastField)
{
    EventSourceInfo source;
    try {
        source.addEnumElement(SelkValue(uint64_t(1)), "one", "");
        ADD_FAILURE() << "no field to take it";
    } catch (const SelkInternalError& e) {
        EXPECT_EQ(e.getMessage(), "EventSourceInfo has no fields to add an enum element to.");
    }
    source.addField("A", "uint", 8, "");
    source.addField("B", "uint", 8, "");
    source.addEnumElement(SelkValue(uint64_t(2)), "two", "Two.");
    EXPECT_TRUE(source.fields[0].enums.empty());
    ASSERT_EQ(source.fields[1].enums.size(), 1u);
    EXPECT_EQ(source.fields[1].enums[0].symbol, "two");
    EXPECT_EQ(source.fields[1].enums[0].description, "Two.");
}

} // namespace
