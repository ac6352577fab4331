// The built-in CPI plug-in: construction from its parameter, registration with the cluster's
// component, the interface and handlers the cores get, and the shipped classes of the stand-in cores.
#include "runtime/BuildVersion.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "tests/trace/CpiTestFiles.h"
#include "trace/plugins/cpi/CPIPerClassPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

using namespace CPIPerClass;
using Registration = kl::FactoryPluginInterface<CPIPluginInterface>;

// Asks the plug-in's global interface for revision 1 of its factory. The cast relies on
// ObtainInterface returning the object as the type that "PluginFactory0" names, so name, revision
// and cast type have to change together.
QTV::v1::PluginFactory* cpiFactory()
{
    return static_cast<QTV::v1::PluginFactory*>(CPIPerClassGetCAInterface()->ObtainInterface("PluginFactory0", 1, nullptr));
}

// Id 0 is the id the factory reports for cpi_file; a test passes another id to get a value that
// the plug-in has to skip.
eslapi::VEXIParameterValue_t fileValue(const std::string& path, uint32_t id = 0)
{
    return eslapi::VEXIParameterValue_t(id, eslapi::VEXI_PARAM_STRING, 0, path.c_str());
}

// What one Instantiate call gave. The pointer does not own the plug-in: the test has to end it
// through release().
struct Made {
    CPIPerClassPlugin* plugin = nullptr;
    std::string out;
    std::string err;
};

// Builds a plug-in through the factory with both output streams captured, so that a test can
// compare the exact text. An empty list is passed as count 0 with a null pointer.
Made instantiate(const std::vector<eslapi::VEXIParameterValue_t>& values)
{
    testsupport::OutputCapture out(1);
    testsupport::OutputCapture err(2);
    Made made;
    eslapi::CAInterface* object = cpiFactory()->Instantiate("CPI.CPIPerClass", uint32_t(values.size()),
                                                            values.empty() ? nullptr : values.data());
    // The object comes back as a plain CAInterface. It is cast to PluginInstance first, the type
    // asked for by name, and only then down to the concrete class, which gives the tests loaded()
    // and profileSet().
    made.plugin = static_cast<CPIPerClassPlugin*>(
        static_cast<QTV::v0::PluginInstance*>(object->ObtainInterface("PluginInstance0", 0, nullptr)));
    made.err = err.stop();
    made.out = out.stop();
    return made;
}

// Release() also destroys the plug-in, as its "destructed" line shows, so the pointer must not be
// used after this call. The tests drop the interfaces they created from it beforehand.
std::string release(CPIPerClassPlugin* plugin)
{
    testsupport::OutputCapture out(1);
    plugin->Release();
    return out.stop();
}

// One class in each instruction set; Quirl has a 16-bit and a 32-bit one.
const std::string kGoodFile = "DefineCpuType Fast ISets=Y32,Quirl\n"
                              "DefineClass ADDI Mask=0x707F Value=0x13 ISet=Y32\n"
                              "DefineClass Q_MOV Mask=0xF800 Value=0x2000 ISet=Quirl\n"
                              "DefineClass Q_LONG Mask=0xF8000000 Value=0xF0000000 ISet=Q32\n"
                              "DefineClass X_ANY Mask=0 Value=0 ISet=QLXR\n"
                              "DefineClass W_OP Mask=0xFF Value=0x13 ISet=Y64\n"
                              "DefineCpi ADDI ISet=Y32 Cpi=2\nDefineCpi Q_MOV ISet=Quirl Cpi=0.5\n"
                              "DefineCpi Q_LONG ISet=Quirl Cpi=3\nDefineCpi X_ANY ISet=QLXR Cpi=4\n"
                              "DefineCpi W_OP ISet=Y64 Cpi=6\n"
                              "DefineCpi ADDI ISet=Y32 Cpi=7 CpuType=Fast\n"
                              "MapCpu *.cpu1 ToCpuType=Fast\n";

TEST(CpiPlugin, FactoryDescribesItsOneParameter)
{
    QTV::v1::PluginFactory* factory = cpiFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(factory->GetType(), "CPI");
    // This has to stop the test when it fails: info below has room for one parameter only.
    ASSERT_EQ(factory->GetNumberOfParameters(), 1u);
    eslapi::VEXIParameterInfo_t info;
    EXPECT_EQ(factory->GetParameterInfos(&info), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(info.id, 0u);
    EXPECT_STREQ(info.name, "cpi_file");
    EXPECT_EQ(info.dataType, eslapi::VEXI_PARAM_STRING);
}

// A failed load does not fail the construction: the plug-in object exists in each case and only
// loaded() and create() tell the difference. A file that cannot be opened leaves standard output
// empty, while one that loads but does not resolve still gets a "constructed" line.
TEST(CpiPlugin, ConstructionOutcomes)
{
    const std::string good = cpitest::writeFile("good.cpi", kGoodFile);
    const std::string unresolvable = cpitest::writeFile("unresolvable.cpi", "DefineCpi Nothing ISet=Y32 Cpi=2\n");
    const std::string missing = cpitest::scratchFolder() + "/missing.cpi";
    const std::string P = "CPIPerClassPlugin: ";
    struct Case {
        const char* what;
        std::vector<eslapi::VEXIParameterValue_t> values;
        bool loaded;
        std::string out;
        std::string err;
    };
    // The first value with id 0 decides. In "a good file" the value of id 3 is skipped and the
    // missing path after the good one is not tried; in "a missing file" the good path that follows
    // does not rescue the load.
    const Case cases[] = {
        {"no value", {}, false, P + "constructed - The CPI file load has been deferred\n", ""},
        {"a value of another id only", {fileValue(good, 3)}, false,
         P + "constructed - The CPI file load has been deferred\n", ""},
        {"a good file", {fileValue(good, 3), fileValue(good), fileValue(missing)}, true,
         P + "constructed - CPI file loaded correctly\n", ""},
        {"a missing file", {fileValue(missing), fileValue(good)}, false, "",
         "ERROR [" + missing + "] File could not be opened\n"},
        {"an empty path", {fileValue("")}, false, "", "ERROR [] File could not be opened\n"},
        {"a folder", {fileValue(cpitest::scratchFolder())}, false, "",
         "ERROR [" + cpitest::scratchFolder() + "] File could not be opened\n"},
        {"a file that does not resolve", {fileValue(unresolvable)}, false,
         P + "constructed - Original CPI file had errors unfortunately\n",
         "ERROR: Instruction Class or Group 'Nothing' has no definition, when Instruction Set is 'Y32' and the "
         "CPU Type is 'Default TAV Core'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Made made = instantiate(c.values);
        ASSERT_NE(made.plugin, nullptr);
        EXPECT_EQ(made.out, c.out);
        EXPECT_EQ(made.err, c.err);
        EXPECT_EQ(made.plugin->loaded(), c.loaded);
        EXPECT_STREQ(made.plugin->GetName(), "CPIPerClassPlugin");
        testsupport::OutputCapture out(1);
        // create() hands the interface over to the caller, hence the unique_ptr. Without a loaded
        // file it returns null, which the unique_ptr holds just as well.
        std::unique_ptr<CPIPluginInterface> cpi(made.plugin->create());
        EXPECT_EQ(out.stop(), P + (c.loaded ? "create() returns a interface\n" : "create() returned a null interface\n"));
        EXPECT_EQ(cpi != nullptr, c.loaded);
        // The interface goes before the plug-in that made it, and outside the capture in
        // release(), whose text must be the destructor's line alone.
        cpi.reset();
        EXPECT_EQ(release(made.plugin), P + "destructed\n");
    }
}

// The cluster's side of the registration: creates the interface once, as the stand-in does.
class FakeRegistrar : public Registration {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t*) override
    {
        // Null stands for a component that lacks the wanted interface or revision; offer=false
        // forces that answer for the NotCompatible case.
        return offer && std::strcmp(ifName, IFNAME()) == 0 && minRev == 0 ? this : nullptr;
    }
    bool registerFactory(Factory* f, uint32_t major, uint32_t minor, uint32_t patch) override
    {
        // The arguments are recorded before the answer is given, so a refused registration can be
        // checked as fully as an accepted one.
        factory = f;
        version = {major, minor, patch};
        return accept;
    }
    bool offer = true;
    bool accept = true;
    // Stays null until registerFactory is called, which lets the test see that no registration was
    // tried.
    Factory* factory = nullptr;
    std::vector<uint32_t> version;
};

TEST(CpiPlugin, RegistrationWithTheClustersComponent)
{
    // The order matters: the check further down uses setup >= Refused for the cases in which
    // registerFactory is reached.
    enum Setup { NoComponent, NotCompatible, Refused, Accepted };
    struct Case {
        Setup setup;
        eslapi::VEXIReturn_t status;
        const char* err;
    };
    // A simulation without the component is no error: the plug-in reports OK and stays silent.
    // Only a component that is there but unusable, or that refuses, gives an error.
    const Case cases[] = {
        {NoComponent, eslapi::VEXI_STATUS_OK, ""},
        {NotCompatible, eslapi::VEXI_STATUS_GeneralError,
         "CPIPerClassPlugin: ERROR - Simulation CPIPluginInterface is not compatible\n"},
        {Refused, eslapi::VEXI_STATUS_GeneralError,
         "CPIPerClassPlugin: ERROR - Failed to register factory through CPIPluginInterface\n"},
        {Accepted, eslapi::VEXI_STATUS_OK, ""},
    };
    const std::string good = cpitest::writeFile("good.cpi", kGoodFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        // Registrar, components and simulation are declared so that each outlives the one that
        // points to it, and the plug-in is released before any of them goes.
        FakeRegistrar registrar;
        registrar.offer = c.setup != NotCompatible;
        registrar.accept = c.setup != Refused;
        kl::SimpleComponentRegistry components(nullptr);
        if (c.setup != NoComponent)
            components.registerComponent("CPIPluginInterface", &registrar);
        eslapi::CAInterfaceRegistry simulation("simulation", false);
        simulation.RegisterInterface("kl.ComponentRegistry", 0, &components);
        const Made made = instantiate({fileValue(good)});
        testsupport::OutputCapture err(2);
        EXPECT_EQ(made.plugin->RegisterSimulation(&simulation), c.status);
        EXPECT_EQ(err.stop(), c.err);
        if (c.setup >= Refused) {
            // The cast turns the plug-in pointer into its Factory base, the pointer type that the
            // registrar was given.
            EXPECT_EQ(registrar.factory, static_cast<Registration::Factory*>(made.plugin));
            EXPECT_EQ(registrar.version, (std::vector<uint32_t>{TOLVEX_RELEASE_VERSION_MAJOR,
                                                                TOLVEX_RELEASE_VERSION_MINOR,
                                                                TOLVEX_RELEASE_VERSION_BUILD}));
        } else {
            EXPECT_EQ(registrar.factory, nullptr);
        }
        release(made.plugin);
    }
}

TEST(CpiPlugin, HandlersFollowMappingsAndCodeTypes)
{
    const Made made = instantiate({fileValue(cpitest::writeFile("good.cpi", kGoodFile))});
    ASSERT_TRUE(made.plugin->loaded());
    testsupport::OutputCapture quiet(1);
    std::unique_ptr<CPIPluginInterface> first(made.plugin->create());
    std::unique_ptr<CPIPluginInterface> second(made.plugin->create());
    quiet.stop();
    ASSERT_NE(first, nullptr);
    // The interfaces are separate objects but work on the plug-in's one profile set, so a file
    // loaded through first also changes what second would use.
    EXPECT_NE(first.get(), second.get());

    testsupport::OutputCapture out(1);
    // No mapping fits board.cpu0 and the file has no entries for its type, so this handler answers
    // from the default profile: ADDI costs 2, not the 7 of Fast.
    kl::CpiPluginHandlerInterface* cpu0 = first->createHandler("board.cpu0", "TAV_Pellix-K2");
    // The mapping wins over the type the core names.
    kl::CpiPluginHandlerInterface* cpu1 = second->createHandler("board.cpu1", "TAV_Pellix-K2");
    EXPECT_EQ(out.stop(), "CPIPerClassPlugin: Requested Core Perfomance Profile for Instance:\"board.cpu0\" of "
                          "Type:\"TAV_Pellix-K2\"\n"
                          "CPIPerClassPlugin: Requested Core Perfomance Profile for Instance:\"board.cpu1\" of "
                          "Type:\"TAV_Pellix-K2\"\n"
                          "CPIPerClassPlugin:board.cpu1 matched *.cpu1 (mapped to Fast)\n");
    EXPECT_EQ(cpu1->ComputeCpi(0x00100093, 0), 7.0);
    // Code types 0, 1, 3 and 4 are Y32, Quirl, QLXR and Y64; the same opcode answers per set.
    const struct {
        // Traced for 0x00100093: masked with 0x707F it gives 0x13, so ADDI takes it in Y32; masked
        // with 0xFF it gives 0x93, so W_OP does not take it in Y64 and the default 1 remains.
        // X_ANY has an empty mask but is a 16-bit class, so 0xF0000000 passes it by.
        uint32_t opcode;
        int32_t codeType;
        double cpi;
    } answers[] = {
        {0x00100093, 0, 2.0}, // addi ra, zero, 1
        {0x00000033, 0, 1.0}, // no class
        {0x00000013, 4, 6.0}, {0x00000013, 0, 2.0}, {0x00100093, 4, 1.0},
        {0x2345, 1, 0.5},     {0xF0001234, 1, 3.0}, {0xE7FF2000, 1, 0.5}, // below the prefixes: 16 bits
        {0xE8002000, 1, 1.0}, // 32 bits: the 16-bit class is not looked at
        {0x1234, 3, 4.0},     {0xF0000000, 3, 1.0},
    };
    // The second pass asks for opcodes the handler has already answered. As 0x13 is asked under
    // code types 4 and 0, an answer kept by opcode alone would show up here as 6 instead of 2.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& a : answers)
            EXPECT_EQ(cpu0->ComputeCpi(a.opcode, a.codeType), a.cpi) << std::hex << a.opcode << " " << a.codeType;
    // An unusable code type gives 0, which differs from the default CPI of 1, and a message. Code
    // type 2 is known but not supported and so has its own text.
    for (int32_t codeType : {2, 5, -1}) {
        testsupport::OutputCapture err(2);
        EXPECT_EQ(cpu0->ComputeCpi(0x13, codeType), 0.0);
        EXPECT_EQ(err.stop(), codeType == 2 ? "CPIPerClas plugin doesn't support Corvane Code\n"
                                            : "Unknown code type passed to ComputeCpi\n");
    }
    first->releaseHandler(cpu0);
    second->releaseHandler(cpu1);
    // Releasing null has to be accepted without effect.
    first->releaseHandler(nullptr);

    // A bad later file changes nothing; a good one adds to the live tables.
    {
        testsupport::OutputCapture err(2);
        // DefineClass without a name or fields does not load. The message is dropped, since only
        // the unchanged answers matter here.
        EXPECT_FALSE(first->loadCpiFile(cpitest::writeFile("bad.cpi", "DefineClass\n").c_str()));
        err.stop();
    }
    testsupport::OutputCapture requested(1);
    kl::CpiPluginHandlerInterface* again = first->createHandler("board.cpu0", "TAV_Pellix-K2");
    requested.stop();
    // Asked before the next load on purpose: the handler has now answered this opcode with the
    // default, and the load must make that answer void.
    EXPECT_EQ(again->ComputeCpi(0x00000033, 0), 1.0);
    EXPECT_TRUE(first->loadCpiFile(
        cpitest::writeFile("more.cpi", "DefineClass ADD Mask=0xFE00707F Value=0x33 ISet=Y32\n"
                                       "DefineCpi ADD ISet=Y32 Cpi=3\n")
            .c_str()));
    EXPECT_EQ(again->ComputeCpi(0x00000033, 0), 3.0);
    // ADDI is not in the new file; its CPI from the first file has to survive the load.
    EXPECT_EQ(again->ComputeCpi(0x00100093, 0), 2.0);
    first->releaseHandler(again);

    // Profiles a later file adds leave the handlers on earlier ones valid.
    testsupport::OutputCapture mappedOut(1);
    kl::CpiPluginHandlerInterface* fast = first->createHandler("board.cpu1", "TAV_Pellix-K2");
    mappedOut.stop();
    std::string many;
    // Each type gets a default because a type that is merely defined has no profile yet. With Fast
    // that makes 41 profiles, enough to make a growing container move its elements if it could.
    for (int i = 0; i < 40; ++i)
        many += "DefineCpuType T" + std::to_string(i) + " ISets=Y32\nDefaults ISet=Y32 Cpi=3 CpuType=T" +
                std::to_string(i) + "\n";
    EXPECT_TRUE(first->loadCpiFile(cpitest::writeFile("many.cpi", many).c_str()));
    EXPECT_EQ(made.plugin->profileSet().profiles.size(), 41u);
    EXPECT_EQ(fast->ComputeCpi(0x00100093, 0), 7.0);
    first->releaseHandler(fast);
    first.reset();
    second.reset();
    release(made.plugin);
}

// Every opcode answers the same through the index as by the full scan.
void expectIndexMatchesScan(const CorePerformanceProfile& p)
{
    const EnumInstructSet RV = Utils::Y32;
    // Differences are counted rather than expected one by one, so a broken index gives one failure
    // and not a million.
    size_t differences = 0;
    // The low 16-bit values are few enough to try them all; the 32-bit words are sampled below,
    // with a fixed seed so that each run asks for the same ones.
    for (uint32_t h = 0; h < 0x10000; ++h)
        differences += p.computeCpi(h, RV) != p.computeCpiByScan(h, RV);
    std::mt19937 random(43);
    for (int i = 0; i < 1000000; ++i) {
        const uint32_t word = random();
        differences += p.computeCpi(word, RV) != p.computeCpiByScan(word, RV);
    }
    EXPECT_EQ(differences, 0u);
    // The agreement says something about the index only if the table has one.
    EXPECT_TRUE(p.tables[0].indexed());
}

TEST(CpiPlugin, TheShippedClassesLoadCleanAndTheIndexAnswersAsTheScan)
{
    const Made made = instantiate({fileValue(RV32IMAC_CPI_PATH)});
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(made.out, "CPIPerClassPlugin: constructed - CPI file loaded correctly\n");
    ASSERT_TRUE(made.plugin->loaded());
    const ProfileSet& set = made.plugin->profileSet();
    // This counts the root entries only; classes contained in another one sit in its children.
    EXPECT_EQ(set.defaultProfile.tables[Utils::Y32].entries.size(), 68u);
    expectIndexMatchesScan(set.defaultProfile);

    testsupport::OutputCapture quiet(1);
    std::unique_ptr<CPIPluginInterface> cpi(made.plugin->create());
    // The handler is made while the type has no profile of its own, so it works on the default
    // profile. It stays there when the later file adds a profile for that type, which is why it is
    // compared with defaultProfile both times.
    kl::CpiPluginHandlerInterface* handler = cpi->createHandler("board.cpu0", "TAV_Pellix-K2");
    quiet.stop();
    // The handler answers as the scan, also for opcodes it has seen (twice over) and after a later file.
    auto expectHandlerMatchesScan = [&] {
        size_t differences = 0;
        // The seed is set anew in each call, so the call after the load repeats the opcodes that
        // were answered before it.
        std::mt19937 random(7);
        std::vector<uint32_t> opcodes{0, 0xFFFFFFFF, 0x13, 0x0001};
        // Odd steps give full 32-bit words and even steps 16-bit values, so that both ranges get
        // an equal share.
        for (int i = 0; i < 20000; ++i)
            opcodes.push_back(i % 2 ? random() : random() & 0xFFFF);
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t opcode : opcodes)
                differences += handler->ComputeCpi(opcode, 0) != set.defaultProfile.computeCpiByScan(opcode, Utils::Y32);
        EXPECT_EQ(differences, 0u);
    };
    expectHandlerMatchesScan();
    // The include brings the names alu, ADDI and SUB into the new file. The entries after it
    // change the default profile (alu, ADDI) and create one for TAV_Pellix-K2 (SUB and the wide
    // class).
    const std::string more = cpitest::writeFile(
        "more.cpi", "Include FilePath=" + std::string(RV32IMAC_CPI_PATH) +
                        "\nDefineCpi alu ISet=Y32 Cpi=1.5\nDefineCpi ADDI ISet=Y32 Cpi=1.25\nDefineCpi SUB ISet=Y32 Cpi=9 CpuType=TAV_Pellix-K2\n"
                        "DefineClass WIDE-ADDI Mask=0x0000007F Value=0x13 ISet=Y32 CpuType=TAV_Pellix-K2\n"
                        "DefineCpi WIDE-ADDI ISet=Y32 Cpi=6 CpuType=TAV_Pellix-K2\n");
    testsupport::OutputCapture err(2);
    EXPECT_TRUE(cpi->loadCpiFile(more.c_str()));
    EXPECT_EQ(err.stop(), "");
    expectIndexMatchesScan(set.defaultProfile);
    EXPECT_EQ(handler->ComputeCpi(0x00100093, 0), 1.25); // addi: seen before under other CPIs
    expectHandlerMatchesScan();
    cpi->releaseHandler(handler);
    const CorePerformanceProfile& k2 = set.profileFor("TAV_Pellix-K2");
    // profileFor falls back to the default profile for an unknown type; comparing addresses proves
    // that the type now has its own.
    ASSERT_NE(&k2, &set.defaultProfile);
    expectIndexMatchesScan(k2);
    EXPECT_EQ(k2.computeCpi(0x40000033, Utils::Y32), 9.0);    // sub
    EXPECT_EQ(k2.computeCpi(0x02001013, Utils::Y32), 6.0);  // no slli: only the wide class
    EXPECT_EQ(k2.computeCpi(0x00100093, Utils::Y32), 1.25); // addi: its own entry replaces
    // ori kept the alu group's first CPI: a later group entry does not replace it.
    EXPECT_EQ(k2.computeCpi(0x00306093, Utils::Y32), 1.0);
    cpi.reset();
    release(made.plugin);
}

} // namespace
