#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIFrontEndCallReceiver.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using eslapi::ChannelPacket;
using eslapi::DefaultVXIRegistry;

// Everything the doubles are asked, in order, and how many of them are alive.
std::vector<std::string> calls;
int alive = 0;

struct Counted {
    Counted() { ++alive; }
    virtual ~Counted() { --alive; }
};

struct FakeRecord : eslapi::IPortMapRecord, Counted {
    void addEntry(const eslapi::PortMapEntry& entry) override
    {
        removeEntry(entry.id);
        entries.push_back(entry);
    }
    void removeEntry(const std::string& id) override
    {
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->id == id) {
                entries.erase(it);
                return;
            }
    }
    const std::vector<eslapi::PortMapEntry>& getEntries() const override { return entries; }
    void removeFile() override { calls.push_back("removeFile"); }
    std::vector<eslapi::PortMapEntry> entries;
};

struct FakeVEXIConnServer : eslapi::IVEXIConnServer, Counted {
    explicit FakeVEXIConnServer(eslapi::IPortMapRecord* record) : record(record) {}
    eslapi::IPortMapRecord* getPortMapRecord() override { return record; }
    bool handleRequest(const uint8_t*, uint32_t, std::vector<uint8_t>&, std::string&) override { return true; }
    eslapi::IPortMapRecord* record;
};

struct FakeCallNames : eslapi::QPDICallNames, Counted {
    void clear() override { calls.push_back("clearCallNames"); }
};

struct FakeSender : eslapi::ICallSender, Counted {
    void abortWait() override {}
    eslapi::Packet sendCallAndWait(eslapi::Packet, eslapi::IChannel*) override { return {}; }
    void sendPacket(eslapi::Packet, eslapi::IChannel*) override {}
    void onResponse(ChannelPacket) override {}
};

struct FakeReceiver : eslapi::ICallReceiver, Counted {
    int handleRequest(ChannelPacket request) override
    {
        calls.push_back("receiver.handleRequest " + std::to_string(request.length));
        return 21;
    }
    void onDisconnect(eslapi::IPCChannel*) override { calls.push_back("receiver.onDisconnect"); }
    void handleResponse(ChannelPacket) override {}
};

struct FakeConnectionCB : eslapi::IConnectionCB, Counted {
    void onPacket(ChannelPacket) override {}
    void onDisconnect(eslapi::IPCChannel*) override {}
};

struct FakeServer : eslapi::VEXIServer, Counted {
    explicit FakeServer(int number) : name("server" + std::to_string(number)) {}
    ~FakeServer() override { calls.push_back("delete " + name); }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) override
    {
        calls.push_back(name + ".appliOutput " + std::to_string(streamId) + " " + std::to_string(count) + " " +
                        std::string(buffer, count));
        *actualCount = count;
    }
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t, uint32_t) override {}
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override { calls.push_back(name + ".killInterface"); }
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}
    void simMessage(const char*) override {}
    void simShutdown() override { calls.push_back(name + ".simShutdown"); }
    void simKilled() override {}
    int handleRequest(ChannelPacket) override { return 0; }
    void onDisconnect(eslapi::IPCChannel*) override {}
    void setBroker(eslapi::VEXIBroker*) override { calls.push_back(name + ".setBroker"); }
    void bindTarget(eslapi::VEXI* target, eslapi::VEXIWrapperHostInterface* wrapper) override;
    void unbindTarget() override { calls.push_back(name + ".unbindTarget"); }

    std::string name;
};

struct FakeWrapper : eslapi::VEXIWrapperHostInterface {
    explicit FakeWrapper(std::string name) : name(std::move(name)) {}
    void setServer(eslapi::VEXIServer* server) override
    {
        calls.push_back(name + ".setServer " + static_cast<FakeServer*>(server)->name);
    }
    eslapi::VEXI* getWrappedInterface() override { return &target; }
    uint32_t addReference(uint32_t*) override { return 0; }
    uint32_t release(uint32_t*) override { return 0; }
    void releaseLegacy() override {}
    void setPeerVersion(uint32_t) override {}
    uint32_t setApplication(const char*) override { return 0; }
    void sendMessage(const std::string& text) override { calls.push_back(name + ".sendMessage " + text); }
    void readConsoleLine(uint32_t, uint32_t, uint32_t*, char*) override {}

    std::string name;
    VEXIAllUnsupported target;
};

void FakeServer::bindTarget(eslapi::VEXI* target, eslapi::VEXIWrapperHostInterface* wrapper)
{
    FakeWrapper* fake = static_cast<FakeWrapper*>(wrapper);
    EXPECT_EQ(target, &fake->target);
    calls.push_back(name + ".bindTarget " + fake->name);
}

struct FakeConnServer : eslapi::IConnServer {
    bool init(const std::string& listenAddress, int32_t startPort, int32_t endPort,
              eslapi::IConnectionCB* callback) override
    {
        host = &listenAddress;
        calls.push_back("init " + listenAddress + " " + std::to_string(startPort) + "-" + std::to_string(endPort) +
                        (callback != nullptr ? " with router" : ""));
        return true;
    }
    bool start() override
    {
        calls.push_back("start");
        return startWorks;
    }
    bool stop() override
    {
        calls.push_back("stop");
        return true;
    }
    void enableAccepting() override { calls.push_back("enableAccepting"); }
    void disableAccepting() override { calls.push_back("disableAccepting"); }
    void registerChannel(const std::string& name, eslapi::IRequestServer* server) override
    {
        calls.push_back("registerChannel " + name + " " + static_cast<FakeServer*>(server)->name);
    }
    int32_t getListenPort() override { return 7003; }

    const std::string* host = nullptr;
    bool startWorks = true;
};

struct FakeFactory : eslapi::VXIServerFactory {
    eslapi::IPortMapRecord* createPortMapRecord(const std::string& fileName) override
    {
        calls.push_back("record " + fileName);
        record = new FakeRecord();
        return record;
    }
    eslapi::IVEXIConnServer* createVEXIConnServer(eslapi::IPortMapRecord* record) override
    {
        return new FakeVEXIConnServer(record);
    }
    eslapi::QPDICallNames* createCallNames() override { return new FakeCallNames(); }
    eslapi::ICallSender* createCallSender(int32_t timeoutMs, eslapi::QPDICallNames*, uint32_t bytes) override
    {
        calls.push_back("sender " + std::to_string(timeoutMs) + " " + std::to_string(bytes));
        return new FakeSender();
    }
    eslapi::ICallReceiver* createCallReceiver() override { return new FakeReceiver(); }
    eslapi::IConnectionCB* createConnectionCallback(eslapi::QPDICallNames*, eslapi::ICallSender*,
                                                       eslapi::IRequestServer* frontEnd, int role) override
    {
        EXPECT_NE(frontEnd, nullptr);
        calls.push_back("router role " + std::to_string(role));
        return new FakeConnectionCB();
    }
    eslapi::VEXIServer* createServer(eslapi::ICallReceiver* receiver, eslapi::ICallSender* sender) override
    {
        EXPECT_NE(receiver, nullptr);
        EXPECT_NE(sender, nullptr);
        calls.push_back("new server" + std::to_string(servers));
        return new FakeServer(servers++);
    }
    eslapi::IConnServer* getConnServer() override
    {
        if (!conn)
            conn = std::make_unique<FakeConnServer>();
        return conn.get();
    }
    void destroyConnServer() override
    {
        calls.push_back("destroyConnServer");
        conn.reset();
    }

    std::unique_ptr<FakeConnServer> conn;
    FakeRecord* record = nullptr;
    int servers = 0;
};

struct FakeHost : eslapi::VEXIHostInterface {
    void onSimulationSelected() override {}
    void onShutdown(bool) override {}
    int runRequest(ChannelPacket request, eslapi::IRequestServer* server) override
    {
        calls.push_back("host.runRequest " + std::to_string(request.length));
        return server->handleRequest(request) + 100;
    }
    void getTargetInfo(const char*, const char*, eslapi::VEXITargetInfo_t&) override {}
};

void setEnv(const char* name, const char* value)
{
    if (value == nullptr)
        QZEnvironmentVariables::unset_env(name);
    else
        QZEnvironmentVariables::set_env_nonempty(name, value);
}

class DefaultVXIRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        alive = 0;
        for (const char* name : {"SERVER_VEXI_PRINT_PORT", "SERVER_VEXI_TIMEOUT", "VXISERVER_DEBUG"})
            setEnv(name, nullptr);
        DefaultVXIRegistry::setServerFactory(&factory);
    }
    void TearDown() override
    {
        DefaultVXIRegistry::destroyInstance();
        DefaultVXIRegistry::setServerFactory(nullptr);
        EXPECT_EQ(alive, 0);
    }

    // Two targets registered as "b" then "a", a broker, and a started server.
    DefaultVXIRegistry* startTwoTargets(bool broker = true)
    {
        DefaultVXIRegistry* registry = DefaultVXIRegistry::getInstance();
        registry->registerTarget("b", &b, "TypeB");
        registry->registerTarget("a", &a, "TypeA");
        if (broker)
            registry->setBroker(reinterpret_cast<eslapi::VEXIBroker*>(&brokerDummy));
        EXPECT_EQ(registry->startServer("localhost", 7000, 7063), 7003);
        return registry;
    }

    FakeFactory factory;
    FakeWrapper a{"a"};
    FakeWrapper b{"b"};
    int brokerDummy = 0;
};

TEST_F(DefaultVXIRegistryTest, IsOneInstanceUntilDestroyed)
{
    DefaultVXIRegistry* first = DefaultVXIRegistry::getInstance();
    EXPECT_EQ(DefaultVXIRegistry::getInstance(), first);
    EXPECT_EQ(DefaultVXIRegistry::existingInstance(), first);
    DefaultVXIRegistry::destroyInstance();
    EXPECT_EQ(DefaultVXIRegistry::existingInstance(), nullptr);
    DefaultVXIRegistry::destroyInstance();
}

TEST_F(DefaultVXIRegistryTest, StartServerBuildsTheServersInNameOrderAndServesTheBrokerFirst)
{
    testsupport::OutputCapture out(1);
    DefaultVXIRegistry* registry = startTwoTargets();
    EXPECT_EQ(out.stop(), "");

    EXPECT_EQ(calls, (std::vector<std::string>{"record target.xml", "sender 5000 131080", "router role 1",
                                               "init localhost 7000-7063 with router", "new server0",
                                               "registerChannel _BROKER_CHANNEL_ server0", "server0.setBroker",
                                               "new server1", "a.setServer server1", "server1.bindTarget a",
                                               "registerChannel a server1", "new server2", "b.setServer server2",
                                               "server2.bindTarget b", "registerChannel b server2", "start"}));
    EXPECT_EQ(registry->getWrappers(), (std::vector<eslapi::VEXIWrapperHostInterface*>{&a, &b}));
    ASSERT_EQ(registry->getTargetServers().size(), 2u);
    EXPECT_EQ(static_cast<FakeServer*>(registry->getTargetServers()[0])->name, "server1");
    EXPECT_TRUE(registry->isStarted());
    EXPECT_EQ(DefaultVXIRegistry::getListenPort(), 7003);

    ASSERT_NE(DefaultVXIRegistry::getVEXIConnServer(), nullptr);
    EXPECT_EQ(DefaultVXIRegistry::getVEXIConnServer()->getPortMapRecord(), factory.record);
    const auto& entries = factory.record->getEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type, "TypeA");
    EXPECT_EQ(entries[0].id, "a");
    EXPECT_EQ(entries[0].port, "6666");
    EXPECT_EQ(entries[1].id, "b");

    // The connection server keeps the host by reference: it must still read the text given.
    ASSERT_NE(factory.conn->host, nullptr);
    EXPECT_EQ(*factory.conn->host, "localhost");
}

TEST_F(DefaultVXIRegistryTest, ASecondStartAnswersTheRunningPort)
{
    DefaultVXIRegistry* registry = startTwoTargets();
    calls.clear();
    EXPECT_EQ(registry->startServer("otherhost", 8000, 8001), 7003);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(registry->getTargetServers().size(), 2u);
}

TEST_F(DefaultVXIRegistryTest, TheHostReachesTheConnectionServerAsGiven)
{
    for (const char* host : {"localhost", "0.0.0.0", "", "::1"}) {
        calls.clear();
        DefaultVXIRegistry registry;
        registry.startServer(host, 31627, 31627);
        EXPECT_EQ(calls.at(3), std::string("init ") + host + " 31627-31627 with router");
        EXPECT_EQ(*factory.conn->host, host);
        registry.shutdown();
    }
}

TEST_F(DefaultVXIRegistryTest, WithoutABrokerNoBrokerChannelIsServed)
{
    DefaultVXIRegistry* registry = startTwoTargets(false);
    EXPECT_EQ(registry->getBrokerServer(), nullptr);
    for (const std::string& call : calls)
        EXPECT_EQ(call.find("_BROKER_CHANNEL_"), std::string::npos) << call;
    EXPECT_EQ(registry->getTargetServers().size(), 2u);

    calls.clear();
    registry->notifySimulationShutdown();
    EXPECT_TRUE(calls.empty());
}

TEST_F(DefaultVXIRegistryTest, TheTimeOutComesFromTheEnvironment)
{
    const struct {
        const char* value;
        const char* sender;
    } cases[] = {{nullptr, "sender 5000 131080"},
                 {"250", "sender 250 131080"},
                 {"abc", "sender 0 131080"},
                 {"99999999999", "sender 2147483647 131080"}};
    for (const auto& c : cases) {
        setEnv("SERVER_VEXI_TIMEOUT", c.value);
        calls.clear();
        testsupport::OutputCapture errors(2);
        DefaultVXIRegistry registry;
        registry.startServer("localhost", 7000, 7063);
        const std::string warning = errors.stop();
        EXPECT_EQ(calls.at(1), c.sender) << (c.value ? c.value : "unset");
        // A text that is no number reads as 0, without a message of its own.
        EXPECT_TRUE(warning.empty()) << warning;
    }
}

TEST_F(DefaultVXIRegistryTest, ThePortLineNeedsOnlyThePresenceOfTheVariable)
{
    for (const char* value : {"0", "1", "no"}) {
        setEnv("SERVER_VEXI_PRINT_PORT", value);
        testsupport::OutputCapture out(1);
        DefaultVXIRegistry registry;
        registry.startServer("localhost", 7000, 7063);
        EXPECT_EQ(out.stop(), "VEXI server started listening to port 7003\n") << value;
    }
}

TEST_F(DefaultVXIRegistryTest, TheDebugLevelIsReadWithItsBase)
{
    const struct {
        const char* value;
        int32_t level;
    } cases[] = {{"0x10", 16}, {"010", 8}, {"16", 16}, {"0", 0}, {"abc", 0}};
    for (const auto& c : cases) {
        setEnv("VXISERVER_DEBUG", c.value);
        testsupport::OutputCapture out(1);
        {
            DefaultVXIRegistry registry;
            EXPECT_EQ(DefaultVXIRegistry::getDebugLevel(), c.level) << c.value;
            registry.startServer("localhost", 7000, 7063);
        }
        const std::string expected = c.level != 0 ? "VEXIServer: TCP-only-version p0\n"
                                                    "VEXI server started listening to port 7003\n"
                                                  : "";
        EXPECT_EQ(out.stop(), expected) << c.value;
    }
}

TEST_F(DefaultVXIRegistryTest, AFailedStartAnswersMinusOneSilentlyAndFreesWhatItMade)
{
    factory.getConnServer()->start();
    factory.conn->startWorks = false;
    setEnv("SERVER_VEXI_PRINT_PORT", "0");
    testsupport::OutputCapture out(1);
    DefaultVXIRegistry* registry = DefaultVXIRegistry::getInstance();
    registry->registerTarget("a", &a, "TypeA");
    registry->setBroker(reinterpret_cast<eslapi::VEXIBroker*>(&brokerDummy));
    EXPECT_EQ(registry->startServer("localhost", 7000, 7063), -1);
    EXPECT_EQ(out.stop(), "");
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(factory.conn, nullptr);
    EXPECT_EQ(DefaultVXIRegistry::getVEXIConnServer(), nullptr);
    EXPECT_TRUE(registry->getTargetServers().empty());
    EXPECT_TRUE(registry->getWrappers().empty());

    calls.clear();
    registry->shutdown();
    EXPECT_TRUE(calls.empty());
}

TEST_F(DefaultVXIRegistryTest, WithoutAServerFactoryTheStartFails)
{
    DefaultVXIRegistry::setServerFactory(nullptr);
    DefaultVXIRegistry registry;
    registry.registerTarget("a", &a, "TypeA");
    EXPECT_EQ(registry.startServer("localhost", 7000, 7063), -1);
    EXPECT_TRUE(registry.isStarted());
    registry.createTargetServers();
    registry.release();
    registry.shutdown();
    EXPECT_TRUE(calls.empty());
}

TEST_F(DefaultVXIRegistryTest, ShutdownFreesEverythingOnceAndASecondCallDoesNothing)
{
    DefaultVXIRegistry* registry = startTwoTargets();
    calls.clear();
    registry->shutdown();
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "delete server0", "server1.unbindTarget", "delete server1",
                                               "server2.unbindTarget", "delete server2", "destroyConnServer",
                                               "clearCallNames", "removeFile"}));
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(DefaultVXIRegistry::getVEXIConnServer(), nullptr);
    EXPECT_TRUE(registry->getWrappers().empty());

    calls.clear();
    registry->shutdown();
    registry->release();
    registry->sendMessage("late", nullptr);
    EXPECT_TRUE(calls.empty());
}

// Nothing in the process writes the port-map file, so files of that name belong to the user.
TEST_F(DefaultVXIRegistryTest, ShutdownLeavesPortMapFilesItDidNotCreate)
{
    char mapDir[] = "/tmp/vxiregistry-map-XXXXXX";
    char workDir[] = "/tmp/vxiregistry-cwd-XXXXXX";
    ASSERT_NE(mkdtemp(mapDir), nullptr);
    ASSERT_NE(mkdtemp(workDir), nullptr);
    const std::string inMapDir = std::string(mapDir) + "/target.xml";
    const std::string inWorkDir = std::string(workDir) + "/target.xml";
    const std::string windowsStyle = std::string(mapDir) + "\\target.xml";
    for (const std::string& path : {inMapDir, inWorkDir, windowsStyle})
        std::ofstream(path) << "<user/>";
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(workDir), 0);
    setEnv("JORVANEPATH", mapDir);

    DefaultVXIRegistry* registry = startTwoTargets();
    registry->shutdown();
    DefaultVXIRegistry::destroyInstance();

    setEnv("JORVANEPATH", nullptr);
    ASSERT_EQ(chdir(previous), 0);
    for (const std::string& path : {inMapDir, inWorkDir, windowsStyle}) {
        std::ifstream file(path);
        std::string content;
        std::getline(file, content);
        EXPECT_EQ(content, "<user/>") << path;
        std::remove(path.c_str());
    }
    rmdir(mapDir);
    rmdir(workDir);
}

TEST_F(DefaultVXIRegistryTest, ReleaseKillsTheClientsStopsTheCallsAndWakesOneWaiter)
{
    DefaultVXIRegistry* registry = startTwoTargets();
    registry->resumeCalls();
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        registry->waitForRelease();
        woken = true;
    });
    calls.clear();
    registry->release();
    waiter.join();
    EXPECT_TRUE(woken);
    EXPECT_EQ(calls, (std::vector<std::string>{"server1.killInterface", "server2.killInterface", "disableAccepting"}));

    calls.clear();
    registry->killOtherServers(registry->getTargetServers()[1]);
    EXPECT_EQ(calls, (std::vector<std::string>{"server1.killInterface"}));
}

TEST_F(DefaultVXIRegistryTest, TheReleaseSignalsAreCappedAtTen)
{
    DefaultVXIRegistry registry;
    for (int i = 0; i < 12; ++i)
        registry.release();
    EXPECT_EQ(registry.releaseSemaphore().count(), 10u);
    for (int i = 0; i < 10; ++i)
        registry.waitForRelease();
    EXPECT_FALSE(registry.releaseSemaphore().tryWait());
}

TEST_F(DefaultVXIRegistryTest, RegistrationKeepsTheLatestWrapperAndDescription)
{
    DefaultVXIRegistry* registry = DefaultVXIRegistry::getInstance();
    EXPECT_EQ(registry->getBroker(), nullptr);
    EXPECT_EQ(registry->getTarget("a"), nullptr);
    registry->registerTarget("a", &b, "Old");
    registry->registerTarget("a", &a, "New");
    EXPECT_EQ(registry->getTarget("a"), &a.target);
    EXPECT_EQ(registry->getTargetDescription("a"), "New");
    EXPECT_EQ(registry->getTargetDescription("nobody"), "");
    EXPECT_EQ(registry->getTarget("nobody"), nullptr);
    registry->registerTarget("null", nullptr, "Null");
    EXPECT_EQ(registry->getTarget("null"), nullptr);
    registry->unregisterTarget("a");
    EXPECT_EQ(registry->getTarget("a"), nullptr);
    EXPECT_EQ(registry->getTargetDescription("a"), "");

    // The null wrapper gets no server; the unregistered name none either.
    EXPECT_EQ(registry->startServer("localhost", 7000, 7063), 7003);
    EXPECT_TRUE(registry->getTargetServers().empty());
}

TEST_F(DefaultVXIRegistryTest, SimulationShutdownReachesTheBrokerServer)
{
    DefaultVXIRegistry* registry = startTwoTargets();
    calls.clear();
    registry->notifySimulationShutdown();
    registry->removeAllProfilingCallbacks();
    EXPECT_EQ(calls, (std::vector<std::string>{"server0.simShutdown", "server1.unbindTarget", "server2.unbindTarget"}));
}

TEST_F(DefaultVXIRegistryTest, MessagesGoToEveryTargetServerOrToOneWrapper)
{
    DefaultVXIRegistry* registry = startTwoTargets();
    calls.clear();
    registry->sendMessage("hello", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"server1.appliOutput 1 5 hello", "server2.appliOutput 1 5 hello"}));

    calls.clear();
    testsupport::OutputCapture out(1);
    registry->sendMessage("to b", registry->getTargetServers()[1]);
    registry->sendMessage("to nobody", registry->getBrokerServer());
    EXPECT_EQ(out.stop(), "VEXIServer: wrapper not found\n");
    EXPECT_EQ(calls, (std::vector<std::string>{"b.sendMessage to b", "a.sendMessage to nobody"}));
}

TEST_F(DefaultVXIRegistryTest, WithoutWrappersAMessageForAServerGoesNowhere)
{
    DefaultVXIRegistry registry;
    FakeServer stranger(9);
    testsupport::OutputCapture out(1);
    registry.sendMessage("x", &stranger);
    registry.sendMessage("x", nullptr);
    EXPECT_EQ(out.stop(), "VEXIServer: wrapper not found\n");
    EXPECT_TRUE(calls.empty());
}

TEST_F(DefaultVXIRegistryTest, TheFrontEndPassesRequestsThroughTheHostInterface)
{
    FakeReceiver receiver;
    eslapi::VEXIFrontEndCallReceiver frontEnd(&receiver);
    ChannelPacket packet;
    packet.length = 12;

    // No registry, then a registry without host: the receiver handles the request itself.
    EXPECT_EQ(frontEnd.handleRequest(packet), 21);
    DefaultVXIRegistry* registry = DefaultVXIRegistry::getInstance();
    EXPECT_EQ(frontEnd.handleRequest(packet), 21);

    FakeHost host;
    registry->setHostInterface(&host);
    EXPECT_EQ(registry->getHostInterface(), &host);
    EXPECT_EQ(frontEnd.handleRequest(packet), 121);
    frontEnd.onDisconnect(nullptr);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"receiver.handleRequest 12", "receiver.handleRequest 12", "host.runRequest 12",
                                        "receiver.handleRequest 12", "receiver.onDisconnect"}));
}

} // namespace
