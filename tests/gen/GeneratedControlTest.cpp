// Control-port handling of generated components, on the compute subsystem from its getter with
// recording stand-ins for its seventeen children: the binding step, each control call passed on to
// the children in declaration order, the default handlers, held-back messages and prior errors.
#include "gen/GeneratedControl.h"
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/DirectedConnectorBase.h"
#include "tests/gen/GeneratedControlStandIns.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace G = IoT_Halvane_48_NMS;
using controltest::Bound;
using controltest::Events;
using controltest::ParentPort;
using controltest::StandInChildren;
using ControlPort = G::Builtin__ControlProtocol_1F;

// The compute subsystem's children in declaration order.
const std::vector<std::string> kChildren = {"cluster",         "busdecoder",     "l2cc",       "exclusiveMonitor_0",
                                            "sysCrtlRegs",     "sysID",          "refCounter", "periphClockDivider",
                                            "genericWatchdog", "genericTimer_0", "rtc",        "uart_0",
                                            "uart_1",          "terminal_0",     "terminal_1", "trng",
                                            "reservedMem"};

// "<child>: <what>" for every child, in declaration order.
Events eachChild(const std::string& what, const std::set<std::string>& skipped = {})
{
    Events events;
    for (const std::string& child : kChildren)
        if (skipped.count(child) == 0)
            events.push_back(child + ": " + what);
    return events;
}

Events concat(Events first, const Events& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A compute subsystem "css" under "board", driven through a parent port connected to its "$control".
struct Tree {
    explicit Tree(std::function<void(StandInChildren&)> shape = {}) : standIns(events), parent(events)
    {
        if (shape)
            shape(standIns);
        kl::ComponentFactory* factory = G::Halvane_48_CSS_GetFactory();
        css.reset(static_cast<G::Component__Halvane_48_CSS*>(factory->instantiate("board:css", nullptr, kl::Params())));
        factory->release();
        parent.port.connect(css->findPort("$control"));
    }
    kl::KLControlProtocol& control() { return *dynamic_cast<kl::KLControlProtocol*>(css->findPort("$control")); }
    Events take()
    {
        Events taken;
        taken.swap(events);
        return taken;
    }

    Events events;
    StandInChildren standIns;
    ParentPort parent;
    std::unique_ptr<G::Component__Halvane_48_CSS> css;
};

TEST(GeneratedControl, BindingStepBindsNineteenAndMarksElevenLocal)
{
    // Typed from the handler table: what the component answers itself, and which of those never run
    // on into the port's links.
    const std::map<std::string, bool> local = {
        {"configure", true},
        {"init", true},
        {"interconnect", true},
        {"reset", true},
        {"loadApplicationFile", true},
        {"serializeState", true},
        {"disconnect", true},
        {"terminate", true},
        {"populateVEXIMap", true},
        {"step", true},
        {"getProperty", true},
        {"bypass", false},
        {"callSimEngine", false},
        {"run", false},
        {"stop", false},
        {"idle", false},
        {"quit", false},
        {"setSimulationEngine", false},
        {"message", false},
    };
    Tree tree;
    size_t checked = 0;
    for (const kl::Port::Behaviour& behaviour : tree.control().behaviours()) {
        SCOPED_TRACE(behaviour.name);
        auto* connector = dynamic_cast<kl::ConnectorBase*>(behaviour.connector);
        ASSERT_NE(connector, nullptr);
        auto* directed = dynamic_cast<kl::DirectedConnectorBase*>(behaviour.connector);
        const auto found = local.find(behaviour.name);
        if (found == local.end()) {
            EXPECT_TRUE(behaviour.name == "interrupt" || behaviour.name == "setParameterAttribute");
            EXPECT_TRUE(connector->boundBehaviours().empty());
            EXPECT_FALSE(directed->isLocal());
            continue;
        }
        ++checked;
        EXPECT_EQ(connector->boundBehaviours().normalBehaviours.size(), 1u);
        EXPECT_EQ(directed != nullptr && directed->isLocal(), found->second);
    }
    EXPECT_EQ(checked, local.size());
}

struct ForwardCase {
    const char* label;
    std::function<void(ControlPort&)> call;
    Events expected;
};

TEST(GeneratedControl, CallsReachEachChildOnceInDeclarationOrder)
{
    // Called as the parent calls them, through its port; a local behaviour that also ran on through
    // the runtime's links into the children would reach each child twice.
    const ForwardCase cases[] = {
        {"configure", [](ControlPort& c) { c.configure(kl::Params()); }, eachChild("configure ")},
        {"init", [](ControlPort& c) { c.init(); }, eachChild("init")},
        {"interconnect", [](ControlPort& c) { c.interconnect(); }, eachChild("interconnect")},
        {"reset", [](ControlPort& c) { c.reset(3); }, eachChild("reset 3")},
        {"loadApplicationFile", [](ControlPort& c) { c.loadApplicationFile("app.elf"); },
         eachChild("loadApplicationFile app.elf")},
        {"disconnect", [](ControlPort& c) { c.disconnect(); }, eachChild("disconnect")},
        {"terminate", [](ControlPort& c) { c.terminate(); }, eachChild("terminate")},
        {"step", [](ControlPort& c) { c.step(); }, eachChild("step")},
        {"serializeState", [](ControlPort& c) { c.serializeState("cp", nullptr); }, {}},
        {"getProperty", [](ControlPort& c) { c.getProperty("description"); }, {}},
        {"bypass", [](ControlPort& c) { c.bypass("cmd"); }, {}},
        {"run", [](ControlPort& c) { c.run(); }, {}},
        {"stop", [](ControlPort& c) { c.stop(); }, {}},
        {"idle", [](ControlPort& c) { c.idle(); }, {}},
        {"setSimulationEngine", [](ControlPort& c) { c.setSimulationEngine(nullptr); }, {}},
    };
    for (const ForwardCase& test : cases) {
        SCOPED_TRACE(test.label);
        Tree tree;
        test.call(tree.parent.port);
        EXPECT_EQ(tree.take(), test.expected);
    }
}

// prefix<first> to prefix<last>.
std::vector<std::string> numbered(const std::string& prefix, int first, int last)
{
    std::vector<std::string> names;
    for (int i = first; i <= last; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct TypeCase {
    kl::ComponentFactory* (*getter)();
    const char* componentName;
    const char* componentType;
    const char* description;
    std::vector<std::string> children;
};

TEST(GeneratedControl, EveryTypeAnswersItsPropertiesAndDrivesItsChildrenInOrder)
{
    // Typed from the types' children and property tables.
    const TypeCase cases[] = {
        {G::Halvane_48_CSS_GetFactory, "Halvane_48_CSS", "System", "Halvane-48 Compute Subsystem", kChildren},
        {G::Halvane_48_SysCrtlRegs_GetFactory,
         "Halvane_48_SysCrtlRegs",
         "Peripheral",
         "Halvane_48 System Control Registers",
         {"busdecoder", "pvbusslave"}},
        {G::Halvane_48_SysID_GetFactory,
         "Halvane_48_SysID",
         "Peripheral",
         "Halvane_48 System ID Registers",
         {"busdecoder", "pvbusslave"}},
        {G::MemoryMappedGenericTimer_GetFactory, "MemoryMappedGenericTimer", "Peripheral", "TAV Generic Timer",
         join({{"busctlbase"}, numbered("busbase", 0, 15)})},
        {G::MemoryMappedGenericWatchdog_GetFactory,
         "MemoryMappedGenericWatchdog",
         "Peripheral",
         "TAV Generic Watchdog",
         {"busctlbase", "busrefbase"}},
        {G::KX202_RTC_GetFactory, "KX202_RTC", "SystemIP", "TAV Tessel Real Time Clock(KX202)", {"busslave", "timer"}},
        {G::KX206_L2CC_GetFactory,
         "KX206_L2CC",
         "SystemIP",
         "TAV Tessel Level 2 Cache Controller (KX206)",
         {"cache_handler"}},
        {G::WarningMemory_GetFactory,
         "WarningMemory",
         "Peripheral",
         "Memory that prints warnings, and RAZ/WIs or aborts",
         {"busslave"}},
        {G::Halvane_48_SoC_GetFactory, "Halvane_48_SoC", "System", "Halvane-48 on-chip peripherals model",
         join({{"busdecoder"},
               numbered("uart_", 2, 5),
               numbered("terminal_", 2, 5),
               numbered("gpio_", 0, 7),
               numbered("i2s_gpio_", 0, 1),
               numbered("i2c_gpio_", 0, 4),
               {"msd_config", "msd_mmc", "smsc_91c111", "hostbridge", "reservedMem"}})},
        {G::KX201_Uart_GetFactory,
         "KX201_Uart",
         "SystemIP",
         "TAV Tessel UART(KX201)",
         {"busslave", "clk_divider", "timer"}},
        {G::KX204_GPIO_GetFactory,
         "KX204_GPIO",
         "SystemIP",
         "TAV Tessel General Purpose Input/Output(KX204)",
         {"busslave"}},
        {G::TRNG_GetFactory,
         "TRNG",
         "Peripheral",
         "True Random Number Generator",
         {"busdecoder", "pvbusslave", "timer"}},
    };
    for (const TypeCase& test : cases) {
        SCOPED_TRACE(test.componentName);
        Events events;
        StandInChildren standIns(events);
        ParentPort parent(events);
        kl::ComponentFactory* factory = test.getter();
        std::unique_ptr<kl::ComponentBase> component(factory->instantiate("top:unit", nullptr, kl::Params()));
        factory->release();
        parent.port.connect(component->findPort("$control"));

        EXPECT_EQ(parent.port.getProperty("component_name"), test.componentName);
        EXPECT_EQ(parent.port.getProperty("component_type"), test.componentType);
        EXPECT_EQ(parent.port.getProperty("description"), test.description);
        EXPECT_EQ(parent.port.getProperty("version"), "unreleased");

        // Each child gets the entry named after it, and only that one.
        kl::Params params;
        for (const std::string& child : test.children)
            params.setText(child + ".probe", child);
        parent.port.configure(params);
        parent.port.init();
        parent.port.reset(0);
        parent.port.terminate();
        Events expected;
        for (const char* call : {"configure probe=", "init", "reset 0", "terminate"})
            for (const std::string& child : test.children)
                expected.push_back(child + ": " + call + (call[0] == 'c' ? child : ""));
        EXPECT_EQ(events, expected);
    }
}

TEST(GeneratedControl, ConfigureGivesEachChildItsOwnEntriesBeforeTheDebugObjectExists)
{
    G::Component__Halvane_48_CSS* css = nullptr;
    Tree tree([&css](StandInChildren& standIns) {
        standIns.configureNote = [&css] { return css->debugObject() == nullptr ? " (no debug object)" : " (late)"; };
    });
    css = tree.css.get();
    kl::Params params;
    params.setText("uart_0.out_file", "out.txt");
    params.setText("uart_0.unbuffered_output", "1");
    params.setText("uart_0", "no dot");
    params.setText("uart_1x.baud", "9600");
    params.setText("cluster.cpu0.vfp-enable_at_reset", "true");
    params.setText("diagnostics", "2");
    tree.parent.port.configure(params);

    Events expected = eachChild("configure  (no debug object)");
    expected[0] = "cluster: configure cpu0.vfp-enable_at_reset=true (no debug object)";
    expected[11] = "uart_0: configure out_file=out.txt,unbuffered_output=1 (no debug object)";
    EXPECT_EQ(tree.take(), expected);
    EXPECT_NE(css->debugObject(), nullptr);
}

// Children that lack the behaviour, have no control port or could not be made at all.
TEST(GeneratedControl, ChildrenWithoutTheBehaviourAreSkippedSilently)
{
    Tree tree([](StandInChildren& standIns) {
        standIns.unbound = {
            {"cluster", {Bound::step, Bound::reset}}, {"uart_0", {Bound::step}}, {"reservedMem", {Bound::step}}};
        standIns.portless = {"busdecoder"};
        standIns.missing = {"trng"};
    });
    tree.parent.port.step();
    tree.parent.port.reset(0);
    tree.parent.port.init();
    EXPECT_EQ(tree.take(), concat(concat(eachChild("step", {"cluster", "busdecoder", "uart_0", "trng", "reservedMem"}),
                                         eachChild("reset 0", {"cluster", "busdecoder", "trng"})),
                                  eachChild("init", {"busdecoder", "trng"})));
}

TEST(GeneratedControl, InterruptIsLeftToThePortLinks)
{
    Tree plain;
    EXPECT_TRUE(plain.control().interrupt.boundBehaviours().empty());
    EXPECT_TRUE(plain.parent.port.interrupt.isUnbound());

    // Reached through the runtime's own link to the children, not by a handler of the component.
    Tree tree([](StandInChildren& standIns) { standIns.unbound = {{"uart_1", {Bound::interrupt}}}; });
    tree.parent.port.interrupt();
    EXPECT_EQ(tree.take(), (Events{"uart_1: interrupt"}));
}

TEST(GeneratedControl, FailureInAChildPassesThroughTheParent)
{
    Tree tree([](StandInChildren& standIns) { standIns.throwing = {"l2cc"}; });
    EXPECT_THROW(tree.parent.port.configure(kl::Params()), std::runtime_error);
    EXPECT_EQ(tree.take(), (Events{"cluster: configure ", "busdecoder: configure "}));
    EXPECT_EQ(tree.css->debugObject(), nullptr);
}

TEST(GeneratedControl, InitReleasesHeldBackMessagesBeforeTheChildren)
{
    Tree tree;
    tree.css->messagef(KilnMakeComponent::Warning, "early %d", 1);
    tree.css->message("early 2", KilnMakeComponent::Info);
    tree.parent.port.reset(0);
    EXPECT_EQ(tree.take(), eachChild("reset 0"));
    tree.parent.port.init();
    EXPECT_EQ(tree.take(), concat({"message 0 early 1", "message 1 early 2"}, eachChild("init")));
    tree.css->message("late", KilnMakeComponent::Error);
    EXPECT_EQ(tree.take(), (Events{"message -1 late"}));
}

TEST(GeneratedControl, PriorErrorsAreReportedFatallyBeforeAnyChildIsReset)
{
    for (const bool prior : {false, true}) {
        SCOPED_TRACE(prior);
        Tree tree;
        tree.parent.port.init();
        tree.take();
        if (prior)
            tree.css->notePriorError();
        tree.parent.port.reset(1);
        tree.parent.port.reset(2);
        const Events fatal = prior ? Events{"message -2 Shutting down due to prior errors."} : Events{};
        EXPECT_EQ(tree.take(), concat(concat(fatal, eachChild("reset 1")), concat(fatal, eachChild("reset 2"))));
    }
}

TEST(GeneratedControlDeathTest, PriorErrorsBeforeInitPrintTheQueueAndEndTheProcess)
{
    EXPECT_EXIT(
        {
            Tree tree;
            tree.css->message("queued warning", KilnMakeComponent::Warning);
            tree.css->notePriorError();
            // The lines go to standard output; the check reads standard error.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            tree.parent.port.reset(0);
            std::fprintf(stderr, "reset returned\n");
            std::exit(0);
        },
        testing::KilledBySignal(SIGABRT),
        "^WARNING: queued warning\nFATAL ERROR: Shutting down due to prior errors.\n$");
}

TEST(GeneratedControl, SerializeStateReportsAndReachesNoChild)
{
    Tree tree;
    tree.parent.port.init();
    tree.take();
    tree.parent.port.serializeState("checkpoint", nullptr);
    EXPECT_EQ(tree.take(),
              (Events{"message -1 css : component needs serialization, but it hasn't been implemented yet!\n"}));
}

TEST(GeneratedControl, PropertiesAndDefaultAnswers)
{
    Tree tree;
    const std::map<std::string, std::string> answers = {
        {"component_type", "System"},
        {"component_name", "Halvane_48_CSS"},
        {"description", "Halvane-48 Compute Subsystem"},
        {"default_view", "auto"},
        {"version", "unreleased"},
        {"mtdomains", ""},
        {"Component_type", ""},
        {"no_such_property", ""},
        {"", ""},
    };
    for (const auto& [name, value] : answers)
        EXPECT_EQ(tree.parent.port.getProperty(name), value) << name;
    for (const std::string text : {"", "help", "LoadApp:x"})
        EXPECT_EQ(tree.parent.port.bypass(text), "");
    EXPECT_TRUE(tree.take().empty());
}

TEST(GeneratedControl, OwnMasterBindingsAnswerAloneUntilAParentConnects)
{
    Events events;
    StandInChildren standIns(events);
    kl::ComponentFactory* factory = G::Halvane_48_CSS_GetFactory();
    std::unique_ptr<kl::ComponentBase> css(factory->instantiate("css", nullptr, kl::Params()));
    factory->release();
    auto& control = *dynamic_cast<kl::KLControlProtocol*>(css->findPort("$control"));
    for (kl::ConnectorBase* master :
         std::initializer_list<kl::ConnectorBase*>{&control.message, &control.quit, &control.callSimEngine})
        EXPECT_TRUE(master->isBound());
    EXPECT_EQ(control.callSimEngine("time"), "");
    control.message("nobody listens", 0);
    control.quit();

    // The own binding first, then the connected end, whose result the caller gets.
    ParentPort parent(events);
    parent.port.connect(css->findPort("$control"));
    EXPECT_EQ(control.callSimEngine("time"), "engine answers time");
    control.message("heard", 1);
    EXPECT_EQ(events, (Events{"message 1 heard"}));
}

TEST(GeneratedControl, RepeatedConfigureConfiguresTheChildrenAgainWithOneDebugObject)
{
    Tree tree;
    tree.parent.port.configure(kl::Params());
    const void* first = tree.css->debugObject();
    ASSERT_NE(first, nullptr);
    kl::Params params;
    params.setText("rtc.second", "2");
    tree.parent.port.configure(params);
    EXPECT_EQ(tree.css->debugObject(), first);
    Events second = eachChild("configure ");
    second[10] = "rtc: configure second=2";
    EXPECT_EQ(tree.take(), concat(eachChild("configure "), second));
}

TEST(GeneratedControl, TerminateThenConfigureAgain)
{
    Tree tree;
    tree.parent.port.configure(kl::Params());
    ASSERT_NE(tree.css->debugObject(), nullptr);
    tree.parent.port.terminate();
    EXPECT_EQ(tree.css->debugObject(), nullptr);
    tree.parent.port.configure(kl::Params());
    EXPECT_NE(tree.css->debugObject(), nullptr);
    kl::CAInterfaceMap map;
    tree.parent.port.populateVEXIMap(map, "top.");
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.count("top.css"), 1u);
    tree.parent.port.terminate();
    EXPECT_EQ(tree.css->debugObject(), nullptr);
    EXPECT_EQ(tree.take(), concat(concat(eachChild("configure "), eachChild("terminate")),
                                  concat(eachChild("configure "), eachChild("terminate"))));
}

} // namespace
