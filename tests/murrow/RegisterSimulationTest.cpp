#include "plugins/murrow/Murrow.h"
#include "plugins/murrow/MurrowDiagnostics.h"
#include "plugins/murrow/MurrowFactory.h"
#include "tests/murrow/MurrowDoubles.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <functional>
#include <regex>

namespace {

using murrowtest::CoreComponent;
using murrowtest::CoreDouble;
using murrowtest::SimulationDouble;

std::string dlopenError(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(handle, nullptr);
    const char* text = dlerror();
    return text != nullptr ? text : "";
}

// The line naming the process and the library handle, which differ from run to run.
std::string withoutLoadedLine(const std::string& text)
{
    static const std::regex loaded(
        R"(Reconciler plug-in '[^']*' loaded and initialised \[pid:\d+, hnd:0x[0-9a-f]+\]\n)");
    return std::regex_replace(text, loaded, "<loaded>\n");
}

eslapi::VEXIParameterValue_t textValue(uint32_t id, const std::string& text)
{
    return eslapi::VEXIParameterValue_t(id, eslapi::VEXI_PARAM_STRING, 0, text.c_str());
}

eslapi::VEXIParameterValue_t intValue(uint32_t id, int64_t value)
{
    return eslapi::VEXIParameterValue_t(id, eslapi::VEXI_PARAM_INT, value, "");
}

Murrow* instantiate(const std::vector<eslapi::VEXIParameterValue_t>& values, const char* name = "DEBUG.Murrow")
{
    eslapi::CAInterface* made = ThePluginFactory::instance().Instantiate(name, uint32_t(values.size()), values.data());
    auto* instance =
        static_cast<QTV::v0::PluginInstance*>(made->ObtainInterface(QTV::v0::PluginInstance::IFNAME(), 0, nullptr));
    EXPECT_EQ(instance, made);
    return static_cast<Murrow*>(instance);
}

// A simulation with one 32-bit core at "board.cpu0" and an instance naming the test interceptor.
struct Host {
    Host() : core(CoreDouble::make32()) { simulation.trace.components.push_back({"board.cpu0", &core.component}); }
    CoreComponent core;
    SimulationDouble simulation;
    std::string interceptor = MURROW_INTERCEPTOR;
    bool nullSimulation = false;
};

TEST(MurrowRegisterSimulation, ResultsAndMessages)
{
    const std::string none = "/nonexistent/interceptor.so";
    const std::string noEntry = MURROW_INTERCEPTOR_NOENTRY;
    const std::string nullEntry = MURROW_INTERCEPTOR_NULLENTRY;
    const std::string failed = "Failed to register SEMIHOSTING_PRECALL trace source\n";
    const struct Case {
        Case(const char* what, std::function<void(Host&)> setUp, uint32_t result, std::string out, std::string err,
             bool hooked = false)
            : what(what), setUp(std::move(setUp)), result(result), out(std::move(out)), err(std::move(err)),
              hooked(hooked)
        {
        }
        const char* what;
        std::function<void(Host&)> setUp;
        uint32_t result;
        std::string out;
        std::string err;
        bool hooked;
    } cases[] = {
        {"null simulation", [](Host& h) { h.nullSimulation = true; }, 3, "", "Received CAInterface NULL pointer.\n"},
        {"no interceptor", [](Host& h) { h.interceptor.clear(); }, 1,
         "Serious use problem: murrow plug-in instantiated without naming the interceptor "
         "(DEBUG.Murrow.interceptor=filename.so)\n",
         ""},
        {"a bad path", [&](Host& h) { h.interceptor = none; }, 1,
         "Failure to open loadable library " + none + "\n" + dlopenError(none.c_str()) + "\n", ""},
        {"no entry point", [&](Host& h) { h.interceptor = noEntry; }, 1,
         "Library " + noEntry + " does not export an scPluginEntryPoint() function\n", ""},
        {"entry answering null", [&](Host& h) { h.interceptor = nullEntry; }, 1,
         "scPluginEntryPoint() function in library " + nullEntry + " did not return a usable scPluginInterface\n", ""},
        {"no component registry", [](Host& h) { h.simulation.noComponentRegistry = true; }, 1, "",
         "No component registry (kl.ComponentRegistry) in the simulation's interfaces.\n"},
        {"no trace registry", [](Host& h) { h.simulation.components.unregisterComponent("qtvRegistry"); }, 1,
         "<loaded>\nERROR:QTV interface not found! (component not found in component registry)\n", ""},
        {"a missing space", [](Host& h) { h.core.core->spaces = {"Secure"}; }, 1,
         "<loaded>\nFailed to find memory space 'Normal'\n", ""},
        {"no semihostAction", [](Host& h) { h.core.core->reg("semihostAction")->name = "other"; }, 1,
         "<loaded>\nCan't find semihostAction register\n", ""},
        {"a refused subscription",
         [](Host& h) { h.core.component.source("SEMIHOSTING_PRECALL")->refuseCallbacks = true; }, 1, "<loaded>\n",
         "RegisterCallback failed for SEMIHOSTING_PRECALL\n" + failed},
        {"no precall source", [](Host& h) { h.core.component.sources.pop_back(); }, 1, "<loaded>\n",
         "Could not find SEMIHOSTING_PRECALL source\n" + failed},
        {"a missing field",
         [](Host& h) {
             h.core.component.sources.back() = std::make_unique<murrowtest::FakeSource>(
                 "SEMIHOSTING_PRECALL", std::vector<std::string>{"REG_WIDTH", "NS"});
         },
         1, "<loaded>\n", "No field EL2 found in SEMIHOSTING_PRECALL trace source\n" + failed},
        {"no event class", [](Host& h) { h.core.component.source("SEMIHOSTING_PRECALL")->noEventClass = true; }, 1,
         "<loaded>\n", "Unable to register event class for SEMIHOSTING_PRECALL trace source.\n" + failed},
        {"no field index", [](Host& h) { h.core.component.source("SEMIHOSTING_PRECALL")->noValueIndex = true; }, 1,
         "<loaded>\n", "Unable to GetValueIndex for SEMIHOSTING_PRECALL.REG_WIDTH.\n" + failed},
        {"hooked", [](Host&) {}, 0, "<loaded>\n", "", true},
        {"no components", [](Host& h) { h.simulation.trace.components.clear(); }, 0, "<loaded>\n", ""},
        {"no component trace", [](Host& h) { h.core.component.noTraceInterface = true; }, 0,
         "<loaded>\n unable to ObtainPointer a ComponentTraceInterface for board.cpu0\n", ""},
        {"not a core", [](Host& h) { h.core.component.sources.erase(h.core.component.sources.begin()); }, 0,
         "<loaded>\n", ""},
        {"no debug interface", [](Host& h) { h.core.component.debug = nullptr; }, 0, "<loaded>\n", ""},
        {"neither X1 nor SPSR", [](Host& h) { h.core.core->reg("SPSR")->name = "mstatus"; }, 0, "<loaded>\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        c.setUp(host);
        Murrow* instance = instantiate({textValue(ThePluginFactory::kInterceptor, host.interceptor)});
        testsupport::OutputCapture out(1);
        testsupport::OutputCapture err(2);
        const eslapi::VEXIReturn_t result =
            instance->RegisterSimulation(host.nullSimulation ? nullptr : &host.simulation);
        const std::string errText = err.stop();
        EXPECT_EQ(withoutLoadedLine(out.stop()), c.out);
        EXPECT_EQ(errText, c.err);
        EXPECT_EQ(uint32_t(result), c.result);
        auto* precall = static_cast<murrowtest::FakeEventClass*>(
            host.core.component.source("SEMIHOSTING_PRECALL") != nullptr
                ? host.core.component.source("SEMIHOSTING_PRECALL")->CreateEventClass(0x7)
                : nullptr);
        EXPECT_EQ(precall != nullptr && precall->callbackCount() == 1, c.hooked);
        if (c.what == std::string("no interceptor")) {
            EXPECT_EQ(host.simulation.trace.calls, 0u) << "the trace registry is not touched";
        }
        if (!host.nullSimulation && !host.simulation.noComponentRegistry) {
            EXPECT_EQ(host.simulation.components.findComponent("SemihostPlugin"), instance);
        }
        instance->Release();
        EXPECT_EQ(host.simulation.components.findComponent("SemihostPlugin"), nullptr);
        EXPECT_EQ(host.simulation.components.findComponent("scxferInterceptor"), nullptr);
    }
}

TEST(MurrowRegisterSimulation, TheRegistryNamesTheInstanceAndItsInterceptorManager)
{
    Host host;
    Murrow* instance = instantiate({textValue(ThePluginFactory::kInterceptor, host.interceptor)});
    testsupport::OutputCapture out;
    ASSERT_EQ(instance->RegisterSimulation(&host.simulation), 0u);
    out.stop();
    EXPECT_EQ(host.simulation.components.findComponent("SemihostPlugin"), instance);
    eslapi::CAInterface* entry = host.simulation.components.findComponent("scxferInterceptor");
    ASSERT_EQ(entry, instance->getInterceptorManager());
    auto* symbols = static_cast<scxfer::InterceptorManager*>(
        entry->ObtainInterface(scxfer::InterceptorInterface::IFNAME(), 0, nullptr));
    ASSERT_NE(symbols, nullptr);
    EXPECT_EQ(entry->ObtainInterface(scxfer::InterceptorInterface::IFNAME(), 1, nullptr), nullptr);
    void* found = nullptr;
    EXPECT_TRUE(symbols->findSymbol("scPluginEntryPoint", found));
    EXPECT_NE(found, nullptr);
    void* untouched = &found;
    EXPECT_FALSE(symbols->findSymbol("noSuchSymbol", untouched));
    EXPECT_EQ(untouched, &found);

    // Another instance took the names over: releasing the first leaves them.
    Murrow* second = instantiate({textValue(ThePluginFactory::kInterceptor, host.interceptor)});
    testsupport::OutputCapture again;
    ASSERT_EQ(second->RegisterSimulation(&host.simulation), 0u);
    again.stop();
    instance->Release();
    EXPECT_EQ(host.simulation.components.findComponent("SemihostPlugin"), second);
    EXPECT_EQ(host.simulation.components.findComponent("scxferInterceptor"), second->getInterceptorManager());
    second->Release();
}

TEST(MurrowInterceptorManager, NoSymbolBeforeALibrary)
{
    scxfer::InterceptorManager manager;
    void* result = nullptr;
    EXPECT_FALSE(manager.findSymbol("scPluginEntryPoint", result));
    murrow::interceptorLevel = 1;
    testsupport::OutputCapture out;
    EXPECT_FALSE(manager.findSymbol("x", result));
    murrow::interceptorLevel = 0;
    EXPECT_EQ(out.stop(), "Failed to find symbol x\n");
    EXPECT_EQ(manager.ObtainInterface("eslapi.CAInterface", 0, nullptr), &manager);
}

TEST(MurrowRegisterSimulation, TheVerboseLinesNameTheCoreAndItsSpaces)
{
    Host host;
    Murrow* instance = instantiate(
        {textValue(ThePluginFactory::kInterceptor, host.interceptor), intValue(ThePluginFactory::kShDiagnostics, 2)});
    testsupport::OutputCapture out;
    ASSERT_EQ(instance->RegisterSimulation(&host.simulation), 0u);
    const std::string text = out.stop();
    murrow::semihostLevel = 0;
    for (const char* line :
         {"A component whose name I don't know has no X1 register and told me to fail for that reason",
          "VEXIMemGetSpaces() returned: 0, 3 memory space names found\n", "  [1] Secure: 8 bits/MAU, 1 memory blocks\n",
          "Recognised: [1]\n", "  [2] Normal: 8 bits/MAU, 1 memory blocks\nRecognised: [2]\n",
          "Successfully registered for SEMIHOST_PRECALL on board.cpu0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    instance->Release();
}

TEST(MurrowFactory, InterfacesRevisionsAndType)
{
    ThePluginFactory& factory = ThePluginFactory::instance();
    const struct {
        const char* name;
        eslapi::if_rev_t minRev;
        bool found;
        eslapi::if_rev_t revision;
    } cases[] = {{"PluginFactory0", 0, true, 1},      {"PluginFactory0", 1, true, 1},
                 {"PluginFactory0", 2, false, 0},     {"eslapi.CAInterface", 0, true, 0},
                 {"eslapi.CAInterface", 1, false, 0}, {"PluginInstance0", 0, false, 0}};
    for (const auto& c : cases) {
        eslapi::if_rev_t revision = 99;
        eslapi::CAInterface* got = factory.ObtainInterface(c.name, c.minRev, &revision);
        EXPECT_EQ(got != nullptr, c.found) << c.name << " " << c.minRev;
        if (c.found) {
            EXPECT_EQ(got, &factory);
            EXPECT_EQ(revision, c.revision) << c.name;
        }
        factory.ObtainInterface(c.name, c.minRev, nullptr);
    }
    EXPECT_STREQ(factory.GetType(), "DEBUG");
    EXPECT_EQ(factory.GetNumberOfParameters(), 3u);
}

TEST(MurrowFactory, TheThreeParameters)
{
    ThePluginFactory& factory = ThePluginFactory::instance();
    EXPECT_EQ(factory.GetParameterInfos(nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    eslapi::VEXIParameterInfo_t infos[3];
    ASSERT_EQ(factory.GetParameterInfos(infos), eslapi::VEXI_STATUS_OK);
    const struct {
        const char* name;
        eslapi::VEXIParameterType_t type;
        const char* description;
        int64_t min, max, defaultValue;
    } expected[] = {
        {"interceptor", eslapi::VEXI_PARAM_STRING, "Interceptor .SO to load", 0, 1, 1},
        {"diagnostics", eslapi::VEXI_PARAM_INT, "Diagnostic level (0=none, 1=calls, 2=with data dump)", 0, 3, 0},
        {"sh-diagnostics", eslapi::VEXI_PARAM_INT, "Diagnostic level for semihosting mechanism", 0, 3, 0},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(infos[i].id, i);
        EXPECT_STREQ(infos[i].name, expected[i].name);
        EXPECT_EQ(infos[i].dataType, expected[i].type);
        EXPECT_STREQ(infos[i].description, expected[i].description);
        EXPECT_EQ(infos[i].isRunTime, 0u);
        EXPECT_EQ(infos[i].minValue, expected[i].min);
        EXPECT_EQ(infos[i].maxValue, expected[i].max);
        EXPECT_EQ(infos[i].defaultValue, expected[i].defaultValue);
        EXPECT_STREQ(infos[i].defaultString, "");
    }
}

TEST(MurrowFactory, InstancesShareTheLevelsAndIgnoreUnknownIds)
{
    murrow::interceptorLevel = 0;
    murrow::semihostLevel = 0;
    Murrow* a = instantiate(
        {intValue(ThePluginFactory::kDiagnostics, 1), intValue(ThePluginFactory::kShDiagnostics, 3), intValue(7, 5)},
        "DEBUG.A");
    Murrow* b = instantiate({intValue(ThePluginFactory::kDiagnostics, 2), intValue(ThePluginFactory::kDiagnostics, 0)},
                            "DEBUG.B");
    EXPECT_EQ(murrow::interceptorLevel, 0u) << "the last value given";
    EXPECT_EQ(murrow::semihostLevel, 3u) << "a level not given keeps its value";
    EXPECT_STREQ(a->GetName(), "DEBUG.A");
    EXPECT_STREQ(b->GetName(), "DEBUG.B");
    const struct {
        const char* name;
        eslapi::if_rev_t minRev;
        bool found;
    } cases[] = {{"PluginInstance0", 0, true},
                 {"PluginInstance0", 1, false},
                 {"eslapi.CAInterface", 0, true},
                 {"PluginFactory0", 0, false}};
    for (const auto& c : cases) {
        eslapi::if_rev_t revision = 99;
        EXPECT_EQ(a->ObtainInterface(c.name, c.minRev, &revision) != nullptr, c.found) << c.name << " " << c.minRev;
        if (c.found) {
            EXPECT_EQ(revision, 0u);
        }
    }
    murrow::semihostLevel = 0;
    a->Release();
    b->Release();
}

TEST(MurrowFactory, CallNames)
{
    Murrow* instance = instantiate({});
    const std::pair<uint64_t, const char*> names[] = {{0, "X0"},
                                                      {1, "open"},
                                                      {4, "writeo"},
                                                      {11, "X11"},
                                                      {12, "flen"},
                                                      {20, "X20"},
                                                      {24, "exception"},
                                                      {48, "elapsed"},
                                                      {49, "tickfreq"},
                                                      {50, "X50"},
                                                      {256, "setheapinfo"},
                                                      {257, "setstdindata"},
                                                      {258, "X258"},
                                                      {0x100000000ULL, "X4294967296"}};
    for (const auto& [number, name] : names)
        EXPECT_EQ(instance->callName(number), name) << number;
    instance->Release();
}

TEST(MurrowModule, ExportsBothEntriesOfOneFactory)
{
    void* module = dlopen(MURROW_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using Entry = eslapi::CAInterface* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, "GetCAInterface"));
    auto named = reinterpret_cast<Entry>(dlsym(module, "Murrow_GetCAInterface"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(named, nullptr);
    eslapi::CAInterface* factory = entry();
    EXPECT_EQ(factory, named());
    auto* typed = static_cast<QTV::v1::PluginFactory*>(factory->ObtainInterface("PluginFactory0", 1, nullptr));
    ASSERT_NE(typed, nullptr);
    EXPECT_STREQ(typed->GetType(), "DEBUG");
}

// What the dynamic symbol table and the library's dependencies say.
std::string commandOutput(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

TEST(MurrowModule, ExactlyTwoExportsAndNoSystemC)
{
    if (system("command -v nm >/dev/null && command -v ldd >/dev/null") != 0)
        GTEST_SKIP() << "nm or ldd missing";
    const std::string symbols =
        commandOutput(std::string("nm -D --defined-only '") + MURROW_MODULE + "' | awk '{print $NF}' | sort");
    EXPECT_EQ(symbols, "GetCAInterface\nMurrow_GetCAInterface\n");
    const std::string libraries = commandOutput(std::string("ldd '") + MURROW_MODULE + "'");
    EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("systemc"), std::string::npos) << libraries;
}

} // namespace
