#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIBroker.h"
#include "debug/VEXIIPCRemoteConnection.h"
#include "debug/VEXISimulation.h"
#include "debug/VXIServerTransportFactory.h"
#include "runtime/core/ComponentRegistry.h"
#include "tests/debug/VEXITransportFixtures.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

using transporttest::Bytes;
using transporttest::RawClient;
using transporttest::withText;
using transporttest::wordAt;
using transporttest::words;

struct Target : VEXIAllUnsupported {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, eslapi::VEXI::IFNAME()) == 0 ? this : nullptr;
    }
    eslapi::VEXIReturn_t VEXIXfaceAddCallback(eslapi::VEXICallbackObj* callback, const char*) override
    {
        ++added;
        this->callback = callback;
        return addResult;
    }
    eslapi::VEXIReturn_t VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj* callback) override
    {
        removedOwn = callback == this->callback;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t addResult = eslapi::VEXI_STATUS_OK;
    eslapi::VEXICallbackObj* callback = nullptr;
    int added = 0;
    bool removedOwn = false;
};

// The engine's "vexiSimulation" component: a simulation with numbered targets and a broker.
struct Simulation : eslapi::VEXISimulation {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    void Release(bool) override {}
    void AddCallbackObject(eslapi::VEXISimulationCallback*) override {}
    void RemoveCallbackObject(eslapi::VEXISimulationCallback*) override {}
    eslapi::VEXIReturn_t GetTargetInfos(uint32_t start, uint32_t count, eslapi::VEXITargetInfo_t* infos,
                                        uint32_t* actual) override
    {
        starts.push_back(start);
        if (start > 0 && start >= targets.size())
            return eslapi::VEXI_STATUS_IllegalArgument;
        uint32_t n = 0;
        for (uint32_t i = start; i < targets.size() && n < count; ++i, ++n) {
            infos[n] = eslapi::VEXITargetInfo_t();
            infos[n].id = i;
            eslapi::copyTextField(infos[n].targetName, "cpu");
            eslapi::copyTextField(infos[n].instanceName, ("board.cpu" + std::to_string(i)).c_str());
            eslapi::copyTextField(infos[n].version, "1.0");
        }
        *actual = n;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXI* GetTarget(uint32_t id) override { return id < targets.size() && id != missing ? &targets[id] : nullptr; }

    std::vector<Target> targets;
    std::vector<uint32_t> starts;
    uint32_t missing = 0xFFFFFFFF;
};

struct Broker : eslapi::VEXIBroker {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    void Release() override {}
    eslapi::VEXIReturn_t GetSimulationFactories(uint32_t, uint32_t, eslapi::VEXISimulationFactory**, uint32_t*) override
    {
        return eslapi::VEXI_STATUS_CmdNotSupported;
    }
    eslapi::VEXIReturn_t GetSimulationInfos(uint32_t, uint32_t, eslapi::VEXISimulationInfo_t*, uint32_t*) override
    {
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXISimulation* SelectSimulation(uint32_t, eslapi::VEXIErrorCallback*, eslapi::VEXISimulationCallback*,
                                             const bool*) override
    {
        return nullptr;
    }
};

struct VexiSimulationComponent : eslapi::CAInterface {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        if (std::strcmp(name, eslapi::VEXISimulation::IFNAME()) == 0)
            return &simulation;
        if (std::strcmp(name, eslapi::VEXIBroker::IFNAME()) == 0)
            return &broker;
        return nullptr;
    }
    Simulation simulation;
    Broker broker;
};

struct SimulationInterface : eslapi::CAInterface {
    SimulationInterface() : components(nullptr) { components.registerComponent("vexiSimulation", &component); }
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, kl::ComponentRegistry::IFNAME()) == 0 ? &components : nullptr;
    }
    kl::SimpleComponentRegistry components;
    VexiSimulationComponent component;
};

// A channel's server that answers every call with [0][id][0].
struct EchoServer : eslapi::VEXIServer {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    void appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override {}
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t, uint32_t) override {}
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}
    void simMessage(const char*) override {}
    void simShutdown() override {}
    void simKilled() override {}
    int handleRequest(eslapi::ChannelPacket request) override
    {
        Bytes reply = words({0, request.length >= 8 ? wordAt(Bytes(request.data, request.data + 8), 4) : 0, 0});
        request.channel->sendResponse(eslapi::Packet{static_cast<int32_t>(reply.size()), reply.data()});
        return 0;
    }
    void onDisconnect(eslapi::IChannel*) override {}
    void setBroker(eslapi::VEXIBroker*) override {}
    void bindTarget(eslapi::VEXI*, eslapi::VEXIWrapperHostInterface*) override {}
    void unbindTarget() override {}
};

struct TestFactory : eslapi::VXIServerTransportFactory {
    eslapi::VEXIServer* createServer(eslapi::ICallReceiver*, eslapi::ICallSender*) override { return new EchoServer(); }
};

eslapi::VEXIParameterValue_t value(uint32_t id, int64_t number, const char* text = "")
{
    eslapi::VEXIParameterValue_t result;
    result.parameterID = id;
    result.intValue = number;
    eslapi::copyTextField(result.stringValue, text);
    return result;
}

QTV::v0::PluginInstance* instantiate(const std::vector<eslapi::VEXIParameterValue_t>& values)
{
    auto* factory = static_cast<QTV::v1::PluginFactory*>(VEXIIPCRemoteConnection::getPluginFactory());
    return static_cast<QTV::v0::PluginInstance*>(
        factory->Instantiate("REMOTE_CONNECTION.VEXIServer", static_cast<uint32_t>(values.size()), values.data()));
}

struct VEXIIPCRemoteConnectionPlugin : ::testing::Test {
    void SetUp() override { eslapi::DefaultVXIRegistry::setServerFactory(&factory); }
    void TearDown() override { eslapi::DefaultVXIRegistry::setServerFactory(nullptr); }
    TestFactory factory;
    SimulationInterface simulation;
};

TEST(VEXIIPCRemoteConnectionFactory, InterfacesParametersAndType)
{
    auto* base = VEXIIPCRemoteConnection::getPluginFactory();
    eslapi::if_rev_t revision = 7;
    EXPECT_EQ(base->ObtainInterface("PluginFactory0", 1, &revision), base);
    EXPECT_EQ(revision, 1u);
    EXPECT_EQ(base->ObtainInterface("PluginFactory0", 2, nullptr), nullptr);
    EXPECT_EQ(base->ObtainInterface("eslapi.CAInterface", 0, &revision), base);
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(base->ObtainInterface("PluginInstance0", 0, nullptr), nullptr);
    auto* factory = static_cast<QTV::v1::PluginFactory*>(base);
    EXPECT_STREQ(factory->GetType(), "REMOTE_CONNECTION");
    ASSERT_EQ(factory->GetNumberOfParameters(), 4u);
    EXPECT_EQ(factory->GetParameterInfos(nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    eslapi::VEXIParameterInfo_t infos[4];
    EXPECT_EQ(factory->GetParameterInfos(infos), eslapi::VEXI_STATUS_OK);
    EXPECT_STREQ(infos[0].name, "enable_remote_vexi");
    EXPECT_STREQ(infos[3].name, "range");

    QTV::v0::PluginInstance* plugin = instantiate({});
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(plugin->GetName(), "REMOTE_CONNECTION.VEXIServer");
    EXPECT_EQ(plugin->ObtainInterface("PluginInstance0", 0, nullptr), plugin);
    EXPECT_EQ(plugin->ObtainInterface("eslapi.CAInterface", 0, nullptr), plugin);
    EXPECT_EQ(plugin->ObtainInterface("PluginInstance0", 1, nullptr), nullptr);
    plugin->Release();
}

TEST_F(VEXIIPCRemoteConnectionPlugin, ServesTheTargetsAndTheBrokerOnAnOsGivenPort)
{
    simulation.component.simulation.targets.resize(2);
    simulation.component.simulation.targets[1].addResult = eslapi::VEXI_STATUS_CmdNotSupported;
    // Port 0: the OS gives the port, read back from the registry.
    QTV::v0::PluginInstance* plugin =
        instantiate({value(0, 1), value(1, 0, "127.0.0.1"), value(2, 0), value(3, 20), value(9, 5)});
    ASSERT_EQ(plugin->RegisterSimulation(&simulation), eslapi::VEXI_STATUS_OK);
    const int32_t bound = eslapi::DefaultVXIRegistry::getListenPort();
    EXPECT_GT(bound, 0);
    for (const Target& target : simulation.component.simulation.targets)
        EXPECT_EQ(target.added, 1);

    RawClient client;
    ASSERT_TRUE(client.connect(bound));
    EXPECT_EQ(client.greeting().first, 123456u);
    client.sendFrame(words({0, 1}));
    const Bytes list = client.frame();
    const std::string text(list.begin(), list.end());
    EXPECT_NE(text.find(std::string("board.cpu0\0cpu\0", 15) + std::string("\x0a\x1a\0\0", 4)), std::string::npos);
    EXPECT_NE(text.find(std::string("board.cpu1\0cpu\0", 15)), std::string::npos);
    client.sendFrame(words({0, 4}));
    const Bytes ports = client.frame();
    EXPECT_EQ(wordAt(ports, ports.size() - 8), static_cast<uint32_t>(bound));
    client.sendFrame(words({0, 2}));
    const Bytes detailed = client.frame();
    EXPECT_NE(std::string(detailed.begin(), detailed.end()).find(std::string("1.0\0", 4)), std::string::npos);

    client.sendFrame(withText(words({7}), "board.cpu1"));
    EXPECT_EQ(client.frame(), words({7, 0}));
    client.sendFrame(words({0, 22}));
    EXPECT_EQ(client.frame(), words({0, 22, 0}));
    RawClient broker;
    ASSERT_TRUE(broker.connect(bound));
    broker.greeting();
    broker.sendFrame(withText(words({7}), "_BROKER_CHANNEL_"));
    EXPECT_EQ(broker.frame(), words({7, 0}));

    plugin->Release();
    EXPECT_EQ(eslapi::DefaultVXIRegistry::existingInstance(), nullptr);
    EXPECT_TRUE(client.closedByServer());
    // The engine has terminated its targets by the time it releases plug-ins: they are not called.
    EXPECT_FALSE(simulation.component.simulation.targets[0].removedOwn);
}

TEST_F(VEXIIPCRemoteConnectionPlugin, HundredTargetsAskForASecondBatch)
{
    simulation.component.simulation.targets.resize(100);
    QTV::v0::PluginInstance* plugin = instantiate({value(0, 1), value(1, 0, "127.0.0.1"), value(2, 0), value(3, 20)});
    ASSERT_EQ(plugin->RegisterSimulation(&simulation), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(simulation.component.simulation.starts, (std::vector<uint32_t>{0, 100}));
    EXPECT_NE(eslapi::DefaultVXIRegistry::getInstance()->getTarget("board.cpu99"), nullptr);
    plugin->Release();
}

TEST_F(VEXIIPCRemoteConnectionPlugin, TakenPortFailsWithItsNumber)
{
    kl::platform::Socket held = kl::platform::listenLoopback(0, 1);
    const int port = held.localPort();
    QTV::v0::PluginInstance* plugin = instantiate({value(0, 1), value(1, 0, "127.0.0.1"), value(2, port), value(3, 0)});
    testsupport::OutputCapture err(2);
    EXPECT_EQ(plugin->RegisterSimulation(&simulation), eslapi::VEXI_STATUS_GeneralError);
    const std::string text = err.stop();
    EXPECT_NE(text.find("Error: REMOTE_CONNECTION.VEXIServer: failed to bind to specified port (" +
                        std::to_string(port) + ")\n"),
              std::string::npos)
        << text;
    plugin->Release();
    EXPECT_EQ(eslapi::DefaultVXIRegistry::existingInstance(), nullptr);
}

// An address not on loopback is named in a warning (this one belongs to no host here, so nothing listens).
TEST_F(VEXIIPCRemoteConnectionPlugin, NonLoopbackAddressIsNamedInAWarning)
{
    QTV::v0::PluginInstance* plugin = instantiate({value(0, 1), value(1, 0, "192.0.2.1"), value(2, 40000), value(3, 1)});
    testsupport::OutputCapture err(2);
    EXPECT_EQ(plugin->RegisterSimulation(&simulation), eslapi::VEXI_STATUS_GeneralError);
    const std::string text = err.stop();
    EXPECT_NE(text.find("Warning: REMOTE_CONNECTION.VEXIServer: the debug server listens on 192.0.2.1"),
              std::string::npos)
        << text;
    plugin->Release();
}

TEST_F(VEXIIPCRemoteConnectionPlugin, RegistrationFailuresAreReported)
{
    struct Bare : eslapi::CAInterface {
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
        {
            return nullptr;
        }
    } bare;
    struct Case {
        const char* what;
        eslapi::CAInterface* simulation;
        uint32_t missing;
        const char* message;
    };
    const Case cases[] = {
        {"no component registry", &bare, 0xFFFFFFFF, "cannot get ComponentRegistry interface"},
        {"target without debug interface", &simulation, 1, "error: failed to get VEXI interface for target 1"},
    };
    simulation.component.simulation.targets.resize(2);
    for (const Case& c : cases) {
        simulation.component.simulation.missing = c.missing;
        QTV::v0::PluginInstance* plugin = instantiate({});
        testsupport::OutputCapture err(2);
        EXPECT_EQ(plugin->RegisterSimulation(c.simulation), eslapi::VEXI_STATUS_GeneralError) << c.what;
        const std::string text = err.stop();
        EXPECT_EQ(text, std::string("Error: REMOTE_CONNECTION.VEXIServer: ") + c.message + "\n") << c.what;
        plugin->Release();
        EXPECT_EQ(eslapi::DefaultVXIRegistry::existingInstance(), nullptr);
    }
}

TEST(VEXIIPCRemoteConnectionHost, TargetInfoAndConsoleLines)
{
    VEXIIPCRemoteConnection::HostInterface host;
    eslapi::VEXITargetInfo_t known;
    known.numberOfParameters = 5;
    eslapi::copyTextField(known.instanceName, "a.b");
    host.addTarget(known);
    eslapi::VEXITargetInfo_t out;
    host.getTargetInfo("t", "a.b", out);
    EXPECT_EQ(out.numberOfParameters, 5u);
    eslapi::VEXITargetInfo_t other;
    other.numberOfParameters = 9;
    host.getTargetInfo("type", "unknown", other);
    EXPECT_STREQ(other.targetName, "type");
    EXPECT_STREQ(other.instanceName, "unknown");
    EXPECT_EQ(other.numberOfParameters, 9u);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int savedIn = dup(0);
    dup2(pipeEnds[0], 0);
    close(pipeEnds[0]);
    const char input[] = "first line\r\nsecond\n";
    ASSERT_EQ(write(pipeEnds[1], input, sizeof input - 1), static_cast<ssize_t>(sizeof input - 1));
    close(pipeEnds[1]);
    VEXIIPCRemoteConnection::VEXIWrapperHostInterface wrapper(nullptr);
    char buffer[64];
    uint32_t count = 99;
    wrapper.readConsoleLine(1, sizeof buffer, &count, buffer);
    EXPECT_EQ(count, 0u);
    wrapper.readConsoleLine(0, sizeof buffer, &count, buffer);
    EXPECT_EQ(count, 12u);
    EXPECT_STREQ(buffer, "first line\n");
    wrapper.readConsoleLine(0, 4, &count, buffer);
    EXPECT_EQ(count, 3u);
    EXPECT_STREQ(buffer, "sec");
    dup2(savedIn, 0);
    close(savedIn);
    clearerr(stdin);
}

// Records whether a request is handled inside the runner's call.
struct RecordingRunner : kl::DebugCallRunner {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    eslapi::VEXIReturn_t runDebuggerCall(kl::Runnable& call) override
    {
        ++calls;
        if (busy)
            return eslapi::VEXI_STATUS_TargetBusy;
        inside = true;
        call.run();
        inside = false;
        return eslapi::VEXI_STATUS_OK;
    }
    bool inside = false;
    bool busy = false;
    int calls = 0;
};

struct RecordingServer : eslapi::IRequestServer {
    explicit RecordingServer(const RecordingRunner* runner) : runner(runner) {}
    int handleRequest(eslapi::ChannelPacket request) override
    {
        handledInside = runner->inside;
        length = request.length;
        return 42;
    }
    void onDisconnect(eslapi::IChannel*) override {}
    bool answersItself(eslapi::ChannelPacket) override { return itself; }
    int refuseRequest(eslapi::ChannelPacket) override
    {
        ++refusals;
        return 8;
    }
    const RecordingRunner* runner;
    bool handledInside = false;
    bool itself = false;
    int refusals = 0;
    uint32_t length = 0;
};

TEST(VEXIIPCRemoteConnectionHost, RequestsRunThroughTheEnginesCallRunner)
{
    VEXIIPCRemoteConnection::HostInterface host;
    RecordingRunner runner;
    RecordingServer server(&runner);
    uint8_t bytes[12] = {};
    eslapi::ChannelPacket request;
    request.data = bytes;
    request.length = sizeof bytes;

    // Without a runner the request is handled on the calling thread.
    EXPECT_EQ(host.runRequest(request, &server), 42);
    EXPECT_FALSE(server.handledInside);
    EXPECT_EQ(server.length, 12u);

    host.setCallRunner(&runner);
    server.length = 0;
    EXPECT_EQ(host.runRequest(request, &server), 42);
    EXPECT_TRUE(server.handledInside);
    EXPECT_EQ(server.length, 12u);
    EXPECT_EQ(runner.calls, 1);
    EXPECT_EQ(host.runRequest(request, nullptr), 0);
    EXPECT_EQ(runner.calls, 1);

    // What the server answers itself never waits for the runner.
    server.itself = true;
    server.handledInside = true;
    EXPECT_EQ(host.runRequest(request, &server), 42);
    EXPECT_FALSE(server.handledInside);
    EXPECT_EQ(runner.calls, 1);

    // A call the runner refuses is answered busy, never run on the calling thread.
    server.itself = false;
    runner.busy = true;
    server.length = 0;
    EXPECT_EQ(host.runRequest(request, &server), 8);
    EXPECT_EQ(server.refusals, 1);
    EXPECT_EQ(server.length, 0u);
    EXPECT_EQ(runner.calls, 2);
}

} // namespace
