// The board under the simulation engine with the JSON-RPC global instance, as the program runs it: every
// target and trace component as an instance, and what core 0 and the UART serve through their adapters
// against their own debug interfaces. The checks run on the simulation thread at time 0.
#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_evs_IoT_Halvane_48.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXI.h"
#include "gen/GeneratedComponentTypes.h"
#include "gen/scx_report_handler_if.h"
#include "gen/scx_simcontroller.h"
#include "runtime/platform/Socket.h"
#include "selk/GlobalInstanceEngineFactory.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkRequest.h"
#include "selk/adapter/VEXISelkAdapterManager.h"
#include "tests/debug/VEXIWireClient.h"
#include "tests/selk/SelkTestClient.h"
#include "tests/support/OutputCapture.h"
#include "trace/KLTraceManager.h"
#include "trace/SystemTraceInterface.h"

#include <gtest/gtest.h>
#include <systemc>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace selktest;
using Board = IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48;

// Target instance paths; their instances sit under the root prefix, the top's name.
const char kCore0[] = "css.cluster.cpu0";
const char kUart0[] = "css.uart_0";
const std::string kCore0Instance = "component.IoT_Halvane_48.css.cluster.cpu0";
const std::string kUart0Instance = "component.IoT_Halvane_48.css.uart_0";
constexpr uint64_t kUart0Base = 0x1A200000;
constexpr uint64_t kDram = 0x80000100;
constexpr uint64_t kUnmapped = 0x400C0000;

constexpr SelkU64JsonEncodedName kRscIds("rscIds");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kSpaceId("spaceId");
constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kByteWidth("byteWidth");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kCheckpointDir("checkpointDir");
constexpr SelkU64JsonEncodedName kFieldNames("fields");

std::string text(const char* field)
{
    return std::string(field, strnlen(field, eslapi::VEXI_TEXT_SIZE));
}

// Builds the board as the program does, with `settings` as further -C options, runs `checks` on the
// simulation thread at time 0, then stops. A setting that starts with "-" is passed as it is.
void runOnBoard(const std::function<void(scx::SimulationEngine&)>& checks,
                const std::vector<std::string>& settings = {})
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QZ_SCX_DISABLE_BANNER", "1", 1);
    ::setenv("KORROW_DISABLE_TA", "1", 1);
    selk::installGlobalInstanceEngineFactory();
    scx::scx_initialize("IoT_Halvane_48", scx::default_simcontroller());
    scx::scx_set_single_evs();
    IoT_Halvane_48_NMS::setTopFactoryGetter(&IoT_Halvane_48_NMS::IoT_Halvane_48_GetFactory);
    Board* board = new Board("IoT_Halvane_48");
    std::vector<std::string> arguments = {"whole_board_tests"};
    for (const char* terminal : {"css.terminal_0", "css.terminal_1", "soc.terminal_2", "soc.terminal_3",
                                 "soc.terminal_4", "soc.terminal_5"})
        for (const char* setting : {".start_telnet=0", ".quiet=1", ".start_port=0"})
            arguments.insert(arguments.end(), {"-C", std::string(terminal) + setting});
    // A setting that starts with "-" is an option of its own.
    for (const std::string& setting : settings)
        if (setting[0] == '-')
            arguments.push_back(setting);
        else
            arguments.insert(arguments.end(), {"-C", setting});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    scx::scx_parse_command_line(static_cast<int>(arguments.size()), argv.data(), "", false);
    bool ran = false;
    sc_core::sc_spawn([&] {
        checks(*scx::getSimulationEngine());
        ran = true;
        sc_core::sc_stop();
    });
    sc_core::sc_start();
    delete board;
    EXPECT_TRUE(ran);
}

std::vector<eslapi::VEXITargetInfo_t> targetsOf(scx::SimulationEngine& engine)
{
    std::vector<eslapi::VEXITargetInfo_t> targets(1000);
    uint32_t count = 0;
    EXPECT_EQ(engine.GetTargetInfos(0, 1000, targets.data(), &count), eslapi::VEXI_STATUS_OK);
    targets.resize(count);
    return targets;
}

eslapi::VEXI* targetNamed(scx::SimulationEngine& engine, const std::string& name)
{
    for (const eslapi::VEXITargetInfo_t& target : targetsOf(engine))
        if (text(target.instanceName) == name)
            return engine.GetTarget(target.id);
    return nullptr;
}

// A client instance of the test with generic calls.
struct Probe {
    explicit Probe(scx::SimulationEngine& engine)
        : global(dynamic_cast<SelkGlobalInstance*>(engine.getSelkInterface())),
          client(engine.getSelkInterface(), "client.wholeBoard", SelkInstance::THROW_ON_ERROR)
    {
    }

    uint64_t idOf(const std::string& name)
    {
        InstanceInfo info;
        EXPECT_EQ(client.getReturningCaller().instanceRegistry_getInstanceInfoByName(name, info), E_ok) << name;
        return info.instId;
    }

    // The register resource of that name on the instance; false when it has none.
    bool registerNamed(uint64_t instId, const std::string& name, ResourceInfo& found)
    {
        std::vector<ResourceInfo> resources;
        EXPECT_EQ(client.getReturningCaller().resource_getList(instId, resources, ResourceInfo::kNone, ""), E_ok);
        for (const ResourceInfo& resource : resources) {
            if (resource.isRegister && resource.name == name) {
                found = resource;
                return true;
            }
        }
        return false;
    }

    template <typename Result, typename Build>
    int32_t call(const char* method, uint64_t instId, Result& result, Build build)
    {
        SelkRequest request;
        request.setMethod(method, instId);
        build(request);
        return client.getReturningCaller().call(request, result);
    }

    SelkGlobalInstance* global;
    SelkInstance client;
};

std::vector<std::map<std::string, SelkValue>> objectsOf(const SelkValue& array)
{
    std::vector<std::map<std::string, SelkValue>> objects;
    SelkU64JsonReader reader;
    reader.init(array);
    SelkU64JsonObjectReader elements = reader.openArray();
    for (uint64_t i = 0; i < elements.count(); ++i) {
        std::map<std::string, SelkValue> object;
        reader.readMap(object);
        objects.push_back(object);
    }
    return objects;
}

std::vector<uint64_t> wordsOf(const SelkValue& value)
{
    std::vector<uint64_t> words;
    if (value.getType() != SelkValue::Array)
        return words;
    SelkU64JsonReader reader;
    reader.init(value);
    reader.readU64Array(words);
    return words;
}

// The parameter names of a target, read in chunks as the adapter reads them.
std::set<std::string> parametersOf(eslapi::VEXI& target)
{
    std::set<std::string> names;
    uint32_t start = 0;
    for (;;) {
        std::vector<eslapi::VEXIParameterInfo_t> infos(100);
        uint32_t count = 0;
        const eslapi::VEXIReturn_t status = target.VEXIGetParameters(start, 100, &count, infos.data());
        for (uint32_t p = 0; p < count && p < 100; ++p)
            names.insert(text(infos[p].name));
        start += count;
        if (status != eslapi::VEXI_STATUS_OK || count < 100)
            return names;
    }
}

TEST(WholeBoardSelk, EveryTargetAndTraceComponentIsOneInstanceUnderTheRootPrefix)
{
    runOnBoard([](scx::SimulationEngine& engine) {
        Probe probe(engine);
        std::vector<InstanceInfo> list;
        ASSERT_EQ(probe.client.getReturningCaller().instanceRegistry_getList(list, ""), E_ok);
        std::multiset<std::string> names;
        for (const InstanceInfo& info : list)
            names.insert(info.instName);
        for (const std::string& name : names)
            EXPECT_EQ(names.count(name), 1u) << name;
        EXPECT_EQ(list.at(0).instName, "framework.GlobalInstance");
        EXPECT_EQ(list.at(1).instName, "framework.SimulationEngine");
        // The manager's own instance is gone.
        EXPECT_EQ(names.count("framework.VEXISelkAdapterManager"), 0u);

        const std::vector<eslapi::VEXITargetInfo_t> targets = targetsOf(engine);
        ASSERT_GT(targets.size(), 40u);
        for (const eslapi::VEXITargetInfo_t& target : targets) {
            // The trace paths share one root, the targets' paths do not: the top's name is the prefix.
            const std::string path = text(target.instanceName);
            const std::string name = path == "IoT_Halvane_48" ? "component.IoT_Halvane_48"
                                                               : "component.IoT_Halvane_48." + path;
            EXPECT_EQ(names.count(name), 1u) << name;
        }
        QTV::v1::SystemTraceInterface* traces = engine.traceManager();
        ASSERT_NE(traces, nullptr);
        ASSERT_GT(traces->GetNumOfTraceComponents(), 0u);
        for (uint32_t i = 0; i < traces->GetNumOfTraceComponents(); ++i)
            EXPECT_EQ(names.count(std::string("component.") + traces->GetComponentTracePath(i)), 1u)
                << traces->GetComponentTracePath(i);

        // Components that registered themselves got one adapter each, the cores none.
        VEXISelkAdapterManager* manager = engine.adapterManager();
        ASSERT_NE(manager, nullptr);
        const std::vector<std::string> attached = manager->attachedNames();
        EXPECT_EQ(std::set<std::string>(attached.begin(), attached.end()).size(), attached.size());
        EXPECT_EQ(std::count(attached.begin(), attached.end(), kUart0Instance), 1);
        EXPECT_EQ(std::count(attached.begin(), attached.end(), kCore0Instance), 0);
        EXPECT_GT(manager->ownedCount(), 0u);
    });
}

TEST(WholeBoardSelk, CoreZeroServesItsDebugRegistersParametersAndMemorySpaces)
{
    runOnBoard([](scx::SimulationEngine& engine) {
        Probe probe(engine);
        eslapi::VEXI* core = targetNamed(engine, kCore0);
        ASSERT_NE(core, nullptr);
        const uint64_t id = probe.idOf(kCore0Instance);

        std::vector<eslapi::VEXIRegGroup_t> groups(100);
        uint32_t groupCount = 0;
        ASSERT_EQ(core->VEXIRegGetGroups(0, 100, &groupCount, groups.data()), eslapi::VEXI_STATUS_OK);
        std::map<std::string, uint32_t> debugRegisters;
        for (uint32_t g = 0; g < groupCount; ++g) {
            std::vector<eslapi::VEXIRegInfo_t> regs(1000);
            uint32_t count = 0;
            ASSERT_EQ(core->VEXIRegGetMap(groups[g].groupID, 0, 1000, &count, regs.data()), eslapi::VEXI_STATUS_OK);
            for (uint32_t r = 0; r < count; ++r)
                debugRegisters[text(regs[r].name)] = regs[r].bitsWide;
        }
        ASSERT_GT(debugRegisters.size(), 32u);

        std::vector<ResourceInfo> resources;
        ASSERT_EQ(probe.client.getReturningCaller().resource_getList(id, resources, ResourceInfo::kNone, ""), E_ok);
        std::map<std::string, uint64_t> registers;
        std::set<std::string> parameters;
        for (const ResourceInfo& resource : resources) {
            if (resource.isRegister)
                registers[resource.name] = resource.type == "string" ? 0 : resource.bitWidth;
            if (resource.isParameter)
                parameters.insert(resource.name);
        }
        for (auto& [name, bits] : debugRegisters)
            if (registers.count(name) != 0 && registers[name] == 0)
                bits = 0;
        // Beside the debug interface's registers, the core's own instruction counter.
        std::map<std::string, uint64_t> expected(debugRegisters.begin(), debugRegisters.end());
        expected["icount"] = 64;
        EXPECT_EQ(expected, registers);

        // The core's debug interface has no parameters: the instance has none either.
        EXPECT_TRUE(parameters.empty());
        EXPECT_TRUE(parametersOf(*core).empty());
        for (const char* path : {kUart0, "board.flash0"}) {
            SCOPED_TRACE(path);
            eslapi::VEXI* target = targetNamed(engine, path);
            ASSERT_NE(target, nullptr);
            const std::set<std::string> debugParameters = parametersOf(*target);
            ASSERT_FALSE(debugParameters.empty());
            const uint64_t targetId = probe.idOf("component.IoT_Halvane_48." + std::string(path));
            std::vector<ResourceInfo> all;
            ASSERT_EQ(probe.client.getReturningCaller().resource_getList(targetId, all, ResourceInfo::kNone, ""),
                      E_ok);
            std::vector<ResourceGroupInfo> groups;
            ASSERT_EQ(probe.client.getReturningCaller().resource_getListOfResourceGroups(targetId, groups), E_ok);
            const auto group = std::find_if(groups.begin(), groups.end(),
                                            [](const ResourceGroupInfo& g) { return g.name == "Parameters"; });
            ASSERT_NE(group, groups.end());
            std::set<std::string> served;
            for (uint64_t rscId : group->resourceList) {
                ASSERT_LT(rscId, all.size());
                EXPECT_TRUE(all[rscId].isParameter) << all[rscId].name;
                served.insert(all[rscId].name);
            }
            EXPECT_EQ(served, debugParameters);
        }

        std::vector<eslapi::VEXIMemSpaceInfo_t> spaces(100);
        uint32_t spaceCount = 0;
        ASSERT_EQ(core->VEXIMemGetSpaces(0, 100, &spaceCount, spaces.data()), eslapi::VEXI_STATUS_OK);
        std::vector<std::string> debugSpaces;
        for (uint32_t s = 0; s < spaceCount; ++s)
            debugSpaces.push_back(text(spaces[s].name));
        SelkValue listed;
        ASSERT_EQ(probe.call("memory_getMemorySpaces", id, listed, [](SelkRequest&) {}), E_ok);
        std::vector<std::string> served;
        for (const auto& space : objectsOf(listed))
            served.push_back(space.at("name").text());
        EXPECT_EQ(served, debugSpaces);
        EXPECT_NE(std::find(served.begin(), served.end(), "Secure"), served.end());
        EXPECT_NE(std::find(served.begin(), served.end(), "Normal"), served.end());
    });
}

TEST(WholeBoardSelk, CoreZeroDelegatesReadAndWriteWhatTheDebugInterfaceSees)
{
    runOnBoard([](scx::SimulationEngine& engine) {
        Probe probe(engine);
        eslapi::VEXI* core = targetNamed(engine, kCore0);
        ASSERT_NE(core, nullptr);
        const uint64_t id = probe.idOf(kCore0Instance);

        std::vector<ResourceInfo> resources;
        ASSERT_EQ(probe.client.getReturningCaller().resource_getList(id, resources, ResourceInfo::kNone, ""), E_ok);
        const auto t0 = std::find_if(resources.begin(), resources.end(),
                                     [](const ResourceInfo& r) { return r.isRegister && r.name == "t0"; });
        ASSERT_NE(t0, resources.end());
        SelkValue ignored;
        ASSERT_EQ(probe.call("resource_write", id, ignored,
                             [&](SelkRequest& r) {
                                 r.addParam(kRscIds, std::vector<uint64_t>{t0->rscId});
                                 r.addParam(kData, std::vector<uint64_t>{0x12345678});
                             }),
                  E_ok);
        eslapi::VEXIRegValue_t value;
        value.regNumber = static_cast<uint32_t>(t0->subRscId);
        uint32_t read = 0;
        ASSERT_EQ(core->VEXIRegRead(1, &value, &read, 0), eslapi::VEXI_STATUS_OK);
        uint32_t word;
        std::memcpy(&word, value.bytes, sizeof word);
        EXPECT_EQ(word, 0x12345678u);
        std::vector<uint64_t> words;
        ASSERT_EQ(probe.client.getReturningCaller().resource_read(id, words, {t0->rscId}), E_ok);
        EXPECT_EQ(words, std::vector<uint64_t>{0x12345678});

        ASSERT_EQ(probe.call("memory_write", id, ignored,
                             [](SelkRequest& r) {
                                 r.addParam(kSpaceId, uint64_t(0));
                                 r.addParam(kAddress, kDram);
                                 r.addParam(kByteWidth, uint64_t(4));
                                 r.addParam(kCount, uint64_t(2));
                                 r.addParam(kData, std::vector<uint64_t>{0x1122334455667788ull});
                             }),
                  E_ok);
        eslapi::VEXIAddrComplete_t start{};
        start.location.addr = kDram;
        uint64_t seen = 0;
        uint32_t units = 0;
        ASSERT_EQ(core->VEXIMemRead(start, 2, 4, reinterpret_cast<uint8_t*>(&seen), &units, 0),
                  eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(seen, 0x1122334455667788ull);
        auto readAt = [&](uint64_t address, SelkValue& result) {
            return probe.call("memory_read", id, result, [&](SelkRequest& r) {
                r.addParam(kSpaceId, uint64_t(0));
                r.addParam(kAddress, address);
                r.addParam(kByteWidth, uint64_t(4));
                r.addParam(kCount, uint64_t(2));
            });
        };
        SelkValue result;
        ASSERT_EQ(readAt(kDram, result), E_ok);
        std::map<std::string, SelkValue> members;
        SelkU64JsonReader reader;
        reader.init(result);
        reader.readMap(members);
        EXPECT_EQ(wordsOf(members["data"]), std::vector<uint64_t>{0x1122334455667788ull});
        EXPECT_EQ(members.count("error"), 0u);

        // Nothing answers there: both units are listed with the debug interface's failure.
        start.location.addr = kUnmapped;
        EXPECT_NE(core->VEXIMemRead(start, 2, 4, reinterpret_cast<uint8_t*>(&seen), &units, 0),
                  eslapi::VEXI_STATUS_OK);
        ASSERT_EQ(readAt(kUnmapped, result), E_ok);
        members.clear();
        reader.init(result);
        reader.readMap(members);
        const std::vector<uint64_t> errors = wordsOf(members["error"]);
        ASSERT_EQ(errors.size(), 4u);
        EXPECT_EQ(errors[0], kUnmapped);
        EXPECT_EQ(errors[2], kUnmapped + 4);
        EXPECT_NE(errors[1], 0u);
        EXPECT_EQ(errors[1], errors[3]);
    });
}

TEST(WholeBoardSelk, UartCheckpointStreamsAreJson)
{
    const std::string python = "/usr/bin/python3";
    if (!std::filesystem::exists(python))
        GTEST_SKIP() << "no " << python;
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("uart_checkpoint_" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    runOnBoard([&](scx::SimulationEngine& engine) {
        Probe probe(engine);
        const uint64_t id = probe.idOf(kUart0Instance);
        SelkValue ignored;
        EXPECT_EQ(probe.call("checkpoint_save", id, ignored,
                             [&](SelkRequest& r) { r.addParam(kCheckpointDir, directory.string()); }),
                  E_ok);
    });
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const std::string command = python + " -c 'import json,sys; json.load(open(sys.argv[1]))' '" +
                                    entry.path().string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << entry.path();
    }
    EXPECT_GT(files, 0u);
    std::filesystem::remove_all(directory);
}

TEST(WholeBoardSelk, UartTraceSourceStreamsToAClientAsNotifications)
{
    runOnBoard([](scx::SimulationEngine& engine) {
        Probe probe(engine);
        ASSERT_NE(probe.global, nullptr);
        const uint64_t id = probe.idOf(kUart0Instance);
        Client client(*probe.global, "client.uartTrace");
        uint64_t esId = 0;
        ASSERT_EQ(client.subscribe("kx201_character_out", esId,
                                   [](SelkU64JsonRequestWriter& w) {
                                       w.addParam(kFieldNames, std::vector<std::string>{"char"});
                                   },
                                   id),
                  E_ok);
        eslapi::VEXI* core = targetNamed(engine, kCore0);
        ASSERT_NE(core, nullptr);
        eslapi::VEXIAddrComplete_t start{};
        start.location.addr = kUart0Base;
        for (uint8_t character : {uint8_t('O'), uint8_t('K')}) {
            const uint32_t word = character;
            uint32_t units = 0;
            ASSERT_EQ(core->VEXIMemWrite(start, 1, 4, reinterpret_cast<const uint8_t*>(&word), &units, 1),
                      eslapi::VEXI_STATUS_OK);
        }
        const std::vector<Event> events = client.events();
        ASSERT_EQ(events.size(), 2u);
        const uint64_t expected[] = {'O', 'K'};
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].method, "ec_kx201_character_out");
            EXPECT_FALSE(events[i].request);
            EXPECT_EQ(events[i].esId, esId);
            EXPECT_EQ(events[i].sInstId, id);
            ASSERT_EQ(events[i].fields.size(), 1u);
            EXPECT_EQ(events[i].fields.at("char").getU64(), expected[i]);
        }
    });
}

// The debug registers of a target by name (the first of a name), numeric ones only.
std::map<std::string, eslapi::VEXIRegInfo_t> debugRegistersOf(eslapi::VEXI& target)
{
    std::map<std::string, eslapi::VEXIRegInfo_t> registers;
    std::vector<eslapi::VEXIRegGroup_t> groups(100);
    uint32_t groupCount = 0;
    EXPECT_EQ(target.VEXIRegGetGroups(0, 100, &groupCount, groups.data()), eslapi::VEXI_STATUS_OK);
    for (uint32_t g = 0; g < groupCount; ++g) {
        std::vector<eslapi::VEXIRegInfo_t> infos(1000);
        uint32_t count = 0;
        EXPECT_EQ(target.VEXIRegGetMap(groups[g].groupID, 0, 1000, &count, infos.data()), eslapi::VEXI_STATUS_OK);
        for (uint32_t r = 0; r < count && r < infos.size(); ++r)
            if (infos[r].display != eslapi::VEXI_REGTYPE_STRING && infos[r].bitsWide <= 64)
                registers.emplace(text(infos[r].name), infos[r]);
    }
    return registers;
}

uint64_t debugRead(eslapi::VEXI& target, uint32_t regNumber, bool doSideEffects)
{
    eslapi::VEXIRegValue_t value{};
    value.regNumber = regNumber;
    uint32_t done = 0;
    EXPECT_EQ(target.VEXIRegRead(1, &value, &done, doSideEffects), eslapi::VEXI_STATUS_OK);
    uint64_t word = 0;
    std::memcpy(&word, value.bytes, sizeof word);
    return word;
}

// Every readable register of the target as a read without side effects shows it.
std::map<std::string, uint64_t> quietValues(eslapi::VEXI& target)
{
    std::map<std::string, uint64_t> values;
    for (const auto& [name, info] : debugRegistersOf(target))
        if (info.attribute != eslapi::VEXI_REG_WRITE_ONLY && info.attribute != eslapi::VEXI_REG_WRITE_ONLY_RESTRICTED)
            values[name] = debugRead(target, info.regNumber, false);
    return values;
}

// One register of each register device of the board, with what a read of it does besides reading: the
// event source that reports reads, and state set up through the bus that a read would consume or clear.
constexpr int64_t kAsBefore = -1;

// What the process prints meanwhile, debug-level reports included.
class PrintedText {
public:
    PrintedText() : verbosity_(scx::getReportHandler()->get_verbosity_level())
    {
        scx::getReportHandler()->set_verbosity_level(sc_core::SC_DEBUG);
    }
    ~PrintedText() { scx::getReportHandler()->set_verbosity_level(verbosity_); }
    std::string stop()
    {
        std::cout.flush();
        return output_.stop();
    }

private:
    int verbosity_;
    testsupport::OutputCapture output_;
};

struct DebuggerWriteRow {
    const char* target;
    const char* reg;
    uint32_t value;
    // What it reads afterwards; kAsBefore for a register the write leaves alone.
    int64_t readsBack;
    const char* readEvents = nullptr;
    // Whether a read with its effects prints the register switch's "read from" trace.
    bool tracesReads = false;
    // Bus writes before the debugger's write: (address, value).
    std::vector<std::pair<uint64_t, uint32_t>> setUp = {};
};

// A debugger write through the JSON-RPC instance and through the debug interface: the write's own effect
// and nothing else. No read is reported (events, the register switches' "read from" traces), no register
// other than the written one changes (FIFO counts and clear-on-read bits included), the value reads back.
TEST(WholeBoardSelk, ADebuggerWriteHasOnlyTheWritesOwnEffectOnEveryRegisterDevice)
{
    const std::vector<DebuggerWriteRow> rows = {
        {"css.sysCrtlRegs", "PE0_CONFIG", 0x1234, 0x1234, "REGISTER_READ", true},
        {"css.sysCrtlRegs", "SYS_RST_CTL", 0x1, 0, "REGISTER_READ", true},
        {"css.sysID", "SOC_ID", 0x77, kAsBefore, "REGISTER_READ", true},
        {"css.trng", "RNG_IMR", 0x5, 0x5, nullptr, true},
        {"css.trng", "RNG_ICR", 0x1, 0, nullptr, true},
        {"css.rtc", "RTCMR", 0x1234, 0x1234},
        {"css.uart_0", "UARTFBRD", 0x11, 0x11},
        {"css.l2cc", "DataLockdown1", 0x1234, 0x1234, "register_read"},
        // Data enabled for 512 bytes: the first read of the FIFO count takes one off.
        {"soc.msd_config", "MCIFifoCnt", 0x5A, 128, nullptr, false, {{0x40400028, 512}, {0x4040002C, 1}}},
        {"soc.msd_config", "MCIMask1", 0x155, 0x155},
        {"board.kmi0", "KMICLKDIV", 0x5, 0x5},
        {"soc.gpio_0", "GPIODIR", 0x0F, 0x0F},
        // The data window reads the outputs' data and the inputs' levels (all low).
        {"soc.gpio_0", "GPIODATA", 0xFF, 0x0F},
        {"soc.smsc_91c111", "GP", 0x1234, 0x1234},
    };
    runOnBoard(
        [&](scx::SimulationEngine& engine) {
            Probe probe(engine);
            ASSERT_NE(probe.global, nullptr);
            eslapi::VEXI* core = targetNamed(engine, kCore0);
            ASSERT_NE(core, nullptr);
            Client client(*probe.global, "client.debuggerWrites");
            std::set<std::string> subscribed;
            for (const DebuggerWriteRow& row : rows) {
                for (const bool json : {true, false}) {
                    SCOPED_TRACE(std::string(row.target) + "." + row.reg + (json ? " by resource_write" : " by VEXI"));
                    eslapi::VEXI* target = targetNamed(engine, row.target);
                    ASSERT_NE(target, nullptr);
                    const std::map<std::string, eslapi::VEXIRegInfo_t> registers = debugRegistersOf(*target);
                    ASSERT_EQ(registers.count(row.reg), 1u);
                    const uint32_t regNumber = registers.at(row.reg).regNumber;
                    const uint64_t id = probe.idOf("component.IoT_Halvane_48." + std::string(row.target));
                    ResourceInfo resource;
                    ASSERT_TRUE(probe.registerNamed(id, row.reg, resource));

                    for (const auto& [address, value] : row.setUp) {
                        eslapi::VEXIAddrComplete_t start{};
                        start.location.addr = address;
                        uint32_t units = 0;
                        ASSERT_EQ(core->VEXIMemWrite(start, 1, 4, reinterpret_cast<const uint8_t*>(&value), &units, 1),
                                  eslapi::VEXI_STATUS_OK);
                    }
                    if (row.readEvents != nullptr && subscribed.insert(row.target).second) {
                        uint64_t esId = 0;
                        ASSERT_EQ(client.subscribe(row.readEvents, esId, [](SelkU64JsonRequestWriter&) {}, id), E_ok);
                    }
                    if (row.readEvents != nullptr || row.tracesReads) {
                        // What is watched works: a debugger's read with its effects is reported and traced.
                        const size_t reported = client.events().size();
                        PrintedText output;
                        std::vector<uint64_t> words;
                        ASSERT_EQ(probe.client.getReturningCaller().resource_read(id, words, {resource.rscId}), E_ok);
                        const std::string printed = output.stop();
                        if (row.readEvents != nullptr) {
                            ASSERT_EQ(client.events().size(), reported + 1);
                        }
                        if (row.tracesReads) {
                            ASSERT_NE(printed.find("read from"), std::string::npos) << printed;
                        }
                    }
                    const std::map<std::string, uint64_t> before = quietValues(*target);
                    const size_t eventsBefore = client.events().size();
                    const uint64_t expected = row.readsBack == kAsBefore ? before.at(row.reg)
                                                                         : static_cast<uint64_t>(row.readsBack);

                    PrintedText output;
                    if (json) {
                        SelkValue ignored;
                        ASSERT_EQ(probe.call("resource_write", id, ignored,
                                             [&](SelkRequest& r) {
                                                 r.addParam(kRscIds, std::vector<uint64_t>{resource.rscId});
                                                 r.addParam(kData, std::vector<uint64_t>{row.value});
                                             }),
                                  E_ok);
                    } else {
                        eslapi::VEXIRegValue_t value{};
                        value.regNumber = regNumber;
                        std::memcpy(value.bytes, &row.value, sizeof row.value);
                        uint32_t done = 0;
                        ASSERT_EQ(target->VEXIRegWrite(1, &value, &done, 1), eslapi::VEXI_STATUS_OK);
                        EXPECT_EQ(done, 1u);
                    }
                    const std::string printed = output.stop();
                    EXPECT_EQ(printed.find("read from"), std::string::npos) << printed;
                    EXPECT_EQ(client.events().size(), eventsBefore) << "a read was reported";

                    std::map<std::string, uint64_t> after = quietValues(*target);
                    EXPECT_EQ(after.at(row.reg), expected);
                    after[row.reg] = before.at(row.reg);
                    EXPECT_EQ(after, before) << "only the written register changed";
                    // A read with its effects would consume what was set up.
                    if (row.setUp.empty()) {
                        std::vector<uint64_t> words;
                        ASSERT_EQ(probe.client.getReturningCaller().resource_read(id, words, {resource.rscId}), E_ok);
                        EXPECT_EQ(words, std::vector<uint64_t>{expected});
                    }
                }
            }
            // The timers and the counter list no registers: a debugger writes them through a core's memory.
            const struct {
                const char* target;
                uint64_t address;
                uint32_t value;
            } memoryRows[] = {
                {"css.genericTimer_0 CNTFRQ", 0x1A040000, 0x0124F800},
                {"css.genericTimer_0 CNTACR0", 0x1A040040, 0x3F},
                {"css.genericWatchdog WOR", 0x1A100008, 0x1234},
                {"css.refCounter CNTFID0", 0x1A020020, 0x0124F800},
            };
            const uint64_t coreId = probe.idOf(kCore0Instance);
            for (const auto& row : memoryRows) {
                for (const bool json : {true, false}) {
                    SCOPED_TRACE(std::string(row.target) + (json ? " by memory_write" : " by VEXI"));
                    PrintedText output;
                    if (json) {
                        SelkValue ignored;
                        ASSERT_EQ(probe.call("memory_write", coreId, ignored,
                                             [&](SelkRequest& r) {
                                                 r.addParam(kSpaceId, uint64_t(0));
                                                 r.addParam(kAddress, row.address);
                                                 r.addParam(kByteWidth, uint64_t(4));
                                                 r.addParam(kCount, uint64_t(1));
                                                 r.addParam(kData, std::vector<uint64_t>{row.value});
                                             }),
                                  E_ok);
                    } else {
                        eslapi::VEXIAddrComplete_t start{};
                        start.location.addr = row.address;
                        uint32_t units = 0;
                        ASSERT_EQ(core->VEXIMemWrite(start, 1, 4, reinterpret_cast<const uint8_t*>(&row.value), &units, 1),
                                  eslapi::VEXI_STATUS_OK);
                    }
                    const std::string printed = output.stop();
                    EXPECT_EQ(printed.find("read"), std::string::npos) << printed;
                    eslapi::VEXIAddrComplete_t start{};
                    start.location.addr = row.address;
                    uint32_t seen = 0;
                    uint32_t units = 0;
                    ASSERT_EQ(core->VEXIMemRead(start, 1, 4, reinterpret_cast<uint8_t*>(&seen), &units, 0),
                              eslapi::VEXI_STATUS_OK);
                    EXPECT_EQ(seen, row.value);
                }
            }
        },
        {"css.sysCrtlRegs.diagnostics=3", "css.sysID.diagnostics=3", "css.trng.diagnostics=3", "soc.smsc_91c111.enabled=1"});
}

// A debugger's register read through either server is the register read: the register switch traces it
// (diagnostics 3) and a read event reports it with DEBUG true and the value read.
// A debugger on the debug-interface server, its calls made over TCP on a thread of their own while
// the simulation thread serves what the server hands it.
class ServerDebugger {
public:
    ServerDebugger(scx::SimulationEngine& engine, int port) : engine_(engine), port_(port)
    {
        run([this] {
            for (int attempt = 0; !broker_; ++attempt) {
                try {
                    broker_ = std::make_unique<vexiwire::Client>(port_);
                } catch (const std::exception&) {
                    if (attempt == 100)
                        throw;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            vexiwire::selectSimulation(*broker_, &targets_);
        });
    }

    // The register's value as the server reads it for a debugger (no side effects asked for).
    uint64_t readRegister(const std::string& target, uint32_t regNumber)
    {
        uint64_t value = 0;
        run([&] {
            std::unique_ptr<vexiwire::Client>& channel = channels_[target];
            if (!channel) {
                const auto named = std::find(targets_.begin(), targets_.end(), target);
                if (named == targets_.end()) {
                    std::string listed;
                    for (const std::string& name : targets_)
                        listed += " " + name;
                    throw std::runtime_error("the server lists no target " + target + ":" + listed);
                }
                channel = std::make_unique<vexiwire::Client>(port_);
                channel->bind(*named);
                channel->handshake("7.2");
            }
            const std::vector<uint64_t> values = vexiwire::readRegisters(*channel, {regNumber});
            if (values.size() != 1)
                throw std::runtime_error("no value read");
            value = values[0];
        });
        return value;
    }

private:
    void run(const std::function<void()>& work)
    {
        std::atomic<bool> finished{false};
        std::string error;
        std::thread caller([&] {
            try {
                work();
            } catch (const std::exception& e) {
                error = e.what();
            }
            finished = true;
            engine_.wakeWaiting();
        });
        engine_.serveWhileWaiting([&] { return finished.load(); },
                                  std::chrono::steady_clock::now() + std::chrono::seconds(60), nullptr);
        caller.join();
        EXPECT_EQ(error, "");
    }

    scx::SimulationEngine& engine_;
    const int port_;
    std::unique_ptr<vexiwire::Client> broker_;
    std::vector<std::string> targets_;
    std::map<std::string, std::unique_ptr<vexiwire::Client>> channels_;
};

TEST(WholeBoardSelk, ADebuggerRegisterReadIsTracedAndReportedThroughBothServers)
{
    const struct {
        const char* target;
        const char* reg;
    } registers[] = {{"css.sysCrtlRegs", "PE0_CONFIG"}, {"css.sysCrtlRegs", "SYS_RST_SYN"}, {"css.sysID", "SOC_ID"}};
    runOnBoard(
        [&](scx::SimulationEngine& engine) {
            Probe probe(engine);
            ASSERT_NE(probe.global, nullptr);
            Client client(*probe.global, "client.debuggerReads");
            // The server listens on the port the OS gave it.
            const int port = eslapi::DefaultVXIRegistry::getListenPort();
            ASSERT_GT(port, 0);
            ServerDebugger debugger(engine, port);
            std::set<std::string> subscribed;
            for (const auto& row : registers) {
                eslapi::VEXI* target = targetNamed(engine, row.target);
                ASSERT_NE(target, nullptr);
                const uint32_t regNumber = debugRegistersOf(*target).at(row.reg).regNumber;
                const uint64_t id = probe.idOf("component.IoT_Halvane_48." + std::string(row.target));
                ResourceInfo resource;
                ASSERT_TRUE(probe.registerNamed(id, row.reg, resource));
                if (subscribed.insert(row.target).second) {
                    uint64_t esId = 0;
                    ASSERT_EQ(client.subscribe(
                                  "REGISTER_READ", esId, [](SelkU64JsonRequestWriter&) {}, id),
                              E_ok);
                }
                for (const bool json : {false, true}) {
                    SCOPED_TRACE(std::string(row.target) + "." + row.reg +
                                 (json ? " by resource_read" : " by the debug-interface server"));
                    const size_t reported = client.events().size();
                    PrintedText output;
                    uint64_t value = 0;
                    if (json) {
                        std::vector<uint64_t> words;
                        ASSERT_EQ(probe.client.getReturningCaller().resource_read(id, words, {resource.rscId}), E_ok);
                        ASSERT_EQ(words.size(), 1u);
                        value = words[0];
                    } else {
                        value = debugger.readRegister(row.target, regNumber);
                    }
                    const std::string printed = output.stop();
                    EXPECT_NE(printed.find("read from"), std::string::npos) << printed;
                    const std::vector<Event> events = client.events();
                    ASSERT_EQ(events.size(), reported + 1);
                    std::map<std::string, SelkValue> fields = events.back().fields;
                    ASSERT_EQ(fields.count("DEBUG"), 1u);
                    EXPECT_TRUE(fields["DEBUG"].getBool());
                    EXPECT_EQ(fields["REGISTER"].getU64(), resource.rscId);
                    EXPECT_EQ(fields["VALUE"].getU64(), value);
                }
            }
        },
        {"css.sysCrtlRegs.diagnostics=3", "css.sysID.diagnostics=3", "-S", "-R",
         "REMOTE_CONNECTION.VEXIServer.enable_remote_vexi=1", "REMOTE_CONNECTION.VEXIServer.listen_address=127.0.0.1",
         "REMOTE_CONNECTION.VEXIServer.port=0"});
}

// However a run leaves the process with the engine alive, the engine's end at exit, which unregisters
// every JSON-RPC instance, uses nothing the exit has destroyed before it. A sanitizer build reports such
// a use and ends the process with its own status, the report in the output shown.
TEST(WholeBoardSelkDeathTest, TheEngineEndedAtExitUsesNothingTheExitDestroyed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* how;
        // exit() on the simulation thread's own stack leaves this program's frames on the other unreleased:
        // they are not the engine's, so that child looks for no leaks.
        bool leavesFrames;
        std::function<void()> run;
    } ways[] = {
        {"exit() on the simulation thread", true, [] { runOnBoard([](scx::SimulationEngine&) { std::exit(0); }); }},
        {"a plug-in that fails to start", false,
         [] {
             // The debug server cannot bind the port held here; the error leaves the start with the engine alive.
             kl::platform::Socket held = kl::platform::listenLoopback(0, 1);
             try {
                 runOnBoard([](scx::SimulationEngine&) {},
                            {"-S", "-R", "REMOTE_CONNECTION.VEXIServer.enable_remote_vexi=1",
                             "REMOTE_CONNECTION.VEXIServer.listen_address=127.0.0.1",
                             "REMOTE_CONNECTION.VEXIServer.range=0",
                             "REMOTE_CONNECTION.VEXIServer.port=" + std::to_string(held.localPort())});
             } catch (...) {
             }
             std::exit(0);
         }},
    };
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::string options = given != nullptr ? given : "";
    // exit() ends the process with the model's threads still running, as it does: ThreadSanitizer is told
    // not to count them as leaked (its race reports still end the child).
    const char* givenThreads = std::getenv("TSAN_OPTIONS");
    const std::string threadOptions = givenThreads != nullptr ? givenThreads : "";
    ::setenv("TSAN_OPTIONS", (threadOptions + ":report_thread_leaks=0").c_str(), 1);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        ::setenv("ASAN_OPTIONS", (way.leavesFrames ? options + ":detect_leaks=0" : options).c_str(), 1);
        EXPECT_EXIT(way.run(), testing::ExitedWithCode(0), "");
    }
    if (given != nullptr)
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    if (givenThreads != nullptr)
        ::setenv("TSAN_OPTIONS", threadOptions.c_str(), 1);
    else
        ::unsetenv("TSAN_OPTIONS");
}

} // namespace
