#include "tests/runtime/GeneratedComponentFixture.h"

#include "debug/VEXIBase.h"
#include "runtime/core/CASelkInterface.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/core/SimExecutionControlProtocolKilnMake.h"
#include "selk/SelkInstance.h"
#include "tests/support/ChildProcess.h"
#include "trace/ComponentTrace.h"
#include "trace/EventSourceBase.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fixture::Generated;
using fixture::Messages;
using fixture::MessageSink;
using selk::r0master::SelkValue;

struct NameCase {
    const char* instanceName;
    const char* name;
    const char* hierarchicalName;
    const char* instancePath;
};

TEST(KilnMakeComponent, NamesComeFromTheInstanceName)
{
    const NameCase cases[] = {
        {"top.css:uart_0", "uart_0", "top.css.uart_0", "css.uart_0"},
        {"uart_0", "uart_0", "uart_0", "uart_0"},
        {"a.b:c.d", "c.d", "a.b.c.d", "b.c.d"},
        {"top:x:y", "y", "top:x.y", "y"},
    };
    for (const NameCase& c : cases) {
        Generated component(c.instanceName);
        EXPECT_EQ(component.getName(), c.name) << c.instanceName;
        EXPECT_EQ(component.getHierarchicalName(), c.hierarchicalName) << c.instanceName;
        EXPECT_EQ(component.childPrefix_, std::string(c.name) + ".") << c.instanceName;
        EXPECT_EQ(component.getInstancePath(), c.instancePath) << c.instanceName;
    }
}

TEST(KilnMakeComponent, HierarchicalNameIsTheStoredOneEvenUnderAParent)
{
    Generated parent("board");
    auto* child = new Generated("top.css:uart_0");
    parent.addSubcomponent(child);
    EXPECT_EQ(child->getHierarchicalName(), "top.css.uart_0");
}

TEST(KilnMakeComponent, PublishesControlUnderItsName)
{
    Generated component("top:c");
    EXPECT_EQ(component.lookupPort("$control"), &component.control_);
    EXPECT_EQ(component.control_.getName(), "$control");
}

TEST(KilnMakeComponent, PropertyTableTakesLengthsAndKeepsTheLastDuplicate)
{
    const KilnMakeComponent::PropertyEntry properties[] = {
        {"plain", "whole text", 0},
        {"cut", "abcdef", 3},
        {"binary", "a\0b", 3},
        {"dup", "first", 0},
        {"dup", "second", 0},
        {nullptr, "after the end", 0},
    };
    Generated component("c", nullptr, kl::Params(), properties);
    EXPECT_EQ(component.componentInfo_.size(), 4u);
    EXPECT_EQ(component.componentInfo_["plain"], "whole text");
    EXPECT_EQ(component.componentInfo_["cut"], "abc");
    EXPECT_EQ(component.componentInfo_["binary"], std::string("a\0b", 3));
    EXPECT_EQ(component.componentInfo_["dup"], "second");
}

TEST(KilnMakeComponent, KeepsACopyOfTheParameters)
{
    kl::Params params;
    params.setText("x", "1");
    Generated component("c", nullptr, params);
    params.setText("x", "2");
    EXPECT_EQ(component.params_.value("x"), "1");
}

struct IntCase {
    const char* text; // null: parameter absent
    int64_t defaultValue;
    int64_t min;
    int64_t max;
    int64_t expected;
};

TEST(KilnMakeComponent, IntParameterClampsOnlyWhenTheRangeIsOrdered)
{
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    const IntCase cases[] = {
        {"300", 0, 0, 255, 255},
        {"300", 0, 10, 5, 300},
        {nullptr, 2, 5, 9, 5},
        {nullptr, 20, 5, 9, 9},
        {nullptr, 20, 9, 5, 20},
        {"-1", 0, lowest, highest, -1},
        {"true", 0, lowest, highest, 1},
        {"TRUE", 0, lowest, highest, 1},
        {"0x10", 0, lowest, highest, 16},
        {"010", 0, lowest, highest, 8},
        {"junk", 7, lowest, highest, 0},
        {"", 7, lowest, highest, 7},
        {"", 7, 0, 3, 3},
        {"-5", 0, 0, 10, 0},
    };
    for (const IntCase& c : cases) {
        kl::Params params;
        if (c.text != nullptr)
            params.setText("p", c.text);
        EXPECT_EQ(KilnMakeComponent::intParameter(params, "p", c.defaultValue, c.min, c.max), c.expected)
            << (c.text ? c.text : "(absent)") << " [" << c.min << ", " << c.max << "]";
    }
}

TEST(KilnMakeComponent, BoolParameterIsFalseOnlyForFalseZeroAndEmpty)
{
    const std::pair<const char*, bool> cases[] = {
        {"FALSE", false}, {"false", false}, {"0", false}, {"", false},
        {"no", true},     {"2", true},      {"true", true}, {"00", true},
    };
    for (const auto& [text, expected] : cases) {
        kl::Params params;
        params.setText("p", text);
        EXPECT_EQ(KilnMakeComponent::boolParameter(params, "p", !expected), expected) << '"' << text << '"';
    }
    EXPECT_TRUE(KilnMakeComponent::boolParameter(kl::Params(), "p", true));
    EXPECT_FALSE(KilnMakeComponent::boolParameter(kl::Params(), "p", false));
}

TEST(KilnMakeComponent, StringParameterTakesAPresentEmptyText)
{
    kl::Params params;
    params.setText("empty", "");
    params.setText("text", "abc");
    EXPECT_EQ(KilnMakeComponent::stringParameter(params, "empty", "default"), "");
    EXPECT_EQ(KilnMakeComponent::stringParameter(params, "text", "default"), "abc");
    EXPECT_EQ(KilnMakeComponent::stringParameter(params, "absent", "default"), "default");
}

TEST(KilnMakeComponent, MessagesAreHeldUntilReleasedAndThenSentInOrder)
{
    Generated component("top:c");
    MessageSink sink;
    sink.attachTo(component);

    testsupport::OutputCapture out;
    component.message("first", 2);
    component.messagef(0, "second %d", 2);
    const std::string printed = out.stop();
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(sink.received.empty());

    component.releaseMessages();
    EXPECT_EQ(sink.received, (Messages{{"first", 2}, {"second 2", 0}}));
    component.message("third", 1);
    EXPECT_EQ(sink.received.back(), (std::pair<std::string, int>{"third", 1}));
    EXPECT_EQ(sink.received.size(), 3u);
}

TEST(KilnMakeComponent, FatalMessageBeforeInitPrintsTheQueueAndAborts)
{
    const testsupport::ChildResult result = testsupport::runInChild([] {
        Generated component("top:c");
        component.message("w", 0);
        component.message("i", 1);
        component.message("d", 2);
        component.message("e", -1);
        component.message("odd", 7);
        component.message("boom", -2);
    });
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(result.out, "WARNING: w\nINFO: i\nDEBUG: d\nERROR: e\nodd\nFATAL ERROR: boom\n");
}

TEST(KilnMakeComponent, FatalMessageWhileHeldAlsoSendsTheQueueWhereBound)
{
    const testsupport::ChildResult result = testsupport::runInChild([] {
        Generated component("top:c");
        MessageSink sink;
        sink.attachTo(component);
        component.message("queued", 1);
        component.message("boom", -2);
    });
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(result.out, "INFO: queued\nFATAL ERROR: boom\n");
}

TEST(KilnMakeComponent, FatalMessageThatCanBeSentIsSentLikeAnyOther)
{
    Generated component("top:c");
    MessageSink sink;
    sink.attachTo(component);
    component.releaseMessages();
    component.message("boom", -2);
    EXPECT_EQ(sink.received, (Messages{{"boom", -2}}));
}

TEST(KilnMakeComponent, AfterReleaseUnboundMessagesQueueAndPrecedeTheNextSentOne)
{
    Generated component("top:c");
    component.message("dropped at release", 1);
    component.releaseMessages();
    component.message("a", 1);
    component.message("b", 0);

    MessageSink sink;
    sink.attachTo(component);
    EXPECT_TRUE(sink.received.empty());
    component.message("c", 2);
    EXPECT_EQ(sink.received, (Messages{{"a", 1}, {"b", 0}, {"c", 2}}));
}

TEST(KilnMakeComponent, FlushWithoutPrintingBeforeInitKeepsTheQueue)
{
    Generated component("top:c");
    MessageSink sink;
    sink.attachTo(component);
    component.message("kept", 1);
    component.flushMessages(false);
    EXPECT_TRUE(sink.received.empty());
    component.releaseMessages();
    EXPECT_EQ(sink.received, (Messages{{"kept", 1}}));
}

TEST(KilnMakeComponent, FlushDropsWhatCannotBeSent)
{
    Generated component("top:c");
    component.releaseMessages();
    component.message("lost", 1);
    component.flushMessages(false);

    MessageSink sink;
    sink.attachTo(component);
    component.message("next", 1);
    EXPECT_EQ(sink.received, (Messages{{"next", 1}}));
}

TEST(KilnMakeComponent, FlushWithPrintingSendsAndPrintsEveryMessage)
{
    Generated component("top:c");
    MessageSink sink;
    sink.attachTo(component);
    component.message("a", 0);
    component.message("b", -1);

    testsupport::OutputCapture out;
    component.flushMessages(true);
    EXPECT_EQ(out.stop(), "WARNING: a\nERROR: b\n");
    EXPECT_EQ(sink.received, (Messages{{"a", 0}, {"b", -1}}));
}

TEST(KilnMakeComponent, DefaultSerializationReportsAnError)
{
    Generated component("top:uart_0");
    MessageSink sink;
    sink.attachTo(component);
    component.releaseMessages();
    component.serialize("state", nullptr);
    EXPECT_EQ(sink.received,
              (Messages{{"uart_0 : component needs serialization, but it hasn't been implemented yet!\n", -1}}));
}

// A parent as generated code wires it: its peer takes the children's messages
// and its "$control" enters the children's debug interfaces.
class Parent : public Generated {
public:
    explicit Parent(const char* instanceName) : Generated(instanceName)
    {
        kl::bindMemberBehaviour<&Parent::onChildMessage>(controlPeer_.message, this);
    }
    void onChildMessage(const std::string& text, int level) { childMessages.emplace_back(text, level); }
    Messages childMessages;
};

class Leaf : public Generated {
public:
    explicit Leaf(const char* instanceName) : Generated(instanceName)
    {
        kl::bindMemberBehaviour<&Leaf::populate>(control_.populateVEXIMap, this);
    }
    void populate(kl::VEXIMap& map, const std::string& prefix) { map[prefix + getName()] = nullptr; }
};

TEST(KilnMakeComponent, ChildMessagesTravelThroughTheParentsControlPeer)
{
    Parent parent("top");
    auto* child = new Generated("top:child");
    parent.addSubcomponent(child);
    child->releaseMessages();
    child->message("from child", 1);
    EXPECT_EQ(parent.childMessages, (Messages{{"from child", 1}}));

    parent.removeSubcomponent(child);
    child->message("after removal", 1);
    EXPECT_EQ(parent.childMessages.size(), 1u);
    delete child;
}

TEST(KilnMakeComponent, ChildrenGetTheComponentsNameAsPrefix)
{
    Parent css("top:css");
    css.addSubcomponent(new Leaf("top.css:uart_0"));
    css.addSubcomponent(new Leaf("top.css:uart_1"));

    kl::VEXIMap map;
    css.populateSubcomponentVEXIMap(map, "whatever.");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.count("css.uart_0"), 1u);
    EXPECT_EQ(map.count("css.uart_1"), 1u);

    // The component's own map call stays on its "$control" and does not reach the children.
    kl::VEXIMap own;
    css.control_.populateVEXIMap(own, "x.");
    EXPECT_TRUE(own.empty());
}

TEST(KilnMakeComponent, WithoutChildrenBoundNothingIsGathered)
{
    Parent css("top:css");
    css.addSubcomponent(new Generated("top.css:plain"));
    testsupport::OutputCapture err(2);
    kl::VEXIMap map;
    css.populateSubcomponentVEXIMap(map, "p.");
    EXPECT_EQ(err.stop(), "");
    EXPECT_TRUE(map.empty());
}

// Test doubles of the services that initDebugInterface looks up.
struct SelkAccess : kl::CASelkInterface {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    selk::r0master::SelkConnectionInterface* getSelkInterface() override { return connection; }
    selk::r0master::SelkConnectionInterface* connection = nullptr;
};

// A connection without a message path: the instance keeps its name unregistered.
struct UnroutedConnection : selk::r0master::SelkConnectionInterface {
    uint64_t registerChannel(selk::r0master::SelkInterface*) override { return 0; }
    void unregisterChannel(uint64_t) override {}
    int32_t processAsyncMessages(bool) override { return 0; }
    selk::r0master::SelkInterface* getRemoteInterface() override { return nullptr; }
    void setProxyInterface(selk::r0master::SelkProxyInterface*) override {}
};

struct Scheduler : kl::v1_scheduler::SchedulerInterfaceForComponents {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t*) override
    {
        return std::string(name) == IFNAME() && minRev <= IFREVISION() ? this : nullptr;
    }
    kl::v1_scheduler::Timer* createTimer(const char*, kl::v1_scheduler::TimerCallback*) override { return nullptr; }
    kl::v1_scheduler::ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    void wait(kl::v1_scheduler::ThreadSignal*) override {}
    void wait(uint64_t) override {}
    void addCallback(kl::v1_scheduler::SchedulerCallback*) override {}
    void removeCallback(kl::v1_scheduler::SchedulerCallback*) override {}
    kl::v1_scheduler::SchedulerThread* createThread(const char*, kl::v1_scheduler::SchedulerRunnable*) override
    {
        return nullptr;
    }
    void stopRequest() override {}
    void stopAcknowledge(kl::v1_scheduler::SchedulerRunnable*) override {}
};

class RecordingDebugObject : public kl::VEXIBase {
public:
    using VEXIBase::VEXIBase;
    void notifyBreakpointHit(uint32_t breakpointId) override { hits.push_back(breakpointId); }
    std::vector<uint32_t> hits;
};

const KilnMakeComponent::PropertyEntry kGeneratedProperties[] = {
    {"component_name", "UART", 0},
    {"component_type", "Peripheral", 0},
    {"debugger_name", "", 0},
    {"description", "A serial port", 0},
    {"documentation_file", "uart.pdf", 0},
    {"executes_software", "0x10", 0},
    {"has_vexi", "1", 0},
    {"loadfile_extension", ".bin", 0},
    {"mtdomains", "", 0},
    {"version", "1.0.0", 0},
    {nullptr, nullptr, 0},
};

class DebugInterfaceSetUp : public ::testing::Test {
protected:
    DebugInterfaceSetUp()
    {
        selkAccess.connection = &connection;
        context.registry.RegisterInterface(kl::CASelkInterface::IFNAME(), 0, &selkAccess);
        context.registry.RegisterInterface(kl::ComponentRegistry::IFNAME(), 0, &components);
        components.registerComponent("scheduler", &scheduler);
    }

    void initialise(Generated& component)
    {
        component.debugObject_ = &debugObject;
        component.initDebugInterface(nullptr, 0, nullptr, 0, nullptr, 0);
    }

    UnroutedConnection connection;
    SelkAccess selkAccess;
    Scheduler scheduler;
    kl::SimpleComponentRegistry components{nullptr};
    fixture::Context context;
    RecordingDebugObject debugObject{"uart_0", nullptr};
};

TEST_F(DebugInterfaceSetUp, CreatesTheNamedSelkInstanceWithTheSevenProperties)
{
    Generated component("top.css:uart_0", &context, kl::Params(), kGeneratedProperties);
    initialise(component);

    ASSERT_NE(component.selkInstance_, nullptr);
    EXPECT_EQ(component.selkInstance_->getRequestedName(), "component.top.css.uart_0");
    EXPECT_EQ(component.selkInstance_->getFlags(), 2u);
    EXPECT_EQ(component.selkInstance_->getConnection(), selkAccess.connection);

    const auto& properties = component.selkInstance_->getProperties();
    ASSERT_EQ(properties.size(), 7u);
    const std::pair<const char*, const char*> texts[] = {
        {"componentName", "UART"},  {"componentType", "Peripheral"},     {"version", "1.0.0"},
        {"description", "A serial port"}, {"documentationFile", "uart.pdf"}, {"loadfileExtension", ".bin"},
    };
    for (const auto& [name, text] : texts) {
        ASSERT_EQ(properties.count(name), 1u) << name;
        EXPECT_EQ(properties.at(name).getType(), SelkValue::String) << name;
        EXPECT_EQ(properties.at(name).text(), text) << name;
    }
    EXPECT_EQ(properties.at("executesSoftware").getType(), SelkValue::NumberU64);
    EXPECT_EQ(properties.at("executesSoftware").payload(), 16u);
}

TEST_F(DebugInterfaceSetUp, FindsTheSchedulerThroughTheComponentRegistry)
{
    Generated component("top:c", &context);
    initialise(component);
    EXPECT_EQ(component.scheduler_, &scheduler);
}

TEST_F(DebugInterfaceSetUp, AMissingSchedulerIsLookedUpAgainLater)
{
    components.unregisterComponent("scheduler");
    Generated component("top:c", &context);
    initialise(component);
    EXPECT_EQ(component.scheduler_, nullptr);

    components.registerComponent("scheduler", &scheduler);
    component.findScheduler();
    EXPECT_EQ(component.scheduler_, &scheduler);
}

TEST_F(DebugInterfaceSetUp, PublishesOnlyThePropertiesThatArePresent)
{
    const KilnMakeComponent::PropertyEntry properties[] = {{"component_name", "X", 0}, {nullptr, nullptr, 0}};
    Generated component("top:c", &context, kl::Params(), properties);
    initialise(component);
    const auto& published = component.selkInstance_->getProperties();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.at("componentName").text(), "X");
}

TEST_F(DebugInterfaceSetUp, ABadExecutesSoftwareThrowsAfterTheTextsBeforeIt)
{
    enum Failure { NotANumber, OutOfRange };
    const std::pair<const char*, Failure> cases[] = {
        {"abc", NotANumber},
        {"yes", NotANumber},
        {"", NotANumber},
        {"99999999999999999999999", OutOfRange},
        {"0x10000000000000000", OutOfRange},
    };
    for (const auto& [bad, failure] : cases) {
        const KilnMakeComponent::PropertyEntry properties[] = {
            {"component_name", "X", 0}, {"executes_software", bad, 0}, {"version", "v", 0}, {nullptr, nullptr, 0}};
        Generated component("top:c", &context, kl::Params(), properties);
        if (failure == NotANumber)
            EXPECT_THROW(initialise(component), std::invalid_argument) << bad;
        else
            EXPECT_THROW(initialise(component), std::out_of_range) << bad;
        const auto& published = component.selkInstance_->getProperties();
        EXPECT_EQ(published.count("executesSoftware"), 0u) << bad;
        EXPECT_EQ(published.count("componentName"), 1u) << bad;
        EXPECT_EQ(published.count("version"), 1u) << bad;
    }
}

TEST_F(DebugInterfaceSetUp, HandsTheRegistersAndParameterInfosToTheDebugObject)
{
    Generated component("top:c", &context);
    component.parameterInfos_.emplace_back(7, "baud", eslapi::VEXI_PARAM_INT, "rate", 0, 0, 100, 9, "");
    kl::VEXIRegisterEntry registers[2] = {};
    registers[0].name = "CTRL";
    registers[1].name = "PC_MEMSPACE";
    registers[0].compoundId = registers[1].compoundId = -1;
    component.debugObject_ = &debugObject;
    component.initDebugInterface(registers, 2, nullptr, 0, nullptr, 0);

    ASSERT_EQ(debugObject.registerTable().size(), 2u);
    EXPECT_EQ(debugObject.pcMemSpaceRegister(), 1);
    ASSERT_EQ(debugObject.parameterInfos().size(), 1u);
    EXPECT_EQ(debugObject.parameterInfos()[0].id, 7u);
}

TEST(KilnMakeComponent, WithoutContextTheInstanceHasNoConnectionAndNoSchedulerIsFound)
{
    Generated component("top:c");
    RecordingDebugObject debugObject("c", nullptr);
    component.debugObject_ = &debugObject;
    component.initDebugInterface(nullptr, 0, nullptr, 0, nullptr, 0);
    ASSERT_NE(component.selkInstance_, nullptr);
    EXPECT_EQ(component.selkInstance_->getConnection(), nullptr);
    EXPECT_EQ(component.selkInstance_->getRequestedName(), "component.top.c");
    EXPECT_EQ(component.scheduler_, nullptr);
    EXPECT_EQ(component.getGlobalInterface(), nullptr);
}

TEST(KilnMakeComponent, DebugInterfaceIsTheDebugObjectsSVEXIView)
{
    Generated component("top:c");
    EXPECT_EQ(component.getDebugInterface(), nullptr);
    component.notifyBreakpointHit(3);

    RecordingDebugObject debugObject("c", nullptr);
    component.debugObject_ = &debugObject;
    eslapi::VEXI* view = component.getDebugInterface();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, debugObject.ObtainInterface("eslapi.SVEXI2", 0, nullptr));
    EXPECT_NE(view, static_cast<eslapi::VEXI*>(&debugObject));

    component.notifyBreakpointHit(5);
    EXPECT_EQ(debugObject.hits, std::vector<uint32_t>{5});
}

class CountedSource : public kl::EventSourceBase {
public:
    explicit CountedSource(int* destroyed) : EventSourceBase("src", "a source"), destroyed_(destroyed) {}
    ~CountedSource() override { ++*destroyed_; }

private:
    int* destroyed_;
};

TEST(KilnMakeComponent, OwnedTraceSourcesGoToTheDebugObjectsComponentTrace)
{
    int destroyed = 0;
    Generated component("top:c");
    {
        RecordingDebugObject debugObject("c", nullptr);
        component.debugObject_ = &debugObject;
        auto* source = new CountedSource(&destroyed);
        component.addOwnedTraceSource(source);
        auto* trace = static_cast<kl::ComponentTrace*>(debugObject.ObtainInterface("kl.ComponentTrace", 0, nullptr));
        ASSERT_NE(trace, nullptr);
        EXPECT_EQ(source->owner(), trace);
        EXPECT_EQ(trace->GetTraceSource("src"), source);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);

    component.debugObject_ = nullptr;
    CountedSource unowned(&destroyed);
    component.addOwnedTraceSource(&unowned);
    EXPECT_EQ(unowned.owner(), nullptr);
}

// The engine side of "simExec".
class Engine : public kl::ComponentWithPorts {
public:
    explicit Engine(bool bindGlobalInterface) : ComponentWithPorts("engine")
    {
        if (bindGlobalInterface)
            kl::bindMemberBehaviour<&Engine::globalInterface>(simExec.getGlobalInterface, this);
        publishPeerPort("simExec", &simExec);
    }
    eslapi::CAInterface* globalInterface() { return &global; }

    kl::SimExecutionControlProtocolKilnMake simExec;
    eslapi::CAInterfaceRegistry global{"global", true};
};

TEST(KilnMakeComponent, GlobalInterfaceComesFromTheEnginesSimExecPort)
{
    Engine engine(true);
    fixture::Context context;
    context.engine = &engine;
    Generated component("top:c", &context);
    EXPECT_EQ(component.getGlobalInterface(), &engine.global);
    // The temporary port is gone again: a second request connects afresh.
    EXPECT_EQ(component.getGlobalInterface(), &engine.global);

    Engine silent(false);
    context.engine = &silent;
    EXPECT_EQ(component.getGlobalInterface(), nullptr);

    context.engine = nullptr;
    EXPECT_EQ(component.getGlobalInterface(), nullptr);
}

TEST(KilnMakeComponent, ExtendedTargetFeaturesAccumulate)
{
    struct Probe : Generated {
        using Generated::Generated;
        using KilnMakeComponent::extendedTargetFeatures_;
    } component("top:c");
    component.appendExtendedTargetFeatures("a;");
    component.appendExtendedTargetFeatures("b;");
    EXPECT_EQ(component.extendedTargetFeatures_, "a;b;");
    EXPECT_FALSE(component.hasPriorErrors());
    component.notePriorError();
    EXPECT_TRUE(component.hasPriorErrors());
}

} // namespace
