#include "gen/GeneratedDebug.h"

#include "debug/VEXI.h"
#include "runtime/core/ParameterFilter.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F;
using IoT_Halvane_48_NMS::GeneratedDebugComponent;
using IoT_Halvane_48_NMS::GeneratedDebugObject;

namespace {

using Log = std::vector<std::string>;

const IoT_Halvane_48_NMS::DebugObjectColumns kSampleColumns{"Sample_Type", "unreleased", 257};

// A generated component with stand-in children: binds its own "$control" map and loading handlers
// and its debug port rows as the generated constructor does.
class Sample : public GeneratedDebugComponent {
public:
    Sample(const char* name, Log* log) : GeneratedDebugComponent(name, nullptr, kl::Params(), nullptr), log_(log)
    {
        kl::bindMemberBehaviour<&Sample::populate>(control_.populateVEXIMap, this);
        kl::bindMemberBehaviour<&Sample::load>(control_.loadApplicationFile, this);
        // Else the call would also run through the base's peer port into the children.
        control_.loadApplicationFile.setLocal(true);
        bindDebugPortRows();
    }

    // Takes the child over and connects a control port of its own to the child's "$control".
    template <class Child>
    Child* add(Child* child, ParameterFilter* filter = nullptr)
    {
        addSubcomponent(child);
        controls_.emplace_back(new Builtin__ControlProtocol_1F);
        controls_.back()->connect(child->findPort("$control"));
        addDebugChild(controls_.back().get(), child->getName(), filter);
        return child;
    }

    void setProperty(const std::string& key, const std::string& value) { componentInfo_[key] = value; }

    int created = 0;

protected:
    std::unique_ptr<GeneratedDebugObject> createDebugObject(kl::ComponentBase* engine) override
    {
        ++created;
        return std::make_unique<GeneratedDebugObject>(this, engine, kSampleColumns);
    }
    std::vector<kl::VEXIParameterAccessor> parameterAccessors() override { return {{0, {}, {}, {}, {}}}; }

private:
    void populate(kl::CAInterfaceMap& map, const std::string& prefix) { populateVEXIMapHandler(map, prefix); }
    void load(const std::string& file)
    {
        log_->push_back(getName() + ":" + file);
        loadApplicationFileHandler(file);
    }

    Log* log_;
    std::vector<std::unique_ptr<Builtin__ControlProtocol_1F>> controls_;
};

// A hand-written child: answers the map request with its own debug object when asked to, and records
// application loading.
class HandWritten : public kl::ComponentWithPorts {
public:
    HandWritten(const std::string& name, Log* log, bool answersMap, bool givesVexi)
        : kl::ComponentWithPorts(name), log_(log), debug_(name, nullptr)
    {
        if (answersMap)
            kl::bindMemberBehaviour<&HandWritten::populate>(control_.populateVEXIMap, this);
        kl::bindMemberBehaviour<&HandWritten::load>(control_.loadApplicationFile, this);
        publishPeerPort("$control", &control_);
        interface_ = givesVexi ? static_cast<eslapi::CAInterface*>(static_cast<eslapi::VEXI*>(&debug_))
                               : static_cast<eslapi::CAInterface*>(&notVexi_);
    }
    eslapi::CAInterface* interface() const { return interface_; }

private:
    // Answers nothing for "eslapi.VEXI2".
    struct NotVexi : eslapi::CAInterface {
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
        {
            return nullptr;
        }
    };

    void populate(kl::CAInterfaceMap& map, const std::string& prefix) { map[prefix + getName()] = interface_; }
    void load(const std::string& file) { log_->push_back(getName() + ":" + file); }

    Log* log_;
    kl::KLControlProtocol control_;
    kl::VEXIBase debug_;
    NotVexi notVexi_;
    eslapi::CAInterface* interface_ = nullptr;
};

// css: cluster (hand-written, no map behaviour), uart_0 (generated, with the hand-written busslave),
// l2cc (generated, filtered), reservedMem (hand-written, filtered, not a debug interface).
struct Tree {
    Tree()
    {
        css = new Sample("top:css", &log);
        cluster = css->add(new HandWritten("cluster", &log, false, true));
        uart = css->add(new Sample("top.css:uart_0", &log));
        busslave = uart->add(new HandWritten("busslave", &log, true, true));
        l2cc = css->add(new Sample("top.css:l2cc", &log), &l2ccFilter);
        reserved = css->add(new HandWritten("reservedMem", &log, true, false), &reservedFilter);
    }
    ~Tree() { delete css; }

    // Children first, as the configure fan-out runs.
    void configure()
    {
        uart->registerDebug();
        l2cc->registerDebug();
        css->registerDebug();
    }
    void terminate()
    {
        uart->releaseDebug();
        l2cc->releaseDebug();
        css->releaseDebug();
    }
    std::vector<std::string> keys() const
    {
        std::vector<std::string> names;
        for (const auto& entry : css->debugInterfaceMap())
            names.push_back(entry.first);
        return names;
    }

    Log log;
    ParameterFilter l2ccFilter;
    ParameterFilter reservedFilter;
    Sample* css;
    HandWritten* cluster;
    Sample* uart;
    HandWritten* busslave;
    Sample* l2cc;
    HandWritten* reserved;
};

eslapi::CAInterface* asInterface(GeneratedDebugObject* object)
{
    return static_cast<eslapi::VEXI*>(object);
}

std::string readString(kl::VEXIBase& object, uint32_t regNumber)
{
    eslapi::VEXIRegValue_t value{};
    value.regNumber = regNumber;
    uint32_t actual = 0;
    EXPECT_EQ(object.VEXIRegRead(1, &value, &actual, 1), eslapi::VEXI_STATUS_OK);
    return std::string(reinterpret_cast<const char*>(value.bytes), strnlen(reinterpret_cast<const char*>(value.bytes), 16));
}

} // namespace

TEST(GeneratedDebug, ConfigureListsTheComponentAndEverythingBelowUnderDottedNames)
{
    Tree tree;
    tree.configure();
    const std::vector<std::string> expected = {"css", "css.l2cc", "css.reservedMem", "css.uart_0",
                                               "css.uart_0.busslave"};
    EXPECT_EQ(tree.keys(), expected) << "cluster answers no map request and is left out";
    const kl::VEXIMap& map = tree.css->debugInterfaceMap();
    EXPECT_EQ(map.at("css"), asInterface(tree.css->debugObject()));
    EXPECT_EQ(map.at("css.uart_0"), asInterface(tree.uart->debugObject()));
    EXPECT_EQ(map.at("css.l2cc"), asInterface(tree.l2cc->debugObject()));
    EXPECT_EQ(map.at("css.uart_0.busslave"), tree.busslave->interface());
    EXPECT_EQ(map.at("css.reservedMem"), tree.reserved->interface());
    EXPECT_NE(tree.css->debugObject(), nullptr);
    EXPECT_EQ(tree.css->debugObject()->getName(), "css");
}

TEST(GeneratedDebug, FilteredChildrenGetAProxyOverTheirDebugInterface)
{
    Tree tree;
    tree.configure();
    ASSERT_EQ(tree.css->debugChildCount(), 4u);
    EXPECT_EQ(tree.css->parameterProxy(0), nullptr) << "cluster: no filter";
    EXPECT_EQ(tree.css->parameterProxy(1), nullptr) << "uart_0: no filter";
    ASSERT_NE(tree.css->parameterProxy(2), nullptr);
    EXPECT_EQ(tree.css->parameterProxy(2)->getTarget(), static_cast<eslapi::VEXI*>(tree.l2cc->debugObject()));
    EXPECT_EQ(tree.css->parameterProxy(3), nullptr) << "reservedMem gives no debug interface";
    for (const auto& entry : tree.css->debugInterfaceMap())
        EXPECT_NE(entry.second, static_cast<eslapi::CAInterface*>(tree.css->parameterProxy(2)))
            << "proxies are in no map";
}

TEST(GeneratedDebug, ASecondMapRequestCopiesUnderItsPrefixWithoutRebuilding)
{
    Tree tree;
    tree.configure();
    const kl::VEXIMap built = tree.css->debugInterfaceMap();
    int sentinel = 0;
    auto* own = reinterpret_cast<eslapi::CAInterface*>(&sentinel);
    kl::CAInterfaceMap callers = {{"top.css", own}};
    // A child added after the map was built shows that nothing is collected again.
    tree.css->add(new HandWritten("late", &tree.log, true, true));
    tree.css->populateVEXIMapHandler(callers, "top.");

    EXPECT_EQ(tree.css->debugInterfaceMap(), built);
    ASSERT_EQ(callers.size(), built.size());
    EXPECT_EQ(callers.at("top.css"), own) << "the caller's entry wins";
    for (const auto& [key, interface] : built)
        if (key != "css")
            EXPECT_EQ(callers.at("top." + key), interface) << key;
}

TEST(GeneratedDebug, ParentFansTheMapRequestOutThroughTheChildControlPorts)
{
    Tree tree;
    tree.configure();
    kl::CAInterfaceMap collected;
    // What the parent's populateVEXIMap does with its child's control port.
    Builtin__ControlProtocol_1F port;
    port.connect(tree.css->findPort("$control"));
    port.populateVEXIMap(collected, "");
    EXPECT_EQ(collected, tree.css->debugInterfaceMap());
}

TEST(GeneratedDebug, RegisterTableIsTheEtfrRegisterReadingTheFeatureText)
{
    Tree tree;
    tree.configure();
    GeneratedDebugObject& object = *tree.css->debugObject();
    ASSERT_EQ(object.registerTable().size(), 1u);
    const kl::VEXIRegisterEntry& etfr = object.registerTable()[0];
    EXPECT_STREQ(etfr.name, "ETFR");
    EXPECT_STREQ(etfr.groups, "ExtendedTargetFeatureRegisterGroup");
    EXPECT_STREQ(etfr.description, "Extended Target Features");
    EXPECT_EQ(etfr.display, eslapi::VEXI_REGTYPE_STRING);
    EXPECT_EQ(etfr.id, 257u);

    eslapi::VEXITargetFeatures_t features{};
    ASSERT_EQ(object.VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_OK);
    EXPECT_STREQ(features.targetName, "Sample_Type");
    EXPECT_STREQ(features.targetVersion, "unreleased");
    EXPECT_TRUE(features.nExtendedTargetFeaturesRegNumValid);
    EXPECT_EQ(features.nExtendedTargetFeaturesRegNum, 257u);
    EXPECT_EQ(features.nPCRegNum, 0xFFFFFFFFu);
    EXPECT_FALSE(features.fProfilingAvailable);

    EXPECT_EQ(readString(object, 0), "") << "nothing appended yet";
    tree.css->appendExtendedTargetFeatures("feat;");
    EXPECT_EQ(readString(object, 0), "feat;");
}

TEST(GeneratedDebug, DebugObjectWithoutOwnerHasAnEmptyName)
{
    GeneratedDebugObject object(nullptr, nullptr, kSampleColumns);
    EXPECT_EQ(object.getName(), "");
    EXPECT_EQ(object.owner(), nullptr);
}

TEST(GeneratedDebug, PropertiesAnswerThroughTheDebugObjectsPort)
{
    Tree tree;
    tree.css->setProperty("component_type", "Sample_Type");
    tree.configure();
    kl::VEXIProtocol& port = tree.css->debugObject()->vexiPort();
    std::string value = "stale";
    EXPECT_EQ(port.GetProperty("component_type", value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(value, "Sample_Type");
    value = "stale";
    EXPECT_EQ(port.GetProperty("Component_Type", value), eslapi::VEXI_STATUS_GeneralError) << "case matters";
    EXPECT_EQ(value, "");
}

TEST(GeneratedDebug, LoadingReachesEveryChildInOrderAndIsRecordedAfterwards)
{
    Tree tree;
    tree.configure();
    kl::VEXIProtocol& port = tree.css->debugObject()->vexiPort();
    port.LoadApplicationFile("b.elf");
    port.LoadApplicationFile("a.elf");
    port.LoadApplicationFile("b.elf");
    const Log expected = {"cluster:b.elf",  "uart_0:b.elf", "busslave:b.elf", "l2cc:b.elf", "reservedMem:b.elf",
                          "cluster:a.elf",  "uart_0:a.elf", "busslave:a.elf", "l2cc:a.elf", "reservedMem:a.elf",
                          "cluster:b.elf",  "uart_0:b.elf", "busslave:b.elf", "l2cc:b.elf", "reservedMem:b.elf"};
    EXPECT_EQ(tree.log, expected);
    std::map<std::string, std::string> applications = {{"stale", "x"}};
    port.GetApplicationsAndCommandLineParams(applications);
    const std::map<std::string, std::string> loaded = {{"a.elf", ""}, {"b.elf", ""}};
    EXPECT_EQ(applications, loaded);
    EXPECT_TRUE(tree.uart->applications().empty()) << "only the component asked records the file";
}

TEST(GeneratedDebug, RepeatedConfigureKeepsTheOneDebugObject)
{
    Tree tree;
    tree.configure();
    GeneratedDebugObject* first = tree.css->debugObject();
    const kl::VEXIMap built = tree.css->debugInterfaceMap();
    tree.css->registerDebug();
    EXPECT_EQ(tree.css->created, 1);
    EXPECT_EQ(tree.css->debugObject(), first);
    EXPECT_EQ(tree.css->debugInterfaceMap(), built);
}

TEST(GeneratedDebug, MapRequestBeforeConfigureBuildsNothing)
{
    Tree tree;
    kl::CAInterfaceMap callers;
    tree.css->populateVEXIMapHandler(callers, "");
    EXPECT_TRUE(callers.empty());
    EXPECT_TRUE(tree.css->debugInterfaceMap().empty());
    tree.configure();
    EXPECT_EQ(tree.css->debugInterfaceMap().at("css"), asInterface(tree.css->debugObject()));
}

TEST(GeneratedDebug, TerminateReleasesEverythingAndConfigureBuildsAgain)
{
    Tree tree;
    tree.terminate(); // never configured: nothing to release
    EXPECT_EQ(tree.css->debugObject(), nullptr);

    tree.configure();
    tree.terminate();
    EXPECT_EQ(tree.css->debugObject(), nullptr);
    EXPECT_EQ(tree.css->parameterProxy(2), nullptr);
    EXPECT_TRUE(tree.css->debugInterfaceMap().empty());
    kl::CAInterfaceMap callers;
    tree.css->populateVEXIMapHandler(callers, "");
    EXPECT_TRUE(callers.empty()) << "nothing stale is handed out";

    tree.configure();
    EXPECT_EQ(tree.css->created, 2);
    EXPECT_EQ(tree.css->debugInterfaceMap().at("css.uart_0"), asInterface(tree.uart->debugObject()));
    ASSERT_NE(tree.css->parameterProxy(2), nullptr);
    EXPECT_EQ(tree.css->parameterProxy(2)->getTarget(), static_cast<eslapi::VEXI*>(tree.l2cc->debugObject()));
    std::string value;
    EXPECT_EQ(tree.css->debugObject()->vexiPort().GetProperty("missing", value), eslapi::VEXI_STATUS_GeneralError)
        << "the new debug object is connected";
}

TEST(GeneratedDebug, MergeChildMapAddsUnderThePrefixAndOverwrites)
{
    Log log;
    Sample css("css", &log);
    int a = 0, b = 0, c = 0;
    auto* ia = reinterpret_cast<eslapi::CAInterface*>(&a);
    auto* ib = reinterpret_cast<eslapi::CAInterface*>(&b);
    auto* ic = reinterpret_cast<eslapi::CAInterface*>(&c);
    css.mergeChildVEXIMap("css.", {{"uart_0", ia}});
    css.mergeChildVEXIMap("css.", {});
    EXPECT_EQ(css.debugInterfaceMap(), (kl::VEXIMap{{"css.uart_0", ia}}));
    css.mergeChildVEXIMap("css.", {{"uart_0", ib}, {"uart_0.busslave", ic}});
    EXPECT_EQ(css.debugInterfaceMap(), (kl::VEXIMap{{"css.uart_0", ib}, {"css.uart_0.busslave", ic}}));
}
