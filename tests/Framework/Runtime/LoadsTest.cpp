// Applications, data images, breakpoints and start addresses, from the engine's requests to the
// cores' debug interfaces. The steps are driven directly (no kernel runs): loads made before the
// reset step wait in the subsystem, the reset step performs them and then sets breakpoints and
// start addresses.
#include "tests/Framework/Runtime/EngineFixtures.h"
#include "tests/Framework/Runtime/FakeTarget.h"

#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "Framework/Runtime/scx.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "gen/stub/StubCore.h"

#include <systemc>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

// What every core of the board saw, in order, as "<core> <call>".
Strings& calls()
{
    static Strings* instance = new Strings;
    return *instance;
}

// The calls the cores saw, without the board's reset and idle calls.
Strings targetCalls()
{
    Strings result;
    for (const std::string& call : calls())
        if (call != "idle" && call != "reset")
            result.push_back(call);
    return result;
}

// A stub core that loads applications, takes program breakpoints and records its memory writes.
class LoadingCore : public stubboard::StubCore {
public:
    static constexpr uint32_t kEntry = 0x8000;

    explicit LoadingCore(const std::string& name) : StubCore(name, nullptr) {}

    eslapi::VEXIReturn_t VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* features) override
    {
        if (failFeatures)
            return eslapi::VEXI_STATUS_GeneralError;
        const eslapi::VEXIReturn_t status = StubCore::VEXIXfaceGetFeatures(features);
        features->handledBreakpoints = eslapi::VEXI_TARGET_FEATURE_BPT_PROGRAM;
        return status;
    }
    eslapi::VEXIReturn_t VEXIXfaceBypass(uint32_t length, const char* command, uint32_t maxResponse,
                                         char* response) override
    {
        const std::string text(command, strnlen(command, length));
        if (text.rfind("LoadApp:", 0) != 0)
            return StubCore::VEXIXfaceBypass(length, command, maxResponse, response);
        calls().push_back(getName() + " " + text);
        if (!loadError.empty())
            return eslapi::VEXI_STATUS_GeneralError;
        setPC(kEntry);
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override
    {
        const std::string text = loadError.empty() ? "breakpoints refused" : loadError;
        if (maxLength < text.size() + 1) {
            *actualLength = static_cast<uint32_t>(text.size() + 1);
            return eslapi::VEXI_STATUS_BufferSize;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        *actualLength = static_cast<uint32_t>(text.size() + 1);
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIMemWrite(eslapi::VEXIAddrComplete_t at, uint32_t units, uint32_t unitSize,
                                      const uint8_t* data, uint32_t* actual, uint8_t sideEffects) override
    {
        calls().push_back(getName() + " write " + std::to_string(at.location.spaceId) + ":" +
                          std::to_string(at.location.addr) + "+" + std::to_string(units));
        if (at.location.addr >= failWritesFrom) {
            *actual = 0;
            return eslapi::VEXI_STATUS_GeneralError;
        }
        return StubCore::VEXIMemWrite(at, units, unitSize, data, actual, sideEffects);
    }
    eslapi::VEXIReturn_t VEXIBptSet(eslapi::VEXIBptRequest_t* request, uint32_t* number) override
    {
        if (refuseBreakpoints)
            return eslapi::VEXI_STATUS_GeneralError;
        breakpoints.push_back(*request);
        *number = static_cast<uint32_t>(breakpoints.size());
        return eslapi::VEXI_STATUS_OK;
    }

    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actual,
                                     uint8_t sideEffects) override
    {
        return failRegisters ? eslapi::VEXI_STATUS_GeneralError
                             : StubCore::VEXIRegRead(count, values, actual, sideEffects);
    }
    eslapi::VEXIReturn_t VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actual,
                                      uint8_t sideEffects) override
    {
        return failRegisters ? eslapi::VEXI_STATUS_GeneralError
                             : StubCore::VEXIRegWrite(count, values, actual, sideEffects);
    }

    void setPC(uint64_t pc)
    {
        eslapi::VEXIRegValue_t value;
        value.regNumber = kPcRegister;
        for (int i = 0; i < 8; ++i)
            value.bytes[i] = static_cast<uint8_t>(pc >> (8 * i));
        uint32_t written = 0;
        StubCore::VEXIRegWrite(1, &value, &written, 0);
    }
    uint8_t byteAt(uint64_t address)
    {
        uint8_t byte = 0;
        uint32_t read = 0;
        eslapi::VEXIAddrComplete_t at;
        at.location.addr = address;
        StubCore::VEXIMemRead(at, 1, 1, &byte, &read, 0);
        return byte;
    }

    std::string loadError;
    uint64_t failWritesFrom = UINT64_MAX;
    bool refuseBreakpoints = false;
    bool failFeatures = false;
    bool failRegisters = false;
    std::vector<eslapi::VEXIBptRequest_t> breakpoints;
};

// The board: a top component with cores "cpu0", "cpu1" ... and a memory "ram" that executes nothing.
class Board : public kl::ComponentWithPorts {
public:
    Board(const std::string& name, int coreCount, kl::SimulationContext* context)
        : ComponentWithPorts(name), context_(context)
    {
        for (int i = 0; i < coreCount; ++i)
            cores.push_back(std::make_unique<LoadingCore>("cpu" + std::to_string(i)));
        kl::bindMemberBehaviour<&Board::populateVEXIMap>(control.populateVEXIMap, this);
        kl::bindMemberBehaviour<&Board::idle>(control.idle, this);
        kl::bindMemberBehaviour<&Board::reset>(control.reset, this);
        publishPeerPort("$control", &control);
    }
    void idle() { calls().push_back("idle"); }
    void reset(int)
    {
        calls().push_back("reset");
        // Under the kernel the run ends by itself once it has started.
        if (quitAfterStart)
            startThread(context_, [this] {
                schedulerOf(context_)->wait(10);
                control.quit();
            });
    }
    void populateVEXIMap(std::map<std::string, eslapi::CAInterface*>& map, const std::string& prefix)
    {
        for (auto& core : cores)
            map[prefix + getName() + "." + core->getName()] = static_cast<eslapi::VEXI*>(core.get());
        map[prefix + getName() + ".ram"] = &ram;
    }

    static inline bool quitAfterStart = false;
    kl::KLControlProtocol control;
    std::vector<std::unique_ptr<LoadingCore>> cores;
    FakeTarget ram;

private:
    kl::SimulationContext* context_;
};

class BoardFactory : public kl::BasicComponentFactory {
public:
    explicit BoardFactory(int coreCount) : coreCount_(coreCount)
    {
        addComponentInfo({&top_, 0, nullptr, ""}, "");
        coreInfos_.reserve(coreCount);
        for (int i = 0; i < coreCount; ++i) {
            const std::string path = "cpu" + std::to_string(i);
            coreInfos_.push_back(stubboard::StubCore::targetInfo(path));
            addComponentInfo({&coreInfos_.back(), 0, nullptr, path}, path);
        }
        addComponentInfo({&ram_, 0, nullptr, "ram"}, "ram");
    }
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& name, kl::SimulationContext* context, const kl::Params&) override
    {
        board = new Board(name, coreCount_, context);
        return board;
    }

    static inline Board* board = nullptr;

private:
    int coreCount_;
    eslapi::VEXITargetInfo_t top_{0, "Board", "", "1.0", "", "System", 0, false, 0, "", 0, "", false};
    eslapi::VEXITargetInfo_t ram_{0, "Ram", "", "1.0", "", "Memory", 0, false, 0, "", 0, "", false};
    std::vector<eslapi::VEXITargetInfo_t> coreInfos_;
};

// The engine with one board of that many cores, kept for the whole process.
scx::ExportedVirtualSubsystem& makeBoard(int coreCount)
{
    makeEngine();
    static auto* subsystem = new scx::ExportedVirtualSubsystem("board", new BoardFactory(coreCount));
    return *subsystem;
}

void connectInitReset(scx::SimulationEngine* engine)
{
    engine->connect();
    engine->init();
    engine->reset();
}

LoadingCore& core(int index)
{
    return *BoardFactory::board->cores.at(static_cast<size_t>(index));
}

Strings warningsOf(const std::string& type)
{
    Strings texts;
    for (const Report& r : reports().of("warning"))
        if (r.type == type)
            texts.push_back(r.text);
    return texts;
}

Strings allWarnings()
{
    Strings texts;
    for (const Report& r : reports().of("warning"))
        texts.push_back(r.type + ": " + r.text);
    return texts;
}

struct TempDir {
    TempDir()
    {
        char pattern[] = "/tmp/loadsXXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir()
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
        rmdir(path.c_str());
    }
    std::string file(const std::string& name, size_t size = 0)
    {
        files.push_back(path + "/" + name);
        std::ofstream out(files.back(), std::ios::binary);
        for (size_t i = 0; i < size; ++i)
            out.put(static_cast<char>((i * 31 + 7) & 0xFF));
        return files.back();
    }
    std::string path;
    Strings files;
};

uint64_t pcOf(LoadingCore& target)
{
    return target.VEXIGetPC();
}

TEST(Loads, AnApplicationLoadsOnceAndTheOtherCoreStartsAtTheSamePc)
{
    scx::ExportedVirtualSubsystem& board = makeBoard(2);
    scx::SimulationEngine* engine = makeEngine();
    TempDir dir;
    const std::string image = dir.file("image.bin", 1025);
    const std::string dump = dir.file("dump.bin");
    // Requested data first: still the application is loaded before any data.
    engine->loadDataToTarget("board.cpu1", image, "0x1000");
    engine->loadApplication("app.elf");
    EXPECT_TRUE(calls().empty());
    connectInitReset(engine);

    // After the board's reset, the board gets an idle call after the program counter is read, after it is copied and
    // after each chunk.
    const std::string write = "cpu1 write 0:";
    EXPECT_EQ(calls(), (Strings{"reset", "cpu0 LoadApp:app.elf", "idle", "idle", write + "4096+512", "idle",
                                write + "4608+512", "idle", write + "5120+1", "idle"}));
    EXPECT_EQ(pcOf(core(0)), LoadingCore::kEntry);
    EXPECT_EQ(pcOf(core(1)), LoadingCore::kEntry);
    EXPECT_EQ(reports().count("loadApplication(): PC set to 0x00008000 on 'board.cpu1'"), 1);
    EXPECT_EQ(reports().count("loadData(): VEXIMemWrite on 'board.cpu1' done"), 1);
    EXPECT_TRUE(allWarnings().empty()) << ::testing::PrintToString(allWarnings());

    // The image reads back whole through the engine's memory dump.
    engine->addDumpRequest("board.cpu1", dump, "", 0x1000, 1025);
    engine->end();
    EXPECT_EQ(std::system(("cmp -s '" + image + "' '" + dump + "'").c_str()), 0);
    EXPECT_TRUE(board.resetDone());
}

TEST(Loads, TheBoardModuleLoadsAtTheStartOfSimulation)
{
    scx::SimulationEngine* engine = makeEngine();
    IoT_Halvane_48_NMS::setTopFactoryGetter([]() -> kl::ComponentFactory* { return new BoardFactory(2); });
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    Board::quitAfterStart = true;
    TempDir dir;
    const std::string image = dir.file("image.bin", 600);
    engine->loadDataToTarget("IoT_Halvane_48.cpu0", image, "Program:0x100");
    engine->loadApplicationToTarget("IoT_Halvane_48.cpu*", "app.elf");
    engine->addBreakpoint("IoT_Halvane_48.cpu1", 0x8004, false, 0);
    engine->addStartAddress("IoT_Halvane_48.cpu0", 0x9000);
    sc_core::sc_start();

    EXPECT_TRUE(engine->stopRequested());
    const std::string write = "cpu0 write 0:";
    EXPECT_EQ(targetCalls(), (Strings{"cpu0 LoadApp:app.elf", write + "256+512", write + "768+88"}));
    EXPECT_EQ(pcOf(core(0)), 0x9000u);
    EXPECT_EQ(pcOf(core(1)), LoadingCore::kEntry);
    ASSERT_EQ(core(1).breakpoints.size(), 1u);
    EXPECT_EQ(core(1).breakpoints[0].address.location.addr, 0x8004u);
    EXPECT_EQ(core(0).byteAt(0x100 + 599), (599 * 31 + 7) & 0xFF);
    EXPECT_TRUE(allWarnings().empty()) << ::testing::PrintToString(allWarnings());
}

TEST(Loads, ANamedMemorySpaceOrNumberSelectsTheSpaceAndBadAddressesWriteNothing)
{
    makeBoard(1);
    scx::SimulationEngine* engine = makeEngine();
    connectInitReset(engine);
    TempDir dir;
    const std::string small = dir.file("small.bin", 4);
    const std::string empty = dir.file("empty.bin", 0);
    struct Case {
        std::string instance;
        std::string file;
        std::string address;
        Strings writes;
        std::string warning;
    };
    const std::string missing = dir.path + "/missing.bin";
    const Case cases[] = {
        {"board.cpu0", small, "0x10", {"cpu0 write 0:16+4"}, ""},
        {"board.cpu0", small, "Program:0b101", {"cpu0 write 0:5+4"}, ""},
        {"board.cpu0", small, "0:2k", {"cpu0 write 0:2048+4"}, ""},
        {"board.cpu0",
         small,
         "heap:0x10",
         {},
         "'" + small + "': instance 'board.cpu0': memory space not found: 'heap'"},
        {"board.cpu0", small, "7:0x10", {}, "'" + small + "': instance 'board.cpu0': memory space not found: '7'"},
        {"board.cpu0", small, "", {}, "'" + small + "': instance 'board.cpu0': invalid address: ''"},
        {"board.cpu0", small, "zz", {}, "'" + small + "': instance 'board.cpu0': invalid address: 'zz'"},
        {"board.cpu0", small, "0x10zz", {}, "'" + small + "': instance 'board.cpu0': invalid address: '0x10zz'"},
        {"board.cpu0", small, "Program:", {}, "'" + small + "': instance 'board.cpu0': invalid address: ''"},
        {"board.cpu0", small, "0x", {}, "'" + small + "': instance 'board.cpu0': invalid address: '0x'"},
        {"board.cpu0", missing, "0", {}, "'" + missing + "': cannot open file"},
        {"board.cpu0", empty, "0", {}, ""},
        {"board.ram", small, "0", {}, "'" + small + "': instance 'board.ram' has no memory"},
        {"other.cpu0", small, "0", {}, "'" + small + "': target instance not found: 'other.cpu0'"},
    };
    for (const Case& c : cases) {
        calls().clear();
        const size_t before = reports().of("warning").size();
        engine->loadDataToTarget(c.instance, c.file, c.address);
        EXPECT_EQ(targetCalls(), c.writes) << c.address;
        const std::vector<Report> warnings = reports().of("warning");
        if (c.warning.empty()) {
            EXPECT_EQ(warnings.size(), before) << c.address;
        } else {
            ASSERT_EQ(warnings.size(), before + 1) << c.address;
            EXPECT_EQ(warnings.back().type, "load data failed");
            EXPECT_EQ(warnings.back().text, c.warning);
        }
    }
    // Answers of a target that cannot be trusted: nothing is allocated or written on them.
    FakeTarget& ram = BoardFactory::board->ram;
    ram.spaces = {memSpace("ram", 0)};
    struct SpaceCase {
        uint32_t claimed;
        eslapi::VEXIReturn_t status;
        std::string warning;
    };
    const SpaceCase spaceCases[] = {
        {0xFFFFFFFFu, eslapi::VEXI_STATUS_OK, "'" + small + "': instance 'board.ram' has no memory spaces"},
        {1, eslapi::VEXI_STATUS_GeneralError, "'" + small + "': instance 'board.ram' has no memory spaces"},
        {2, eslapi::VEXI_STATUS_OK,
         "'" + small + "': instance 'board.ram' reported 1 memory spaces while 2 was expected"},
    };
    for (const SpaceCase& c : spaceCases) {
        ram.features.nrMemSpaces = c.claimed;
        ram.spacesStatus = c.status;
        ram.spaceCalls = 0;
        engine->loadDataToTarget("board.ram", small, "ram:0");
        EXPECT_EQ(reports().of("warning").back().text, c.warning);
        EXPECT_EQ(ram.spaceCalls, c.claimed == 0xFFFFFFFFu ? 0 : 1);
    }
    EXPECT_TRUE(ram.memWrites.empty());

    EXPECT_EQ(core(0).byteAt(16), 7);
    EXPECT_EQ(core(0).byteAt(2048 + 3), (3 * 31 + 7) & 0xFF);
    // An empty image still ends with the trace of a copy done.
    EXPECT_EQ(reports().count("loadData(): VEXIMemWrite on 'board.cpu0' done"), 4);
}

TEST(Loads, AFailedChunkStopsTheCopyAndKeepsWhatWasWritten)
{
    makeBoard(1);
    scx::SimulationEngine* engine = makeEngine();
    connectInitReset(engine);
    TempDir dir;
    const std::string image = dir.file("image.bin", 2000);
    core(0).failWritesFrom = 0x400;
    engine->loadDataToTarget("board.cpu0", image, "0x200");
    const std::string write = "cpu0 write 0:";
    EXPECT_EQ(targetCalls(), (Strings{write + "512+512", write + "1024+512"}));
    EXPECT_EQ(warningsOf("load data failed"),
              (Strings{"'" + image + "': instance 'board.cpu0': error writing to memory at address 0x00000400"}));
    EXPECT_EQ(core(0).byteAt(0x200), 7);
    EXPECT_EQ(reports().count("loadData(): VEXIMemWrite on 'board.cpu0' done"), 1);
}

TEST(Loads, ACopyStopsAtTheEndOfItsMemorySpaceAndOnlyARegularFileIsRead)
{
    makeBoard(1);
    scx::SimulationEngine* engine = makeEngine();
    connectInitReset(engine);
    TempDir dir;
    const uint64_t size = LoadingCore::kMemorySize;
    const std::string image = dir.file("image.bin", 1025);
    engine->loadDataToTarget("board.cpu0", image, std::to_string(size - 600));
    const std::string write = "cpu0 write 0:";
    EXPECT_EQ(targetCalls(), (Strings{write + std::to_string(size - 600) + "+512",
                                      write + std::to_string(size - 88) + "+88"}));
    EXPECT_EQ(warningsOf("load data failed"),
              (Strings{"'" + image + "': instance 'board.cpu0': error writing to memory at address 0x00010000"}));
    // Exactly up to the end: nothing left over, nothing to warn about.
    calls().clear();
    const std::string fits = dir.file("fits.bin", 600);
    engine->loadDataToTarget("board.cpu0", fits, std::to_string(size - 600));
    EXPECT_EQ(targetCalls(), (Strings{write + std::to_string(size - 600) + "+512",
                                      write + std::to_string(size - 88) + "+88"}));
    EXPECT_EQ(warningsOf("load data failed").size(), 1u);

    // A FIFO without a writer and a device are refused at once.
    const std::string fifo = dir.path + "/data.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    dir.files.push_back(fifo);
    calls().clear();
    for (const std::string& file : {fifo, std::string("/dev/zero")}) {
        engine->loadDataToTarget("board.cpu0", file, "0");
        EXPECT_EQ(warningsOf("load data failed").back(), "'" + file + "': cannot open file");
    }
    EXPECT_TRUE(targetCalls().empty());
}

TEST(Loads, ApplicationFailuresWarnAndLoadNothingFurther)
{
    makeBoard(2);
    scx::SimulationEngine* engine = makeEngine();
    connectInitReset(engine);
    core(1).setPC(0x42);

    core(0).loadError = "no such file";
    engine->loadApplicationToTarget("board.cpu*", "bad.elf");
    engine->loadApplicationToTarget("board.nope", "x.elf");
    engine->loadApplicationToTarget("board.[*", "y.elf");
    engine->loadDataToTarget("board.[*", "z.bin", "0");
    engine->loadApplicationToTarget("*.ram", "r.elf");
    EXPECT_EQ(allWarnings(), (Strings{"load application failed: 'bad.elf' (instance 'board.cpu0'):\nno such file",
                                      "target instance not found: 'board.nope' (application: 'x.elf')",
                                      "load application failed: 'y.elf' (instance 'board.[*'):\n"
                                      "In GlobStyleMatch(): Runaway ']' in pattern",
                                      "load data failed: 'z.bin' (instance 'board.[*'):\n"
                                      "In GlobStyleMatch(): Runaway ']' in pattern",
                                      "load application failed: 'r.elf' (instance 'board.ram'):\nUnknown Error"}));
    EXPECT_EQ(targetCalls(), (Strings{"cpu0 LoadApp:bad.elf"}));
    EXPECT_EQ(pcOf(core(1)), 0x42u);

    // "*" over the cores that execute software; the memory is not one of them.
    core(0).loadError.clear();
    engine->loadApplicationToTarget("*.*", "good.elf");
    EXPECT_EQ(targetCalls().back(), "cpu0 LoadApp:good.elf");
    EXPECT_EQ(pcOf(core(1)), LoadingCore::kEntry);
}

TEST(Loads, AProgramCounterThatCannotBeCopiedEndsTheRequest)
{
    makeBoard(3);
    scx::SimulationEngine* engine = makeEngine();
    connectInitReset(engine);
    struct Case {
        int core;
        bool LoadingCore::*fault;
        std::string warning;
    };
    const Case cases[] = {
        {0, &LoadingCore::failFeatures, "'app.elf' (instance 'board.cpu0'): cannot retrieve PC register"},
        {0, &LoadingCore::failRegisters, "'app.elf' (instance 'board.cpu0'): cannot read PC"},
        {1, &LoadingCore::failRegisters, "'app.elf' (instance 'board.cpu1'): cannot write PC"},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i)
            core(i).setPC(0x10);
        core(c.core).*c.fault = true;
        engine->loadApplicationToTarget("board.cpu*", "app.elf");
        core(c.core).*c.fault = false;
        EXPECT_EQ(warningsOf("load application failed").back(), c.warning);
        // Nothing after the failure: the last core keeps its counter.
        EXPECT_EQ(pcOf(core(2)), 0x10u);
    }
    EXPECT_EQ(warningsOf("load application failed").size(), 3u);
}

// Breakpoints and start addresses without an instance go to the only core.
class DefaultCore : public ::testing::TestWithParam<int> {};

TEST_P(DefaultCore, BreakpointsAndStartAddressesWithoutAnInstance)
{
    const int cores = GetParam();
    makeBoard(cores);
    scx::SimulationEngine* engine = makeEngine();
    engine->addBreakpoint("", 0x100, false, 0);
    engine->addStartAddress("", 0x200);
    engine->loadApplication("app.elf");
    engine->loadData("data.bin", "0");
    connectInitReset(engine);

    Strings expected;
    if (cores == 0) {
        expected = {"load application failed: 'app.elf': no instance found to load application",
                    "load data failed: 'data.bin': no instance found to load data",
                    "breakpoint error: platform has no core to set breakpoint",
                    "set start PC error: platform has no core to set PC"};
    } else if (cores == 2) {
        expected = {"load data failed: 'data.bin': cannot open file",
                    "breakpoint error: platform has multiple cores, to set a breakpoint into a specific core instance "
                    "use option '-b INST=ADDRESS'",
                    "set start PC error: platform has multiple cores, to set PC for a specific core instance, use "
                    "option '--start INST=ADDRESS'"};
    } else {
        expected = {"load data failed: 'data.bin': cannot open file"};
    }
    EXPECT_EQ(allWarnings(), expected);
    for (int i = 0; i < cores; ++i) {
        // The start address overrides the application's entry on the one core only.
        EXPECT_EQ(pcOf(core(i)), cores == 1 ? 0x200u : LoadingCore::kEntry);
        ASSERT_EQ(core(i).breakpoints.size(), cores == 1 ? 1u : 0u);
    }
    if (cores == 1) {
        const eslapi::VEXIBptRequest_t& request = core(0).breakpoints[0];
        EXPECT_EQ(request.address.location.addr, 0x100u);
        EXPECT_EQ(request.type, eslapi::VEXI_BPT_PROGRAM);
        EXPECT_EQ(request.formalCondition.conditionOperator, eslapi::VEXI_BPT_COND_UNCONDITIONAL);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, DefaultCore, ::testing::Values(0, 1, 2));

TEST(Loads, NamedBreakpointsAreSetInOrderAndUnknownInstancesSuggestTheFirstCore)
{
    makeBoard(2);
    scx::SimulationEngine* engine = makeEngine();
    engine->addBreakpoint("board.cpu1", 0x10, false, 0);
    engine->addBreakpoint("cpu\"1", 0x20, false, 0);
    engine->addBreakpoint("board.cpu1", 0x30, true, 3);
    engine->addStartAddress("board.cpu0", 0x1234);
    engine->addStartAddress("board.nope", 0x1234);
    connectInitReset(engine);
    core(1).refuseBreakpoints = true;
    // Applied once, by the reset step only.
    engine->reset();

    ASSERT_EQ(core(1).breakpoints.size(), 2u);
    EXPECT_EQ(core(1).breakpoints[0].address.location.addr, 0x10u);
    EXPECT_EQ(core(1).breakpoints[1].address.location.addr, 0x30u);
    EXPECT_EQ(core(1).breakpoints[1].formalCondition.threadID, 3u);
    EXPECT_EQ(static_cast<uint32_t>(core(1).breakpoints[1].formalCondition.conditionOperator), 0x80000000u);
    EXPECT_EQ(pcOf(core(0)), 0x1234u);
    EXPECT_EQ(allWarnings(), (Strings{"breakpoint error: target instance \"cpu\\\"1\" not found, did you mean "
                                      "board.cpu0?",
                                      "set start PC error: target instance \"board.nope\" not found"}));
}

TEST(Loads, ARefusedBreakpointOrPcNamesTheTargetsReason)
{
    makeBoard(1);
    scx::SimulationEngine* engine = makeEngine();
    engine->addBreakpoint("board.cpu0", 0x10, false, 0);
    engine->addStartAddress("board.ram", 0x20);
    engine->connect();
    engine->init();
    core(0).refuseBreakpoints = true;
    engine->reset();
    EXPECT_EQ(allWarnings(), (Strings{"breakpoint error: failed to set breakpoint at 0x10 on target instance "
                                      "\"board.cpu0\": breakpoints refused",
                                      "set start PC error: failed to set PC at 0x20 on target instance "
                                      "\"board.ram\": unknown error"}));
}

// A target outside every subsystem, reached by a pattern over the external targets' names.
class ExternalTarget : public FakeTarget {
public:
    eslapi::VEXIReturn_t VEXIExecLoadApplication(const char* fileName, bool loadData, bool verbose,
                                                 const char* parameters) override
    {
        loads.push_back(std::string(fileName) + (loadData ? " data" : "") + (verbose ? " verbose" : "") +
                        (parameters != nullptr ? " parameters" : ""));
        return loadStatus;
    }
    Strings loads;
    eslapi::VEXIReturn_t loadStatus = eslapi::VEXI_STATUS_OK;
};

eslapi::VEXITargetInfo_t* external(const char* name)
{
    return new eslapi::VEXITargetInfo_t(0, "Ext", name, "1", "", "Core", 0, true, 0, "", 0, "", false);
}

TEST(Loads, ExternalTargetsAreMatchedByPatternInNameOrder)
{
    scx::SimulationEngine* engine = makeEngine();
    static ExternalTarget noInterface, first, second, failing, silent, endless;
    noInterface.hasVEXI = false;
    // A text that does not end inside the engine's buffer is cut to the buffer.
    endless.loadStatus = eslapi::VEXI_STATUS_GeneralError;
    endless.errorText = std::string(2000, 'e');
    failing.loadStatus = eslapi::VEXI_STATUS_GeneralError;
    failing.errorText = "bad image";
    silent.loadStatus = eslapi::VEXI_STATUS_IllegalArgument;
    static eslapi::VEXITargetInfo_t* records[] = {external("ext.b"), external("ext.a0"),  external("ext.a1"),
                                                  external("bad.x"), external("quiet.y"), external("long.z")};
    engine->registerTarget(records[0], &second, true);
    engine->registerTarget(records[1], &noInterface, true);
    engine->registerTarget(records[2], &first, true);
    engine->registerTarget(records[3], &failing, true);
    engine->registerTarget(records[4], &silent, true);
    engine->registerTarget(records[5], &endless, true);

    engine->loadApplicationToTarget("ext.*", "one.elf");
    engine->loadApplicationToTarget("ext.[b]", "two.elf");
    engine->loadApplicationToTarget("bad.?", "three.elf");
    engine->loadApplicationToTarget("quiet.y", "four.elf");
    engine->loadApplicationToTarget("none.*", "five.elf");
    engine->loadApplicationToTarget("[", "six.elf");
    engine->loadDataToTarget("ext.a1", "seven.bin", "0");
    engine->loadApplicationToTarget("long.z", "eight.elf");

    EXPECT_EQ(first.loads, (Strings{"one.elf data"}));
    EXPECT_EQ(second.loads, (Strings{"two.elf data"}));
    EXPECT_EQ(failing.loads, (Strings{"three.elf data"}));
    EXPECT_EQ(allWarnings(), (Strings{"load application failed: bad image",
                                      "load application failed: 'four.elf': target instance 'quiet.y' returned "
                                      "error " +
                                          std::to_string(eslapi::VEXI_STATUS_IllegalArgument),
                                      "load application failed: 'five.elf': target instance not found: 'none.*'",
                                      "load application failed: 'six.elf' (instance '['):\n"
                                      "In GlobStyleMatch(): Runaway ']' in pattern",
                                      "load data failed: 'seven.bin': target instance not found: 'ext.a1'",
                                      "load application failed: " + std::string(1023, 'e')}));
}

TEST(Loads, ScxFunctionsReachTheEngine)
{
    makeBoard(2);
    scx::SimulationEngine* engine = makeEngine();
    TempDir dir;
    const std::string image = dir.file("image.bin", 3);
    scx::scx_load_application("board.cpu1", "one.elf");
    scx::scx_load_application_all("all.elf");
    scx::scx_load_data("board.cpu0", image, "0x20");
    scx::scx_load_data_all(image, "0x40");
    scx::scx_add_breakpoint("board.cpu0", 0x50, true, 2);
    scx::scx_set_start_address("board.cpu1", 0x60);
    scx::scx_statistics_printing(true);
    EXPECT_TRUE(engine->statisticsEnabled());
    ::unsetenv("SELK_PRINT_PORT_NUMBER");
    scx::scx_port_number_printing(true);
    std::string printing;
    EXPECT_TRUE(QZEnvironmentVariables::try_get_env("SELK_PRINT_PORT_NUMBER", printing, true));
    EXPECT_EQ(printing, "1");
    connectInitReset(engine);
    // Too late once the engine is initialised: the statistics go off.
    scx::scx_statistics_printing(true);
    EXPECT_FALSE(engine->statisticsEnabled());

    EXPECT_EQ(targetCalls(),
              (Strings{"cpu1 LoadApp:one.elf", "cpu0 LoadApp:all.elf", "cpu0 write 0:32+3", "cpu0 write 0:64+3"}));
    ASSERT_EQ(core(0).breakpoints.size(), 1u);
    EXPECT_EQ(core(0).breakpoints[0].formalCondition.threadID, 2u);
    EXPECT_EQ(pcOf(core(1)), 0x60u);
    EXPECT_TRUE(allWarnings().empty()) << ::testing::PrintToString(allWarnings());
}

// The instance an application was given to stays the instance of later breakpoints and start addresses,
// so they find it as the load did: below the board's name first, then as written.
TEST(Loads, BreakpointsAndStartAddressesFindTheirInstanceAsLoadsDo)
{
    makeBoard(2);
    scx::SimulationEngine* engine = makeEngine();
    engine->setSingleSubsystemMode(true);
    // Debugging is set up on it: it must outlive the engine, which ends at exit.
    static ExternalTarget& outside = *new ExternalTarget;
    outside.features.handledBreakpoints = eslapi::VEXI_TARGET_FEATURE_BPT_PROGRAM;
    outside.features.nPCRegNum = 32;
    outside.features.nrMemSpaces = 1;
    outside.spaces = {memSpace("Program", 0, true)};
    static eslapi::VEXITargetInfo_t* record = external("ext.core");
    engine->registerTarget(record, &outside, true);
    struct Case {
        std::string instance;
        uint64_t address;
        std::string warning; // empty: set
    };
    const Case cases[] = {
        {"cpu1", 0x10, ""},
        {"board.cpu1", 0x20, ""},
        {"cpu0", 0x30, ""},
        {"ext.core", 0x40, ""},
        {"board.ext.core", 0x50, "target instance \"board.ext.core\" not found, did you mean board.cpu0?"},
        {"nope", 0x60, "target instance \"nope\" not found, did you mean board.cpu0?"},
        {"board.nope", 0x70, "target instance \"board.nope\" not found, did you mean board.cpu0?"},
    };
    for (const Case& c : cases) {
        engine->addBreakpoint(c.instance, c.address, false, 0);
        engine->addStartAddress(c.instance, c.address + 1);
    }
    connectInitReset(engine);

    Strings expected;
    for (const Case& c : cases) {
        if (c.warning.empty())
            continue;
        expected.push_back("breakpoint error: " + c.warning);
    }
    for (const Case& c : cases) {
        if (c.warning.empty())
            continue;
        const std::string text = c.warning.substr(0, c.warning.find(" not found") + 10);
        expected.push_back("set start PC error: " + text);
    }
    EXPECT_EQ(allWarnings(), expected);
    auto addresses = [](const std::vector<eslapi::VEXIBptRequest_t>& set) {
        std::vector<uint64_t> result;
        for (const eslapi::VEXIBptRequest_t& request : set)
            result.push_back(request.address.location.addr);
        return result;
    };
    EXPECT_EQ(addresses(core(1).breakpoints), (std::vector<uint64_t>{0x10, 0x20}));
    EXPECT_EQ(addresses(core(0).breakpoints), (std::vector<uint64_t>{0x30}));
    EXPECT_EQ(addresses(outside.breakpoints), (std::vector<uint64_t>{0x40}));
    // The last start address given for a core wins.
    EXPECT_EQ(pcOf(core(1)), 0x21u);
    EXPECT_EQ(pcOf(core(0)), 0x31u);
    EXPECT_EQ(outside.regWrites.size(), 1u);
}

} // namespace
