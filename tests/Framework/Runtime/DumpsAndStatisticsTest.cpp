// Memory dumps at the end of a run and the run-statistics block. No kernel runs here: the
// targets are fakes registered with the engine, and end() performs the dumps.
#include "tests/Framework/Runtime/EngineFixtures.h"
#include "tests/Framework/Runtime/FakeTarget.h"

#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "tests/support/OutputCapture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

eslapi::VEXITargetInfo_t* core(const char* name, bool software = true)
{
    return new eslapi::VEXITargetInfo_t(0, "Core", name, "1", "", "Core", 0, software, 0, "", 0, "", false);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The bytes FakeTarget reads from a space at an address.
std::string expectedBytes(uint32_t space, uint64_t address, uint64_t size)
{
    std::string bytes;
    for (uint64_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(static_cast<uint8_t>((address + i) * 7 + space)));
    return bytes;
}

struct TempDir {
    TempDir()
    {
        char pattern[] = "/tmp/dumpsXXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir()
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
        rmdir(path.c_str());
    }
    std::string file(const std::string& name)
    {
        files.push_back(path + "/" + name);
        return files.back();
    }
    std::string path;
    Strings files;
};

FakeTarget withSpaces()
{
    FakeTarget target;
    target.features.nrMemSpaces = 2;
    target.spaces = {memSpace("data", 2), memSpace("code", 5, true)};
    return target;
}

Strings dumpWarnings()
{
    Strings texts;
    for (const Report& r : reports().of("warning")) {
        EXPECT_EQ(r.type, "memory dump error");
        texts.push_back(r.text);
    }
    return texts;
}

TEST(MemoryDump, ReadsInPiecesOf4096UnitsAndWritesTheBytesAsRead)
{
    scx::SimulationEngine* engine = makeEngine();
    static FakeTarget cpu = withSpaces();
    engine->registerTarget(core("sys.cpu"), &cpu, false);
    TempDir dir;
    const std::string file = dir.file("code.bin");
    engine->addDumpRequest("", file, "code", 0x100, 10000);
    engine->end();

    ASSERT_EQ(cpu.memReads.size(), 3u);
    const std::pair<uint64_t, uint32_t> expected[] = {{0x100, 4096}, {0x100 + 4096, 4096}, {0x100 + 8192, 1808}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cpu.memReads[i].spaceId, 5u);
        EXPECT_EQ(cpu.memReads[i].address, expected[i].first);
        EXPECT_EQ(cpu.memReads[i].units, expected[i].second);
    }
    EXPECT_TRUE(readFile(file) == expectedBytes(5, 0x100, 10000));
    EXPECT_TRUE(dumpWarnings().empty());
}

TEST(MemoryDump, ShortReadsAdvanceByWhatWasReadAndNothingReadEndsTheDump)
{
    scx::SimulationEngine* engine = makeEngine();
    static FakeTarget shortReads = withSpaces();
    static FakeTarget empty = withSpaces();
    shortReads.readLimit = 1000;
    empty.readLimit = 0;
    engine->registerTarget(core("sys.a"), &shortReads, false);
    engine->registerTarget(core("sys.b"), &empty, false);
    TempDir dir;
    const std::string a = dir.file("a.bin");
    const std::string b = dir.file("b.bin");
    const std::string none = dir.file("none.bin");
    engine->addDumpRequest("sys.a", a, "", 64, 2500);
    engine->addDumpRequest("sys.b", b, "", 64, 2500);
    engine->addDumpRequest("sys.a", none, "", 0, 0);
    engine->end();

    Strings reads;
    for (const auto& read : shortReads.memReads)
        reads.push_back(std::to_string(read.address) + ":" + std::to_string(read.units));
    EXPECT_EQ(reads, (Strings{"64:2500", "1064:1500", "2064:500"}));
    EXPECT_TRUE(readFile(a) == expectedBytes(0, 64, 2500));
    EXPECT_EQ(empty.memReads.size(), 1u);
    EXPECT_EQ(readFile(b), "");
    EXPECT_EQ(dumpWarnings(),
              (Strings{"Failed to dump memory from instance 'sys.b': no memory read at address 0x40\n"}));
    EXPECT_TRUE(exists(none));
    EXPECT_EQ(readFile(none), "");
}

TEST(MemoryDump, EachFailingRequestWarnsAndTheNextStillRuns)
{
    struct Case {
        const char* what;
        std::function<void(FakeTarget&)> breakIt;
        std::string instance;
        std::string space;
        std::string warning;
    };
    const Case cases[] = {
        {"unknown", [](FakeTarget&) {}, "sys.nope", "", "target instance 'sys.nope' not found"},
        {"features", [](FakeTarget& t) { t.featuresStatus = eslapi::VEXI_STATUS_GeneralError; }, "sys.bad", "",
         "Failed to get target features from instance 'sys.bad'"},
        {"no memory", [](FakeTarget& t) { t.features.nrMemSpaces = 0; }, "sys.bad", "",
         "'sys.bad': instance does not have any memory\n"},
        {"absurd space count", [](FakeTarget& t) { t.features.nrMemSpaces = 0xFFFFFFFF; }, "sys.bad", "",
         "No memory space for instance 'sys.bad'"},
        {"spaces", [](FakeTarget& t) { t.spacesStatus = eslapi::VEXI_STATUS_GeneralError; }, "sys.bad", "",
         "No memory space for instance 'sys.bad'"},
        {"space count", [](FakeTarget& t) { t.features.nrMemSpaces = 3; }, "sys.bad", "",
         "Failed to dump memory from instance 'sys.bad': VEXIMemGetSpaces() reported '2' memory spaces while '3' is "
         "expected \n"},
        {"space name", [](FakeTarget&) {}, "sys.bad", "heap",
         "Failed to dump memory from instance 'sys.bad': memory space 'heap' is not found\n"},
        {"space number", [](FakeTarget&) {}, "sys.bad", "3",
         "Failed to dump memory from instance 'sys.bad': memory space '3' is not found\n"},
        {"read", [](FakeTarget& t) { t.readStatus = eslapi::VEXI_STATUS_GeneralError; }, "sys.bad", "",
         "Failed to dump memory from instance 'sys.bad'"},
        {"no interface", [](FakeTarget& t) { t.hasVEXI = false; }, "sys.bad", "",
         "'sys.bad': instance has no debug interface\n"},
    };
    scx::SimulationEngine* engine = makeEngine();
    static FakeTarget good = withSpaces();
    static std::vector<FakeTarget> bad(std::size(cases), withSpaces());
    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].breakIt(bad[i]);
        engine->registerTarget(core(("sys.bad" + std::to_string(i)).c_str(), false), &bad[i], false);
    }
    TempDir dir;
    Strings expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string instance = cases[i].instance;
        std::string warning = cases[i].warning;
        if (instance == "sys.bad") {
            instance += std::to_string(i);
            warning = std::regex_replace(warning, std::regex("sys\\.bad"), instance);
        }
        engine->addDumpRequest(instance, dir.file("bad" + std::to_string(i)), cases[i].space, 0, 16);
        expected.push_back(warning);
    }
    engine->registerTarget(core("sys.good", false), &good, false);
    const std::string last = dir.file("good.bin");
    engine->addDumpRequest("sys.good", last, "", 0, 16);
    engine->end();
    EXPECT_EQ(dumpWarnings(), expected);
    EXPECT_TRUE(readFile(last) == expectedBytes(0, 0, 16));
    EXPECT_TRUE(reports().of("error").empty());
}

TEST(MemoryDump, TheCoreIsChosenWhenNoInstanceIsGiven)
{
    struct Case {
        std::vector<bool> software;
        std::string warning;
    };
    const Case cases[] = {
        {{false, true, true}, "--dump: model has multiple cores. Specify exact instance INST=SPEC to dump memory\n"},
        {{false}, "--dump: model has no core"},
    };
    for (const Case& c : cases) {
        pid_t child = fork();
        if (child == 0) {
            // Each engine lives once per process.
            scx::SimulationEngine* engine = makeEngine();
            static std::vector<FakeTarget> targets(c.software.size(), withSpaces());
            for (size_t i = 0; i < c.software.size(); ++i)
                engine->registerTarget(core(("sys.t" + std::to_string(i)).c_str(), c.software[i]), &targets[i], false);
            engine->addDumpRequest("", "/tmp/never-written-by-dump-test", "", 0, 16);
            engine->end();
            const Strings warnings = dumpWarnings();
            bool reads = false;
            for (const FakeTarget& t : targets)
                reads = reads || !t.memReads.empty();
            _exit(warnings == Strings{c.warning} && !reads && !exists("/tmp/never-written-by-dump-test") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.warning;
    }
}

TEST(MemoryDump, SpaceTextsMatchANameOrAWholeNumber)
{
    struct Case {
        std::vector<std::pair<const char*, uint32_t>> spaces;
        const char* text;
        uint32_t expectedId;
    };
    const Case cases[] = {
        {{{"x", 4}, {"1", 5}, {"y", 1}}, "1", 5}, // the first match, by name
        {{{"a", 1}, {"1", 4}}, "1", 1},           // the first match, by id
        {{{"b", 2}, {"0x1", 6}, {"c", 1}}, "0x1", 6},
        {{{"b", 2}, {"c", 1}}, "0x1", 1},
        {{{"b", 9}, {"c", 8}}, "011", 9}, // octal
        {{{"b", 2}, {"c", 0}}, "", 0},    // no text: id 0
        {{{"data", 3}}, "data", 3},
    };
    scx::SimulationEngine* engine = makeEngine();
    static std::vector<FakeTarget> targets(std::size(cases));
    TempDir dir;
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (const auto& [name, id] : cases[i].spaces)
            targets[i].spaces.push_back(memSpace(name, id));
        targets[i].features.nrMemSpaces = static_cast<uint32_t>(targets[i].spaces.size());
        const std::string instance = "sys.t" + std::to_string(i);
        engine->registerTarget(core(instance.c_str(), false), &targets[i], false);
        engine->addDumpRequest(instance, dir.file(instance), cases[i].text, 0, 4);
    }
    engine->end();
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_EQ(targets[i].memReads.size(), 1u) << cases[i].text;
        EXPECT_EQ(targets[i].memReads[0].spaceId, cases[i].expectedId) << cases[i].text;
    }
    EXPECT_TRUE(dumpWarnings().empty());
}

TEST(MemoryDump, ASingleSubsystemPrefixesGivenInstanceNamesOnlyAndTakesWholeNamesAsGiven)
{
    scx::SimulationEngine* engine = makeEngine("platform");
    engine->setSingleSubsystemMode(true);
    scx::ExportedVirtualSubsystem subsystem("board", stubFactory());
    static FakeTarget memory = withSpaces();
    engine->registerTarget(core("board.mem", false), &memory, false);
    TempDir dir;
    const std::string file = dir.file("mem.bin");
    engine->addDumpRequest("mem", file, "data", 8, 4);
    // The whole name, as the instance listing prints it, names the same target.
    const std::string whole = dir.file("whole.bin");
    engine->addDumpRequest("board.mem", whole, "data", 8, 4);
    engine->addDumpRequest("board.nope", dir.file("nope.bin"), "data", 8, 4);
    // The only core, "board.cpu", keeps its name; the stub board gives it no debug interface.
    engine->addDumpRequest("", dir.file("cpu.bin"), "", 0, 4);
    engine->end();
    EXPECT_TRUE(readFile(file) == expectedBytes(2, 8, 4));
    EXPECT_TRUE(readFile(whole) == expectedBytes(2, 8, 4));
    EXPECT_EQ(dumpWarnings(), (Strings{"target instance 'board.board.nope' not found",
                                       "'board.cpu': instance has no debug interface\n"}));
}

TEST(MemoryDump, AFileInAMissingDirectoryIsReportedTwiceAndNotMade)
{
    scx::SimulationEngine* engine = makeEngine();
    static FakeTarget cpu = withSpaces();
    engine->registerTarget(core("sys.cpu"), &cpu, false);
    TempDir dir;
    const std::string file = dir.path + "/missing/dump.bin";
    engine->addDumpRequest("sys.cpu", file, "code", 0, 16);
    engine->end();
    const std::vector<Report> errors = reports().of("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, "memory dump error");
    EXPECT_EQ(errors[0].text, "file '" + file + "' cannot be opened for writing\n");
    EXPECT_EQ(dumpWarnings(), (Strings{"Cannot open file '" + file + "' to dump memory from instance 'sys.cpu'\n"}));
    EXPECT_FALSE(exists(file));
    EXPECT_TRUE(cpu.memReads.empty());
}

TEST(Statistics, TheBlockIsPrintedOnceWithARateLinePerCore)
{
    scx::SimulationEngine* engine = makeEngine();
    static FakeTarget cpu;
    static FakeTarget dsp;
    static FakeTarget failing;
    static FakeTarget uart;
    failing.instructionStatus = eslapi::VEXI_STATUS_GeneralError;
    engine->registerTarget(core("sys.dsp"), &dsp, false);
    engine->registerTarget(core("sys.cpu"), &cpu, false);
    engine->registerTarget(core("sys.failing"), &failing, false);
    engine->registerTarget(core("sys.uart", false), &uart, false);
    engine->setStatisticsEnabled(true);
    EXPECT_TRUE(engine->statisticsEnabled());
    engine->initStatistics();
    cpu.instructions = 123456;
    dsp.instructions = 7;
    uart.instructions = 99;
    // Some processor time for the rates.
    volatile uint64_t spin = 0;
    for (uint64_t i = 0; i < 20000000; ++i)
        spin = spin + i;

    testsupport::OutputCapture out;
    engine->end();
    const std::string block = out.stop();

    const std::string time = R"(: \d+\.\d{6}s\n)";
    const std::string rate = R"(: +\d+\.\d{2} [KM]IPS \( {0,12}\d+ Inst\)\n)";
    const std::regex expected("\n--- IoT_Halvane_48 statistics: -{48}\n"
                              "Simulated time {26}" +
                              time + "User time {31}" + time + "System time {29}" + time + "Wall time {31}" + time +
                              "sys\\.cpu {33}" + rate + "sys\\.dsp {33}" + rate + "-{79}\n");
    // The kernel's own stop notice may stand around the block.
    EXPECT_TRUE(std::regex_search(block, expected)) << block;
    EXPECT_EQ(block.find("statistics:"), block.rfind("statistics:"));
    EXPECT_NE(block.find("(      123456 Inst)"), std::string::npos) << block;
    EXPECT_NE(block.find("(           7 Inst)"), std::string::npos) << block;
    EXPECT_FALSE(engine->statisticsEnabled());
    const Strings traces = reports().traces("SimulationEngine");
    for (const char* trace : {"initStatistics(): m_statEnabled=true", "collectStatistics(): m_statEnabled=true",
                              "printStatistics(): m_statEnabled=true"})
        EXPECT_NE(std::find(traces.begin(), traces.end(), trace), traces.end()) << trace;

    // Printed once: a second print writes nothing.
    testsupport::OutputCapture again;
    engine->end();
    EXPECT_EQ(again.stop(), "");
}

// A restored run's cores start with the saved run's counts: the block counts from the run's start.
TEST(Statistics, InstructionsAreCountedFromTheStartOfTheRun)
{
    scx::SimulationEngine* engine = makeEngine();
    static FakeTarget restored;
    static FakeTarget fresh;
    restored.instructions = 1000000;
    fresh.instructions = 0;
    engine->registerTarget(core("sys.restored"), &restored, false);
    engine->registerTarget(core("sys.fresh"), &fresh, false);
    engine->setStatisticsEnabled(true);
    engine->initStatistics();
    restored.instructions = 1000250;
    fresh.instructions = 40;
    testsupport::OutputCapture out;
    engine->end();
    const std::string block = out.stop();
    EXPECT_NE(block.find("(         250 Inst)"), std::string::npos) << block;
    EXPECT_NE(block.find("(          40 Inst)"), std::string::npos) << block;
}

TEST(Statistics, WithASubsystemThePerformanceIndexShowsAndRatesAreInMIPS)
{
    scx::SimulationEngine* engine = makeEngine("platform");
    scx::ExportedVirtualSubsystem subsystem("board", stubFactory());
    static FakeTarget slow;
    engine->registerTarget(core("board.slow"), &slow, false);
    engine->setStatisticsEnabled(true);
    engine->initStatistics();
    slow.instructions = 1;
    testsupport::OutputCapture out;
    engine->end();
    const std::string block = out.stop();
    const std::regex expected("\n--- platform statistics: -{54}\n(.*s\n){4}"
                              "Performance index {23}: \\d+\\.\\d{2}\n"
                              "board\\.slow {30}: +\\d+\\.\\d{2} MIPS \\( {11}1 Inst\\)\n-{79}\n");
    EXPECT_TRUE(std::regex_search(block, expected)) << block;
}

TEST(Statistics, TheSwitchIsIgnoredOnceInitHasRun)
{
    scx::SimulationEngine* engine = makeEngine();
    engine->setStatisticsEnabled(true);
    engine->setStatisticsEnabled(false);
    EXPECT_FALSE(engine->statisticsEnabled());
    engine->init();
    engine->setStatisticsEnabled(true);
    EXPECT_FALSE(engine->statisticsEnabled());
}

TEST(Statistics, PortNumberPrintingSetsBothVariables)
{
    scx::SimulationEngine* engine = makeEngine();
    unsetenv("SERVER_VEXI_PRINT_PORT");
    unsetenv("SELK_PRINT_PORT_NUMBER");
    engine->printPortNumber(false);
    EXPECT_FALSE(QZEnvironmentVariables::is_env_present("SERVER_VEXI_PRINT_PORT"));
    engine->printPortNumber(true);
    engine->printPortNumber(false);
    EXPECT_STREQ(std::getenv("SERVER_VEXI_PRINT_PORT"), "1");
    EXPECT_STREQ(std::getenv("SELK_PRINT_PORT_NUMBER"), "1");
}

} // namespace
