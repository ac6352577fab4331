/*
 * Drives a SelkGlobalInstance through in-process clients and checks the events it sends: registry
 * changes while instances come and go, and the two shutdown events at its end. A test registers
 * its clients, opens event streams by source name, causes a change and compares the events a
 * client has collected, with their order, ids and fields. A stream lasts no longer than the client
 * it sends to, so several tests take a client's channel away and probe what is left. Where threads
 * take part, they are joined before the collected events are compared.
 */
#include "tests/selk/SelkTestClient.h"

#include "selk/SelkGlobalInstance.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkU64Json.h"
#include "runtime/core/ServingWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace selk::r0master;
using namespace selktest;
using kl::PeerWaitsContext;

constexpr SelkU64JsonEncodedName kEcFunc("ecFunc");
constexpr SelkU64JsonEncodedName kSyncEc("syncEc");
constexpr SelkU64JsonEncodedName kDisable("disable");
constexpr SelkU64JsonEncodedName kOptions("options");
constexpr SelkU64JsonEncodedName kAInstId("aInstId");

std::string text(const std::map<std::string, SelkValue>& fields, const std::string& name)
{
    const auto found = fields.find(name);
    return found != fields.end() && found->second.getType() == SelkValue::String ? found->second.text() : "<none>";
}

// The sources' ids are their places in this list: 0 for registry changes, 1 for the start of the
// shutdown and 2 for its end. The test of the stream arguments relies on it: there 0 is a good id
// and 3 is the first unknown one.
TEST(SelkGlobalInstanceEvents, DeclaresItsThreeSourcesInOrder)
{
    SelkGlobalInstance global;
    Client client(global, "client.viewer");
    const Words answer = client.call("event_getEventSources", 0, [](SelkU64JsonRequestWriter&) {});
    ASSERT_EQ(Client::codeOf(answer), E_ok);
    // The first four words are the response's header, so the result begins at word 4. A refused
    // call has its message at the same place, which is why the code is asserted before the words
    // are read as a list.
    SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
    std::vector<EventSourceInfo> sources;
    selkReadValue(reader, sources);
    ASSERT_EQ(sources.size(), 3u);
    const char* names[] = {"SELK_INSTANCE_REGISTRY_CHANGED", "SELK_SHUTDOWN_ENTER", "SELK_SHUTDOWN_LEAVE"};
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sources[i].name, names[i]);
        EXPECT_EQ(sources[i].evSrcId, i);
        EXPECT_FALSE(sources[i].description.empty());
    }
    struct Field {
        const char* name;
        const char* type;
        uint64_t size;
    };
    const Field fields[] = {{"EVENT", "string", 0}, {"INST_ID", "uint", 8}, {"INST_NAME", "string", 1}};
    ASSERT_EQ(sources[0].fields.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sources[0].fields[i].name, fields[i].name);
        EXPECT_EQ(sources[0].fields[i].type, fields[i].type);
        EXPECT_EQ(sources[0].fields[i].size, fields[i].size);
    }
    EXPECT_TRUE(sources[1].fields.empty());
    EXPECT_TRUE(sources[2].fields.empty());
}

// Both clients exist before either one subscribes, so their own registration is not among the
// events. What remains is one component that comes and goes, which makes exactly two events per
// client, and then the departure of one subscriber.
TEST(SelkGlobalInstanceEvents, RegistryChangesReachEverySubscriberButTheRemovedOne)
{
    SelkGlobalInstance global;
    Client watcher(global, "client.watcher");
    Client syncWatcher(global, "client.syncWatcher");
    uint64_t esWatcher = 0;
    uint64_t esSync = 0;
    ASSERT_EQ(watcher.subscribe("SELK_INSTANCE_REGISTRY_CHANGED", esWatcher), E_ok);
    ASSERT_EQ(syncWatcher.subscribe("SELK_INSTANCE_REGISTRY_CHANGED", esSync,
                                    [](SelkU64JsonRequestWriter& w) { w.addParam(kSyncEc, true); }),
              E_ok);
    EXPECT_NE(esWatcher, esSync);

    uint64_t componentId;
    {
        // The inner scope is the stimulus: the constructor registers the component ("added") and
        // the destructor takes it out ("removed"). The id is copied out because the object is gone
        // when the events are compared.
        SelkInstance component(&global, "component.board.uart", SelkInstance::THROW_ON_ERROR);
        componentId = component.getInstanceId();
    }

    const std::vector<std::string> notification = {"instId", "time", "fields", "esId", "sInstId"};
    // Parameters are compared in the order they were sent. The request form has one more, syncEc,
    // directly after instId; the other five keep their order.
    const std::vector<std::string> request = {"instId", "syncEc", "time", "fields", "esId", "sInstId"};
    for (Client* client : {&watcher, &syncWatcher}) {
        const std::vector<Event> events = client->events();
        ASSERT_EQ(events.size(), 2u) << client->name;
        const char* kinds[] = {"added", "removed"};
        for (size_t i = 0; i < 2; ++i) {
            const Event& event = events[i];
            EXPECT_EQ(event.method, "ec_SELK_INSTANCE_REGISTRY_CHANGED");
            EXPECT_EQ(event.request, client == &syncWatcher);
            EXPECT_EQ(event.params, client == &syncWatcher ? request : notification);
            EXPECT_EQ(text(event.fields, "EVENT"), kinds[i]);
            EXPECT_EQ(text(event.fields, "INST_NAME"), "component.board.uart");
            ASSERT_EQ(event.fields.count("INST_ID"), 1u);
            EXPECT_EQ(event.fields.at("INST_ID").getU64(), componentId);
            // No engine instance: time 0.
            EXPECT_EQ(event.time, 0u);
            EXPECT_EQ(event.esId, client == &syncWatcher ? esSync : esWatcher);
            EXPECT_EQ(event.sInstId, 0u);
        }
    }

    // The synchronous watcher leaves: only the other one hears of it.
    const Words left = syncWatcher.call("instanceRegistry_unregisterInstance", 0, [&](SelkU64JsonRequestWriter& w) {
        w.addParam(kAInstId, syncWatcher.id);
    });
    EXPECT_EQ(Client::codeOf(left), E_ok);
    // Still the two events from before: its own removal is not reported to it, since its stream
    // goes together with it.
    EXPECT_EQ(syncWatcher.events().size(), 2u);
    const std::vector<Event> events = watcher.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(text(events[2].fields, "EVENT"), "removed");
    EXPECT_EQ(text(events[2].fields, "INST_NAME"), "client.syncWatcher");
}

TEST(SelkGlobalInstanceEvents, UniquifiedNamesAreAnnouncedAsRegistered)
{
    SelkGlobalInstance global;
    Client watcher(global, "client.watcher");
    uint64_t esId = 0;
    ASSERT_EQ(watcher.subscribe("SELK_INSTANCE_REGISTRY_CHANGED", esId), E_ok);
    // The first keeps the plain name and the second asks for the same one, so it gets
    // "client.debugger_1". The event has to carry that final name, because a listener looking up
    // the requested name would find the first instance instead.
    SelkInstance first(&global, "client.debugger", SelkInstance::THROW_ON_ERROR | SelkInstance::UNIQUIFY);
    SelkInstance second(&global, "client.debugger", SelkInstance::THROW_ON_ERROR | SelkInstance::UNIQUIFY);
    const std::vector<Event> events = watcher.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(text(events[0].fields, "INST_NAME"), "client.debugger");
    EXPECT_EQ(text(events[1].fields, "INST_NAME"), "client.debugger_1");
    EXPECT_EQ(events[1].fields.at("INST_ID").getU64(), second.getInstanceId());
}

TEST(SelkGlobalInstanceEvents, ShutdownEnterThenLeaveAreTheLastMessages)
{
    // Held by pointer so that the test can end the global instance while the client is still there
    // to be asked what it received.
    auto global = std::make_unique<SelkGlobalInstance>();
    Client client(*global, "client.watcher");
    uint64_t enter = 0;
    uint64_t leave = 0;
    // LEAVE is subscribed first and so has the older stream. The order found below therefore comes
    // from the shutdown and not from the order of the streams.
    ASSERT_EQ(client.subscribe("SELK_SHUTDOWN_LEAVE", leave), E_ok);
    ASSERT_EQ(client.subscribe("SELK_SHUTDOWN_ENTER", enter), E_ok);
    EXPECT_TRUE(client.events().empty());
    global.reset();
    const std::vector<Event> events = client.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].method, "ec_SELK_SHUTDOWN_ENTER");
    EXPECT_EQ(events[0].esId, enter);
    EXPECT_EQ(events[1].method, "ec_SELK_SHUTDOWN_LEAVE");
    EXPECT_EQ(events[1].esId, leave);
    for (const Event& event : events) {
        EXPECT_FALSE(event.request);
        EXPECT_TRUE(event.fields.empty());
    }
}

// Subscribers that answer their synchronous SELK_SHUTDOWN_ENTER only once every one of them has it: the
// end sends it once on each of its streams before it waits for any answer, and takes every answer long
// before the end's grace is over.
TEST(SelkGlobalInstanceEvents, ShutdownEnterReachesEverySubscriberBeforeAnyAnswer)
{
    PeerWaitsContext waits(std::make_shared<kl::PeerWaits>());
    auto global = std::make_unique<SelkGlobalInstance>();
    constexpr size_t kSubscribers = 4;
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<uint64_t> streams(kSubscribers);
    std::mutex mutex;
    std::vector<uint64_t> arrived;
    for (size_t i = 0; i < kSubscribers; ++i) {
        clients.push_back(std::make_unique<Client>(*global, "client.subscriber_" + std::to_string(i)));
        Client& client = *clients.back();
        ASSERT_EQ(client.subscribe("SELK_SHUTDOWN_ENTER", streams[i],
                                   [](SelkU64JsonRequestWriter& w) { w.addParam(kSyncEc, true); }),
                  E_ok);
        uint64_t leave = 0;
        ASSERT_EQ(client.subscribe("SELK_SHUTDOWN_LEAVE", leave), E_ok);
        // From here on the client keeps its answers back until answerHeld() is called. The
        // callback notes ENTER and skips the rest, and it locks because events are delivered while
        // the answering thread reads the list.
        client.holdAnswers = true;
        client.onEvent = [&mutex, &arrived](const Event& event) {
            if (event.method != "ec_SELK_SHUTDOWN_ENTER")
                return;
            std::lock_guard<std::mutex> hold(mutex);
            arrived.push_back(event.esId);
        };
    }
    // A way out for the answering thread: if some ENTER did not arrive, its loop would otherwise
    // not end, and the join below would hang instead of the test failing.
    std::atomic<bool> over{false};
    // Plays the peers. Suppose the end waited for subscriber 0 before it sent to subscriber 1: the
    // list would stay at 1 of 4, no answer would be released, and the shutdown would use up its
    // waiting time. With the messages sent first, the list reaches 4 and the answers go out.
    std::thread answering([&] {
        auto allArrived = [&] {
            std::lock_guard<std::mutex> hold(mutex);
            return arrived.size() == kSubscribers;
        };
        while (!allArrived() && !over.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (std::unique_ptr<Client>& client : clients)
            client->answerHeld();
    });
    kl::endPeerWaits();
    const auto began = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    global->shutdown();
    const std::string printed = testing::internal::GetCapturedStdout();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    over.store(true);
    answering.join();

    EXPECT_LT(took.count(), kl::endOfRunGraceMs() / 2);
    // The answering thread has been joined, so the list is used without the lock. Sorting removes
    // the order of arrival, which is left open. The stream ids already rise with the index, since
    // they are given out as the streams are made, ENTER and LEAVE in turn: with id 0 taken
    // beforehand, the ENTER streams are 1, 3, 5 and 7.
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, streams);
    EXPECT_EQ(printed.find("Connection lost"), std::string::npos) << printed;
    for (std::unique_ptr<Client>& client : clients) {
        const std::vector<Event> events = client->events();
        ASSERT_EQ(events.size(), 2u) << client->name;
        EXPECT_EQ(events[0].method, "ec_SELK_SHUTDOWN_ENTER");
        EXPECT_EQ(events[1].method, "ec_SELK_SHUTDOWN_LEAVE");
    }
}

// A stream left behind by a client that is gone would make the shutdown send to an id nobody has,
// which shows as an "unknown instance id" line. The test looks for that line as well as at what
// the remaining client receives.
TEST(SelkGlobalInstanceEvents, InstancesThatLeftHearNoShutdown)
{
    auto global = std::make_unique<SelkGlobalInstance>();
    auto gone = std::make_unique<Client>(*global, "client.gone");
    Client stays(*global, "client.stays");
    uint64_t stream = 0;
    ASSERT_EQ(gone->subscribe("SELK_SHUTDOWN_LEAVE", stream), E_ok);
    // Writes over the id of the first subscription, so the last check compares with the stream of
    // the client that stays.
    ASSERT_EQ(stays.subscribe("SELK_SHUTDOWN_LEAVE", stream), E_ok);
    // The channel goes first and the client object second, so the global instance has let go of
    // the endpoint by the time it is destroyed.
    global->unregisterChannel(gone->channel);
    gone.reset();
    testing::internal::CaptureStdout();
    global.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("unknown instance id"), std::string::npos) << printed;
    ASSERT_EQ(stays.events().size(), 1u);
    EXPECT_EQ(stays.events()[0].method, "ec_SELK_SHUTDOWN_LEAVE");
    EXPECT_EQ(stays.events()[0].esId, stream);
}

TEST(SelkGlobalInstanceEvents, StreamFunctionsCheckTheirArguments)
{
    SelkGlobalInstance global;
    Client client(global, "client.watcher");
    struct Case {
        const char* what;
        uint64_t evSrcId;
        const char* ecFunc;
        bool withOption;
        int32_t code;
        const char* message;
    };
    // Id 3 is one past the last source. "ec" has two characters against the three of the prefix
    // "ec_", so the prefix check has to cope with a name shorter than what it looks for. A null
    // ecFunc leaves the parameter out of the call.
    const Case cases[] = {
        {"unknown source", 3, nullptr, false, E_unknown_event_source_id, "Unknown event source id"},
        {"short callback name", 0, "ec", false, E_unsupported_argument_value, "ecFunc must always start with 'ec_'"},
        {"other callback name", 0, "on_change", false, E_unsupported_argument_value,
         "ecFunc must always start with 'ec_'"},
        {"an option", 0, nullptr, true, E_not_supported_for_event_source, "Error setting options."},
    };
    for (const Case& c : cases) {
        const Words answer = client.call("eventStream_create", 0, [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kEvSrcId, c.evSrcId);
            w.addParam(kEcInstId, client.id);
            if (c.ecFunc != nullptr)
                w.addParam(kEcFunc, std::string(c.ecFunc));
            if (c.withOption)
                w.addParam(kOptions, std::map<std::string, SelkValue>{{"depth", SelkValue(uint64_t(1))}});
        });
        EXPECT_EQ(Client::codeOf(answer), c.code) << c.what;
        SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
        EXPECT_EQ(reader.readString(), c.message) << c.what;
    }
    // A refused stream gave its id back (0 is the add-on's own registry subscription, made at the first
    // create that named a source); an empty options object is accepted.
    uint64_t esId = 0;
    ASSERT_EQ(client.subscribe("SELK_INSTANCE_REGISTRY_CHANGED", esId,
                               [](SelkU64JsonRequestWriter& w) {
                                   w.addParam(kOptions, std::map<std::string, SelkValue>());
                                   w.addParam(kEcFunc, std::string("ec_registry"));
                                   w.addParam(kDisable, true);
                               }),
              E_ok);
    // Had one of the refused calls kept its id, the new stream would get 2 or more.
    EXPECT_EQ(esId, 1u);

    // Created disabled: nothing until enabled; destroyed: nothing more, and the id is unknown.
    { SelkInstance quiet(&global, "component.quiet", 0); }
    EXPECT_TRUE(client.events().empty());
    auto onStream = [&](const char* function) {
        return Client::codeOf(
            client.call(function, 0, [&](SelkU64JsonRequestWriter& w) { w.addParam(kEsId, esId); }));
    };
    // Enabling what is already enabled is accepted and has no further effect: the component after
    // it causes two events, "added" and "removed", and not four. The changes made while the stream
    // was disabled are not sent later either.
    EXPECT_EQ(onStream("eventStream_enable"), E_ok);
    EXPECT_EQ(onStream("eventStream_enable"), E_ok);
    { SelkInstance heard(&global, "component.heard", 0); }
    ASSERT_EQ(client.events().size(), 2u);
    EXPECT_EQ(client.events()[0].method, "ec_registry");
    // Both refusals leave the stream as it is, so it can still be disabled and destroyed below.
    EXPECT_EQ(onStream("eventStream_getState"), E_not_supported_for_event_source);
    EXPECT_EQ(onStream("eventStream_flush"), E_not_supported_for_event_source);
    EXPECT_EQ(onStream("eventStream_disable"), E_ok);
    { SelkInstance quietAgain(&global, "component.quietAgain", 0); }
    EXPECT_EQ(client.events().size(), 2u);
    EXPECT_EQ(onStream("eventStream_destroy"), E_ok);
    EXPECT_EQ(onStream("eventStream_destroy"), E_unknown_event_stream_id);
    EXPECT_EQ(onStream("eventStream_enable"), E_unknown_event_stream_id);
}

} // namespace

namespace {

// Four threads with 25 rounds each make 100 names, and the thread and round numbers in a name keep
// them distinct. No registration can fail over a taken name, so a missing event means a lost one.
TEST(SelkGlobalInstanceEvents, RegistrationsOnSeveralThreadsAreEachAnnouncedOnce)
{
    SelkGlobalInstance global;
    Client watcher(global, "client.watcher");
    uint64_t esId = 0;
    ASSERT_EQ(watcher.subscribe("SELK_INSTANCE_REGISTRY_CHANGED", esId), E_ok);
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&global, t] {
            for (int i = 0; i < kRounds; ++i)
                SelkInstance instance(&global, "component.t" + std::to_string(t) + "_" + std::to_string(i), 0);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Counts per name rather than in order, because the threads' events may interleave. Equal maps
    // mean that a name has as many removals as additions, and the last loop fixes that number at
    // 1, which makes 200 events in total.
    std::map<std::string, int> added;
    std::map<std::string, int> removed;
    for (const Event& event : watcher.events()) {
        const std::string kind = event.fields.at("EVENT").text();
        (kind == "added" ? added : removed)[event.fields.at("INST_NAME").text()]++;
    }
    EXPECT_EQ(added.size(), size_t(kThreads * kRounds));
    EXPECT_EQ(removed, added);
    for (const auto& [name, count] : added)
        EXPECT_EQ(count, 1) << name;
}

} // namespace

namespace {

// An endpoint standing for a remote connection's channel; it only takes messages.
class QuietEndpoint : public SelkInterface {
public:
    void selkHandleMessage(const uint64_t*) override {}
};

// The three instances share one channel and have no object of their own to unregister them.
// Closing the channel is what has to remove them, here from a thread that did not register them.
TEST(SelkGlobalInstanceEvents, ClosingAChannelOnAnotherThreadAnnouncesEachOfItsInstances)
{
    SelkGlobalInstance global;
    Client watcher(global, "client.watcher");
    uint64_t esId = 0;
    ASSERT_EQ(watcher.subscribe("SELK_INSTANCE_REGISTRY_CHANGED", esId), E_ok);
    QuietEndpoint remote;
    const uint64_t channel = global.registerChannel(&remote);
    std::vector<uint64_t> ids;
    for (const char* name : {"client.remote.a", "client.remote.b", "client.remote.c"}) {
        std::string registered = name;
        ids.push_back(global.addInstanceToRegistry(registered, channel, false, &remote));
    }
    std::thread closer([&] { global.unregisterChannel(channel); });
    closer.join();

    // Compared as a sequence: the removals come in the order in which the instances were
    // registered. The three "added" events are passed over.
    std::vector<uint64_t> removed;
    for (const Event& event : watcher.events())
        if (event.fields.at("EVENT").text() == "removed")
            removed.push_back(event.fields.at("INST_ID").getU64());
    EXPECT_EQ(removed, ids);
    // The channel's id is free for the next connection.
    QuietEndpoint next;
    EXPECT_EQ(global.registerChannel(&next), channel);
}

} // namespace

namespace {

constexpr SelkU64JsonEncodedName kEsIdArg("esId");
constexpr SelkU64JsonEncodedName kFieldsArg("fields");
constexpr SelkU64JsonEncodedName kTimeArg("time");
constexpr SelkU64JsonEncodedName kSInstIdArg("sInstId");

// Serves as a probe for whether a stream exists. Enabling a stream that is already enabled
// succeeds and changes nothing, while a missing one gives E_unknown_event_stream_id. The caller
// need not own the stream, so the client that stays can ask about those of the one that left.
int32_t enableStream(Client& client, uint64_t esId)
{
    return Client::codeOf(client.call("eventStream_enable", 0, [&](SelkU64JsonRequestWriter& w) {
        w.addParam(kEsIdArg, esId);
    }));
}

TEST(SelkGlobalInstanceEvents, ALeavingInstanceLosesExactlyItsStreams)
{
    SelkGlobalInstance global;
    Client keeper(global, "client.keeper");
    Client leaver(global, "client.leaver");
    uint64_t kept = 0;
    uint64_t first = 0;
    uint64_t second = 0;
    // The keeper's stream is created between the two of the leaver, so a removal that took a run
    // of neighbouring ids, or stopped at the first match, would be noticed.
    ASSERT_EQ(leaver.subscribe("SELK_SHUTDOWN_ENTER", first), E_ok);
    ASSERT_EQ(keeper.subscribe("SELK_SHUTDOWN_ENTER", kept), E_ok);
    ASSERT_EQ(leaver.subscribe("SELK_SHUTDOWN_LEAVE", second), E_ok);

    // Another instance coming and going changes nothing for either.
    { SelkInstance passing(&global, "component.passing", 0); }
    for (uint64_t esId : {first, kept, second})
        EXPECT_EQ(enableStream(keeper, esId), E_ok) << esId;

    global.unregisterChannel(leaver.channel);
    EXPECT_EQ(enableStream(keeper, first), E_unknown_event_stream_id);
    EXPECT_EQ(enableStream(keeper, second), E_unknown_event_stream_id);
    EXPECT_EQ(enableStream(keeper, kept), E_ok);
    // The freed ids are given out again, the last freed first.
    uint64_t next = 0;
    ASSERT_EQ(keeper.subscribe("SELK_SHUTDOWN_ENTER", next), E_ok);
    // The leaver's streams were freed in the order first, second, which puts second on top.
    EXPECT_EQ(next, second);
    // The keeper leaves before the global instance shuts down: nothing is sent to it then.
    global.unregisterChannel(keeper.channel);
}

// Calls the function by which the global instance hears of registry changes for itself, with
// fields made up by the test. INST_ID is the keeper's own id in each case, so an event taken for a
// removal by mistake would cost the keeper its stream, and the probe at the end of the loop would
// find it missing.
TEST(SelkGlobalInstanceEvents, RegistryCallbackRefusesAnEventThatIsNoString)
{
    SelkGlobalInstance global;
    Client keeper(global, "client.keeper");
    uint64_t kept = 0;
    ASSERT_EQ(keeper.subscribe("SELK_SHUTDOWN_ENTER", kept), E_ok);
    struct Case {
        const char* what;
        std::map<std::string, SelkValue> fields;
        int32_t code;
    };
    // A missing EVENT is treated like one of the wrong type. A text that is neither "added" nor
    // "removed" is accepted and has no effect.
    const Case cases[] = {
        {"number", {{"EVENT", SelkValue(uint64_t(1))}, {"INST_ID", SelkValue(keeper.id)}}, E_type_mismatch},
        {"missing", {{"INST_ID", SelkValue(keeper.id)}}, E_type_mismatch},
        {"other text", {{"EVENT", SelkValue(std::string("moved"))}, {"INST_ID", SelkValue(keeper.id)}}, E_ok},
    };
    for (const Case& c : cases) {
        const Words answer =
            keeper.call("ec_SelkInstanceEvent_SELK_INSTANCE_REGISTRY_CHANGED", 0, [&](SelkU64JsonRequestWriter& w) {
                w.addParam(kEsIdArg, uint64_t(0));
                w.addParam(kFieldsArg, c.fields);
                w.addParam(kTimeArg, uint64_t(0));
                w.addParam(kSInstIdArg, uint64_t(0));
            });
        EXPECT_EQ(Client::codeOf(answer), c.code) << c.what;
        if (c.code == E_type_mismatch) {
            SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
            EXPECT_EQ(reader.readString(), "Not implicitly converting non-String to String.") << c.what;
        }
        EXPECT_EQ(enableStream(keeper, kept), E_ok) << c.what;
    }
    global.unregisterChannel(keeper.channel);
}

} // namespace
