/*
 * Pins the small answers of nodes and connectors: their names, the text forms of protocol and call
 * ids, the null results of the base casts, and when precall changes drop the cached invoker. The
 * untyped connector base is tested through BareConnector, which counts the hooks the base calls
 * and hands out an active list that the test fills and clears itself.
 */
#include "runtime/core/CallId.h"
#include "runtime/core/ConnectorBase.h"
#include "runtime/core/TypedConnector.h"
#include "tests/runtime/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using conntest::NamedNode;
using conntest::ptr;

namespace {

TEST(NodeTest, HierarchicalNames)
{
    NamedNode root("board");
    NamedNode uart("uart", &root);
    NamedNode port("rx", &uart);
    EXPECT_EQ(root.getHierarchicalName(), "board");
    EXPECT_EQ(port.getHierarchicalName(), "board.uart.rx");
    EXPECT_EQ(port.getParent(), &uart);

    NamedNode unnamed("");
    NamedNode child("x", &unnamed);
    // The dot is written for every parent, even one whose name is empty.
    EXPECT_EQ(child.getHierarchicalName(), ".x");

    port.setName("tx");
    port.setParent(&root);
    // The full name follows a later change of name or parent, so it cannot be a text fixed at
    // construction.
    EXPECT_EQ(port.getHierarchicalName(), "board.tx");
    EXPECT_EQ(port.getName(), "tx");
}

TEST(NodeTest, ConnectableDefaults)
{
    kl::SlaveConnector<int(int)> c;
    EXPECT_EQ(c.getName(), "(unused connector)");
    EXPECT_EQ(c.getParent(), nullptr);
    EXPECT_EQ(c.getProtocolID(), "");
    EXPECT_NE(c.getTypeName().find("SlaveConnector"), std::string::npos);
    EXPECT_NE(c.getTypeName(), kl::PeerConnector<int(int)>().getTypeName());
}

TEST(NodeTest, ProtocolIdText)
{
    const struct {
        const char* id;
        const char* text;
    } cases[] = {{"", "UnknownProtocol"}, {"TAV::pv.PVBus", "Protocol[TAV::pv.PVBus]"}, {"x", "Protocol[x]"}};
    for (const auto& c : cases) {
        std::ostringstream out;
        // The function must return the stream it was given, so that output can be chained.
        EXPECT_EQ(&kl::printProtocolID(out, c.id), &out);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(NodeTest, CallIdText)
{
    int origin = 0;
    const struct {
        kl::CallId id;
        std::string text;
    } cases[] = {
        {{&origin, 1}, ptr(&origin) + ":1"},
        {{&origin, 123456789012345}, ptr(&origin) + ":123456789012345"},
        {{&origin, -1}, ptr(&origin) + ":SPECIAL"},
        {{nullptr, -1}, ptr(nullptr) + ":SPECIAL"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        out << c.id;
        EXPECT_EQ(out.str(), c.text);
    }
    // The number alone makes an id special: a null origin with 0 is an ordinary id.
    EXPECT_TRUE((kl::CallId{nullptr, -1}).isSpecial());
    EXPECT_FALSE((kl::CallId{nullptr, 0}).isSpecial());
}

// The untyped base with every family operation stubbed: only its own answers matter.
class BareConnector : public kl::ConnectorBase {
public:
    bool connect(kl::Connectable*) override { return false; }
    bool connect(kl::Connectable*, const kl::EdgeLabelPtr&) override { return false; }
    bool isCompatible(const kl::Connectable*) const override { return false; }
    bool disconnect(kl::Connectable*) override { return false; }
    void disconnectAll() override {}
    void dump() const override {}
    kl::Connectable* clone() const override { return nullptr; }
    void addSelfBinding() override {}
    void removeSelfBinding() override {}
    // The four binding hooks share one counter, so a test sees how many notices came but not which
    // kind.
    void onBehaviourBound(const kl::Delegate&) override { ++notices; }
    void onBehaviourUnbound(const kl::Delegate&) override { ++notices; }
    void onCallIdBehaviourBound(const kl::Delegate&) override { ++notices; }
    void onCallIdBehaviourUnbound(const kl::Delegate&) override { ++notices; }
    void invalidateInvoker() override { ++invalidations; }
    kl::BehaviourList* getActiveBehaviourList() override { return &active; }

    kl::BehaviourList active;
    int notices = 0;
    int invalidations = 0;
};

TEST(NodeTest, ConnectorBaseAnswersNoCast)
{
    BareConnector c;
    // The const reference selects the const overload of each cast, which would otherwise go
    // untested.
    const BareConnector& cc = c;
    EXPECT_EQ(c.asPort(), nullptr);
    EXPECT_EQ(cc.asPort(), nullptr);
    EXPECT_EQ(c.asPeerConnector(), nullptr);
    EXPECT_EQ(cc.asPeerConnector(), nullptr);
    EXPECT_EQ(c.asDirectedConnector(), nullptr);
    EXPECT_EQ(cc.asDirectedConnector(), nullptr);
    EXPECT_EQ(c.asExtension(), nullptr);
    EXPECT_EQ(cc.asExtension(), nullptr);
    EXPECT_EQ(c.getName(), "(unused connector)");
    // A connector that has made no call yet already answers 1, with itself as the origin.
    EXPECT_EQ(c.currentCallId(), (kl::CallId{&cc, 1}));
    EXPECT_EQ(c.nextCallId(), (kl::CallId{&cc, 2}));
    EXPECT_FALSE(c.inCall());
}

int one()
{
    return 1;
}
int two()
{
    return 2;
}

TEST(NodeTest, PrecallChangesInvalidateOnlyWhileNothingIsActive)
{
    // Invalidations run 1 after the first add, still 1 after two changes made while the active
    // list holds p2, and 2 after the removal that follows the clear. The binding list itself
    // changes at once in either state.
    BareConnector c;
    const kl::Delegate p1 = kl::makeFunctionDelegate(&one);
    const kl::Delegate p2 = kl::makeFunctionDelegate(&two);
    c.addPrecallBinding(p1);
    EXPECT_EQ(c.invalidations, 1);
    EXPECT_EQ(c.cachedActiveList(), &c.active);
    EXPECT_FALSE(c.isUnbound());

    c.active.normalBehaviours.push_back(p2);
    c.addPrecallBinding(p2);
    c.removePrecallBinding(p1);
    EXPECT_EQ(c.invalidations, 1);
    EXPECT_EQ(c.precallBindings().normalBehaviours, (std::vector<kl::Delegate>{p2}));

    c.active.clear();
    c.removePrecallBinding(p1); // not there: removes nothing, still refreshes
    EXPECT_EQ(c.invalidations, 2);
    c.removePrecallBinding(p2);
    EXPECT_TRUE(c.isUnbound());

    // Unbinding what is not bound still notifies.
    c.unbindBehaviour(p1);
    c.unbindCallIdBehaviour(p1);
    EXPECT_EQ(c.notices, 2);
}

} // namespace
