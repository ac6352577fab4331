// The stand-in cluster as the program sees it: loaded through the shim from tavcores.so beside this
// program (its own runtime copy), connected to the program's own port classes.
#include "cores/Cluster.h"
#include "bus/BusMaster.h"
#include "bus/BusProtocol.h"
#include "debug/VEXI.h"
#include "gen/ProcessorModelShim.h"
#include "runtime/core/ClockSignal.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/Signal.h"
#include "tests/bus/MasterTestBench.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The program has no port class of the instruction-count link: this one asks both calls.
class InstructionCountAsker : public kl::Port {
public:
    InstructionCountAsker()
    {
        addBehaviour("getValue", &getValue);
        addBehaviour("getRunState", &getRunState);
    }
    kl::MasterConnector<uint64_t()> getValue;
    kl::MasterConnector<uint32_t()> getRunState;
};

class LoadedCluster : public ::testing::Test {
protected:
    void SetUp() override
    {
        factory = createTAV_Pellix_K2MPx4Factory();
        cluster = factory->instantiate("Top.css:cluster", nullptr, kl::Params());
        ASSERT_NE(cluster, nullptr);
    }
    void TearDown() override
    {
        delete cluster;
        if (factory != nullptr)
            factory->release();
    }

    kl::Port* port(const std::string& name, int index = -1)
    {
        return index < 0 ? cluster->findPort(name) : cluster->findPort(name, index);
    }

    ShimFactory* factory = nullptr;
    kl::ComponentBase* cluster = nullptr;
};

TEST_F(LoadedCluster, RecordsNameTheClusterAndItsCores)
{
    ASSERT_EQ(factory->getTargetInfoCount(), 5u);
    const kl::ComponentInfoRecord* root = factory->findComponentInfo("");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->targetInfo->targetName, "TAV_Pellix-K2MPx4");
    EXPECT_FALSE(root->targetInfo->executesSoftware);
    ASSERT_EQ(root->parameterCount, 1u);
    EXPECT_STREQ(root->parameterInfos[0].name, "PERIPHBASE");
    for (const char* core : {"cpu0", "cpu1", "cpu2", "cpu3"}) {
        SCOPED_TRACE(core);
        const kl::ComponentInfoRecord* record = factory->findComponentInfo(core);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->targetInfo->executesSoftware);
        ASSERT_EQ(record->parameterCount, 4u);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < record->parameterCount; ++i)
            names.push_back(record->parameterInfos[i].name);
        EXPECT_EQ(names, (std::vector<std::string>{"semihosting-heap_base", "semihosting-heap_limit",
                                                   "semihosting-stack_base", "semihosting-stack_limit"}));
    }
}

TEST_F(LoadedCluster, OtherModelsAreRefusedWithTheLibrarysText)
{
    try {
        ShimFactory::create("TAV_Pellix-K9")->release();
        FAIL() << "created";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown processor model 'TAV_Pellix-K9'.\n");
    }
}

struct PortCase {
    const char* name;
    int count;
    const char* protocol;
    std::vector<std::string> behaviours;
    std::function<std::unique_ptr<kl::Port>()> programPort;
};

TEST_F(LoadedCluster, EachPortConnectsToTheProgramsPortClass)
{
    const std::vector<std::string> bus{"read",
                                       "write",
                                       "debugRead",
                                       "debugWrite",
                                       "busMapChanged",
                                       "discoverDownstreamChildDVMNodes",
                                       "discoverUpstreamParentDVMNodes",
                                       "hqxSnoopRequest",
                                       "debugHQXSnoopRequest",
                                       "doReadAccess",
                                       "doWriteAccess"};
    const std::vector<PortCase> cases = {
        {"clk_in", -1, "", {}, [] { return std::make_unique<kl::ClockSignal>(); }},
        {"periphclk_in", -1, "", {}, [] { return std::make_unique<kl::ClockSignal>(); }},
        {"ints", 224, "TAV::kl.Signal", {"setValue"}, [] { return std::make_unique<kl::Signal>(); }},
        {"reset", 4, "TAV::kl.Signal", {"setValue"}, [] { return std::make_unique<kl::Signal>(); }},
        {"cfgend", 4, "TAV::kl.Signal", {"setValue"}, [] { return std::make_unique<kl::Signal>(); }},
        {"vinithi", 4, "TAV::kl.Signal", {"setValue"}, [] { return std::make_unique<kl::Signal>(); }},
        {"teinit", 4, "TAV::kl.Signal", {"setValue"}, [] { return std::make_unique<kl::Signal>(); }},
        {"pvbus_m0", -1, "TAV::pv.PVBus", bus, [] { return std::make_unique<pv::Bus>(); }},
        {"acp_s", -1, "TAV::pv.PVBus", bus, [] { return std::make_unique<pv::Bus>(); }},
        {"ticks", 4, "", {"getValue", "getRunState"}, [] { return std::make_unique<InstructionCountAsker>(); }},
        {"$control", -1, "TAV::Builtin.ControlProtocol", {}, [] { return std::make_unique<kl::KLControlProtocol>(); }},
    };
    for (const PortCase& c : cases) {
        for (int i = c.count < 0 ? -1 : 0; i < c.count; ++i) {
            SCOPED_TRACE(std::string(c.name) + "[" + std::to_string(i) + "]");
            kl::Port* theirs = port(c.name, i);
            ASSERT_FALSE(theirs->behaviours().empty());
            EXPECT_EQ(theirs->getProtocolID(), c.protocol);
            if (!c.behaviours.empty()) {
                std::vector<std::string> names;
                for (const auto& b : theirs->behaviours())
                    names.push_back(b.name);
                EXPECT_EQ(names, c.behaviours);
            }
            std::unique_ptr<kl::Port> ours = c.programPort();
            EXPECT_TRUE(ours->isCompatible(theirs));
            EXPECT_TRUE(ours->connect(theirs));
            EXPECT_TRUE(ours->disconnect(theirs));
        }
    }
    EXPECT_EQ(port("ints", 224)->behaviours().size(), 0u) << "only 224 interrupt lines";
}

TEST_F(LoadedCluster, TicksAnswerWithoutAScheduler)
{
    // The answering side connects, as the compute subsystem wires cluster.ticks[i] to its own port.
    // Nothing runs without a scheduler: core 0 is out of reset running, the others wait to be started.
    for (int i = 0; i < 4; ++i) {
        InstructionCountAsker asker;
        ASSERT_TRUE(port("ticks", i)->connect(&asker));
        testsupport::OutputCapture errors(2);
        EXPECT_EQ(asker.getValue(), 0u);
        EXPECT_EQ(asker.getRunState(), i == 0 ? tavcores::Core::kRunning : tavcores::Core::kWaiting);
        EXPECT_EQ(errors.stop(), "") << "both calls reach the cluster";
    }
}

TEST_F(LoadedCluster, SignalsDriveAcrossWithoutEffectOnTheProgram)
{
    for (const char* group : {"reset", "cfgend", "vinithi", "teinit"}) {
        kl::Signal line;
        ASSERT_TRUE(line.connect(port(group, 3)));
        line.setValue(kl::Signal::Set);
        line.setValue(kl::Signal::Clear);
    }
    kl::Signal interrupt;
    ASSERT_TRUE(interrupt.connect(port("ints", 223)));
    interrupt.setValue(kl::Signal::Set);
}

TEST_F(LoadedCluster, AcpSlaveAbortsEveryAccess)
{
    pv::BusMasterImpl master("Top.dma", nullptr);
    pv::TransactionMasterControl control;
    ASSERT_TRUE(control.connect(&master.control));
    ASSERT_TRUE(master.pvbus_m.connect(port("acp_s")));
    std::unique_ptr<pv::TransactionGenerator> generator(control.createTransactionGenerator());
    uint32_t value = 0x12345678;
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        uint8_t response = 0;
        EXPECT_FALSE(generator->read(0x1000, 2, &value, debug, &response));
        EXPECT_EQ(response, pv::Tx_Result::ABORT);
        EXPECT_FALSE(generator->write(0x1000, 2, &value, debug, &response));
        EXPECT_EQ(response, pv::Tx_Result::ABORT);
    }
}

TEST_F(LoadedCluster, ControlCallsAndDebugTargetsReachMemoryThroughTheBus)
{
    mastertest::EndSlave slave;
    ASSERT_TRUE(port("pvbus_m0")->connect(&slave.in));
    kl::KLControlProtocol control;
    ASSERT_TRUE(control.connect(port("$control")));
    control.init();
    control.reset(0);

    std::map<std::string, eslapi::CAInterface*> map;
    control.populateVEXIMap(map, "");
    std::vector<std::string> names;
    for (const auto& entry : map)
        names.push_back(entry.first);
    EXPECT_EQ(names,
              (std::vector<std::string>{"cluster", "cluster.cpu0", "cluster.cpu1", "cluster.cpu2", "cluster.cpu3"}));
    EXPECT_NE(map["cluster"]->ObtainInterface("eslapi.VEXI2", 0, nullptr), nullptr);

    for (int core = 0; core < 4; ++core) {
        SCOPED_TRACE(core);
        auto* target = static_cast<eslapi::VEXI*>(
            map["cluster.cpu" + std::to_string(core)]->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
        ASSERT_NE(target, nullptr);
        eslapi::VEXIAddrComplete_t address{};
        address.location.spaceId = tavcores::CoreTarget::kMemorySpace;
        address.location.addr = 0x80002344;
        uint8_t data[4] = {};
        uint32_t done = 0;
        ASSERT_EQ(target->VEXIMemRead(address, 1, 4, data, &done, 0), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(done, 1u);
        // The test slave answers each byte with the low byte of its address.
        EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0x44, 0x45, 0x46, 0x47}));
        address.location.addr = 0x90000000 + core * 8;
        ASSERT_EQ(target->VEXIMemWrite(address, 2, 2, data, &done, 0), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(done, 2u);
        // The space is flat and 32 bits wide; the private block at PERIPHBASE is served inside.
        address.location.addr = 0x100000000;
        EXPECT_NE(target->VEXIMemWrite(address, 1, 2, data, &done, 0), eslapi::VEXI_STATUS_OK);
        address.location.spaceId = tavcores::CoreTarget::kNormalSpace;
        address.location.addr = 0x13080000 + 0x4000;
        const uint8_t threshold[4] = {5, 0, 0, 0};
        EXPECT_EQ(target->VEXIMemWrite(address, 1, 4, threshold, &done, 0), eslapi::VEXI_STATUS_OK);
        EXPECT_NE(target->VEXIMemWrite(address, 1, 2, threshold, &done, 0), eslapi::VEXI_STATUS_OK);
    }
    ASSERT_EQ(slave.writeEnd.seen.size(), 8u);
    EXPECT_EQ(slave.writeEnd.seen[0].address, 0x90000000u);
    EXPECT_EQ(slave.writeEnd.seen[7].address, 0x90000000u + 3 * 8 + 2);
    EXPECT_EQ(slave.writeEnd.seen[7].width, 1);
    for (const auto& seen : slave.readEnd.seen)
        EXPECT_NE(seen.address & 0xFFFF0000u, 0x13080000u) << "nothing of the private block reaches the bus";

    slave.readEnd.status = pv::Tx_Result::ABORT;
    auto* core0 = static_cast<eslapi::VEXI*>(map["cluster.cpu0"]->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
    eslapi::VEXIAddrComplete_t address{};
    address.location.addr = 0x4000;
    uint8_t byte = 0;
    uint32_t done = 0;
    EXPECT_NE(core0->VEXIMemRead(address, 1, 1, &byte, &done, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(done, 0u);

    control.terminate();
    std::map<std::string, eslapi::CAInterface*> again;
    control.populateVEXIMap(again, "css.");
    EXPECT_EQ(again.count("css.cluster.cpu3"), 1u) << "targets are made anew after terminate";
}

// A debugger's 16-byte units reach a memory without direct pages as double words, lower half first;
// the private block still takes words only.
TEST_F(LoadedCluster, SixteenByteDebugUnitsGoOutAsTwoDoubleWords)
{
    mastertest::EndSlave slave;
    ASSERT_TRUE(port("pvbus_m0")->connect(&slave.in));
    kl::KLControlProtocol control;
    ASSERT_TRUE(control.connect(port("$control")));
    control.init();
    control.reset(0);
    std::map<std::string, eslapi::CAInterface*> map;
    control.populateVEXIMap(map, "");
    auto* target = static_cast<eslapi::VEXI*>(map["cluster.cpu0"]->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
    ASSERT_NE(target, nullptr);
    eslapi::VEXIAddrComplete_t address{};
    address.location.spaceId = tavcores::CoreTarget::kMemorySpace;
    address.location.addr = 0x80002340;
    uint8_t data[32] = {};
    uint32_t done = 0;
    ASSERT_EQ(target->VEXIMemRead(address, 2, 16, data, &done, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(done, 2u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(data[i], uint8_t(0x40 + i)) << i;
    ASSERT_EQ(target->VEXIMemWrite(address, 1, 16, data, &done, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(done, 1u);
    // The probe for direct pages carries no width; the accesses are what follows it.
    std::vector<std::pair<uint64_t, int32_t>> writes;
    for (const auto& seen : slave.writeEnd.seen)
        if (seen.width >= 0)
            writes.emplace_back(seen.address, seen.width);
    EXPECT_EQ(writes, (std::vector<std::pair<uint64_t, int32_t>>{{0x80002340, 3}, {0x80002348, 3}}));

    // An aborted upper half fails the unit: the lower half is read, the upper one aborts.
    int sized = 0;
    slave.readEnd.onRecord = [&](pv::TransactionRecord& record) {
        if (record.width >= 0 && ++sized == 2)
            slave.readEnd.status = pv::Tx_Result::ABORT;
    };
    EXPECT_NE(target->VEXIMemRead(address, 1, 16, data, &done, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(sized, 2);
    address.location.spaceId = tavcores::CoreTarget::kNormalSpace;
    address.location.addr = 0x13080000 + 0x4000;
    EXPECT_NE(target->VEXIMemWrite(address, 1, 16, data, &done, 0), eslapi::VEXI_STATUS_OK);
    control.terminate();
}

// The input lines keep their levels: checked on the cluster class itself, built in this program.
TEST(ClusterLines, InputsKeepTheLastLevel)
{
    tavcores::Cluster cluster("Top.css:cluster", nullptr, kl::Params());
    struct Group {
        const char* name;
        unsigned count;
        kl::Signal::State (tavcores::Cluster::*level)(unsigned) const;
    };
    const Group groups[] = {{"ints", 224, &tavcores::Cluster::interruptLevel},
                            {"reset", 4, &tavcores::Cluster::resetLevel},
                            {"cfgend", 4, &tavcores::Cluster::cfgendLevel},
                            {"vinithi", 4, &tavcores::Cluster::vinithiLevel},
                            {"teinit", 4, &tavcores::Cluster::teinitLevel}};
    for (const Group& g : groups) {
        for (unsigned i = 0; i < g.count; ++i) {
            SCOPED_TRACE(std::string(g.name) + "[" + std::to_string(i) + "]");
            EXPECT_EQ((cluster.*g.level)(i), kl::Signal::Clear);
            kl::Signal line;
            ASSERT_TRUE(line.connect(cluster.findPort(g.name, static_cast<int>(i))));
            line.setValue(kl::Signal::Set);
            EXPECT_EQ((cluster.*g.level)(i), kl::Signal::Set);
            if (i > 0) {
                EXPECT_EQ((cluster.*g.level)(i - 1), kl::Signal::Clear) << "lines are separate";
            }
            line.setValue(kl::Signal::Clear);
            EXPECT_EQ((cluster.*g.level)(i), kl::Signal::Clear);
        }
    }
}

} // namespace

namespace {

// Each core's semihosting settings come from its "cpuN.semihosting-*" parameters (decimal or hex
// text), with the defaults of its 4 MiB block of DRAM where a parameter is missing.
TEST(ClusterParameters, SemihostingSettingsPerCore)
{
    kl::Params params;
    params["cpu1.semihosting-heap_base"] = "0x90000000";
    params["cpu1.semihosting-stack_limit"] = "2415919104";
    params["cpu2.semihosting-heap_limit"] = "not a number";
    tavcores::Cluster cluster("Top.css:cluster", nullptr, params);
    const tavcores::SemihostSettings& one = cluster.core(1).semihosting().settings();
    EXPECT_EQ(one.heapBase, 0x90000000u);
    EXPECT_EQ(one.stackLimit, 0x90000000u);
    EXPECT_EQ(one.heapLimit, 0x80580000u);
    EXPECT_EQ(one.stackBase, 0x80780000u);
    const tavcores::SemihostSettings& three = cluster.core(3).semihosting().settings();
    EXPECT_EQ(three.heapBase, 0x80C80000u);
    EXPECT_EQ(three.heapLimit, 0x80D80000u);
    EXPECT_EQ(three.stackBase, 0x80F80000u);
    EXPECT_EQ(three.stackLimit, 0x80E80000u);
    EXPECT_EQ(cluster.core(2).semihosting().settings().heapLimit, 0x80980000u) << "unreadable: the default";
    EXPECT_EQ(cluster.periphBase(), 0x13080000u) << "without PERIPHBASE";
}

} // namespace
