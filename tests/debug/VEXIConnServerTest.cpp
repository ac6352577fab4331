#include "debug/DefaultVXIRegistry.h"
#include "debug/PortMapRecord.h"
#include "debug/VEXIBroker.h"
#include "debug/VEXIConnServer.h"
#include "tests/debug/VEXITransportFixtures.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace {

using transporttest::Bytes;
using transporttest::wordAt;
using transporttest::words;

Bytes ask(eslapi::VEXIConnServer& server, const Bytes& request)
{
    Bytes reply;
    std::string reason;
    EXPECT_TRUE(server.handleRequest(request.data(), static_cast<uint32_t>(request.size()), reply, reason)) << reason;
    return reply;
}

// Reads a reply field by field.
struct Reader {
    explicit Reader(const Bytes& bytes) : bytes(bytes) {}
    uint32_t u32()
    {
        const uint32_t value = wordAt(bytes, at);
        at += 4;
        return value;
    }
    uint64_t u64()
    {
        const uint64_t low = u32();
        return low | static_cast<uint64_t>(u32()) << 32;
    }
    uint8_t u8() { return bytes.at(at++); }
    std::string text()
    {
        std::string value;
        while (bytes.at(at) != 0)
            value += static_cast<char>(bytes.at(at++));
        ++at;
        return value;
    }
    std::string counted()
    {
        const uint32_t count = u32();
        std::string value(reinterpret_cast<const char*>(bytes.data() + at), count);
        at += count;
        EXPECT_EQ(value.back(), '\0');
        value.pop_back();
        return value;
    }
    bool atEnd() const { return at == bytes.size(); }
    const Bytes& bytes;
    size_t at = 0;
};

void expectProcessInformation(Reader& reader, const eslapi::PortMapRecord& record)
{
    EXPECT_EQ(reader.u32(), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(reader.text(), record.getHostName());
    EXPECT_EQ(reader.text(), record.getWorkingDirectory());
    EXPECT_EQ(reader.text(), "Unknown");
    EXPECT_EQ(reader.text(), record.getStartTime());
    EXPECT_EQ(reader.text(), "jrsim");
    EXPECT_EQ(reader.u32(), record.getEntries().size());
}

TEST(VEXIConnServer, HeartbeatAndUnknownIds)
{
    eslapi::PortMapRecord record("target.xml");
    eslapi::VEXIConnServer server(&record);
    EXPECT_EQ(ask(server, words({0, 3})), (Bytes{0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
    for (uint32_t id : {0u, 7u, 8u, 10u, 12u, 200u})
        EXPECT_EQ(ask(server, words({0, id})), words({0, id, 2})) << id;
}

TEST(VEXIConnServer, RequestsEndingInsideTheirFieldsAreRefused)
{
    eslapi::VEXIConnServer server(nullptr);
    for (const Bytes& request : {Bytes{}, words({0}), Bytes{0, 0, 0, 0, 3}, words({0, 6})}) {
        Bytes reply;
        std::string reason;
        EXPECT_FALSE(server.handleRequest(request.data(), static_cast<uint32_t>(request.size()), reply, reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_TRUE(reply.empty());
    }
}

TEST(VEXIConnServer, ShortTargetList)
{
    eslapi::PortMapRecord record("target.xml");
    record.addEntry({"cluster.cpu", "IoT.cpu0", "6666"});
    eslapi::VEXIConnServer server(&record);
    const Bytes reply = ask(server, words({0, 1}));
    Reader reader(reply);
    EXPECT_EQ(reader.u32(), 0u);
    EXPECT_EQ(reader.u32(), 1u);
    expectProcessInformation(reader, record);
    EXPECT_EQ(reader.text(), "IoT.cpu0");
    EXPECT_EQ(reader.text(), "cluster.cpu");
    EXPECT_EQ(reader.u32(), 6666u);
    EXPECT_EQ(reader.u32(), 0u);
    EXPECT_TRUE(reader.atEnd());
}

TEST(VEXIConnServer, DetailedListShortensLongInstanceNamesBelowVersion7)
{
    const std::string longName(std::string("0123456789") + std::string(60, 'x'));
    ASSERT_EQ(longName.size(), 70u);
    const std::string shortened = longName.substr(0, 10) + "..." + longName.substr(20);
    struct Case {
        Bytes request;
        uint32_t answerId;
        std::string instance;
    };
    const Case cases[] = {
        {words({0, 2}), 2, shortened},
        {words({0, 6, 1}), 6, shortened},
        {words({0, 6, 0}), 8, longName},
    };
    eslapi::PortMapRecord record("target.xml");
    record.addEntry({"cpu", longName, "6666"});
    eslapi::VEXIConnServer server(&record);
    for (const Case& c : cases) {
        const Bytes reply = ask(server, c.request);
        Reader reader(reply);
        EXPECT_EQ(reader.u32(), 0u);
        EXPECT_EQ(reader.u32(), c.answerId);
        expectProcessInformation(reader, record);
        const uint32_t port = reader.u32();
        EXPECT_EQ(port, c.answerId == 2 ? 6666u : static_cast<uint32_t>(eslapi::DefaultVXIRegistry::getListenPort()));
        EXPECT_EQ(reader.text(), "cpu");
        EXPECT_EQ(reader.text(), c.instance);
        EXPECT_EQ(reader.text(), "");
        EXPECT_EQ(reader.text(), "");
        EXPECT_EQ(reader.text(), "");
        EXPECT_EQ(reader.u32(), 0u);
        EXPECT_EQ(reader.u8(), 0u);
        EXPECT_EQ(reader.u32(), 0u);
        EXPECT_EQ(reader.text(), "");
        EXPECT_EQ(reader.counted(), "");
        EXPECT_EQ(reader.u32(), 0u);
        EXPECT_TRUE(reader.atEnd());
    }
    EXPECT_EQ(shortened.size(), 63u);
}

TEST(VEXIConnServer, ListenPortRequestSendsNoEntries)
{
    eslapi::PortMapRecord record("target.xml");
    record.addEntry({"cpu", "a", "6666"});
    eslapi::VEXIConnServer server(&record);
    const Bytes reply = ask(server, words({0, 4}));
    ASSERT_GE(reply.size(), 8u);
    EXPECT_EQ(wordAt(reply, reply.size() - 8), static_cast<uint32_t>(eslapi::DefaultVXIRegistry::getListenPort()));
    EXPECT_EQ(wordAt(reply, reply.size() - 4), 0u);
    EXPECT_EQ(wordAt(reply, reply.size() - 12), 1u);
}

struct Factory : eslapi::VEXISimulationFactory {
    explicit Factory(int number) : name("factory" + std::to_string(number)) {}
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    void Release() override {}
    const char* GetName() override { return name.c_str(); }
    const char* GetDescription() override { return "made for tests"; }
    eslapi::VEXIReturn_t GetParameterInfos(uint32_t, uint32_t, eslapi::VEXIParameterInfo_t*, uint32_t*) override
    {
        return eslapi::VEXI_STATUS_CmdNotSupported;
    }
    eslapi::VEXISimulation* Instantiate(eslapi::VEXIParameterValue_t*, eslapi::VEXIErrorCallback*,
                                        eslapi::VEXISimulationCallback*, const bool*) override
    {
        return nullptr;
    }
    std::string name;
};

struct Broker : eslapi::VEXIBroker {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    void Release() override {}
    eslapi::VEXIReturn_t GetSimulationFactories(uint32_t start, uint32_t count, eslapi::VEXISimulationFactory** out,
                                                uint32_t* actual) override
    {
        starts.push_back(start);
        uint32_t n = 0;
        for (uint32_t i = start; i < factories.size() && n < count; ++i)
            out[n++] = &factories[i];
        *actual = n;
        return eslapi::VEXI_STATUS_OK;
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
    std::vector<Factory> factories;
    std::vector<uint32_t> starts;
};

TEST(VEXIConnServer, FeaturesAndFactoriesFollowTheBroker)
{
    eslapi::VEXIConnServer server(nullptr);
    EXPECT_EQ(ask(server, words({0, 9})), (Bytes{0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(ask(server, words({0, 11})), (Bytes{0, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    Broker broker;
    for (int i = 0; i < 250; ++i)
        broker.factories.emplace_back(i);
    eslapi::DefaultVXIRegistry::getInstance()->setBroker(&broker);
    const Bytes featureReply = ask(server, words({0, 9}));
    Reader features(featureReply);
    features.u32();
    features.u32();
    EXPECT_EQ(features.counted(), "SUPPORTS_VEXI20_FACTORY");

    const Bytes reply = ask(server, words({0, 11}));
    eslapi::DefaultVXIRegistry::destroyInstance();
    EXPECT_EQ(broker.starts, (std::vector<uint32_t>{0, 100, 200}));
    Reader reader(reply);
    EXPECT_EQ(reader.u32(), 0u);
    EXPECT_EQ(reader.u32(), 11u);
    for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(reader.u64(), reinterpret_cast<uintptr_t>(&broker.factories[i]));
        EXPECT_EQ(reader.counted(), "factory" + std::to_string(i));
        EXPECT_EQ(reader.counted(), "made for tests");
    }
    EXPECT_EQ(reader.u64(), 0u);
    EXPECT_TRUE(reader.atEnd());
}

TEST(VEXIConnServer, DebugLevelFromTheEnvironment)
{
    struct Case {
        const char* value;
        const char* printed;
    };
    const Case cases[] = {
        {"1", "VEXIConnServer: enable debug messages (vlevel=1).\nVXIConnServer::handleRequest: VXI_CONN_HEARTBEAT\n"
              "VEXIConnServer::handleRequest: invalid request id '7'\n"},
        {"x", "VEXIConnServer: enable debug messages (vlevel=0).\n"},
    };
    for (const Case& c : cases) {
        setenv("VXICONNSERVER_DEBUG", c.value, 1);
        testsupport::OutputCapture out(1);
        eslapi::VEXIConnServer server(nullptr);
        ask(server, words({0, 3}));
        ask(server, words({0, 7}));
        EXPECT_EQ(out.stop(), c.printed);
    }
    unsetenv("VXICONNSERVER_DEBUG");
}

TEST(PortMapRecord, DescribesThisProcess)
{
    eslapi::PortMapRecord record("target.xml");
    EXPECT_EQ(record.getPid(), std::to_string(getpid()));
    EXPECT_EQ(record.getUser(), "Unknown");
    EXPECT_EQ(record.getSimulatorType(), "jrsim");
    EXPECT_FALSE(record.getHostName().empty());
    char directory[4096];
    ASSERT_NE(getcwd(directory, sizeof directory), nullptr);
    EXPECT_EQ(record.getWorkingDirectory(), directory);
    EXPECT_EQ(record.getStartTime().size(), 24u);
    EXPECT_TRUE(std::regex_match(record.getStartTime(),
                                 std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")))
        << record.getStartTime();
}

TEST(PortMapRecord, EntriesAreUniqueByIdAndTheLaterOneGoesLast)
{
    eslapi::PortMapRecord record("target.xml");
    record.addEntry({"a", "one", "6666"});
    record.addEntry({"b", "two", "6666"});
    record.addEntry({"c", "one", "7000"});
    ASSERT_EQ(record.getEntries().size(), 2u);
    EXPECT_EQ(record.getEntries()[0].id, "two");
    EXPECT_EQ(record.getEntries()[1].type, "c");
    record.removeEntry("two");
    record.removeEntry("none");
    EXPECT_EQ(record.getEntries().size(), 1u);
}

// The system writes no port-map file, so a "target.xml" found at shutdown is a user's and stays.
TEST(PortMapRecord, AUsersPortMapFileSurvives)
{
    char pattern[] = "/tmp/portmapXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    const std::string file = directory + "/target.xml";
    std::ofstream(file) << "<mine/>";
    setenv("JORVANEPATH", directory.c_str(), 1);
    eslapi::PortMapRecord record("target.xml");
    EXPECT_EQ(record.filePath(), file);
    record.removeFile();
    unsetenv("JORVANEPATH");
    EXPECT_EQ(access(file.c_str(), F_OK), 0);
    EXPECT_EQ(record.filePath(), "target.xml");
    std::remove(file.c_str());
    rmdir(directory.c_str());
}

} // namespace
