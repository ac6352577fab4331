// Control-port handling of a generated component: the binding step, the passing of each control
// call on to the children in declaration order, the default handlers, held-back messages and
// prior errors, over hand-written recording children.
#include "gen/GeneratedControl.h"
#include "runtime/core/DirectedConnectorBase.h"
#include "runtime/core/KilnMakeComponent.h"
#include "tests/gen/GeneratedControlStandIns.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using controltest::Bound;
using controltest::Events;
using controltest::ParentPort;
using controltest::StandInChild;

const KilnMakeComponent::PropertyEntry kProperties[] = {
    {"component_type", "SystemIP", 0},
    {"description", "test component", 0},
    {nullptr, nullptr, 0},
};

// A generated component reduced to what control handling needs: its children in declaration
// order, their control ports, the handlers and recording stand-ins for the model and debug steps.
class Generated : public KilnMakeComponent, public kl::GeneratedControlSteps {
public:
    Generated(const char* name, Events& events, const std::vector<kl::ComponentBase*>& children)
        : KilnMakeComponent(name, nullptr, kl::Params(), kProperties),
          events_(events),
          handlers_(*this, componentInfo_, childPorts_, *this)
    {
        for (kl::ComponentBase* child : children) {
            addSubcomponent(child);
            childPorts_.add(child->getName(), child);
        }
        handlers_.bindControlBehaviours(control_);
    }

    void registerDebug() override { events_.push_back(getName() + ": debug registration"); }
    void populateVEXIMap(kl::CAInterfaceMap&, const std::string& prefix) override
    {
        events_.push_back(getName() + ": map " + prefix);
    }
    void releaseDebug() override { events_.push_back(getName() + ": debug release"); }

    kl::KLControlProtocol& control() { return control_; }

private:
    Events& events_;
    kl::ChildControlPorts childPorts_;
    kl::GeneratedControl handlers_;
};

// A component with the named stand-in children, driven through a parent port.
struct Tree {
    explicit Tree(const std::vector<std::string>& names, std::map<std::string, std::set<Bound>> unbound = {})
        : parent(events)
    {
        std::vector<kl::ComponentBase*> children;
        for (const std::string& name : names)
            children.push_back(new StandInChild(name, events, unbound[name]));
        component = std::make_unique<Generated>("board:css", events, children);
        parent.port.connect(component->findPort("$control"));
    }
    Events take()
    {
        Events taken;
        taken.swap(events);
        return taken;
    }

    Events events;
    ParentPort parent;
    std::unique_ptr<Generated> component;
};

const std::vector<std::string> kThree = {"cluster", "uart_0", "uart_1"};

TEST(GeneratedControl, BindingStepBindsNineteenAndMarksElevenLocal)
{
    // Typed from the handler table: the behaviours the component answers itself, and which of them
    // never run on into the links.
    const std::map<std::string, bool> expected = {
        {"configure", true}, {"init", true}, {"interconnect", true}, {"reset", true}, {"loadApplicationFile", true},
        {"serializeState", true}, {"disconnect", true}, {"terminate", true}, {"populateVEXIMap", true},
        {"step", true}, {"getProperty", true}, {"bypass", false}, {"callSimEngine", false}, {"run", false},
        {"stop", false}, {"idle", false}, {"quit", false}, {"setSimulationEngine", false}, {"message", false},
    };
    Tree tree(kThree);
    for (const kl::Port::Behaviour& behaviour : tree.component->control().behaviours()) {
        SCOPED_TRACE(behaviour.name);
        auto* connector = dynamic_cast<kl::ConnectorBase*>(behaviour.connector);
        ASSERT_NE(connector, nullptr);
        const auto found = expected.find(behaviour.name);
        if (found == expected.end()) {
            EXPECT_TRUE(behaviour.name == "interrupt" || behaviour.name == "setParameterAttribute");
            EXPECT_TRUE(connector->boundBehaviours().empty());
            continue;
        }
        EXPECT_EQ(connector->boundBehaviours().normalBehaviours.size(), 1u);
        auto* directed = dynamic_cast<kl::DirectedConnectorBase*>(behaviour.connector);
        EXPECT_EQ(directed != nullptr && directed->isLocal(), found->second);
    }
}

struct ForwardCase {
    const char* label;
    std::function<void(IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F&)> call;
    // What the component and its children record, in order.
    Events expected;
};

TEST(GeneratedControl, CallsReachTheChildrenOnceInDeclarationOrder)
{
    const ForwardCase cases[] = {
        {"configure", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.configure(kl::Params()); },
         {"cluster: configure ", "uart_0: configure ", "uart_1: configure ", "css: debug registration"}},
        {"init", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.init(); }, {"cluster: init", "uart_0: init", "uart_1: init"}},
        {"interconnect", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.interconnect(); },
         {"cluster: interconnect", "uart_0: interconnect", "uart_1: interconnect"}},
        {"reset", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.reset(3); },
         {"cluster: reset 3", "uart_0: reset 3", "uart_1: reset 3"}},
        {"loadApplicationFile", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.loadApplicationFile("app.elf"); },
         {"cluster: loadApplicationFile app.elf", "uart_0: loadApplicationFile app.elf",
          "uart_1: loadApplicationFile app.elf"}},
        {"disconnect", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.disconnect(); },
         {"cluster: disconnect", "uart_0: disconnect", "uart_1: disconnect"}},
        {"terminate", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.terminate(); },
         {"cluster: terminate", "uart_0: terminate", "uart_1: terminate", "css: debug release"}},
        {"step", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.step(); }, {"cluster: step", "uart_0: step", "uart_1: step"}},
        {"populateVEXIMap",
         [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) {
             kl::CAInterfaceMap map;
             c.populateVEXIMap(map, "top.");
         },
         {"css: map top."}},
        {"serializeState", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.serializeState("cp", nullptr); }, {}},
        {"getProperty", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.getProperty("description"); }, {}},
        {"bypass", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.bypass("cmd"); }, {}},
        {"run", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.run(); }, {}},
        {"stop", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.stop(); }, {}},
        {"idle", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.idle(); }, {}},
        {"setSimulationEngine", [](IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& c) { c.setSimulationEngine(nullptr); }, {}},
    };
    for (const ForwardCase& test : cases) {
        SCOPED_TRACE(test.label);
        // Called the way the parent calls it: through its port, connected to "$control".
        Tree tree(kThree);
        test.call(tree.parent.port);
        Events seen = tree.take();
        // serializeState reports through message, which is held back here.
        EXPECT_EQ(seen, test.expected);
    }
}

TEST(GeneratedControl, ConfigureGivesEachChildOnlyItsOwnEntries)
{
    Tree tree({"cluster", "uart_0", "uart_1", "uart_0x"});
    kl::Params params;
    params.setText("uart_0.out_file", "out.txt");
    params.setText("uart_0.unbuffered_output", "1");
    params.setText("uart_1x.baud", "9600");
    params.setText("uart_0", "no dot");
    params.setText("cluster.cpu0.vfp.enable", "true");
    params.setText("own_parameter", "5");
    tree.parent.port.configure(params);
    EXPECT_EQ(tree.take(), (Events{"cluster: configure cpu0.vfp.enable=true",
                                   "uart_0: configure out_file=out.txt,unbuffered_output=1", "uart_1: configure ",
                                   "uart_0x: configure ", "css: debug registration"}));
}

TEST(GeneratedControl, ChildWithoutTheBehaviourIsSkippedSilently)
{
    Tree tree(kThree, {{"cluster", {Bound::step, Bound::reset}}, {"uart_0", {Bound::step}}});
    tree.parent.port.step();
    tree.parent.port.reset(0);
    EXPECT_EQ(tree.take(), (Events{"uart_1: step", "uart_0: reset 0", "uart_1: reset 0"}));
}

TEST(GeneratedControl, ChildWithoutControlPortGetsTheNullPortAndIsSkipped)
{
    Events events;
    auto* portless = new kl::ComponentWithPorts("portless");
    auto* after = new StandInChild("after", events);
    Generated component("css", events, {portless, after});
    component.control().init();
    EXPECT_EQ(events, (Events{"after: init"}));
}

TEST(GeneratedControl, InterruptIsLeftToThePortLinks)
{
    Tree tree({"cluster", "uart_0"}, {{"uart_0", {Bound::interrupt}}});
    kl::ConnectorBase& own = tree.component->control().interrupt;
    EXPECT_TRUE(own.boundBehaviours().empty());
    tree.parent.port.interrupt();
    // Reached through the runtime's own link to the children, not by a handler of the component.
    EXPECT_EQ(tree.take(), (Events{"uart_0: interrupt"}));

    Tree plain(kThree);
    EXPECT_TRUE(plain.parent.port.interrupt.isUnbound());
}

TEST(GeneratedControl, FailureInAChildPassesThroughTheParent)
{
    Events events;
    Generated component("css", events,
                        {new StandInChild("first", events), new controltest::ThrowingChild("bad", events),
                         new StandInChild("last", events)});
    EXPECT_THROW(component.control().configure(kl::Params()), std::runtime_error);
    EXPECT_EQ(events, (Events{"first: configure "}));
}

TEST(GeneratedControl, InitReleasesHeldBackMessagesBeforeTheChildren)
{
    Tree tree(kThree);
    tree.component->messagef(KilnMakeComponent::Warning, "early %d", 1);
    tree.component->message("early 2", KilnMakeComponent::Info);
    tree.parent.port.reset(0);
    EXPECT_EQ(tree.take(), (Events{"cluster: reset 0", "uart_0: reset 0", "uart_1: reset 0"}));
    tree.parent.port.init();
    EXPECT_EQ(tree.take(), (Events{"message 0 early 1", "message 1 early 2", "cluster: init", "uart_0: init",
                                   "uart_1: init"}));
    tree.component->message("late", KilnMakeComponent::Error);
    EXPECT_EQ(tree.take(), (Events{"message -1 late"}));
}

TEST(GeneratedControl, PriorErrorsAreReportedFatallyBeforeAnyChildIsReset)
{
    for (const bool prior : {false, true}) {
        SCOPED_TRACE(prior);
        Tree tree(kThree);
        tree.parent.port.init();
        tree.take();
        if (prior)
            tree.component->notePriorError();
        tree.parent.port.reset(1);
        Events expected = {"cluster: reset 1", "uart_0: reset 1", "uart_1: reset 1"};
        if (prior)
            expected.insert(expected.begin(), "message -2 Shutting down due to prior errors.");
        EXPECT_EQ(tree.take(), expected);
    }
}

TEST(GeneratedControlDeathTest, PriorErrorsBeforeInitPrintTheQueueAndEndTheProcess)
{
    EXPECT_EXIT(
        {
            Tree tree(kThree);
            tree.component->message("queued warning", KilnMakeComponent::Warning);
            tree.component->notePriorError();
            // The printed lines go to standard output; the check reads standard error.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            tree.parent.port.reset(0);
            std::fprintf(stderr, "reset returned\n");
            std::exit(0);
        },
        testing::KilledBySignal(SIGABRT),
        "WARNING: queued warning\nFATAL ERROR: Shutting down due to prior errors.\n$");
}

TEST(GeneratedControl, SerializeStateReportsAndReachesNoChild)
{
    Tree tree(kThree);
    tree.parent.port.init();
    tree.take();
    tree.parent.port.serializeState("checkpoint", nullptr);
    EXPECT_EQ(tree.take(),
              (Events{"message -1 css : component needs serialization, but it hasn't been implemented yet!\n"}));
}

TEST(GeneratedControl, PropertiesAndDefaultAnswers)
{
    Tree tree(kThree);
    EXPECT_EQ(tree.parent.port.getProperty("component_type"), "SystemIP");
    EXPECT_EQ(tree.parent.port.getProperty("no_such_property"), "");
    EXPECT_EQ(tree.parent.port.getProperty(""), "");
    for (const std::string text : {"", "help", "LoadApp:x"})
        EXPECT_EQ(tree.parent.port.bypass(text), "");
    EXPECT_TRUE(tree.take().empty());
}

TEST(GeneratedControl, OwnMasterBindingsRunFirstAndTheParentAnswersLast)
{
    Events events;
    Generated component("css", events, {});
    kl::KLControlProtocol& control = component.control();
    // Not connected: the component's own defaults answer.
    for (kl::ConnectorBase* master :
         std::initializer_list<kl::ConnectorBase*>{&control.message, &control.quit, &control.callSimEngine})
        EXPECT_TRUE(master->isBound());
    EXPECT_EQ(control.callSimEngine("time"), "");
    control.message("nobody listens", 0);
    control.quit();

    ParentPort parent(events);
    parent.port.connect(component.findPort("$control"));
    EXPECT_EQ(control.callSimEngine("time"), "engine answers time");
    control.message("heard", 1);
    EXPECT_EQ(events, (Events{"message 1 heard"}));
}

TEST(GeneratedControl, TerminateThenConfigureAgainRunsBothAgain)
{
    Tree tree({"child"});
    tree.parent.port.configure(kl::Params());
    tree.parent.port.terminate();
    tree.parent.port.configure(kl::Params());
    tree.parent.port.terminate();
    EXPECT_EQ(tree.take(),
              (Events{"child: configure ", "css: debug registration", "child: terminate", "css: debug release",
                      "child: configure ", "css: debug registration", "child: terminate", "css: debug release"}));
}

} // namespace
