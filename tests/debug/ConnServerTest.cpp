#include "debug/ConnServer.h"
#include "debug/PortMapRecord.h"
#include "debug/VEXICallRouting.h"
#include "debug/VEXICommLog.h"
#include "debug/VEXIConnServer.h"
#include "runtime/platform/DescriptorReserve.h"
#include "tests/debug/VEXITransportFixtures.h"
#include "tests/support/Eventually.h"
#include "tests/support/NoFreeDescriptor.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>

namespace {

using eslapi::ChannelPacket;
using eslapi::IChannel;
using transporttest::Bytes;
using transporttest::RawClient;
using transporttest::withText;
using transporttest::wordAt;
using transporttest::words;

constexpr auto kLongWait = std::chrono::seconds(20);

// The bound server of a channel: records calls in order and echoes each as a reply [0][id][0]. A
// call with id 99 waits until the gate opens; id 98 sets the channel's peer version to its third word;
// id 96 [0][96][n][KiB] is answered [0][96][n] filled with the byte n to KiB kibibytes.
struct RecordingServer : eslapi::IRequestServer {
    int handleRequest(ChannelPacket request) override
    {
        const Bytes bytes(request.data, request.data + request.length);
        const uint32_t id = bytes.size() >= 8 ? wordAt(bytes, 4) : 0xFFFFFFFF;
        if (id == 99) {
            std::unique_lock<std::mutex> guard(lock);
            blocked = true;
            changed.notify_all();
            changed.wait_for(guard, kLongWait, [this] { return gateOpen; });
        }
        if (id == 98 && bytes.size() >= 12)
            request.channel->setPeerVersion(wordAt(bytes, 8));
        if (id == 97) {
            request.channel->disconnect();
            std::lock_guard<std::mutex> guard(lock);
            sendAfterDisconnect = request.channel->send(eslapi::Packet{0, nullptr}) ? 1 : 0;
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            // Large frames are recorded by their head only.
            calls.emplace_back(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 4096));
            lastChannel = request.channel;
            changed.notify_all();
        }
        Bytes reply = words({0, id, 0});
        if (id == 96 && bytes.size() >= 16) {
            reply = words({0, id, wordAt(bytes, 8)});
            reply.resize(size_t{wordAt(bytes, 12)} << 10, static_cast<uint8_t>(wordAt(bytes, 8)));
        }
        request.channel->sendResponse(eslapi::Packet{static_cast<int32_t>(reply.size()), reply.data()});
        {
            std::lock_guard<std::mutex> guard(lock);
            ++replied;
            changed.notify_all();
        }
        return 0;
    }
    void onDisconnect(IChannel*) override
    {
        std::unique_lock<std::mutex> guard(lock);
        ++disconnects;
        changed.notify_all();
        // Held, a loss is told as slowly as a fan-out waiting on a slow debugger lets it be.
        changed.wait_for(guard, kLongWait, [this] { return !holdDisconnects; });
        ++disconnectsDone;
        changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kLongWait, done);
    }
    void openGate()
    {
        std::lock_guard<std::mutex> guard(lock);
        gateOpen = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Bytes> calls;
    IChannel* lastChannel = nullptr;
    int sendAfterDisconnect = -1;
    int disconnects = 0;
    int disconnectsDone = 0;
    bool holdDisconnects = false;
    int replied = 0;
    bool blocked = false;
    bool gateOpen = false;
};

// A connection server over an OS-given loopback port with the real router, sender and
// connection-level handler; channel "target" is bound to a recording server.
struct Served {
    explicit Served(int32_t timeoutMs = 5000)
        : sender(timeoutMs, &names), router(&names, &sender, &callReceiver, eslapi::VEXIConnectionCB::kServerRole),
          record("target.xml"), requests(&record)
    {
        record.addEntry({"cpu", "target", "6666"});
        server.setConnectionRequestHandler(&requests);
        server.registerChannel("target", &bound);
        EXPECT_TRUE(server.init(host, 0, 0, &router));
        EXPECT_TRUE(server.start());
        server.enableAccepting();
        port = server.getListenPort();
    }
    ~Served() { server.stop(); }

    // A client that got its greeting, bound to "target" when asked.
    void connect(RawClient& client, bool bind)
    {
        ASSERT_TRUE(client.connect(port));
        EXPECT_EQ(client.greeting().first, eslapi::IPCReceiver::kGreeting);
        if (bind) {
            client.sendFrame(withText(words({7}), "target"));
            EXPECT_EQ(client.frame(), words({7, 0}));
        }
    }

    std::string host = "127.0.0.1";
    eslapi::QPDICallNames names;
    eslapi::VEXICallSender sender;
    eslapi::VEXICallReceiver callReceiver;
    eslapi::VEXIConnectionCB router;
    eslapi::PortMapRecord record;
    eslapi::VEXIConnServer requests;
    RecordingServer bound;
    eslapi::ConnServer server;
    int port = 0;
};

TEST(ConnServer, GreetsChannelsOneAndTwo)
{
    Served served;
    RawClient first;
    RawClient second;
    ASSERT_TRUE(first.connect(served.port));
    EXPECT_EQ(first.greeting(), std::make_pair(eslapi::IPCReceiver::kGreeting, 1u));
    ASSERT_TRUE(second.connect(served.port));
    EXPECT_EQ(second.greeting(), std::make_pair(eslapi::IPCReceiver::kGreeting, 2u));
}

TEST(ConnServer, AcceptingOffHoldsNewConnectionsBack)
{
    Served served;
    served.server.disableAccepting();
    RawClient client;
    ASSERT_TRUE(client.connect(served.port));
    // A heartbeat round trip on another, earlier channel cannot happen: no channel is greeted.
    EXPECT_TRUE(client.nothingPending());
    EXPECT_EQ(served.server.receiver()->channelCount(), 0u);
    served.server.enableAccepting();
    EXPECT_EQ(client.greeting().first, eslapi::IPCReceiver::kGreeting);
}

// Room for the channel limit's worth of clients and the server's own descriptors.
bool raiseDescriptorLimit()
{
    const rlim_t needed = 2 * eslapi::IPCReceiver::kMaxChannels + 64;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= needed)
        return true;
    rlimit raised{std::min<rlim_t>(std::max<rlim_t>(needed, limit.rlim_cur), limit.rlim_max), limit.rlim_max};
    return raised.rlim_cur >= needed && setrlimit(RLIMIT_NOFILE, &raised) == 0;
}

TEST(ConnServer, RefusesPastTheChannelLimitWhenEveryChannelIsBound)
{
    if (!raiseDescriptorLimit())
        GTEST_SKIP() << "cannot raise the descriptor limit";
    Served served;
    std::vector<RawClient> clients(eslapi::IPCReceiver::kMaxChannels);
    for (size_t i = 0; i < clients.size(); ++i) {
        ASSERT_TRUE(clients[i].connect(served.port)) << i;
        ASSERT_EQ(clients[i].greeting(), std::make_pair(eslapi::IPCReceiver::kGreeting, static_cast<uint32_t>(i + 1)));
        clients[i].sendFrame(withText(words({7}), "target"));
        ASSERT_EQ(clients[i].frame(), words({7, 0})) << i;
    }
    RawClient refused;
    ASSERT_TRUE(refused.connect(served.port));
    EXPECT_EQ(refused.greeting(), std::make_pair(eslapi::IPCReceiver::kRefusal, 1024u));
    EXPECT_TRUE(refused.closedByServer());
    // The refused id is not used again; a freed place is taken by the next connection.
    clients.back().close();
    RawClient later;
    for (;;) {
        ASSERT_TRUE(later.connect(served.port));
        const auto greeting = later.greeting();
        if (greeting.first == eslapi::IPCReceiver::kGreeting) {
            EXPECT_GT(greeting.second, 1024u);
            break;
        }
        // The lost channel may not be dropped yet.
        later.close();
    }
}

// Connections that never bind cannot lock debuggers out: with every place taken, a newcomer takes the
// place of the unbound channel past its grace that has sent nothing served for longest, and bound
// channels keep theirs.
TEST(ConnServer, UnboundChannelsMakeRoomForNewcomers)
{
    if (!raiseDescriptorLimit())
        GTEST_SKIP() << "cannot raise the descriptor limit";
    Served served;
    RawClient bound;
    served.connect(bound, true);
    std::vector<RawClient> idle(eslapi::IPCReceiver::kMaxChannels - 1);
    for (size_t i = 0; i < idle.size(); ++i)
        served.connect(idle[i], false);
    // The first idle channel is served a request: the second is now the one silent for longest.
    idle[0].sendFrame(words({0, 3}));
    EXPECT_EQ(idle[0].frame(), (Bytes{0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
    std::this_thread::sleep_for(kl::platform::DisplacementChoice::kGrace);

    std::vector<RawClient> debuggers(2);
    for (size_t yielded : {size_t(1), size_t(2)}) {
        RawClient& debugger = debuggers[yielded - 1];
        ASSERT_TRUE(debugger.connect(served.port));
        EXPECT_EQ(debugger.greeting().first, eslapi::IPCReceiver::kGreeting);
        EXPECT_TRUE(idle[yielded].closedByServer()) << yielded;
        debugger.sendFrame(withText(words({7}), "target"));
        EXPECT_EQ(debugger.frame(), words({7, 0}));
        debugger.sendFrame(words({0, 21}));
        EXPECT_EQ(debugger.frame(), words({0, 21, 0}));
    }
    EXPECT_TRUE(idle[0].nothingPending());
    EXPECT_TRUE(idle[3].nothingPending());
    bound.sendFrame(words({0, 22}));
    EXPECT_EQ(bound.frame(), words({0, 22, 0}));
    EXPECT_EQ(served.server.receiver()->channelCount(), eslapi::IPCReceiver::kMaxChannels);
}

// A bind is answered only when it binds: a name that is not registered gets no answer and leaves the
// channel unbound and usable, and on a bound channel a bind is a packet like any other, for the router.
TEST(ConnServer, ABindIsAnsweredOnlyWhenItBinds)
{
    // The router says what it drops only with the call-debug mark.
    setenv("VEXI_CALL_DEBUG", "1", 1);
    Served served;
    unsetenv("VEXI_CALL_DEBUG");
    RawClient client;
    served.connect(client, false);
    const Bytes unboundAnswer{0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    const std::pair<const char*, std::string> unregistered[] = {
        {"unknown name", "nobody"},
        {"empty name", ""},
        {"over-long name", std::string(100000, 't')},
        {"name with a registered prefix", "target2"},
    };
    for (const auto& [what, name] : unregistered) {
        SCOPED_TRACE(what);
        client.sendFrame(withText(words({7}), name));
        // The next frame on the channel is the request's own answer: the bind had none.
        client.sendFrame(words({0, 3}));
        EXPECT_EQ(client.frame(), unboundAnswer);
    }
    client.sendFrame(withText(words({7}), "target"));
    EXPECT_EQ(client.frame(), (Bytes{7, 0, 0, 0, 0, 0, 0, 0}));
    testsupport::OutputCapture out(1);
    for (const char* name : {"target", "other"}) {
        SCOPED_TRACE(name);
        client.sendFrame(withText(words({7}), name));
        client.sendFrame(words({0, 3}));
        EXPECT_EQ(client.frame(), words({0, 3, 0}));
    }
    const std::string text = out.stop();
    const std::string dropped = "VEXIServer warning: Dropping malformed packet\n";
    const size_t first = text.find(dropped);
    ASSERT_NE(first, std::string::npos) << text;
    const size_t second = text.find(dropped, first + 1);
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_EQ(text.find(dropped, second + 1), std::string::npos) << text;
    std::lock_guard<std::mutex> guard(served.bound.lock);
    EXPECT_EQ(served.bound.calls, (std::vector<Bytes>{words({0, 3}), words({0, 3})}));
}

// Out of descriptors, a pending client is taken on the reserve and refused, the limit is said once,
// and new clients are greeted again once descriptors come back.
TEST(ConnServer, OutOfDescriptorsNewClientsAreRefusedAndTheLimitSaidOnce)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' check of an object's type opens a pipe, which fails at the limit";
#endif
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    Served served;
    RawClient greeted;
    ASSERT_TRUE(greeted.connect(served.port));
    const uint32_t greetedId = greeted.greeting().second;
    greeted.sendFrame(withText(words({7}), "target"));
    EXPECT_EQ(greeted.frame(), words({7, 0}));
    served.server.disableAccepting();
    std::vector<RawClient> pending(5);
    for (RawClient& client : pending)
        ASSERT_TRUE(client.connect(served.port));
    testsupport::OutputCapture err(2);
    std::vector<int> taken;
    for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY))
        taken.push_back(fd);
    served.server.enableAccepting();
    std::vector<uint32_t> ids;
    for (RawClient& client : pending) {
        const auto refusal = client.greeting();
        EXPECT_EQ(refusal.first, eslapi::IPCReceiver::kRefusal);
        ids.push_back(refusal.second);
        EXPECT_TRUE(client.closedByServer());
    }
    // The channel already open is served meanwhile.
    greeted.sendFrame(words({0, 23}));
    EXPECT_EQ(greeted.frame(), words({0, 23, 0}));
    for (int fd : taken)
        close(fd);
    RawClient later;
    ASSERT_TRUE(later.connect(served.port));
    const auto greeting = later.greeting();
    EXPECT_EQ(greeting.first, eslapi::IPCReceiver::kGreeting);
    // Refused connections used their ids up.
    const uint32_t id = greetedId;
    EXPECT_EQ(ids, (std::vector<uint32_t>{id + 1, id + 2, id + 3, id + 4, id + 5}));
    EXPECT_EQ(greeting.second, id + 6);
    served.server.stop();
    const std::string text = err.stop();
    setrlimit(RLIMIT_NOFILE, &saved);
    const std::string said = "server:VEXIComm: Out of file descriptors (limit " + std::to_string(low.rlim_cur) +
                             "): new client connections take the places of idle unbound ones, or are refused, "
                             "errno = ";
    const size_t first = text.find(said);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(said, first + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("accept on socket failed"), std::string::npos) << text;
}

// Out of descriptors, a newcomer takes the descriptor of the unbound channel past its grace that has
// sent nothing served for longest; bound channels keep theirs.
TEST(ConnServer, OutOfDescriptorsNewcomersTakeThePlacesOfIdleUnboundChannels)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' check of an object's type opens a pipe, which fails at the limit";
#endif
    Served served;
    RawClient bound;
    served.connect(bound, true);
    std::vector<RawClient> idle(3);
    for (RawClient& client : idle)
        served.connect(client, false);
    // Answered on an unbound channel by the connection-level handler, on a bound one by its server.
    const auto answers = [](RawClient& client) {
        client.sendFrame(words({0, 23}));
        const Bytes reply = client.frame();
        return reply.size() >= 8 && wordAt(reply, 0) == 0 && wordAt(reply, 4) == 23;
    };
    // Served last: the first idle channel is no longer the one silent for longest.
    EXPECT_TRUE(answers(idle[0]));
    std::this_thread::sleep_for(kl::platform::DisplacementChoice::kGrace);
    served.server.disableAccepting();
    std::vector<RawClient> newcomers(2);
    for (RawClient& client : newcomers)
        ASSERT_TRUE(client.connect(served.port));
    tests::NoFreeDescriptor full;
    served.server.enableAccepting();
    for (RawClient& client : newcomers)
        EXPECT_EQ(client.greeting().first, eslapi::IPCReceiver::kGreeting);
    EXPECT_TRUE(idle[1].closedByServer());
    EXPECT_TRUE(idle[2].closedByServer());
    for (RawClient* client : {&bound, &idle[0], &newcomers[0], &newcomers[1]})
        EXPECT_TRUE(answers(*client));
}

// Out of descriptors, idle unbound channels that were each served a request (as a debugger that lists
// the targets before it binds) make room for newcomers one after the other: each displaced channel's
// descriptor goes at once and is the reserve again for the next newcomer.
TEST(ConnServer, OutOfDescriptorsIdleChannelsThatWereServedMakeRoomForEveryNewcomer)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' check of an object's type opens a pipe, which fails at the limit";
#endif
    Served served;
    std::vector<RawClient> idle(8);
    for (RawClient& client : idle) {
        served.connect(client, false);
        client.sendFrame(words({0, 23}));
        const Bytes reply = client.frame();
        ASSERT_GE(reply.size(), 8u);
        EXPECT_EQ(wordAt(reply, 4), 23u);
    }
    std::this_thread::sleep_for(kl::platform::DisplacementChoice::kGrace);
    served.server.disableAccepting();
    // Each binds at once: its bind is there when it is taken, before the next newcomer is placed.
    std::vector<RawClient> debuggers(6);
    for (RawClient& client : debuggers) {
        ASSERT_TRUE(client.connect(served.port));
        client.sendFrame(withText(words({7}), "target"));
    }
    tests::NoFreeDescriptor full;
    served.server.enableAccepting();
    for (size_t i = 0; i < debuggers.size(); ++i) {
        EXPECT_EQ(debuggers[i].greeting().first, eslapi::IPCReceiver::kGreeting) << i;
        EXPECT_EQ(debuggers[i].frame(), words({7, 0})) << i;
    }
    // The ones served first made room first; the last two keep their places.
    for (size_t i = 0; i < debuggers.size(); ++i)
        EXPECT_TRUE(idle[i].closedByServer()) << i;
    for (size_t i = debuggers.size(); i < idle.size(); ++i)
        EXPECT_TRUE(idle[i].nothingPending()) << i;
}

// Out of descriptors, channels that have sent nothing give way to newcomers at any age, the one that
// came first first, before idle ones that were served; a channel whose request came within its grace,
// and bound ones, keep their places. A newcomer that asks at once is kept beside newcomers that follow.
TEST(ConnServer, OutOfDescriptorsSilentChannelsGiveWayAtAnyAgeTheFirstFirst)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' check of an object's type opens a pipe, which fails at the limit";
#endif
    Served served;
    RawClient bound;
    served.connect(bound, true);
    RawClient asked;
    served.connect(asked, false);
    asked.sendFrame(words({0, 23}));
    ASSERT_GE(asked.frame().size(), 8u);
    std::vector<RawClient> silent(4);
    for (RawClient& client : silent)
        served.connect(client, false);
    served.server.disableAccepting();
    // Two debuggers that bind at once, then three newcomers that say nothing.
    std::vector<RawClient> newcomers(5);
    for (size_t i = 0; i < newcomers.size(); ++i) {
        ASSERT_TRUE(newcomers[i].connect(served.port));
        if (i < 2)
            newcomers[i].sendFrame(withText(words({7}), "target"));
    }
    tests::NoFreeDescriptor full;
    served.server.enableAccepting();
    for (size_t i = 0; i < newcomers.size(); ++i)
        EXPECT_EQ(newcomers[i].greeting().first, eslapi::IPCReceiver::kGreeting) << i;
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(newcomers[i].frame(), words({7, 0})) << i;
    // None of them past any grace: the silent channels made room in the order they came, then the first
    // silent newcomer; the debuggers and the channel that asked stay.
    for (size_t i = 0; i < silent.size(); ++i)
        EXPECT_TRUE(silent[i].closedByServer()) << i;
    EXPECT_TRUE(newcomers[2].closedByServer());
    EXPECT_TRUE(newcomers[3].nothingPending());
    EXPECT_TRUE(newcomers[4].nothingPending());
    EXPECT_TRUE(asked.nothingPending());
    for (RawClient* client : {&bound, &newcomers[0], &newcomers[1]}) {
        client->sendFrame(words({0, 24}));
        EXPECT_EQ(client->frame(), words({0, 24, 0}));
    }
}

// Out of descriptors, a bind naming a name that is not registered is not served: its channel holds no
// place by it and gives way as a silent one, before a silent channel that came after it; the channel
// that was served a request keeps its place.
TEST(ConnServer, OutOfDescriptorsABindToAnUnregisteredNameHoldsNoPlace)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' check of an object's type opens a pipe, which fails at the limit";
#endif
    Served served;
    RawClient unknown;
    served.connect(unknown, false);
    unknown.sendFrame(withText(words({7}), "nobody"));
    RawClient asked;
    served.connect(asked, false);
    // Sent after the bind: by its answer the bind has been read.
    asked.sendFrame(words({0, 23}));
    ASSERT_GE(asked.frame().size(), 8u);
    EXPECT_TRUE(unknown.nothingPending());
    RawClient silent;
    served.connect(silent, false);
    served.server.disableAccepting();
    RawClient newcomer;
    ASSERT_TRUE(newcomer.connect(served.port));
    tests::NoFreeDescriptor full;
    served.server.enableAccepting();
    EXPECT_EQ(newcomer.greeting().first, eslapi::IPCReceiver::kGreeting);
    EXPECT_TRUE(unknown.closedByServer());
    EXPECT_TRUE(silent.nothingPending());
    EXPECT_TRUE(asked.nothingPending());
}

// Another server of the process, out of descriptors, asks for room from its own thread while this
// server reads and answers its channels: the silent channels close one by one, the one that came first
// first, their descriptors at once; the channel served a request within its grace and the bound one stay.
TEST(ConnServer, AnotherServersNewcomerTakesTheSilentChannelsPlacesFromItsOwnThread)
{
    Served served;
    RawClient bound;
    served.connect(bound, true);
    RawClient asked;
    served.connect(asked, false);
    asked.sendFrame(words({0, 23}));
    ASSERT_GE(asked.frame().size(), 8u);
    std::vector<RawClient> silent(3);
    for (RawClient& client : silent)
        served.connect(client, false);
    std::atomic<bool> done{false};
    std::thread busy([&] {
        for (uint32_t tag = 100; !done.load(); ++tag) {
            bound.sendFrame(words({0, tag}));
            EXPECT_EQ(bound.frame(), words({0, tag, 0}));
        }
    });
    for (size_t i = 0; i < silent.size(); ++i) {
        std::promise<bool> made;
        std::thread other([&] { made.set_value(kl::platform::descriptorReserve::makeRoom()); });
        other.join();
        EXPECT_TRUE(made.get_future().get()) << i;
        EXPECT_TRUE(silent[i].closedByServer()) << i;
        for (size_t later = i + 1; later < silent.size(); ++later)
            EXPECT_TRUE(silent[later].nothingPending()) << later;
    }
    EXPECT_FALSE(kl::platform::descriptorReserve::makeRoom());
    done.store(true);
    busy.join();
    EXPECT_TRUE(asked.nothingPending());
    EXPECT_TRUE(eventually([&] { return served.server.receiver()->channelCount() == 2; }));
    asked.sendFrame(words({0, 25}));
    const Bytes reply = asked.frame();
    ASSERT_GE(reply.size(), 8u);
    EXPECT_EQ(wordAt(reply, 4), 25u);
}

size_t openDescriptors()
{
    size_t n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        n += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return n;
}

size_t threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoul(line.substr(8));
    return 0;
}

// Bound channels whose peers close give their descriptors back at once, though their loss is still
// being told (as while a fan-out waits on a slow debugger); their threads go once it has been told.
TEST(ConnServer, ClosedChannelsGiveTheirDescriptorsBackWhileTheirLossIsTold)
{
    Served served;
    constexpr int kClosing = 12;
    std::vector<RawClient> clients(kClosing);
    for (RawClient& client : clients) {
        served.connect(client, true);
        client.sendFrame(words({0, 21}));
        EXPECT_EQ(client.frame(), words({0, 21, 0}));
    }
    {
        std::lock_guard<std::mutex> guard(served.bound.lock);
        served.bound.holdDisconnects = true;
    }
    const size_t descriptors = openDescriptors();
    const size_t threads = threadCount();
    for (RawClient& client : clients)
        client.close();
    ASSERT_TRUE(served.bound.waitFor([&] { return served.bound.disconnects == kClosing; }));
    // Both ends of every closed connection are gone, the server's too.
    EXPECT_TRUE(eventually([&] { return openDescriptors() <= descriptors - 2 * kClosing; }))
        << openDescriptors() << " of " << descriptors;
    {
        std::lock_guard<std::mutex> guard(served.bound.lock);
        EXPECT_EQ(served.bound.disconnectsDone, 0);
    }
    {
        std::lock_guard<std::mutex> guard(served.bound.lock);
        served.bound.holdDisconnects = false;
    }
    served.bound.changed.notify_all();
    ASSERT_TRUE(served.bound.waitFor([&] { return served.bound.disconnectsDone == kClosing; }));
    EXPECT_TRUE(eventually([&] { return threadCount() <= threads - kClosing; })) << threadCount() << " of " << threads;
    // New debuggers are served as before.
    RawClient later;
    served.connect(later, true);
    later.sendFrame(words({0, 22}));
    EXPECT_EQ(later.frame(), words({0, 22, 0}));
}

TEST(ConnServer, BindsOnlyRegisteredNamesAndAnswersRequestsUnbound)
{
    Served served;
    RawClient client;
    served.connect(client, false);
    client.sendFrame(withText(words({7}), "nobody"));
    client.sendFrame(words({1, 5}));
    client.sendFrame(words({0, 3}));
    EXPECT_EQ(client.frame(), (Bytes{0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
    client.sendFrame(withText(words({7}), "target"));
    EXPECT_EQ(client.frame(), words({7, 0}));
    // Bound: every frame but a bind goes to the router and so to the channel's server.
    client.sendFrame(words({0, 25, 1}));
    EXPECT_EQ(client.frame(), words({0, 25, 0}));
    client.sendFrame(words({1, 5}));
    client.sendFrame(words({0, 3}));
    EXPECT_EQ(client.frame(), words({0, 3, 0}));
    std::lock_guard<std::mutex> guard(served.bound.lock);
    ASSERT_EQ(served.bound.calls.size(), 2u);
    EXPECT_EQ(served.bound.calls[0], words({0, 25, 1}));
}

// Calls of a channel run in order off the receive thread: while one call waits, the receive thread
// still routes callback replies and another channel's calls are served.
TEST(ConnServer, AWaitingCallHoldsBackNeitherCallbackRepliesNorOtherChannels)
{
    Served served;
    RawClient waiting;
    RawClient other;
    served.connect(waiting, true);
    served.connect(other, true);
    waiting.sendFrame(words({0, 99}));
    waiting.sendFrame(words({0, 10}));
    ASSERT_TRUE(served.bound.waitFor([&] { return served.bound.blocked; }));

    other.sendFrame(words({0, 11}));
    EXPECT_EQ(other.frame(), words({0, 11, 0}));
    IChannel* channel = nullptr;
    {
        std::lock_guard<std::mutex> guard(served.bound.lock);
        channel = served.bound.lastChannel;
    }
    ASSERT_NE(channel, nullptr);

    std::thread debugger([&] {
        const Bytes callback = other.frame();
        ASSERT_EQ(callback.size(), 12u);
        EXPECT_EQ(wordAt(callback, 0), 1u);
        other.sendFrame(words({2, wordAt(callback, 4), 77}));
    });
    Bytes packet(8);
    const Bytes body = words({1, 4, 5});
    packet.insert(packet.end(), body.begin(), body.end());
    const eslapi::Packet reply =
        served.sender.sendCallAndWait(eslapi::Packet{static_cast<int32_t>(body.size()), packet.data() + 8}, channel);
    debugger.join();
    EXPECT_EQ(Bytes(reply.data, reply.data + reply.length), words({2, 4, 77}));

    served.bound.openGate();
    EXPECT_EQ(waiting.frame(), words({0, 99, 0}));
    EXPECT_EQ(waiting.frame(), words({0, 10, 0}));
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

TEST(ConnServer, AFloodOnAHeldChannelIsNotReadPastTheBound)
{
    Served served;
    RawClient flooding;
    RawClient other;
    served.connect(flooding, true);
    served.connect(other, true);
    flooding.sendFrame(words({0, 99}));
    ASSERT_TRUE(served.bound.waitFor([&] { return served.bound.blocked; }));
    const long before = residentKiB();
    ASSERT_GT(before, 0);

    constexpr int kFrames = 24;
    std::atomic<int> sent{0};
    std::thread flood([&] {
        Bytes frame = words({0, 7});
        frame.resize(32u << 20, 0x5A);
        for (int i = 0; i < kFrames; ++i) {
            flooding.sendFrame(frame);
            ++sent;
        }
    });
    // The sender stalls once the server stops reading the channel.
    for (int last = -1; last != sent.load() && sent.load() < kFrames;) {
        last = sent.load();
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    EXPECT_LT(sent.load(), kFrames);
    // A few frames' worth, not the 768 MiB the flood is made of. ThreadSanitizer's shadow of every
    // buffer counts in the resident size too.
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(residentKiB() - before, 256L << 10);
#endif
    other.sendFrame(words({0, 11}));
    EXPECT_EQ(other.frame(), words({0, 11, 0}));

    served.bound.openGate();
    flood.join();
    EXPECT_EQ(flooding.frame(), words({0, 99, 0}));
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(flooding.frame(), words({0, 7, 0})) << i;
}

// Replies its peer does not read are queued: the call that made one returns, the channel takes no
// further call past the bound, another channel is served, and every reply comes once the peer reads.
TEST(ConnServer, UnreadRepliesHoldBackOnlyTheirOwnChannelsCalls)
{
    Served served;
    RawClient silent;
    RawClient other;
    served.connect(silent, true);
    served.connect(other, true);
    // More than the socket holds and past the bound: a blocking send would never return.
    constexpr uint32_t kKiB = 48u << 10;
    silent.sendFrame(words({0, 96, 1, kKiB}));
    ASSERT_TRUE(served.bound.waitFor([&] { return served.bound.replied == 1; }));
    silent.sendFrame(words({0, 10}));
    other.sendFrame(words({0, 11}));
    EXPECT_EQ(other.frame(), words({0, 11, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard<std::mutex> guard(served.bound.lock);
        // The silent channel's first call and the other channel's; not the silent one's second.
        EXPECT_EQ(served.bound.calls.size(), 2u);
    }
    const Bytes big = silent.frame();
    ASSERT_EQ(big.size(), size_t{kKiB} << 10);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 12), words({0, 96, 1}));
    EXPECT_TRUE(std::all_of(big.begin() + 12, big.end(), [](uint8_t b) { return b == 1; }));
    EXPECT_EQ(silent.frame(), words({0, 10, 0}));
}

// A channel whose call thread waits for its peer to read ends like any other: by the peer's close
// (reported once) or by the server's stop.
TEST(ConnServer, AChannelWaitingForItsPeerToReadStillEnds)
{
    for (const bool peerCloses : {true, false}) {
        SCOPED_TRACE(peerCloses ? "peer closes" : "server stops");
        Served served;
        RawClient silent;
        served.connect(silent, true);
        silent.sendFrame(words({0, 96, 1, 48u << 10}));
        silent.sendFrame(words({0, 10}));
        ASSERT_TRUE(served.bound.waitFor([&] { return served.bound.replied == 1; }));
        // Time for the call thread to reach its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (peerCloses) {
            silent.close();
            ASSERT_TRUE(served.bound.waitFor([&] { return served.bound.disconnects == 1; }));
        } else {
            EXPECT_TRUE(served.server.stop());
            EXPECT_EQ(served.bound.disconnects, 0);
        }
    }
}

TEST(ConnServer, RepliesPastTheBoundWaitInOrderWithinBoundedMemory)
{
    Served served;
    RawClient silent;
    RawClient other;
    served.connect(silent, true);
    served.connect(other, true);
    const long before = residentKiB();
    ASSERT_GT(before, 0);
    constexpr uint32_t kCalls = 96;
    constexpr uint32_t kKiB = 1024;
    for (uint32_t n = 0; n < kCalls; ++n)
        silent.sendFrame(words({0, 96, n, kKiB}));
    // The channel's calls stop once its unsent replies pass the bound.
    for (int last = -1;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::lock_guard<std::mutex> guard(served.bound.lock);
        if (served.bound.replied == last)
            break;
        last = served.bound.replied;
    }
    {
        std::lock_guard<std::mutex> guard(served.bound.lock);
        EXPECT_LT(served.bound.replied, static_cast<int>(kCalls) / 2);
    }
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(residentKiB() - before, 48L << 10);
#endif
    other.sendFrame(words({0, 11}));
    EXPECT_EQ(other.frame(), words({0, 11, 0}));
    for (uint32_t n = 0; n < kCalls; ++n) {
        const Bytes reply = silent.frame();
        ASSERT_EQ(reply.size(), size_t{kKiB} << 10) << n;
        ASSERT_EQ(Bytes(reply.begin(), reply.begin() + 12), words({0, 96, n})) << n;
    }
}

// Frames that wait for no reply (callbacks) to a peer that reads nothing are kept up to a bound;
// past it the peer is taken as gone, and the other channels go on.
TEST(ConnServer, CallbacksToAPeerThatReadsNothingAreKeptOnlyToABound)
{
    Served served;
    RawClient silent;
    RawClient other;
    served.connect(silent, true);
    served.connect(other, true);
    silent.sendFrame(words({0, 11}));
    EXPECT_EQ(silent.frame(), words({0, 11, 0}));
    IChannel* channel = nullptr;
    {
        std::lock_guard<std::mutex> guard(served.bound.lock);
        channel = served.bound.lastChannel;
    }
    ASSERT_NE(channel, nullptr);
    Bytes callback = words({0, 40});
    callback.resize(1u << 20);
    const size_t most = (eslapi::TCPIPConnection::kSendDropBound >> 20) + 64;
    size_t sent = 0;
    while (sent < most && channel->send(eslapi::Packet{static_cast<int32_t>(callback.size()), callback.data()}))
        ++sent;
    EXPECT_LT(sent, most);
    EXPECT_GE(sent, eslapi::TCPIPConnection::kSendDropBound >> 20);
    EXPECT_TRUE(served.bound.waitFor([&] { return served.bound.disconnects == 1; }));
    other.sendFrame(words({0, 12}));
    EXPECT_EQ(other.frame(), words({0, 12, 0}));
}

// A peer's announced length takes no memory before its bytes come: twenty channels that send only
// the length of a frame at the limit hold what they sent, not twenty frames.
TEST(ConnServer, TheReceiveBufferGrowsWithTheBytesThatCome)
{
    Served served;
    RawClient other;
    served.connect(other, true);
    const long before = residentKiB();
    ASSERT_GT(before, 0);
    std::vector<RawClient> announcing(20);
    for (RawClient& client : announcing) {
        served.connect(client, true);
        client.sendRaw(words({eslapi::TCPIPConnection::kMaxFrameLength}));
    }
    other.sendFrame(words({0, 11}));
    EXPECT_EQ(other.frame(), words({0, 11, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long announced = residentKiB() - before;
    const Bytes part(1u << 20, 0x33);
    for (RawClient& client : announcing)
        client.sendRaw(part);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    other.sendFrame(words({0, 12}));
    EXPECT_EQ(other.frame(), words({0, 12, 0}));
    const long sent = residentKiB() - before;
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(announced, 8L << 10);
    EXPECT_LT(sent, (2 * 20 + 8) << 10);
#else
    (void)announced;
    (void)sent;
#endif
}

// A frame at the length limit takes its memory only while it is handled: afterwards the channel's
// buffers are back to their usual size.
TEST(ConnServer, TheMemoryOfALargeFrameGoesBackOnceItIsHandled)
{
    Served served;
    RawClient client;
    served.connect(client, true);
    client.sendFrame(words({0, 11}));
    EXPECT_EQ(client.frame(), words({0, 11, 0}));
    const long before = residentKiB();
    ASSERT_GT(before, 0);
    {
        Bytes frame = words({0, 7});
        frame.resize(eslapi::TCPIPConnection::kMaxFrameLength, 0x5A);
        client.sendFrame(frame);
    }
    EXPECT_EQ(client.frame(), words({0, 7, 0}));
    client.sendFrame(words({0, 12}));
    EXPECT_EQ(client.frame(), words({0, 12, 0}));
    const long after = residentKiB();
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(after - before, 8L << 10);
#else
    (void)after;
#endif
}

// Input that breaks the protocol closes that channel with the reason on stderr; others go on.
TEST(ConnServer, BadInputClosesOnlyThatChannel)
{
    struct Case {
        const char* what;
        bool bind;
        Bytes raw;
        const char* reason;
    };
    const uint32_t limit = eslapi::TCPIPConnection::kMaxFrameLength;
    const Case cases[] = {
        {"short message", false, Bytes{2, 0, 0, 0, 1, 2}, "message of 2 bytes ends before its kind"},
        {"request without id", false, words({4, 0}), "request of 4 bytes ends before its id"},
        {"request 6 without flag", false, words({8, 0, 6}), "request 6 ends before its layout flag"},
        {"bind name without NUL", false, withText(words({10, 7}), "target", false), "bind name without its NUL"},
        {"length 0xFFFFFFFF", false, words({0xFFFFFFFF, 0}), "frame length 4294967295 above the limit"},
        {"limit + 1", false, words({limit + 1}), "above the limit"},
        {"short packet", true, Bytes{3, 0, 0, 0, 9, 9, 9}, "packet of 3 bytes ends before its kind"},
    };
    Served served;
    RawClient good;
    served.connect(good, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient bad;
        served.connect(bad, c.bind);
        testsupport::OutputCapture err(2);
        bad.sendRaw(c.raw);
        EXPECT_TRUE(bad.closedByServer());
        // The good channel is still served, after the bad one was dropped.
        good.sendFrame(words({0, 12}));
        EXPECT_EQ(good.frame(), words({0, 12, 0}));
        const std::string text = err.stop();
        EXPECT_NE(text.find("closed: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

// A debugger that stops in the middle of a frame holds back no one; its frame completes later.
TEST(ConnServer, HalfAFrameHoldsBackNoOne)
{
    Served served;
    RawClient stalled;
    RawClient good;
    served.connect(stalled, true);
    served.connect(good, true);
    Bytes frame = words({12, 0, 21, 5});
    stalled.sendRaw(Bytes(frame.begin(), frame.begin() + 9));
    for (uint32_t id = 30; id < 33; ++id) {
        good.sendFrame(words({0, id}));
        EXPECT_EQ(good.frame(), words({0, id, 0}));
    }
    stalled.sendRaw(Bytes(frame.begin() + 9, frame.end()));
    EXPECT_EQ(stalled.frame(), words({0, 21, 0}));
}

TEST(ConnServer, CallbackPacketsFromADebuggerAreDropped)
{
    Served served;
    RawClient client;
    served.connect(client, true);
    testsupport::OutputCapture out(1);
    client.sendFrame(words({1, 4}));
    client.sendFrame(words({5, 4}));
    client.sendFrame(words({0, 13}));
    EXPECT_EQ(client.frame(), words({0, 13, 0}));
    const std::string text = out.stop();
    EXPECT_NE(text.find("VEXIServer: Dropping malformed CALLBACK packet\n"), std::string::npos) << text;
    std::lock_guard<std::mutex> guard(served.bound.lock);
    EXPECT_EQ(served.bound.calls.size(), 1u);
}

TEST(ConnServer, LostBoundChannelIsReportedOnceAfterItsCalls)
{
    Served served;
    RawClient client;
    RawClient unbound;
    served.connect(client, true);
    served.connect(unbound, false);
    client.sendFrame(words({0, 14}));
    client.close();
    unbound.close();
    ASSERT_TRUE(served.bound.waitFor([&] { return served.bound.disconnects > 0; }));
    std::lock_guard<std::mutex> guard(served.bound.lock);
    EXPECT_EQ(served.bound.disconnects, 1);
    EXPECT_EQ(served.bound.calls.size(), 1u);
}

TEST(ConnServer, StopClosesOpenChannelsWithoutReportingThem)
{
    Served served;
    RawClient client;
    served.connect(client, true);
    EXPECT_TRUE(served.server.stop());
    EXPECT_TRUE(client.closedByServer());
    EXPECT_EQ(served.bound.disconnects, 0);
    EXPECT_TRUE(served.server.start());
    EXPECT_TRUE(served.server.stop());
}

// A channel the server disconnects itself refuses sends, closes its connection and is never reported lost.
TEST(ConnServer, ChannelDisconnectedByTheServerStaysQuiet)
{
    Served served;
    RawClient client;
    served.connect(client, true);
    client.sendFrame(words({0, 97}));
    EXPECT_TRUE(client.closedByServer());
    ASSERT_TRUE(served.bound.waitFor([&] { return served.bound.sendAfterDisconnect >= 0; }));
    EXPECT_EQ(served.bound.sendAfterDisconnect, 0);
    served.server.stop();
    EXPECT_EQ(served.bound.disconnects, 0);
}

TEST(ConnServer, TransportTracesAtLevelTwo)
{
    setenv("VEXI_COMM_LOG", "2", 1);
    testsupport::OutputCapture out(1);
    {
        Served served;
        RawClient client;
        served.connect(client, false);
        client.sendFrame(words({0, 3}));
        client.frame();
        client.close();
        served.server.stop();
    }
    const std::string text = out.stop();
    unsetenv("VEXI_COMM_LOG");
    eslapi::commlog::setLevel(0);
    for (const char* line : {"server:VEXIComm: ConnServer initialized successfully\n",
                             "server:VEXIComm: Server listening on port = ", "server:VEXIComm: ConnServer started successfully\n",
                             "server:VEXIComm: New client connected, Channel ID = 1\n",
                             "server:VEXIComm: Received data on Channel ID = 1\n",
                             "server:VEXIComm: Sending data size 12 on channel 1\n",
                             "server:VEXIComm: ConnServer stopped\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(ConnServer, SecondStartKeepsTheListener)
{
    Served served;
    EXPECT_TRUE(served.server.start());
    EXPECT_EQ(served.server.getListenPort(), served.port);
}

TEST(ConnServer, CommLogLevelFromTheEnvironment)
{
    struct Case {
        const char* value;
        int32_t level;
    };
    const Case cases[] = {{"2", 2}, {"7", 2}, {"-1", 2}, {"0", 0}, {"x", 0}, {"3", 3}};
    eslapi::ConnServer server;
    const std::string host = "127.0.0.1";
    for (const Case& c : cases) {
        setenv("VEXI_COMM_LOG", c.value, 1);
        testsupport::OutputCapture out(1);
        server.init(host, 0, 0, nullptr);
        out.stop();
        EXPECT_EQ(eslapi::commlog::level(), c.level) << c.value;
    }
    unsetenv("VEXI_COMM_LOG");
    eslapi::commlog::setLevel(0);
}

TEST(ConnServer, SectionSettings)
{
    setenv("SERVER_VEXI_TIMEOUT", "abc", 1);
    int32_t value = 5;
    EXPECT_TRUE(eslapi::getSectionEnvInt("SERVER", "VEXI_TIMEOUT", value, 5000));
    EXPECT_EQ(value, 0);
    unsetenv("SERVER_VEXI_TIMEOUT");
    EXPECT_FALSE(eslapi::getSectionEnvInt("SERVER", "VEXI_TIMEOUT", value, 5000));
    EXPECT_EQ(value, 5000);
    std::string text = "old";
    EXPECT_FALSE(eslapi::getSectionEnv("SERVER", "VEXI_TIMEOUT", text));
    EXPECT_EQ(text, "old");
    EXPECT_FALSE(eslapi::getSectionEnvDefault("SERVER", "VEXI_TIMEOUT", text, "dflt"));
    EXPECT_EQ(text, "dflt");
}

} // namespace
