#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/NullPort.h"
#include "runtime/core/Port.h"
#include "runtime/core/TypedConnector.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace fixture {

struct SignalPort : kl::Port {
    kl::MasterConnector<void(bool)> setValue;
    SignalPort() { addBehaviour("setValue", &setValue); }
};

class Widget : public kl::ComponentWithPorts {
public:
    explicit Widget(const std::string& name) : ComponentWithPorts(name)
    {
        publishPeerPort("b", &b);
        publishPeerPort("a", &a);
    }
    kl::Port a;
    SignalPort b;
};

// Logs its destruction and how many children its parent still lists then.
class Child : public kl::ComponentWithPorts {
public:
    Child(const std::string& name, std::vector<std::string>& log) : ComponentWithPorts(name), log_(log) {}
    ~Child() override
    {
        auto* parent = dynamic_cast<kl::ComponentWithPorts*>(getParent());
        log_.push_back(getName() + "/" + std::to_string(parent ? parent->subcomponents().size() : 0));
    }

private:
    std::vector<std::string>& log_;
};

struct Iface : eslapi::CAInterface {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

std::string address(const void* p)
{
    std::ostringstream text;
    text << p;
    return text.str();
}

TEST(ComponentWithPortsTest, NamesAndTypeNames)
{
    kl::ComponentWithPorts top("top");
    auto* widget = new Widget("w");
    top.addSubcomponent(widget);
    EXPECT_EQ(widget->getParent(), &top);
    EXPECT_EQ(widget->getHierarchicalName(), "top.w");
    EXPECT_EQ(widget->b.getHierarchicalName(), "top.w.b");
    EXPECT_EQ(widget->b.setValue.getHierarchicalName(), "top.w.b.setValue");
    EXPECT_EQ(widget->getTypeName(), "fixture::Widget");
    EXPECT_EQ(top.getTypeName(), "kl::ComponentWithPorts");
    EXPECT_EQ(widget->b.getTypeName(), "fixture::SignalPort");
}

TEST(ComponentWithPortsTest, DuplicatePortNameKeepsTheFirstAndStillAdoptsTheSecond)
{
    kl::ComponentWithPorts top("top");
    kl::Port first;
    SignalPort second;
    EXPECT_TRUE(top.publishPeerPort("irq", &first));

    testsupport::OutputCapture out;
    EXPECT_TRUE(top.publishPeerPort("irq", &second));
    EXPECT_EQ(out.stop(), "publishPeerPort(irq, (unpublished port) @" + address(&second) +
                              ") : a port with that name already exists!\n");

    EXPECT_EQ(top.lookupPort("irq"), &first);
    EXPECT_EQ(top.publishedPorts().size(), 1u);
    EXPECT_EQ(second.getName(), "irq");
    EXPECT_EQ(second.getParent(), &top);

    // A published port shows its current name in the message.
    kl::ComponentWithPorts other("other");
    testsupport::OutputCapture again;
    other.publishPeerPort("x", &first);
    other.publishPeerPort("x", &second);
    EXPECT_EQ(again.stop(),
              "publishPeerPort(x, top.irq @" + address(&second) + ") : a port with that name already exists!\n");
}

TEST(ComponentWithPortsTest, FindPortMissListsPublishedPortsAndGivesTheNullPort)
{
    kl::ComponentWithPorts top("top");
    auto* widget = new Widget("w");
    top.addSubcomponent(widget);

    testsupport::OutputCapture out;
    kl::Port* found = widget->findPort("nope");
    EXPECT_EQ(out.stop(), "findPort() failed for 'nope' in top.w (fixture::Widget)\n"
                          "Published ports are:\n"
                          "\ta\tkl::Port\n"
                          "\tb\tfixture::SignalPort\n");
    EXPECT_EQ(found, kl::NullPort::instance());
    EXPECT_EQ(widget->lookupPort("nope"), nullptr);
    EXPECT_EQ(widget->findPort("b"), &widget->b);

    // Every miss, in any component, gives the one null port.
    kl::ComponentWithPorts empty("empty");
    testsupport::OutputCapture second;
    EXPECT_EQ(empty.findPort("x"), found);
    EXPECT_EQ(second.stop(), "findPort() failed for 'x' in empty (kl::ComponentWithPorts)\n"
                             "Published ports are:\n");
}

TEST(ComponentWithPortsTest, NullPortConnectsToNothing)
{
    kl::NullPort* null = kl::NullPort::instance();
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null, kl::NullPort::instance());
    SignalPort port;
    EXPECT_FALSE(null->connect(&port));
    EXPECT_FALSE(null->connect(&port, kl::EdgeLabelPtr()));
    EXPECT_FALSE(null->connect(null));
    EXPECT_FALSE(null->isCompatible(&port));
    EXPECT_TRUE(null->connectionChanging().peers().empty());
    EXPECT_TRUE(port.connectionChanging().peers().empty());
    EXPECT_TRUE(port.setValue.connectedTo().empty());
}

struct ChangeCounter {
    void changed() { ++*count; }
    int* count;
};

TEST(ComponentWithPortsTest, PortsConnectedToTheNullPortStayAlone)
{
    // Two unrelated ports wired to what failed lookups returned: neither hears the other's connections.
    kl::NullPort* null = kl::NullPort::instance();
    SignalPort first;
    SignalPort second;
    int firstChanges = 0;
    int secondChanges = 0;
    ChangeCounter firstCounter{&firstChanges};
    ChangeCounter secondCounter{&secondChanges};
    kl::bindMemberBehaviour<&ChangeCounter::changed>(first.connectionChanged(), &firstCounter);
    kl::bindMemberBehaviour<&ChangeCounter::changed>(second.connectionChanged(), &secondCounter);

    EXPECT_FALSE(first.connect(null));
    EXPECT_FALSE(second.connect(null, kl::EdgeLabelPtr()));
    EXPECT_TRUE(first.connectionChanged().peers().empty());
    EXPECT_TRUE(null->connectionChanged().peers().empty());
    EXPECT_EQ(firstChanges, 0);
    EXPECT_EQ(secondChanges, 0);

    // A real connection of one of them reaches its own handler only.
    SignalPort peer;
    EXPECT_TRUE(second.connect(&peer));
    EXPECT_EQ(firstChanges, 0);
    EXPECT_GT(secondChanges, 0);
}

TEST(ComponentWithPortsTest, ElementNamesOfPortArrays)
{
    kl::ComponentWithPorts top("top");
    kl::Port irq2;
    kl::Port irqMinus;
    EXPECT_TRUE(top.publishPeerPort("irq", &irq2, 2));
    EXPECT_EQ(irq2.getName(), "irq[2]");
    EXPECT_EQ(top.lookupPort("irq[2]"), &irq2);
    EXPECT_EQ(top.lookupPort("irq", 2), &irq2);
    EXPECT_EQ(top.findPort("irq", 2), &irq2);

    top.publishPeerPort("irq[-1]", &irqMinus);
    EXPECT_EQ(top.lookupPort("irq", -1), &irqMinus);
    EXPECT_EQ(top.lookupPort("irq", 10), nullptr);

    testsupport::OutputCapture out;
    EXPECT_EQ(top.findPort("irq", 7), kl::NullPort::instance());
    EXPECT_EQ(out.stop().rfind("findPort() failed for 'irq[7]' in top (kl::ComponentWithPorts)\n", 0), 0u);

    kl::Port big;
    top.publishPeerPort("irq", &big, 4294967295u);
    EXPECT_EQ(big.getName(), "irq[4294967295]");
}

TEST(ComponentWithPortsTest, UnpublishingPorts)
{
    kl::ComponentWithPorts top("top");
    kl::Port p0, p2, shared;
    top.publishPeerPort("irq", &p0, 0);
    top.publishPeerPort("irq", &p2, 2);
    top.publishPeerPort("z", &shared);
    top.publishPeerPort("m", &shared);

    top.unpublishPortArray("irq", 0);
    EXPECT_EQ(top.publishedPorts().size(), 4u);
    top.unpublishPortArray("irq", 3); // irq[1] is missing and skipped
    EXPECT_EQ(top.lookupPort("irq", 0), nullptr);
    EXPECT_EQ(top.lookupPort("irq", 2), nullptr);

    // The first entry in name order goes.
    EXPECT_TRUE(top.unpublishPort(&shared));
    EXPECT_EQ(top.lookupPort("m"), nullptr);
    EXPECT_EQ(top.lookupPort("z"), &shared);
    EXPECT_EQ(top.unpublishPort("z"), &shared);
    EXPECT_EQ(top.unpublishPort("z"), nullptr);
    EXPECT_FALSE(top.unpublishPort(&shared));
    EXPECT_TRUE(top.publishedPorts().empty());
}

TEST(ComponentWithPortsTest, PublicationOrderKeepsFirstPublicationsAndForgetsUnpublishedNames)
{
    kl::ComponentWithPorts top("top");
    kl::Port z, a, dup, p0, p1, shared;
    top.publishPeerPort("z", &z);
    top.publishPeerPort("a", &a);
    testsupport::OutputCapture quiet;
    top.publishPeerPort("z", &dup);
    quiet.stop();
    top.publishPeerPort("irq", &p1, 1);
    top.publishPeerPort("irq", &p0, 0);
    top.publishPeerPort("m", &shared);
    top.publishPeerPort("b", &shared);
    EXPECT_EQ(top.publicationOrder(), (std::vector<std::string>{"z", "a", "irq[1]", "irq[0]", "m", "b"}));

    top.unpublishPort("a");
    top.unpublishPortArray("irq", 2);
    top.unpublishPort(&shared); // "b", the first in name order
    EXPECT_EQ(top.publicationOrder(), (std::vector<std::string>{"z", "m"}));
    top.publishPeerPort("a", &a);
    EXPECT_EQ(top.publicationOrder(), (std::vector<std::string>{"z", "m", "a"}));
}

TEST(ComponentWithPortsTest, DebugInterfacesAreCollectedUnderThePrefix)
{
    kl::ComponentWithPorts top("top");
    auto* board = new kl::ComponentWithPorts("board");
    top.addSubcomponent(board);
    Iface own, core, later, callers;
    board->addVEXIInterface("", &own);
    board->addVEXIInterface("core", &core);
    board->addVEXIInterface("core", &later); // the first registration stays
    EXPECT_EQ(board->vexiInterfaces().size(), 2u);

    kl::VEXIMap map;
    map["top.board.core"] = &callers; // the caller's entry stays too
    board->populateVEXIMap(map, "top.");
    EXPECT_EQ(map, (kl::VEXIMap{{"top.board", &own}, {"top.board.core", &callers}}));

    kl::VEXIMap fresh;
    board->populateVEXIMap(fresh, "top.board.");
    EXPECT_EQ(fresh, (kl::VEXIMap{{"top.board.board", &own}, {"top.board.board.core", &core}}));

    // The parent's own walk does not reach the child's interfaces.
    kl::VEXIMap fromTop;
    top.populateVEXIMap(fromTop, "");
    EXPECT_TRUE(fromTop.empty());

    EXPECT_EQ(board->removeVEXIInterface("core"), &core);
    EXPECT_EQ(board->removeVEXIInterface("core"), nullptr);
    EXPECT_EQ(board->removeVEXIInterface(""), &own);
}

TEST(ComponentWithPortsTest, ChildrenAreDeletedFirstAddedFirstWithTheListIntact)
{
    std::vector<std::string> log;
    auto* parent = new kl::ComponentWithPorts("parent");
    parent->addSubcomponent(new Child("c1", log));
    parent->addSubcomponent(new Child("c2", log));
    parent->addSubcomponent(new Child("c3", log));
    delete parent;
    EXPECT_EQ(log, (std::vector<std::string>{"c1/3", "c2/3", "c3/3"}));
}

TEST(ComponentWithPortsTest, RemovedChildIsNeitherOwnedNorReparented)
{
    struct Hooked : kl::ComponentWithPorts {
        using ComponentWithPorts::ComponentWithPorts;
        std::vector<std::string> events;
        void onSubcomponentAdded(kl::ComponentBase* c) override { events.push_back("added " + c->getName()); }
        void onSubcomponentRemoved(kl::ComponentBase* c) override { events.push_back("removed " + c->getName()); }
    };
    std::vector<std::string> log;
    Hooked parent("parent");
    Child kept("kept", log);
    auto* owned = new Child("owned", log);
    parent.addSubcomponent(&kept);
    parent.addSubcomponent(owned);
    parent.addSubcomponent(&kept);
    parent.removeSubcomponent(&kept); // every occurrence
    EXPECT_EQ(parent.subcomponents(), (std::vector<kl::ComponentBase*>{owned}));
    EXPECT_EQ(kept.getParent(), &parent);
    EXPECT_EQ(parent.events, (std::vector<std::string>{"added kept", "added owned", "added kept", "removed kept"}));
    parent.removeSubcomponent(&kept); // absent: nothing to remove
    EXPECT_EQ(parent.subcomponents().size(), 1u);
}

} // namespace fixture
