// The debug side of generated components on the compute subsystem with stand-in children: the debug
// object and register table made at configure, the debug-interface map of everything below, the
// parameter proxies of the filtered children, properties and application loading through the debug
// object's port, and release at terminate.
#include "gen/GeneratedComponentTypes.h"
#include "gen/GeneratedDebugObjects.h"
#include "tests/gen/GeneratedStandIns.h"

#include "debug/ComponentDescription.h"
#include "debug/VEXI.h"
#include "debug/VEXIParameterProxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

// What the stand-ins saw and how they answer.
struct Scene {
    std::vector<std::string> loads;
    int mapRequests = 0;
    // Types whose stand-ins bind neither the map request nor application loading.
    std::set<std::string> silentTypes = {"TelnetTerminal"};
    // Types whose stand-ins answer the map request with an interface that is no debug interface.
    std::set<std::string> opaqueTypes;
};

// Answers "eslapi.VEXI2" with nothing.
struct Opaque : eslapi::CAInterface {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

// A hand-written child with a debug object of its own; the serial ports also list their bus slave.
class DebugChild : public kl::ComponentWithPorts {
public:
    DebugChild(const std::string& instanceName, const std::string& type, Scene& scene)
        : kl::ComponentWithPorts(instanceName.substr(instanceName.rfind(':') + 1)), scene_(scene), type_(type),
          debug_(getName(), nullptr), busslave_("busslave", nullptr)
    {
        if (scene.silentTypes.count(type) == 0) {
            kl::bindMemberBehaviour<&DebugChild::populate>(control_.populateVEXIMap, this);
            kl::bindMemberBehaviour<&DebugChild::load>(control_.loadApplicationFile, this);
        }
        publishPeerPort("$control", &control_);
        // Where a register device's model meets its bus-slave child.
        publishPeerPort("device", &device_);
    }

    eslapi::CAInterface* interface()
    {
        if (scene_.opaqueTypes.count(type_) != 0)
            return &opaque_;
        return static_cast<eslapi::VEXI*>(&debug_);
    }
    eslapi::CAInterface* busslave() { return static_cast<eslapi::VEXI*>(&busslave_); }

private:
    void populate(kl::CAInterfaceMap& map, const std::string& prefix)
    {
        ++scene_.mapRequests;
        map[prefix + getName()] = interface();
        if (type_ == "KX201_Uart")
            map[prefix + getName() + ".busslave"] = busslave();
    }
    void load(const std::string& file) { scene_.loads.push_back(getName() + " " + file); }

    Scene& scene_;
    std::string type_;
    kl::KLControlProtocol control_;
    G::PVDevice_1F device_;
    kl::VEXIBase debug_;
    kl::VEXIBase busslave_;
    Opaque opaque_;
};

class DebugChildFactory : public standin::Factory {
public:
    DebugChildFactory(const std::string& type, const std::vector<standin::RecordSpec>& records, standin::Log& log,
                      Scene& scene)
        : standin::Factory(type, records, log), type_(type), scene_(scene)
    {
    }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*, const kl::Params&) override
    {
        return new DebugChild(instanceName, type_, scene_);
    }

private:
    std::string type_;
    Scene& scene_;
};

const std::vector<std::string> kFilteredChildren = {
    "cluster", "l2cc", "refCounter", "periphClockDivider", "genericWatchdog", "genericTimer_0", "reservedMem"};

std::set<std::string> generatedTypeNames()
{
    std::set<std::string> names;
#define TOLVEX_TEST_TYPE_NAME(Type, table) names.insert(#Type);
    TOLVEX_GENERATED_TYPES(TOLVEX_TEST_TYPE_NAME)
#undef TOLVEX_TEST_TYPE_NAME
    return names;
}

// What the control rows do for the debug side: the map handler bound on "$control", and configure
// reaching the children before the component itself.
void configureDebug(gen::GeneratedComponentBase& component)
{
    for (kl::ComponentBase* child : component.children())
        if (auto* generated = dynamic_cast<gen::GeneratedComponentBase*>(child))
            configureDebug(*generated);
    auto* control = static_cast<kl::KLControlProtocol*>(component.findPort("$control"));
    if (control->populateVEXIMap.isUnbound())
        kl::bindMemberBehaviour<&gen::GeneratedComponentBase::populateVEXIMapHandler>(control->populateVEXIMap,
                                                                                      &component);
    component.registerDebug();
}

// A compute subsystem "css" (or a SoC "soc") from its getter. Its children are debug stand-ins, or,
// with realGenerated, the generated components themselves over stand-ins of the hand-written types.
struct Compute {
    explicit Compute(std::set<std::string> opaque = {}, bool realGenerated = false, bool soc = false)
        : records(standin::computeSubsystemChildren()),
          override_([this, realGenerated](const std::string& type) -> kl::ComponentFactory* {
              if (realGenerated && generatedTypeNames().count(type) != 0)
                  return nullptr;
              auto found = records.find(type);
              const std::vector<standin::RecordSpec> specs =
                  found != records.end() ? found->second : std::vector<standin::RecordSpec>{{"", {"size"}}};
              return new DebugChildFactory(type, specs, log, scene);
          })
    {
        scene.opaqueTypes = std::move(opaque);
        kl::ComponentFactory* factory = soc ? G::Halvane_48_SoC_GetFactory() : G::Halvane_48_CSS_GetFactory();
        component.reset(factory->instantiate(soc ? "top:soc" : "top:css", nullptr, kl::Params()));
        factory->release();
        css = dynamic_cast<gen::GeneratedComponentBase*>(component.get());
    }

    DebugChild& child(const std::string& name) { return *static_cast<DebugChild*>(find(name)); }
    gen::GeneratedComponentBase& generated(const std::string& name)
    {
        return *dynamic_cast<gen::GeneratedComponentBase*>(find(name));
    }
    kl::ComponentBase* find(const std::string& name)
    {
        for (kl::ComponentBase* child : css->children())
            if (child->getName() == name)
                return child;
        throw std::out_of_range(name);
    }
    uint32_t index(const std::string& name) const
    {
        for (uint32_t i = 0; i < css->childCount(); ++i)
            if (css->children()[i]->getName() == name)
                return i;
        return ~0u;
    }

    Scene scene;
    standin::Log log;
    std::map<std::string, std::vector<standin::RecordSpec>> records;
    gen::ChildFactoryOverride override_;
    std::unique_ptr<kl::ComponentBase> component;
    gen::GeneratedComponentBase* css = nullptr;
};

uint32_t proxyCount(const gen::GeneratedComponentBase& component)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < component.childCount(); ++i)
        count += component.parameterProxy(i) != nullptr ? 1 : 0;
    return count;
}

eslapi::CAInterface* asInterface(kl::VEXIBase* object)
{
    return static_cast<eslapi::VEXI*>(object);
}

std::string readRegisterText(kl::VEXIBase& object, uint32_t regNumber)
{
    eslapi::VEXIRegValue_t value{};
    value.regNumber = regNumber;
    uint32_t actual = 0;
    EXPECT_EQ(object.VEXIRegRead(1, &value, &actual, 1), eslapi::VEXI_STATUS_OK);
    const char* bytes = reinterpret_cast<const char*>(value.bytes);
    return std::string(bytes, strnlen(bytes, sizeof value.bytes));
}

} // namespace

TEST(GeneratedDebug, ConfigureListsTheSubsystemAndEverythingBelowUnderDottedNames)
{
    Compute compute;
    ASSERT_NE(compute.css, nullptr);
    compute.css->registerDebug();

    std::vector<std::string> expected = {"css"};
    for (kl::ComponentBase* child : compute.css->children()) {
        if (child->getName().compare(0, 9, "terminal_") == 0)
            continue; // answers no map request
        expected.push_back("css." + child->getName());
        if (child->getName().compare(0, 5, "uart_") == 0)
            expected.push_back("css." + child->getName() + ".busslave");
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> keys;
    for (const auto& entry : compute.css->debugInterfaceMap())
        keys.push_back(entry.first);
    EXPECT_EQ(keys, expected);

    const kl::VEXIMap& map = compute.css->debugInterfaceMap();
    EXPECT_EQ(map.at("css"), asInterface(compute.css->debugObject()));
    EXPECT_EQ(map.at("css.uart_0"), compute.child("uart_0").interface());
    EXPECT_EQ(map.at("css.uart_0.busslave"), compute.child("uart_0").busslave());
    EXPECT_EQ(map.at("css.l2cc"), compute.child("l2cc").interface());
    EXPECT_EQ(compute.css->debugObject()->getName(), "css");
    EXPECT_EQ(compute.css->debugObject()->owner(), compute.css);
}

TEST(GeneratedDebug, EachFilteredChildGetsAProxyOverItsDebugInterface)
{
    Compute compute;
    for (uint32_t i = 0; i < compute.css->childCount(); ++i)
        EXPECT_EQ(compute.css->parameterProxy(i), nullptr) << "none before the map is built";
    compute.css->registerDebug();

    uint32_t proxies = 0;
    for (uint32_t i = 0; i < compute.css->childCount(); ++i) {
        const std::string name = compute.css->children()[i]->getName();
        const bool filtered =
            std::find(kFilteredChildren.begin(), kFilteredChildren.end(), name) != kFilteredChildren.end();
        VEXIParameterProxy* proxy = compute.css->parameterProxy(i);
        EXPECT_EQ(proxy != nullptr, filtered) << name;
        if (proxy == nullptr)
            continue;
        ++proxies;
        EXPECT_EQ(static_cast<eslapi::CAInterface*>(proxy->getTarget()), compute.child(name).interface()) << name;
        for (const auto& entry : compute.css->debugInterfaceMap())
            EXPECT_NE(entry.second, static_cast<eslapi::CAInterface*>(proxy)) << "proxies are in no map";
    }
    EXPECT_EQ(proxies, 7u);
}

TEST(GeneratedDebug, AFilteredChildWithoutADebugInterfaceGetsNoProxy)
{
    Compute compute({"MemoryMappedCounterModule"});
    compute.css->registerDebug();
    EXPECT_EQ(compute.css->parameterProxy(compute.index("refCounter")), nullptr);
    EXPECT_EQ(compute.css->debugInterfaceMap().at("css.refCounter"), compute.child("refCounter").interface())
        << "still listed";
    EXPECT_NE(compute.css->parameterProxy(compute.index("reservedMem")), nullptr);
}

TEST(GeneratedDebug, ASecondMapRequestCopiesUnderItsPrefixWithoutRebuilding)
{
    Compute compute;
    compute.css->registerDebug();
    const kl::VEXIMap built = compute.css->debugInterfaceMap();
    const int requests = compute.scene.mapRequests;

    Opaque callersOwn;
    kl::CAInterfaceMap callers = {{"top.css", &callersOwn}};
    compute.css->populateVEXIMapHandler(callers, "top.");

    EXPECT_EQ(compute.scene.mapRequests, requests) << "no child is asked again";
    EXPECT_EQ(compute.css->debugInterfaceMap(), built);
    ASSERT_EQ(callers.size(), built.size());
    EXPECT_EQ(callers.at("top.css"), &callersOwn) << "the caller's entry stays";
    for (const auto& [key, interface] : built) {
        if (key == "css")
            continue;
        EXPECT_EQ(callers.at("top." + key), interface) << key;
    }
}

TEST(GeneratedDebug, RegisterTableIsTheEtfrRegisterReadingTheFeatureText)
{
    Compute compute;
    compute.css->registerDebug();
    G::GeneratedDebugObject& object = *compute.css->debugObject();
    EXPECT_NE(dynamic_cast<G::Component__Halvane_48_CSS_VEXI*>(&object), nullptr);
    ASSERT_EQ(object.registerTable().size(), 1u);
    const kl::VEXIRegisterEntry& etfr = object.registerTable()[0];
    EXPECT_STREQ(etfr.name, "ETFR");
    EXPECT_STREQ(etfr.groups, "ExtendedTargetFeatureRegisterGroup");
    EXPECT_STREQ(etfr.description, "Extended Target Features");
    EXPECT_EQ(etfr.display, eslapi::VEXI_REGTYPE_STRING);
    EXPECT_EQ(etfr.id, 0u);

    eslapi::VEXITargetFeatures_t features{};
    ASSERT_EQ(object.VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_OK);
    EXPECT_STREQ(features.targetName, "Halvane_48_CSS");
    EXPECT_STREQ(features.targetVersion, kl::releaseVersion());
    EXPECT_TRUE(features.nExtendedTargetFeaturesRegNumValid);
    EXPECT_EQ(features.nExtendedTargetFeaturesRegNum, 0u);
    EXPECT_EQ(features.nPCRegNum, 0xFFFFFFFFu);
    EXPECT_FALSE(features.fProfilingAvailable);

    EXPECT_EQ(readRegisterText(object, 0), "") << "nothing appended yet";
    compute.css->appendExtendedTargetFeatures("feat;");
    EXPECT_EQ(readRegisterText(object, 0), "feat;");
}

TEST(GeneratedDebug, OwnParametersReachTheDebugObject)
{
    Compute compute;
    compute.css->registerDebug();
    G::GeneratedDebugObject& object = *compute.css->debugObject();

    eslapi::VEXIParameterValue_t value{};
    value.parameterID = gen::param::diagnostics.id;
    value.dataType = eslapi::VEXI_PARAM_INT;
    value.intValue = 3;
    eslapi::VEXIFactoryErrorMessage_t error{};
    ASSERT_EQ(object.VEXISetParameters(1, &value, &error), eslapi::VEXI_STATUS_OK);
    uint64_t stored = 0;
    ASSERT_EQ(compute.css->parameter_read_func(gen::param::diagnostics.id, &stored), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(stored, 3u);

    eslapi::VEXIParameterInfo_t infos[4] = {};
    uint32_t listed = 0;
    ASSERT_EQ(object.VEXIGetParameters(0, 4, &listed, infos), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(listed, 1u);
    EXPECT_STREQ(infos[0].name, "diagnostics");
}

TEST(GeneratedDebug, DebugObjectWithoutOwnerHasAnEmptyName)
{
    G::Component__Halvane_48_CSS_VEXI object(nullptr, nullptr);
    EXPECT_EQ(object.getName(), "");
    EXPECT_EQ(object.owner(), nullptr);
}

TEST(GeneratedDebug, PropertiesAnswerThroughTheDebugObjectsPort)
{
    Compute compute;
    compute.css->registerDebug();
    kl::VEXIProtocol& port = compute.css->debugObject()->vexiPort();
    std::string value = "stale";
    EXPECT_EQ(port.GetProperty("component_name", value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(value, "Halvane_48_CSS");
    value = "stale";
    EXPECT_EQ(port.GetProperty("Component_Name", value), eslapi::VEXI_STATUS_GeneralError) << "case matters";
    EXPECT_EQ(value, "");
}

TEST(GeneratedDebug, LoadingReachesEveryChildInOrderAndIsRecordedAfterwards)
{
    Compute compute;
    compute.css->registerDebug();
    kl::VEXIProtocol& port = compute.css->debugObject()->vexiPort();
    port.LoadApplicationFile("b.elf");

    std::vector<std::string> expected;
    for (kl::ComponentBase* child : compute.css->children())
        if (child->getName().compare(0, 9, "terminal_") != 0)
            expected.push_back(child->getName() + " b.elf");
    EXPECT_EQ(compute.scene.loads, expected);
    EXPECT_EQ(compute.scene.loads.front(), "cluster b.elf") << "the processor cluster first";

    port.LoadApplicationFile("a.elf");
    port.LoadApplicationFile("b.elf");
    std::map<std::string, std::string> applications = {{"stale", "x"}};
    port.GetApplicationsAndCommandLineParams(applications);
    const std::map<std::string, std::string> loaded = {{"a.elf", ""}, {"b.elf", ""}};
    EXPECT_EQ(applications, loaded);
}

TEST(GeneratedDebug, RepeatedConfigureKeepsTheOneDebugObject)
{
    Compute compute;
    compute.css->registerDebug();
    G::GeneratedDebugObject* first = compute.css->debugObject();
    const kl::VEXIMap built = compute.css->debugInterfaceMap();
    compute.css->registerDebug();
    EXPECT_EQ(compute.css->debugObject(), first);
    EXPECT_EQ(compute.css->debugInterfaceMap(), built);
    std::string value;
    EXPECT_EQ(first->vexiPort().GetProperty("component_name", value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(value, "Halvane_48_CSS") << "the port answers once, from one binding";
}

TEST(GeneratedDebug, MapRequestBeforeConfigureBuildsNothing)
{
    Compute compute;
    kl::CAInterfaceMap callers;
    compute.css->populateVEXIMapHandler(callers, "");
    EXPECT_TRUE(callers.empty());
    EXPECT_TRUE(compute.css->debugInterfaceMap().empty());
    EXPECT_EQ(compute.scene.mapRequests, 0);

    compute.css->registerDebug();
    EXPECT_EQ(compute.css->debugInterfaceMap().at("css"), asInterface(compute.css->debugObject()));
}

TEST(GeneratedDebug, TerminateReleasesEverythingAndConfigureBuildsAgain)
{
    Compute compute;
    compute.css->releaseDebug(); // never configured: nothing to release
    EXPECT_EQ(compute.css->debugObject(), nullptr);

    compute.css->registerDebug();
    compute.css->releaseDebug();
    EXPECT_EQ(compute.css->debugObject(), nullptr);
    for (uint32_t i = 0; i < compute.css->childCount(); ++i)
        EXPECT_EQ(compute.css->parameterProxy(i), nullptr);
    EXPECT_TRUE(compute.css->debugInterfaceMap().empty());
    kl::CAInterfaceMap callers;
    compute.css->populateVEXIMapHandler(callers, "");
    EXPECT_TRUE(callers.empty()) << "nothing stale is handed out";

    compute.css->registerDebug();
    ASSERT_NE(compute.css->debugObject(), nullptr);
    EXPECT_EQ(compute.css->debugInterfaceMap().at("css"), asInterface(compute.css->debugObject()));
    EXPECT_EQ(compute.css->debugInterfaceMap().at("css.uart_1.busslave"), compute.child("uart_1").busslave());
    EXPECT_NE(compute.css->parameterProxy(compute.index("l2cc")), nullptr);
    std::string value;
    EXPECT_EQ(compute.css->debugObject()->vexiPort().GetProperty("component_name", value), eslapi::VEXI_STATUS_OK)
        << "the new debug object is connected";
    EXPECT_EQ(compute.css->debugObject()->registerTable().size(), 1u);
}

TEST(GeneratedDebug, MergeChildMapAddsUnderThePrefixAndOverwrites)
{
    Compute compute;
    Opaque a, b, c;
    compute.css->mergeChildVEXIMap("css.", {{"uart_0", &a}});
    compute.css->mergeChildVEXIMap("css.", {});
    EXPECT_EQ(compute.css->debugInterfaceMap(), (kl::VEXIMap{{"css.uart_0", &a}}));
    compute.css->mergeChildVEXIMap("css.", {{"uart_0", &b}, {"uart_0.busslave", &c}});
    EXPECT_EQ(compute.css->debugInterfaceMap(), (kl::VEXIMap{{"css.uart_0", &b}, {"css.uart_0.busslave", &c}}));
}

TEST(GeneratedDebug, GeneratedChildrenAreListedWithTheirDebugObjectsAndWhatIsBelowThem)
{
    Compute compute({}, true);
    configureDebug(*compute.css);
    const kl::VEXIMap& map = compute.css->debugInterfaceMap();
    for (const char* name : {"sysCrtlRegs", "sysID", "genericWatchdog", "genericTimer_0", "rtc", "l2cc", "uart_0",
                             "uart_1", "trng", "reservedMem"}) {
        gen::GeneratedComponentBase& child = compute.generated(name);
        ASSERT_NE(child.debugObject(), nullptr) << name;
        EXPECT_EQ(map.at(std::string("css.") + name), asInterface(child.debugObject())) << name;
        for (const auto& [key, interface] : child.debugInterfaceMap())
            EXPECT_EQ(map.at("css." + key), interface) << key;
    }
    EXPECT_EQ(map.count("css.uart_0.busslave"), 1u);
    EXPECT_EQ(map.count("css.genericTimer_0.busbase15"), 1u);
    EXPECT_EQ(map.count("css.l2cc.cache_handler"), 1u);
    EXPECT_EQ(map.count("css.cluster"), 1u) << "hand-written children that answer are listed too";
}

TEST(GeneratedDebug, ProxiesOfEachTypeFollowItsFilteredChildren)
{
    Compute compute({}, true);
    configureDebug(*compute.css);
    const std::map<std::string, uint32_t> expected = {
        {"sysCrtlRegs", 1}, {"sysID", 1}, {"genericTimer_0", 17}, {"genericWatchdog", 2}, {"rtc", 1}, {"l2cc", 1},
        {"uart_0", 1},      {"trng", 1},  {"reservedMem", 0},
    };
    for (const auto& [name, count] : expected)
        EXPECT_EQ(proxyCount(compute.generated(name)), count) << name;
    EXPECT_EQ(proxyCount(*compute.css), 7u);

    gen::GeneratedComponentBase& timer = compute.generated("genericTimer_0");
    for (uint32_t i = 0; i < timer.childCount(); ++i) {
        VEXIParameterProxy* proxy = timer.parameterProxy(i);
        ASSERT_NE(proxy, nullptr) << i;
        EXPECT_EQ(static_cast<eslapi::CAInterface*>(proxy->getTarget()),
                  static_cast<DebugChild*>(timer.children()[i])->interface());
    }
}

TEST(GeneratedDebug, SocListsItsUnitsAndHoldsOnlyEtfr)
{
    Compute compute({}, true, true);
    configureDebug(*compute.css);
    const kl::VEXIMap& map = compute.css->debugInterfaceMap();
    EXPECT_EQ(map.at("soc"), asInterface(compute.css->debugObject()));
    EXPECT_EQ(map.at("soc.gpio_7"), asInterface(compute.generated("gpio_7").debugObject()));
    EXPECT_EQ(map.at("soc.uart_5"), asInterface(compute.generated("uart_5").debugObject()));
    EXPECT_EQ(map.count("soc.uart_5.busslave"), 1u);
    ASSERT_EQ(compute.css->debugObject()->registerTable().size(), 1u);
    EXPECT_STREQ(compute.css->debugObject()->registerTable()[0].name, "ETFR");
    EXPECT_EQ(proxyCount(*compute.css), 1u) << "reservedMem";
}

TEST(GeneratedDebug, EachTypesDebugObjectNamesItsTargetVersionAndEtfrNumber)
{
    struct Row {
        const gen::TypeTable* table;
        const char* version; // null: the release version
        uint32_t etfr;
    };
    const Row rows[] = {
        {&gen::types::kHalvane_48_CSS, nullptr, 0},
        {&gen::types::kHalvane_48_SoC, nullptr, 0},
        {&gen::types::kHalvane_48_SysCrtlRegs, nullptr, 1},
        {&gen::types::kHalvane_48_SysID, "unreleased", 1},
        {&gen::types::kMemoryMappedGenericTimer, "unreleased", 0},
        {&gen::types::kMemoryMappedGenericWatchdog, "unreleased", 0},
        {&gen::types::kKX201_Uart, "unreleased", 1},
        {&gen::types::kKX202_RTC, nullptr, 1},
        {&gen::types::kKX204_GPIO, "unreleased", 1021},
        {&gen::types::kKX206_L2CC, "unreleased", 1},
        {&gen::types::kTRNG, "unreleased", 257},
        {&gen::types::kWarningMemory, nullptr, 0},
    };
    for (const Row& row : rows) {
        std::unique_ptr<G::GeneratedDebugObject> object = G::makeDebugObject(*row.table, nullptr, nullptr);
        eslapi::VEXITargetFeatures_t features{};
        ASSERT_EQ(object->VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_OK);
        EXPECT_STREQ(features.targetName, row.table->typeName);
        EXPECT_STREQ(features.targetVersion, row.version != nullptr ? row.version : kl::releaseVersion())
            << row.table->typeName;
        EXPECT_EQ(features.nExtendedTargetFeaturesRegNum, row.etfr) << row.table->typeName;
        EXPECT_TRUE(features.nExtendedTargetFeaturesRegNumValid);
        EXPECT_EQ(object->getName(), "");
    }
    EXPECT_NE(dynamic_cast<G::Component__TRNG_VEXI*>(G::makeDebugObject(gen::types::kTRNG, nullptr, nullptr).get()),
              nullptr);
}

TEST(GeneratedDebug, EtfrEndsTheTableUnderTheTypesNumber)
{
    Compute compute({}, true, true);
    gen::GeneratedComponentBase& gpio = compute.generated("gpio_0");
    gpio.registerDebug();
    const std::vector<kl::VEXIRegisterEntry>& table = gpio.debugObject()->registerTable();
    ASSERT_FALSE(table.empty());
    EXPECT_STREQ(table.back().name, "ETFR");
    EXPECT_EQ(table.back().id, 1021u);
}

TEST(GeneratedDebug, DebuggerLoadsApplicationsThroughTheDebugInterface)
{
    Compute compute;
    compute.css->registerDebug();
    eslapi::VEXI& debug = *compute.css->debugObject();
    ASSERT_EQ(debug.VEXIExecLoadApplication("z.elf", true, false, nullptr), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(debug.VEXIExecLoadApplication("m.elf", true, false, nullptr), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(compute.scene.loads.front(), "cluster z.elf");

    std::vector<std::string> listed;
    for (uint32_t i = 0; i < 3; ++i) {
        char file[64] = {};
        char parameters[64] = {'x'};
        uint32_t actual = 0;
        ASSERT_EQ(debug.VEXIExecGetLoadedApplications(i, 1, &actual, file, sizeof file, parameters, sizeof parameters),
                  eslapi::VEXI_STATUS_OK);
        if (actual == 0)
            break;
        listed.push_back(file);
        EXPECT_STREQ(parameters, "") << file;
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"m.elf", "z.elf"}));
}

TEST(GeneratedDebug, AProxyShowsTheChildsParametersAsTheParentsFilterDoes)
{
    Compute compute({}, true);
    configureDebug(*compute.css);
    gen::GeneratedComponentBase& watchdog = compute.generated("genericWatchdog");
    auto names = [](eslapi::VEXI& debug) {
        eslapi::VEXIParameterInfo_t infos[8] = {};
        uint32_t count = 0;
        EXPECT_EQ(debug.VEXIGetParameters(0, 8, &count, infos), eslapi::VEXI_STATUS_OK);
        std::vector<std::string> listed;
        for (uint32_t i = 0; i < count; ++i)
            listed.push_back(infos[i].name);
        return listed;
    };
    EXPECT_EQ(names(*watchdog.debugObject()), (std::vector<std::string>{"NONSECURE", "product_id", "diagnostics"}));
    VEXIParameterProxy* proxy = compute.css->parameterProxy(compute.index("genericWatchdog"));
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(names(*proxy), (std::vector<std::string>{"product_id", "diagnostics"})) << "pinned by the subsystem";
}
