// The instance, memory and register listings of a stub board, against golden files, and
// their failures. No kernel runs here.
#include "tests/Framework/Runtime/EngineFixtures.h"
#include "tests/Framework/Runtime/FakeTarget.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

std::string golden(const std::string& name)
{
    std::ifstream in(std::string(TOLVEX_TEST_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// TOLVEX_UPDATE_GOLDEN=1 rewrites the golden file from the text instead (review the diff).
void expectGolden(const std::string& text, const std::string& name)
{
    if (std::getenv("TOLVEX_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(std::string(TOLVEX_TEST_GOLDEN_DIR) + "/" + name, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, golden(name)) << name;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

eslapi::VEXIRegisterInfo_t reg(const char* name, uint32_t number, uint32_t bits, uint32_t lsb = 0,
                               eslapi::VEXIRegAttribute_t attribute = eslapi::VEXI_REG_READ_WRITE, uint32_t members = 0,
                               const char* description = "")
{
    eslapi::VEXIRegisterInfo_t r;
    eslapi::copyTextField(r.name, name);
    eslapi::copyTextField(r.description, description);
    r.regNumber = number;
    r.bitsWide = bits;
    r.lsbOffset = lsb;
    r.attribute = attribute;
    if (members != 0)
        r.details = {eslapi::VEXI_REGTYPE_Compound, members};
    return r;
}

eslapi::VEXIRegGroup_t group(const char* name, uint32_t id, uint32_t count, bool pseudo, const char* description)
{
    eslapi::VEXIRegGroup_t g;
    eslapi::copyTextField(g.name, name);
    eslapi::copyTextField(g.description, description);
    g.groupID = id;
    g.numRegsInGroup = count;
    g.isPseudoRegister = pseudo;
    return g;
}

// The stub board: a top without a debug interface and with an empty name, a core with two
// memory spaces and nested compound registers (one pair naming each other), and a UART.
struct Board {
    FakeTarget top;
    FakeTarget cpu;
    FakeTarget uart;

    Board()
    {
        top.hasVEXI = false;

        cpu.features.nrMemSpaces = 2;
        eslapi::copyTextField(cpu.features.canonicalMemoryDescription, "ArmMem");
        eslapi::VEXIMemSpaceInfo_t ram = memSpace("ram", 0, true);
        ram.maxAddress = 0xFFFFFFFFu;
        ram.endianness = 1;
        ram.canonicalMemoryNumber = 4096;
        eslapi::copyTextField(ram.description, "Main memory");
        eslapi::VEXIMemSpaceInfo_t cache = memSpace("l1", 3, true);
        cache.isVirtualMemory = 1;
        cache.isCache = 1;
        cache.minAddress = 0x10;
        cache.maxAddress = 0xABCDEF;
        cache.bitsPerMau = 16;
        cache.endianness = 2;
        cache.invariance = 4;
        cache.dwarfMemSpaceId = 7;
        cache.canonicalMemoryNumber = 2;
        cpu.spaces = {ram, cache};

        const auto all = std::vector<eslapi::VEXIRegisterInfo_t>{
            reg("R0", 0, 32, 0, eslapi::VEXI_REG_READ_WRITE, 0, "General purpose"),
            reg("N", 10, 1, 31, eslapi::VEXI_REG_READ_ONLY),
            reg("CPSR", 2, 32, 0, eslapi::VEXI_REG_READ_WRITE, 3, "Status"),
            reg("Z", 11, 1, 30, eslapi::VEXI_REG_READ_ONLY_RESTRICTED),
            reg("MODE", 12, 5, 0, eslapi::VEXI_REG_READ_WRITE, 1),
            reg("M0", 13, 1, 0, eslapi::VEXI_REG_WRITE_ONLY),
            reg("PC", 1, 32, 0, eslapi::VEXI_REG_WRITE_ONLY_RESTRICTED, 0, "Program counter"),
            reg("A_VERY_LONG_REGISTER_NAME_BEYOND_THIRTY", 100, 128, 0, eslapi::VEXI_REG_READ_WRITE_RESTRICTED),
            reg("LOOP_A", 20, 8, 0, eslapi::VEXI_REG_READ_WRITE, 1),
            reg("LOOP_B", 21, 8, 0, eslapi::VEXI_REG_READ_WRITE, 1),
        };
        cpu.features.nrRegisterGroups = 2;
        cpu.groups = {group("Core", 0, 6, false, "Core registers"), group("Flags", 1, 4, true, "")};
        cpu.maps[0xFFFFFFFFu] = all;
        cpu.maps[0] = {all[0], all[2], all[6], all[7], all[8], all[9]};
        cpu.maps[1] = {all[1], all[3], all[4], all[5]};
        cpu.compounds[2] = {10, 11, 12};
        cpu.compounds[12] = {13};
        cpu.compounds[20] = {21};
        cpu.compounds[21] = {20};

        uart.features.nrMemSpaces = 1;
        eslapi::VEXIMemSpaceInfo_t regs = memSpace("regs", 1);
        regs.maxAddress = 0xFF;
        uart.spaces = {regs};
        uart.features.nrRegisterGroups = 0;
        uart.maps[0xFFFFFFFFu] = {};
    }

    void registerWith(scx::SimulationEngine* engine)
    {
        engine->registerTarget(
            new eslapi::VEXITargetInfo_t(0, "Board", "", "2.1", "The board", "System", 0, false, 0, "", 0, "", false),
            &top, false);
        engine->registerTarget(new eslapi::VEXITargetInfo_t(0, "MainCore", "IoT.cpu", "r1p0", "Main core", "Core", 0,
                                                            true, 0, "", 0, "", false),
                               &cpu, false);
        engine->registerTarget(new eslapi::VEXITargetInfo_t(0, "SerialPort", "IoT.uart", "1.0", "Serial port", "Peripheral",
                                                            0, false, 0, "", 0, "", false),
                               &uart, false);
    }
};

std::string listing(scx::SimulationEngine* engine, void (scx::SimulationEngine::*print)(std::ostream&))
{
    std::ostringstream out;
    (engine->*print)(out);
    return out.str();
}

TEST(Listings, TheStubBoardMatchesTheGoldenFiles)
{
    scx::SimulationEngine* engine = makeEngine();
    static Board board;
    board.registerWith(engine);
    expectGolden(listing(engine, &scx::SimulationEngine::printInstances), "instances.txt");
    expectGolden(listing(engine, &scx::SimulationEngine::printMemory), "memory.txt");
    expectGolden(listing(engine, &scx::SimulationEngine::printRegisters), "registers.txt");
    EXPECT_TRUE(reports().of("error").empty());
}

TEST(Listings, CheckingMatchingRegistersWritesTheSameTextAndReportsInconsistencies)
{
    scx::SimulationEngine* engine = makeEngine();
    static Board board;
    board.registerWith(engine);
    engine->setCheckRegisters("");
    EXPECT_EQ(listing(engine, &scx::SimulationEngine::printRegisters), golden("registers.txt"));
    EXPECT_TRUE(reports().of("error").empty());

    board.cpu.inconsistentRegister = 11;
    board.cpu.groups[1].isPseudoRegister = false;
    // The bulk answer differs from single ones only through the fake's single-item changes.
    EXPECT_EQ(listing(engine, &scx::SimulationEngine::printRegisters), [&] {
        std::string text = golden("registers.txt");
        const std::string from = "isPseudo=1";
        text.replace(text.find(from), from.size(), "isPseudo=0");
        return text;
    }());
    Strings errors;
    for (const Report& r : reports().of("error")) {
        EXPECT_EQ(r.type, "list register error");
        errors.push_back(r.text);
    }
    EXPECT_EQ(errors, (Strings{"VEXIRegGetMap(groupID=-1, index=3, 1) is inconsistent with getting all reg infos at "
                               "once\n",
                               "VEXIRegGetMap(groupID=1, index=1, 1) is inconsistent with getting all reg infos at "
                               "once\n"}));
}

TEST(Listings, WithoutTargets)
{
    scx::SimulationEngine* engine = makeEngine();
    const std::string sep = "#" + std::string(94, '-') + "\n";
    EXPECT_EQ(listing(engine, &scx::SimulationEngine::printInstances),
              "# Instances:\n# Instance id: instance name (SW: y/n, component, type, version) : description\n" + sep +
                  sep);
    EXPECT_EQ(listing(engine, &scx::SimulationEngine::printMemory),
              "## Memory space 'name' (id, DWARF id, canonical id) [minAddress..maxAdress], MAU in bits, flags, "
              "endianness : description\n" +
                  sep + sep);
    EXPECT_EQ(listing(engine, &scx::SimulationEngine::printRegisters), sep + sep);
}

TEST(Listings, InitWritesTheRequestedFilesThenStops)
{
    scx::SimulationEngine* engine = makeEngine();
    static Board board;
    board.registerWith(engine);
    char dir[] = "/tmp/listingsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string memoryFile = std::string(dir) + "/memory.txt";
    const std::string registerFile = std::string(dir) + "/registers.txt";
    const std::string unwritable = std::string(dir) + "/missing/instances.txt";
    {
        std::ofstream stale(memoryFile);
        stale << std::string(20000, 'x');
    }
    engine->setListInstances(unwritable);
    engine->setListMemory(memoryFile);
    engine->setListRegisters("");
    engine->setCheckRegisters(registerFile); // the later call wins the shared file name
    engine->init();

    EXPECT_EQ(readFile(memoryFile), golden("memory.txt"));
    EXPECT_EQ(readFile(registerFile), golden("registers.txt"));
    // The top without a debug interface gets no callback object; the listings come after.
    const std::vector<Report> errors = reports().of("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].type, "add callback failed");
    EXPECT_EQ(errors[1].type, "list instance error");
    EXPECT_EQ(errors[1].text, "Fatal Error: Failed to open output stream " + unwritable);
    EXPECT_TRUE(engine->stopRequested());
    std::remove(memoryFile.c_str());
    std::remove(registerFile.c_str());
    rmdir(dir);
}

TEST(Listings, WithoutARequestInitDoesNotStop)
{
    scx::SimulationEngine* engine = makeEngine();
    engine->init();
    EXPECT_FALSE(engine->stopRequested());
}

TEST(Listings, TargetFailuresEndOrShortenTheListing)
{
    const std::string sep = "#" + std::string(94, '-') + "\n";
    struct Case {
        const char* what;
        std::function<void(Board&)> breakIt;
        void (scx::SimulationEngine::*print)(std::ostream&);
        std::string error;
        bool closed; // the closing separator is written
    };
    const Case cases[] = {
        {"features", [](Board& b) { b.cpu.featuresStatus = eslapi::VEXI_STATUS_GeneralError; },
         &scx::SimulationEngine::printMemory, "Fatal error: Failed to get memory info from instance 'IoT.cpu'", false},
        {"spaces", [](Board& b) { b.cpu.spacesStatus = eslapi::VEXI_STATUS_GeneralError; },
         &scx::SimulationEngine::printMemory, "Fatal error: Failed to get memory info from instance 'IoT.cpu'", false},
        {"space count", [](Board& b) { b.cpu.features.nrMemSpaces = 3; }, &scx::SimulationEngine::printMemory,
         "Fatal error: Failed to get memory info from instance 'IoT.cpu': VEXIMemGetSpaces() reported '2' memory "
         "spaces while '3' is expected \n",
         false},
        {"absurd space count", [](Board& b) { b.cpu.features.nrMemSpaces = 0x7FFFFFFF; },
         &scx::SimulationEngine::printMemory, "Fatal error: Failed to get memory info from instance 'IoT.cpu'", false},
        {"absurd group count", [](Board& b) { b.cpu.features.nrRegisterGroups = 0xFFFFFFFF; },
         &scx::SimulationEngine::printRegisters, "Failed to get register group info from instance 'IoT.cpu'\n", false},
        {"absurd member count", [](Board& b) { b.cpu.maps[0xFFFFFFFFu][8].details.count = 0xFFFFFFFF; },
         &scx::SimulationEngine::printRegisters, "Failed to get register map info from instance 'IoT.cpu'", true},
        {"register features", [](Board& b) { b.cpu.featuresStatus = eslapi::VEXI_STATUS_GeneralError; },
         &scx::SimulationEngine::printRegisters, "Failed to get register info from instance 'IoT.cpu'\n", false},
        {"groups", [](Board& b) { b.cpu.groupsStatus = eslapi::VEXI_STATUS_GeneralError; },
         &scx::SimulationEngine::printRegisters, "Failed to get register group info from instance 'IoT.cpu'\n", false},
        {"group count", [](Board& b) { b.cpu.features.nrRegisterGroups = 1; }, &scx::SimulationEngine::printRegisters,
         "Failed to get register group info from instance 'IoT.cpu': VEXIRegGetGroups() reported '2' register groups "
         "while '1' is expected \n",
         true},
        {"map", [](Board& b) { b.cpu.maps.erase(1); }, &scx::SimulationEngine::printRegisters,
         "Failed to get register map info from instance 'IoT.cpu'", true},
        {"member", [](Board& b) { b.cpu.compounds[12] = {99}; }, &scx::SimulationEngine::printRegisters,
         "Fatal error: Register with id 99 not found (in compound reg)\n", true},
        {"member count", [](Board& b) { b.cpu.compounds[12] = {}; }, &scx::SimulationEngine::printRegisters,
         "Fatal error: Failed to get register compound info from instance 'IoT.cpu': VEXIRegGetCompound() reported "
         "'0' registers while '1' is expected \n",
         true},
    };
    scx::SimulationEngine* engine = makeEngine();
    static Board board;
    board.registerWith(engine);
    for (const Case& c : cases) {
        board = Board();
        c.breakIt(board);
        const size_t before = reports().of("error").size();
        const std::string text = listing(engine, c.print);
        const std::vector<Report> errors = reports().of("error");
        ASSERT_GT(errors.size(), before) << c.what;
        EXPECT_EQ(errors.back().text, c.error) << c.what;
        const bool closed = text.size() >= 2 * sep.size() &&
                            text.compare(text.size() - sep.size(), sep.size(), sep) == 0 &&
                            text.find("IoT.uart") != std::string::npos;
        EXPECT_EQ(closed, c.closed) << c.what << "\n" << text;
    }
}

} // namespace
