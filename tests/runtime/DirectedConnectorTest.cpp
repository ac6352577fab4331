/*
 * Checks which behaviours a call on a connector reaches through its links, and that the list
 * cached for calling is dropped when bindings, links or the local flag change. A slave connector
 * gathers behaviours from the ends it connects to, a master connector from the ends that connect
 * to it, and both put their own bindings first. The list is built when a call or a query needs it;
 * the cases watch this through isActiveListValid and fastCallState. Chain sets up named connectors
 * whose implementations write to one shared log, so a single call shows who was reached and in
 * what order.
 */
#include "runtime/core/TypedConnector.h"
#include "tests/runtime/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using conntest::capture;
using conntest::NamedNode;
using conntest::ptr;
using kl::FastCallState;

namespace {

using Slave = kl::SlaveConnector<int(int)>;
using Master = kl::MasterConnector<int(int)>;

// Records which implementation a call reached.
struct Impl {
    explicit Impl(std::string n) : name(std::move(n)) {}
    std::string name;
    std::vector<std::string>* log = nullptr;
    int serve(int x)
    {
        if (log != nullptr)
            log->push_back(name);
        // The units digit tells who answered: "ram" called with 4 gives 43.
        return x * 10 + static_cast<int>(name.size());
    }
};

// Connectors named "<node>.<behaviour>" under one root, with an implementation each.
template <class C>
struct Chain {
    // Declared before the nodes that take its address, so it is destroyed after them.
    NamedNode root{"top"};
    std::vector<std::unique_ptr<NamedNode>> nodes;
    // Held by pointer, as links, parents and bindings refer to these objects by address, which
    // must not change while the vectors grow.
    std::vector<std::unique_ptr<C>> conn;
    std::vector<std::unique_ptr<Impl>> impl;
    std::vector<std::string> log;

    explicit Chain(const std::vector<std::string>& names)
    {
        for (const std::string& n : names) {
            nodes.push_back(std::make_unique<NamedNode>(n, &root));
            conn.push_back(std::make_unique<C>());
            conn.back()->setName("irq");
            conn.back()->setParent(nodes.back().get());
            impl.push_back(std::make_unique<Impl>(n));
            // The implementations point at this object's own log, so a Chain must stay where it
            // was built.
            impl.back()->log = &log;
        }
    }
    C& operator[](size_t i) { return *conn[i]; }
    void bind(size_t i) { kl::bindMemberBehaviour<&Impl::serve>(*conn[i], impl[i].get()); }
    // Makes one call and returns the names in the order they ran. The call also brings the
    // connector's list up to date, and later checks of its validity rely on that.
    std::vector<std::string> callLog(size_t i)
    {
        log.clear();
        (*conn[i])(1);
        return log;
    }
};

// The dump prints the address of the ConnectorBase part, which needn't equal that of the whole
// object.
const kl::ConnectorBase* base(const kl::ConnectorBase& c)
{
    return &c;
}

TEST(DirectedConnectorTest, FreshConnectorIsUnboundWithAValidEmptyList)
{
    Slave s;
    EXPECT_TRUE(s.isActiveListValid());
    EXPECT_TRUE(s.isUnbound());
    // With nothing bound there is still a list to look at, an empty one, not a null pointer.
    EXPECT_TRUE(s.getActiveBehaviourList()->empty());
    EXPECT_FALSE(s.isLocal());
    EXPECT_EQ(s.asDirectedConnector(), &s);
    EXPECT_EQ(static_cast<const Slave&>(s).asDirectedConnector(), &s);
    EXPECT_EQ(s.asPeerConnector(), nullptr);
    EXPECT_EQ(s.asPort(), nullptr);
    EXPECT_EQ(s.asExtension(), nullptr);
}

TEST(DirectedConnectorTest, DumpText)
{
    Chain<Master> c({"a", "b", "c"});
    c.bind(0);
    ASSERT_TRUE(c[0].connect(&c[1]));
    ASSERT_TRUE(c[0].connect(&c[2]));
    c[2].setLocal(true);

    // No call or query has come before, and the dump builds nothing: the list is null with 0
    // behaviours although one binding is there.
    const conntest::Output a = capture([&] { c[0].dump(); });
    EXPECT_EQ(a.out, "MasterConnector: top.a.irq(" + ptr(base(c[0])) + "), not local, connected to 2 slaves: \n" +
                         "    top.b.irq\n" + "    top.c.irq\n" + "  connected from 0 masters\n" +
                         "Active behaviour list @" + ptr(nullptr) + ": 0 behaviours\n" +
                         "1 normal local bindings\n" + "0 call id local bindings\n");
    EXPECT_EQ(a.err, "");

    // The query builds the list, so the dump now has an address to show. Its one behaviour comes
    // from top.a, hence the 0 local bindings.
    ASSERT_FALSE(c[1].isUnbound());
    const conntest::Output b = capture([&] { c[1].dump(); });
    EXPECT_EQ(b.out, "MasterConnector: top.b.irq(" + ptr(base(c[1])) + "), not local, connected to 0 slaves\n" +
                         "  connected from 1 masters: \n" + "    top.a.irq\n" + "Active behaviour list @" +
                         ptr(c[1].cachedActiveList()) + ": 1 normal behaviours\n" + "0 call id behaviours\n" +
                         "0 normal local bindings\n" + "0 call id local bindings\n");

    // Without a name and a parent the dump has no path to print and says "(unused connector)".
    Slave s;
    s.setLocal(true);
    const conntest::Output d = capture([&] { s.dump(); });
    EXPECT_EQ(d.out, "SlaveConnector:  (unused connector)(" + ptr(base(s)) +
                         "), local, connected to 0 slaves\n  connected from 0 masters\n" + "Active behaviour list @" +
                         ptr(nullptr) + ": 0 behaviours\n0 normal local bindings\n0 call id local bindings\n");
}

// A slave behaviour is implemented at the connected-to end; a chain of slaves
// reaches it from the first, and binding there is seen at once.
TEST(DirectedConnectorTest, SlaveChainReachesTheFarEnd)
{
    Chain<Slave> c({"cpu", "bridge", "ram"});
    ASSERT_TRUE(c[0].connect(&c[1]));
    ASSERT_TRUE(c[1].connect(&c[2]));
    EXPECT_TRUE(c[0].isUnbound());
    // A call that finds no behaviour also settles the state, as Undefined; capture keeps whatever
    // it prints out of the test's output.
    capture([&] { c[0](1); });
    EXPECT_EQ(c[0].fastCallState(), FastCallState::Undefined);

    c.bind(2);
    // The binding was made two links away, yet it must reset the state here, or the next call
    // would still find nothing.
    EXPECT_EQ(c[0].fastCallState(), FastCallState::Unresolved);
    EXPECT_FALSE(c[0].isUnbound());
    EXPECT_FALSE(c[1].isUnbound());
    EXPECT_EQ(c[0](4), 43);
    // One behaviour in the list, even one bound at the far end, is called directly.
    EXPECT_EQ(c[0].fastCallState(), FastCallState::Direct);
    // The far end's own list holds nothing from the ends that connect to it.
    c.bind(0);
    EXPECT_EQ(c.callLog(2), (std::vector<std::string>{"ram"}));
    // The binding at "cpu" was added after the list had been resolved, and still comes before the
    // one from "ram".
    EXPECT_EQ(c.callLog(0), (std::vector<std::string>{"cpu", "ram"}));
}

// A master behaviour is implemented at the connecting end and reached from the far end.
TEST(DirectedConnectorTest, MasterChainReachesTheConnectingEnd)
{
    Chain<Master> c({"dev", "bridge", "cpu"});
    ASSERT_TRUE(c[0].connect(&c[1]));
    ASSERT_TRUE(c[1].connect(&c[2]));
    // Nothing is bound yet; the binding at the connecting end then reaches this connector across
    // both links.
    EXPECT_TRUE(c[2].isUnbound());
    c.bind(0);
    EXPECT_FALSE(c[2].isUnbound());
    EXPECT_EQ(c.callLog(2), (std::vector<std::string>{"dev"}));
    c.bind(2);
    EXPECT_EQ(c.callLog(2), (std::vector<std::string>{"cpu", "dev"}));
    // Behaviours go one way only: what is bound at "cpu" never shows in the list of "dev".
    EXPECT_EQ(c.callLog(0), (std::vector<std::string>{"dev"}));
}

TEST(DirectedConnectorTest, OwnBindingsFirstThenUpstreamInConnectionOrder)
{
    Chain<Slave> c({"bus", "first", "second"});
    // Linked to "second" before "first", but bound below in another order, so the log can only
    // follow the order of the links.
    ASSERT_TRUE(c[0].connect(&c[2]));
    ASSERT_TRUE(c[0].connect(&c[1]));
    c.bind(1);
    c.bind(2);
    c.bind(0);
    EXPECT_EQ(c.callLog(0), (std::vector<std::string>{"bus", "second", "first"}));
    // All three run and the last one's result is returned: "first" gives 1 * 10 + 5 = 15, where
    // "bus" would give 13 and "second" 16.
    EXPECT_EQ(c[0](1), 15);
}

TEST(DirectedConnectorTest, LocalConnectorKeepsOnlyItsOwnBindings)
{
    Chain<Slave> c({"cpu", "ctl", "impl"});
    ASSERT_TRUE(c[0].connect(&c[1]));
    ASSERT_TRUE(c[1].connect(&c[2]));
    c.bind(1);
    c.bind(2);
    // "impl" drops out of the list of "ctl", and so also out of that of "cpu", which is built from
    // it.
    c[1].setLocal(true);
    EXPECT_TRUE(c[1].isLocal());
    // This call also makes the lists of both connectors valid, without which the checks after the
    // unbinding would prove nothing.
    EXPECT_EQ(c.callLog(0), (std::vector<std::string>{"ctl"}));

    // Changes behind a local connector invalidate neither it nor what is built on it.
    kl::unbindMemberBehaviour<&Impl::serve>(c[2], c.impl[2].get());
    EXPECT_TRUE(c[1].isActiveListValid());
    EXPECT_TRUE(c[0].isActiveListValid());
    EXPECT_EQ(c[0].fastCallState(), FastCallState::Direct);

    // Bound again, since it was removed above; "impl" can come back only once "ctl" is no longer
    // local.
    c.bind(2);
    c[1].setLocal(false);
    EXPECT_EQ(c[0].fastCallState(), FastCallState::Unresolved);
    EXPECT_EQ(c.callLog(0), (std::vector<std::string>{"ctl", "impl"}));

    // A local far end keeps the chain's behaviours out of its own list only.
    c[0].setLocal(true);
    // "cpu" has no binding of its own, so being local leaves it with nothing to call.
    EXPECT_TRUE(c[0].isUnbound());
}

TEST(DirectedConnectorTest, IncompatiblePeersLinkNothing)
{
    using Directed = kl::DirectedConnector<int(int)>;
    // The pointers are to base classes, so that pairs of quite different connector types can go
    // through the same checks.
    struct Case {
        const char* what;
        std::unique_ptr<kl::DirectedConnectorBase> self;
        std::unique_ptr<kl::Connectable> peer;
    };
    std::vector<Case> cases;
    cases.push_back({"other signature", std::make_unique<Slave>(), std::make_unique<kl::SlaveConnector<long(int)>>()});
    cases.push_back({"master and slave", std::make_unique<Slave>(), std::make_unique<Master>()});
    // Both are of one C++ type and differ only in the direction given at construction, so
    // comparing types alone would let them link.
    cases.push_back({"same class, other direction", std::make_unique<Directed>(kl::DirectedConnectorBase::Slave),
                     std::make_unique<Directed>(kl::DirectedConnectorBase::Master)});
    cases.push_back({"peer connector", std::make_unique<Slave>(), std::make_unique<kl::PeerConnector<int(int)>>()});

    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.self->isCompatible(c.peer.get()));
        EXPECT_FALSE(c.self->connect(c.peer.get()));
        EXPECT_TRUE(c.self->connectedTo().empty());
        // A directed peer can show that it holds no link back. The peer connector has no such list
        // to ask, so there a failing disconnect shows that nothing was linked.
        if (kl::DirectedConnectorBase* d = c.peer->asDirectedConnector())
            EXPECT_TRUE(d->connectedFrom().empty());
        else
            EXPECT_FALSE(c.self->disconnect(c.peer.get()));
    }
    Slave a;
    EXPECT_FALSE(a.connect(nullptr));
    EXPECT_FALSE(a.isCompatible(nullptr));

    // The counterpart of the case above: with the same class and the same direction the two are
    // compatible, so it was the direction that counted.
    Directed x(kl::DirectedConnectorBase::Slave);
    Directed y(kl::DirectedConnectorBase::Slave);
    EXPECT_TRUE(x.isCompatible(&y));
}

TEST(DirectedConnectorTest, ConnectingTwiceLinksTwiceAndOneDisconnectRemovesBoth)
{
    Chain<Slave> s({"cpu", "ram"});
    s.bind(1);
    ASSERT_TRUE(s[0].connect(&s[1]));
    ASSERT_TRUE(s[0].connect(&s[1]));
    EXPECT_EQ(s[0].connectedTo().size(), 2u);
    EXPECT_EQ(s[1].connectedFrom().size(), 2u);
    // The list takes the peer's behaviours once for each link, so one binding runs twice.
    EXPECT_EQ(s.callLog(0), (std::vector<std::string>{"ram", "ram"}));
    // Two entries need the list, even though both are the same behaviour.
    EXPECT_EQ(s[0].fastCallState(), FastCallState::NormalList);

    // One call takes out every link to this peer, on both sides, not just the latest.
    EXPECT_TRUE(s[0].disconnect(&s[1]));
    EXPECT_TRUE(s[0].connectedTo().empty());
    EXPECT_TRUE(s[1].connectedFrom().empty());
    EXPECT_EQ(s[0].fastCallState(), FastCallState::Unresolved);
    EXPECT_TRUE(s[0].isUnbound());

    // For a master link the list that doubles is the peer's.
    Chain<Master> m({"dev", "cpu"});
    m.bind(0);
    ASSERT_TRUE(m[0].connect(&m[1]));
    ASSERT_TRUE(m[0].connect(&m[1]));
    EXPECT_EQ(m.callLog(1), (std::vector<std::string>{"dev", "dev"}));
    // The double link adds nothing at the connecting end, whose list still holds its own binding
    // once.
    EXPECT_EQ(m.callLog(0), (std::vector<std::string>{"dev"}));
    EXPECT_TRUE(m[0].disconnect(&m[1]));
    EXPECT_TRUE(m[1].isUnbound());
}

TEST(DirectedConnectorTest, DisconnectUndoesOnlyTheLinkThisSideMade)
{
    Chain<Slave> s({"cpu", "ram"});
    s.bind(1);
    ASSERT_TRUE(s[0].connect(&s[1]));
    // Reports success though "ram" made no link to "cpu"; the link that "cpu" made stays and still
    // carries calls.
    EXPECT_TRUE(s[1].disconnect(&s[0]));
    EXPECT_EQ(s[0].connectedTo().size(), 1u);
    EXPECT_EQ(s.callLog(0), (std::vector<std::string>{"ram"}));
}

TEST(DirectedConnectorTest, DisconnectAllUnlinksEveryPartner)
{
    // m1 and m2 connect to x; x connects to far. All slaves.
    Chain<Slave> c({"m1", "m2", "x", "far"});
    ASSERT_TRUE(c[0].connect(&c[2]));
    ASSERT_TRUE(c[1].connect(&c[2]));
    ASSERT_TRUE(c[2].connect(&c[3]));
    c.bind(2);
    c.bind(3);
    EXPECT_EQ(c.callLog(0), (std::vector<std::string>{"x", "far"}));
    EXPECT_EQ(c.callLog(1), (std::vector<std::string>{"x", "far"}));

    // Cuts the links in both directions, those "x" made and those made to it, but leaves its own
    // binding, as the last check shows.
    c[2].disconnectAll();
    EXPECT_TRUE(c[2].connectedTo().empty());
    EXPECT_TRUE(c[2].connectedFrom().empty());
    EXPECT_TRUE(c[0].connectedTo().empty());
    EXPECT_TRUE(c[1].connectedTo().empty());
    EXPECT_TRUE(c[3].connectedFrom().empty());
    // "m1" reached both "x" and "far" through the links now gone, so nothing is left for it to
    // call.
    EXPECT_TRUE(c[0].isUnbound());
    EXPECT_TRUE(c[1].isUnbound());
    EXPECT_EQ(c.callLog(2), (std::vector<std::string>{"x"}));
}

TEST(DirectedConnectorTest, DestroyedConnectorLeavesItsPartnersConsistent)
{
    Chain<Slave> c({"cpu", "ram"});
    // Kept outside the Chain so that it can be destroyed while both its partners live on.
    auto middle = std::make_unique<Slave>();
    Impl mid("mid");
    mid.log = &c.log;
    kl::bindMemberBehaviour<&Impl::serve>(*middle, &mid);
    ASSERT_TRUE(c[0].connect(middle.get()));
    ASSERT_TRUE(middle->connect(&c[1]));
    c.bind(1);
    // The first connector now caches a list that includes the behaviour of the middle one, so its
    // destruction has to invalidate that list as well as remove the links.
    EXPECT_EQ(c.callLog(0), (std::vector<std::string>{"mid", "ram"}));

    middle.reset();
    EXPECT_TRUE(c[0].connectedTo().empty());
    EXPECT_TRUE(c[1].connectedFrom().empty());
    EXPECT_EQ(c[0].fastCallState(), FastCallState::Unresolved);
    // "ram" is still bound but was reachable only through the destroyed connector; its neighbours
    // are not joined to each other.
    EXPECT_TRUE(c[0].isUnbound());
}

TEST(DirectedConnectorTest, UnbindingAndDoubleBinding)
{
    Impl impl("impl");
    std::vector<std::string> log;
    impl.log = &log;
    Slave s;
    // Unbinding what was never bound removes nothing but still invalidates.
    capture([&] { s(0); });
    // Undefined means looked up and found empty, Unresolved not looked up yet; the change from one
    // to the other shows the invalidation.
    ASSERT_EQ(s.fastCallState(), FastCallState::Undefined);
    kl::unbindMemberBehaviour<&Impl::serve>(s, &impl);
    EXPECT_FALSE(s.isActiveListValid());
    EXPECT_EQ(s.fastCallState(), FastCallState::Unresolved);

    kl::bindMemberBehaviour<&Impl::serve>(s, &impl);
    kl::bindMemberBehaviour<&Impl::serve>(s, &impl);
    s(0);
    // Binding the same method and object twice isn't merged: one call runs it twice.
    EXPECT_EQ(log.size(), 2u);
    kl::unbindMemberBehaviour<&Impl::serve>(s, &impl);
    // Each unbinding takes out one entry, unlike disconnect, which removes all links to a peer at
    // once.
    EXPECT_EQ(s.boundBehaviours().normalBehaviours.size(), 1u);
    log.clear();
    s(0);
    EXPECT_EQ(log.size(), 1u);
    // With one entry left, the call resolves to the direct form again.
    EXPECT_EQ(s.fastCallState(), FastCallState::Direct);
}

} // namespace
