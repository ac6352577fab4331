/*
 * Exercises how ports register, pair, link and unlink their behaviours, and how they report, clone
 * and dump themselves. The port structs register their connector members by name in their
 * constructors, and connecting two ports pairs the behaviours by those names. The tests then
 * inspect both ends with linkCount and linkedBehaviours, or call a connector whose far end is
 * bound to a Counter. Cases that end the process run in a child, so the parent can compare its
 * exit status and output.
 */
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/Port.h"
#include "runtime/core/TypedConnector.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace porttest {

using kl::Port;

// A port of three behaviours, one of each family.
struct BusPort : Port {
    // Runs with the direction of connect: after a.connect(&b), calling a.read runs what is bound
    // to b.read.
    kl::SlaveConnector<int(int)> read;
    // Runs against the direction of connect: after a.connect(&b), calling b.irq reaches a binding
    // on a.irq. The link is still recorded as coming from a, so it shows up in
    // b.irq.connectedFrom().
    kl::MasterConnector<void(int)> irq;
    kl::PeerConnector<void(int)> sync;

    BusPort()
    {
        // The string is the key by which connect, disconnect and findBehaviour match behaviours,
        // so it must be spelled the same in both port classes. The port keeps the address of the
        // member, not a copy. The order of these calls is the order of behaviours().
        addBehaviour("read", &read);
        addBehaviour("irq", &irq);
        addBehaviour("sync", &sync);
    }
};

// The same protocol without "irq" and with an extra behaviour.
struct NarrowPort : Port {
    kl::SlaveConnector<int(int)> read;
    kl::PeerConnector<void(int)> sync;
    // BusPort has no behaviour of this name, so this one can never be paired with it.
    kl::SlaveConnector<void()> reset;

    NarrowPort()
    {
        addBehaviour("read", &read);
        addBehaviour("sync", &sync);
        addBehaviour("reset", &reset);
    }
};

// Bound by address, so an instance must still exist whenever a connector bound to it is called.
struct Counter {
    int reads = 0;
    int irqs = 0;
    int syncs = 0;
    // Returns v + 1 so that a caller can tell a real call from an echoed argument: read(41) must
    // give 42.
    int onRead(int v)
    {
        ++reads;
        return v + 1;
    }
    void onIrq(int) { ++irqs; }
    void onSync(int) { ++syncs; }
};

// Counts links, not distinct peers: two connects between the same ports give 2. Directed
// connectors record links in two lists, one for each direction, and both are added so that the
// result doesn't depend on which side connected. A connectable of neither family counts as 0.
size_t linkCount(const kl::Connectable* c)
{
    if (const kl::DirectedConnectorBase* d = c->asDirectedConnector())
        return d->connectedTo().size() + d->connectedFrom().size();
    if (const kl::PeerConnectorBase* p = c->asPeerConnector())
        return p->peers().size();
    return 0;
}

// Counts behaviours with at least one link, so a BusPort connected twice to another still yields
// 3. The two notification behaviours are not part of behaviours(), which is why tests check their
// peers separately.
size_t linkedBehaviours(const Port& port)
{
    size_t n = 0;
    for (const Port::Behaviour& b : port.behaviours())
        n += linkCount(b.connector) != 0 ? 1 : 0;
    return n;
}

// Formats the pointer through a stream, giving the same text as the addresses in the dumps it is
// compared with.
std::string address(const void* p)
{
    std::ostringstream text;
    text << p;
    return text.str();
}

// Converts to the ConnectorBase part first: with several base classes, its address can differ from
// that of the whole object, and the dumps are expected to show this one.
std::string address(const kl::ConnectorBase& c)
{
    return address(static_cast<const void*>(&c));
}

// behaviours() must hold just the three registered entries, although the notification behaviours
// already exist, with names and the port as parent.
TEST(PortTest, StartsUnpublishedWithNamedAndParentedBehaviours)
{
    BusPort port;
    EXPECT_EQ(port.getName(), "(unpublished port)");
    EXPECT_EQ(port.getProtocolID(), "");
    ASSERT_EQ(port.behaviours().size(), 3u);
    EXPECT_EQ(port.read.getName(), "read");
    EXPECT_EQ(port.read.getParent(), &port);
    EXPECT_EQ(port.connectionChanging().getName(), "portConnectionChanging");
    EXPECT_EQ(port.connectionChanged().getParent(), &port);
    EXPECT_EQ(port.findBehaviour("sync")->connector, &port.sync);
    // A missing name yields the end iterator, so a result must be compared with end() before it is
    // dereferenced.
    EXPECT_EQ(port.findBehaviour("absent"), port.behaviours().end());
    EXPECT_EQ(port.asPort(), &port);
}

// Adding a name twice is not refused and does not replace the earlier entry: both stay in the
// list, and lookup stops at the first.
TEST(PortTest, FindBehaviourReturnsTheFirstOfTwoSameNamedEntries)
{
    Port port;
    kl::SlaveConnector<void()> first;
    kl::SlaveConnector<void()> second;
    port.addBehaviour("x", &first);
    port.addBehaviour("x", &second);
    EXPECT_EQ(port.behaviours().size(), 2u);
    EXPECT_EQ(port.findBehaviour("x")->connector, &first);
}

// connect is more lenient than isCompatible: a name that the peer lacks is skipped by the first
// but makes the second fail. A false from isCompatible therefore doesn't mean that connect will
// fail.
TEST(PortTest, ConnectLinksCommonNamesWhileIsCompatibleRefusesMissingOnes)
{
    BusPort bus;
    NarrowPort narrow;
    Counter target;
    kl::bindMemberBehaviour<&Counter::onRead>(narrow.read, &target);

    EXPECT_FALSE(bus.isCompatible(&narrow)); // "irq" is missing on the peer
    EXPECT_FALSE(narrow.isCompatible(&bus)); // so is "reset"
    ASSERT_TRUE(bus.connect(&narrow));

    EXPECT_EQ(bus.read.connectedTo().size(), 1u);
    EXPECT_EQ(bus.sync.peers().size(), 1u);
    // Neither irq nor reset has a counterpart, so both stay without links while read and sync are
    // joined.
    EXPECT_EQ(linkCount(&bus.irq), 0u);
    EXPECT_EQ(linkCount(&narrow.reset), 0u);
    EXPECT_EQ(bus.read(41), 42);
    EXPECT_EQ(target.reads, 1);
}

// The check goes through the behaviours of the port it is called on. An empty port therefore fits
// any BusPort, as there is nothing to look up, while the reverse fails at the first missing name.
TEST(PortTest, IsCompatibleChecksEachBehaviourPair)
{
    BusPort a;
    BusPort b;
    Port empty;
    EXPECT_TRUE(a.isCompatible(&b));
    EXPECT_TRUE(empty.isCompatible(&a));
    EXPECT_FALSE(a.isCompatible(&empty));

    // Has the same names and signatures as BusPort, so the direction of read is the only thing
    // that can make the check fail.
    struct FlippedPort : Port {
        kl::MasterConnector<int(int)> read; // wrong direction
        kl::MasterConnector<void(int)> irq;
        kl::PeerConnector<void(int)> sync;
        FlippedPort()
        {
            addBehaviour("read", &read);
            addBehaviour("irq", &irq);
            addBehaviour("sync", &sync);
        }
    } flipped;
    EXPECT_FALSE(a.isCompatible(&flipped));
}

// A lone connector is connectable but is not a port, and a null peer is refused as well. All of
// these calls return false instead of ending the process.
TEST(PortTest, PeersThatAreNotPortsAreRefused)
{
    BusPort port;
    kl::SlaveConnector<int(int)> connector;
    EXPECT_FALSE(port.connect(&connector));
    EXPECT_FALSE(port.connect(&connector, kl::EdgeLabelPtr()));
    EXPECT_FALSE(port.connect(nullptr));
    EXPECT_FALSE(port.isCompatible(&connector));
    EXPECT_FALSE(port.disconnect(&connector));
    // A refused call must not leave anything half done, neither on the behaviours nor on the
    // notification link.
    EXPECT_EQ(linkedBehaviours(port), 0u);
    EXPECT_TRUE(port.connectionChanging().peers().empty());
}

// Records each notification with how many behaviours of the connecting port
// are linked and whether the notification behaviours are connected.
struct NotificationLog {
    // Must be set before the first notification arrives, since record dereferences it without a
    // check.
    const Port* watched = nullptr;
    std::vector<std::string> events;

    // Takes a snapshot at the moment of the call. The state always comes from the watched port,
    // whichever side is notified, so the events of both sides can be compared directly.
    void record(const char* who, const char* what)
    {
        // The accessor is called on a non-const port, hence the cast; only the number of peers is
        // read through it.
        auto& changing = const_cast<Port*>(watched)->connectionChanging();
        events.push_back(std::string(who) + " " + what + " links=" + std::to_string(linkedBehaviours(*watched)) +
                         " notify=" + std::to_string(changing.peers().size()));
    }
};

struct Handlers {
    NotificationLog* log;
    const char* who;
    void changing() { log->record(who, "changing"); }
    void changed() { log->record(who, "changed"); }

    // Binds this object's address, so it must stay in place as long as the port may notify.
    void bindTo(Port& port)
    {
        kl::bindMemberBehaviour<&Handlers::changing>(port.connectionChanging(), this);
        kl::bindMemberBehaviour<&Handlers::changed>(port.connectionChanged(), this);
    }
};

// The notification behaviours are linked first and unlinked last. That is why notify is 1 in all
// eight events, even where links is 0, and why one notification reaches the handlers of both
// ports.
TEST(PortTest, BothSidesAreNotifiedAroundLinkingAndUnlinking)
{
    BusPort a;
    BusPort b;
    NotificationLog log;
    log.watched = &a;
    Handlers onA{&log, "a"};
    Handlers onB{&log, "b"};
    onA.bindTo(a);
    onB.bindTo(b);

    ASSERT_TRUE(a.connect(&b));
    // links goes from 0 straight to 3 between the two rounds: "changing" comes before the first
    // behaviour is linked, and "changed" after the last.
    EXPECT_EQ(log.events, (std::vector<std::string>{"a changing links=0 notify=1", "b changing links=0 notify=1",
                                                    "a changed links=3 notify=1", "b changed links=3 notify=1"}));

    log.events.clear();
    ASSERT_TRUE(a.disconnect(&b));
    EXPECT_EQ(log.events, (std::vector<std::string>{"a changing links=3 notify=1", "b changing links=3 notify=1",
                                                    "a changed links=0 notify=1", "b changed links=0 notify=1"}));
    // The notification link is gone once disconnect has returned, though it was still there during
    // the "changed" calls.
    EXPECT_TRUE(a.connectionChanging().peers().empty());
    EXPECT_TRUE(b.connectionChanged().peers().empty());
}

TEST(PortTest, UnboundNotificationsAreNotCalled)
{
    // A call of an unbound behaviour would report on stderr.
    BusPort a;
    BusPort b;
    // Descriptor 2 is stderr and 1 is stdout. Both are captured before connecting, so output from
    // either step would be seen.
    testsupport::OutputCapture err(2);
    testsupport::OutputCapture out(1);
    ASSERT_TRUE(a.connect(&b));
    ASSERT_TRUE(a.disconnect(&b));
    EXPECT_EQ(out.stop(), "");
    EXPECT_EQ(err.stop(), "");
}

// The names that connect skipped are skipped again here, and disconnect still returns true.
TEST(PortTest, DisconnectUndoesEveryLinkAndSkipsMissingNames)
{
    BusPort bus;
    NarrowPort narrow;
    Counter target;
    kl::bindMemberBehaviour<&Counter::onRead>(narrow.read, &target);
    ASSERT_TRUE(bus.connect(&narrow));
    ASSERT_TRUE(bus.disconnect(&narrow));
    EXPECT_EQ(linkedBehaviours(bus), 0u);
    EXPECT_EQ(linkedBehaviours(narrow), 0u);
    // The only binding sits on narrow.read, so without the link bus.read has nothing left to call.
    EXPECT_TRUE(bus.read.isUnbound());
    EXPECT_TRUE(bus.connectionChanging().peers().empty());
    EXPECT_TRUE(narrow.connectionChanging().peers().empty());
}

// Links are not deduplicated, but disconnect removes every link to the given peer and not just the
// latest one.
TEST(PortTest, ConnectingTwiceLinksTwiceAndOneDisconnectRemovesBoth)
{
    BusPort a;
    BusPort b;
    Counter onB;
    kl::bindMemberBehaviour<&Counter::onRead>(b.read, &onB);
    ASSERT_TRUE(a.connect(&b));
    ASSERT_TRUE(a.connect(&b));

    EXPECT_EQ(a.read.connectedTo().size(), 2u);
    EXPECT_EQ(b.irq.connectedFrom().size(), 2u);
    EXPECT_EQ(b.sync.peers().size(), 2u);
    EXPECT_EQ(a.connectionChanging().peers().size(), 2u);
    a.read(1);
    // One call runs the handler once for each link, here twice, although there is only one
    // binding.
    EXPECT_EQ(onB.reads, 2);

    ASSERT_TRUE(a.disconnect(&b));
    EXPECT_EQ(linkedBehaviours(a), 0u);
    EXPECT_EQ(linkedBehaviours(b), 0u);
    EXPECT_TRUE(a.connectionChanging().peers().empty());
    EXPECT_TRUE(a.read.isUnbound());
}

// Port a is the connecting side towards b and the connected side towards c, so disconnectAll has
// to clear links of both directions.
TEST(PortTest, DisconnectAllUnlinksEveryPeerPort)
{
    BusPort a;
    BusPort b;
    BusPort c;
    ASSERT_TRUE(a.connect(&b));
    ASSERT_TRUE(c.connect(&a));
    a.disconnectAll();
    // The casts give all three elements one type, which the braced list needs, as the ports
    // themselves can't be copied into it as a common base.
    for (const Port* p : {static_cast<const Port*>(&a), static_cast<const Port*>(&b), static_cast<const Port*>(&c)})
        EXPECT_EQ(linkedBehaviours(*p), 0u);
    EXPECT_TRUE(b.connectionChanging().peers().empty());
    EXPECT_TRUE(c.connectionChanged().peers().empty());
}

// The label is asked with the connecting port first and the peer second. It answers null here, and
// the three behaviours must be linked all the same.
TEST(PortTest, LabelIsAskedForThePortPairAndConnects)
{
    struct Label : kl::Interceptor::EdgeLabel {
        Port* seenPort = nullptr;
        Port* seenPeer = nullptr;
        kl::EdgeLabelPtr labelFor(Port* port, Port* peer) override
        {
            seenPort = port;
            seenPeer = peer;
            return nullptr;
        }
    };
    BusPort a;
    BusPort b;
    auto label = std::make_shared<Label>();
    ASSERT_TRUE(a.connect(&b, label));
    EXPECT_EQ(label->seenPort, &a);
    EXPECT_EQ(label->seenPeer, &b);
    EXPECT_EQ(linkedBehaviours(a), 3u);
}

// The inner scope ends the life of b while it is still connected. Its destruction has to take the
// links out of a, which would otherwise keep pointers to dead connectors.
TEST(PortTest, DestroyedPeerLeavesNoLinkBehind)
{
    BusPort a;
    {
        BusPort b;
        ASSERT_TRUE(a.connect(&b));
    }
    EXPECT_EQ(linkedBehaviours(a), 0u);
    EXPECT_TRUE(a.connectionChanging().peers().empty());
    EXPECT_TRUE(a.connectionChanged().peers().empty());
}

// Two ports whose second behaviour differs in direction: connecting them
// ends the process after the report.
struct FirstAndBad : Port {
    kl::MasterConnector<void(int)> first;
    kl::SlaveConnector<int(int)> bad;
    FirstAndBad()
    {
        // Registered before "bad" so that it is already linked when connecting "bad" fails; the
        // exit handler's count of 1 relies on this order.
        addBehaviour("first", &first);
        addBehaviour("bad", &bad);
    }
};

struct FirstAndWrongBad : Port {
    kl::MasterConnector<void(int)> first;
    kl::MasterConnector<int(int)> bad;
    FirstAndWrongBad()
    {
        addBehaviour("first", &first);
        addBehaviour("bad", &bad);
    }
};

// std::atexit takes a plain function pointer, so its lambda can't capture the port and reads it
// from here.
FirstAndBad* reportSource = nullptr;

// connect checks each pair as it goes and undoes nothing on failure: it prints the report to
// stdout, then exits with status 1.
TEST(PortTest, IncompatibleBehaviourReportsBothConnectorsAndExits)
{
    kl::ComponentWithPorts top("top");
    FirstAndBad source;
    FirstAndWrongBad target;
    // Publishing gives the ports the hierarchical names, such as top.src.bad, that the report must
    // show.
    top.publishPeerPort("src", &source);
    top.publishPeerPort("dst", &target);

    const testsupport::ChildResult result = testsupport::runInChild([&] {
        reportSource = &source;
        // Runs at exit: the behaviour linked before the failure stays linked.
        std::atexit([] { std::cout << "first links: " << linkCount(&reportSource->first) << "\n"; });
        source.connect(&target);
        // Must not appear in the output, as connect doesn't return here.
        std::cout << "connect returned\n";
    });

    // The addresses are taken from the parent's objects and must match those the child prints. The
    // last line comes from the exit handler and so follows the whole report.
    const std::string expected =
        "Connecting 'bad' from top.src.bad to top.dst.bad : FAILED\n"
        "\n"
        "*** ERROR: incompatible 'bad' behavior in port protocols.\n"
        "  Cannot connect the following two behaviors:\n"
        "    Source: \"top.src.bad\" (kl::SlaveConnector<int (int)>)\n"
        "    Target: \"top.dst.bad\" (kl::MasterConnector<int (int)>)\n"
        "\n"
        "----- detailed dumps of failing connectors -----\n"
        "SlaveConnector:  top.src.bad(" +
        address(source.bad) +
        "), not local, connected to 0 slaves\n"
        "  connected from 0 masters\n"
        "Active behaviour list @0: 0 behaviours\n"
        "0 normal local bindings\n"
        "0 call id local bindings\n"
        "MasterConnector: top.dst.bad(" +
        address(target.bad) +
        "), not local, connected to 0 slaves\n"
        "  connected from 0 masters\n"
        "Active behaviour list @0: 0 behaviours\n"
        "0 normal local bindings\n"
        "0 call id local bindings\n"
        "----- end detailed dumps of failing connectors -----\n"
        "\n"
        "first links: 1\n";
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

// A peer connector can't be paired with a directed one, even with the same signature.
TEST(PortTest, PeerFacingDirectedBehaviourIsIncompatible)
{
    struct PeerRead : Port {
        kl::PeerConnector<int(int)> read;
        PeerRead() { addBehaviour("read", &read); }
    } peerSide;
    BusPort bus;
    EXPECT_FALSE(peerSide.isCompatible(&bus));
    const testsupport::ChildResult result = testsupport::runInChild([&] { peerSide.connect(&bus); });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    // rfind with start position 0 can only match at the very beginning, so this tests for a prefix
    // without searching the rest.
    EXPECT_EQ(result.out.rfind("Connecting 'read' from (unpublished port).read to (unpublished port).read : FAILED\n", 0),
              0u)
        << result.out;
    EXPECT_NE(result.out.find("    Source: \"(unpublished port).read\" (kl::PeerConnector<int (int)>)\n"),
              std::string::npos);
}

struct ProtocolCase {
    const char* text;
    bool accepted;
};

// Lets GoogleTest print the case as its quoted text, which makes the empty string and outer spaces
// visible.
std::ostream& operator<<(std::ostream& out, const ProtocolCase& c)
{
    return out << "'" << c.text << "'";
}

class ProtocolIdTest : public testing::TestWithParam<ProtocolCase> {};

TEST_P(ProtocolIdTest, AcceptsOnlyQualifiedNames)
{
    const ProtocolCase& c = GetParam();
    Port port;
    // Sets a valid ID first, so that a refused one can be seen to leave the old value in place.
    ASSERT_TRUE(port.setProtocolID("TAV::old.Proto"));
    EXPECT_EQ(port.setProtocolID(c.text), c.accepted);
    EXPECT_EQ(port.getProtocolID(), c.accepted ? c.text : "TAV::old.Proto");

    // setProtocol follows the same rule, but is checked only through its effect: on a new port a
    // refused text leaves the ID empty.
    Port plain;
    plain.setProtocol(c.text);
    EXPECT_EQ(plain.getProtocolID(), c.accepted ? c.text : "");
}

// Accepted texts have exactly one dot with an identifier after it, and before it identifiers
// joined by "::". So "_x1::y_2::Z.w3" passes, while "TAV::pv" has no dot, "TAV::pv.PVBus.x" has
// two and "a.1b" has a part that starts with a digit.
INSTANTIATE_TEST_SUITE_P(Cases, ProtocolIdTest,
                         testing::Values(ProtocolCase{"TAV::pv.PVBus", true}, ProtocolCase{"TAV::kl.Signal", true},
                                         ProtocolCase{"a.b", true}, ProtocolCase{"_x1::y_2::Z.w3", true},
                                         ProtocolCase{"TAV::pv", false}, ProtocolCase{"TAV::pv.", false},
                                         ProtocolCase{"", false}, ProtocolCase{"::pv.PVBus", false},
                                         ProtocolCase{"TAV::.PVBus", false}, ProtocolCase{"TAV::pv.PVBus ", false},
                                         ProtocolCase{"TAV::pv.PVBus.x", false}, ProtocolCase{" a.b", false},
                                         ProtocolCase{"1a.b", false}, ProtocolCase{"a.1b", false},
                                         ProtocolCase{".a", false}));

// The original is published, bound and connected before it is cloned, to show that the clone takes
// over the protocol ID and the behaviour list but no name, parent, binding or link.
TEST(PortTest, CloneHasFreshConnectorsOfTheSameClassesAndOwnsThem)
{
    kl::ComponentWithPorts top("top");
    BusPort original;
    top.publishPeerPort("bus", &original);
    ASSERT_TRUE(original.setProtocolID("TAV::pv.PVBus"));
    BusPort peer;
    Counter onPeer;
    kl::bindMemberBehaviour<&Counter::onRead>(peer.read, &onPeer);
    kl::bindMemberBehaviour<&Counter::onIrq>(original.irq, &onPeer);
    ASSERT_TRUE(original.connect(&peer));

    std::unique_ptr<kl::Connectable> copy(original.clone());
    Port* port = copy->asPort();
    ASSERT_NE(port, nullptr);
    // The clone is a plain Port and not a BusPort, so its behaviours are reachable only through
    // behaviours() or findBehaviour, never as members.
    EXPECT_EQ(typeid(*port), typeid(Port));
    EXPECT_EQ(port->getName(), "(unpublished port)");
    EXPECT_EQ(port->getParent(), nullptr);
    EXPECT_EQ(port->getProtocolID(), "TAV::pv.PVBus");
    ASSERT_EQ(port->behaviours().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Port::Behaviour& made = port->behaviours()[i];
        const Port::Behaviour& from = original.behaviours()[i];
        EXPECT_EQ(made.name, from.name);
        // A different connector of the same class: sharing the original's would tie the two ports
        // together.
        EXPECT_NE(made.connector, from.connector);
        EXPECT_EQ(typeid(*made.connector), typeid(*from.connector));
        EXPECT_EQ(made.connector->getName(), from.name);
        EXPECT_EQ(made.connector->getParent(), port);
        EXPECT_EQ(linkCount(made.connector), 0u);
        EXPECT_TRUE(dynamic_cast<kl::ConnectorBase*>(made.connector)->isUnbound());
    }
    EXPECT_TRUE(port->connectionChanging().peers().empty());
    EXPECT_TRUE(port->connectionChanged().peers().empty());
    // The clone connects like the original.
    EXPECT_TRUE(port->isCompatible(&peer));
}

// Fixes the order of the dump: registered behaviours, the two notification behaviours, then the
// protocol line.
TEST(PortTest, DumpListsBehavioursNotificationsAndProtocol)
{
    struct ResetPort : Port {
        kl::SlaveConnector<void()> reset;
        ResetPort() { addBehaviour("reset", &reset); }
    };
    // The empty text is refused by setProtocol, so the first round covers a port without an ID,
    // whose dump has no protocol line.
    for (const char* protocol : {"", "TAV::kl.Signal"}) {
        kl::ComponentWithPorts top("top");
        ResetPort port;
        top.publishPeerPort("p", &port);
        port.setProtocol(protocol);

        testsupport::OutputCapture out;
        port.dump();
        const std::string text = out.stop();

        // Needs the connector as ConnectorBase, because that is the overload of address that
        // yields the printed pointer.
        auto peerDump = [](const kl::PeerConnectorBase& c) {
            return "PeerConnector: " + c.getHierarchicalName() + "(" + address(static_cast<const kl::ConnectorBase&>(c)) +
                   "), connected to 0 peers\n"
                   "  NULL active behaviour list\n"
                   "  0 normal local bindings\n"
                   "  0 call id local bindings\n"
                   "  0 default bindings\n";
        };
        std::string expected = "<<< Port: top.p\n"
                               "SlaveConnector:  top.p.reset(" +
                               address(port.reset) +
                               "), not local, connected to 0 slaves\n"
                               "  connected from 0 masters\n"
                               "Active behaviour list @0: 0 behaviours\n"
                               "0 normal local bindings\n"
                               "0 call id local bindings\n" +
                               peerDump(port.connectionChanging()) + peerDump(port.connectionChanged());
        if (*protocol != '\0')
            expected += "ProtocolID : Protocol[TAV::kl.Signal]\n";
        expected += ">>> Port: top.p\n";
        EXPECT_EQ(text, expected) << "protocol '" << protocol << "'";
    }
}

} // namespace porttest
