#include "runtime/core/TypedConnector.h"
#include "tests/runtime/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using conntest::capture;
using conntest::NamedNode;
using conntest::ptr;
using kl::FastCallState;

namespace {

using Clock = kl::PeerConnector<int()>;

struct Member {
    std::string name;
    std::vector<std::string>* log;
    int get()
    {
        log->push_back(name);
        return static_cast<int>(name[0]);
    }
};

// Named peer connectors "top.<name>.clk", each with an implementation it may bind.
struct Group {
    NamedNode root{"top"};
    std::map<std::string, std::unique_ptr<NamedNode>> nodes;
    std::map<std::string, std::unique_ptr<Clock>> conn;
    std::map<std::string, std::unique_ptr<Member>> impl;
    std::vector<std::string> log;

    explicit Group(const std::string& names)
    {
        for (char ch : names) {
            const std::string n(1, ch);
            nodes[n] = std::make_unique<NamedNode>(n, &root);
            conn[n] = std::make_unique<Clock>();
            conn[n]->setName("clk");
            conn[n]->setParent(nodes[n].get());
            impl[n] = std::make_unique<Member>(Member{n, &log});
        }
    }
    Clock& operator[](const std::string& n) { return *conn.at(n); }
    void bind(const std::string& n) { kl::bindMemberBehaviour<&Member::get>(*conn.at(n), impl.at(n).get()); }
    void bindAll()
    {
        for (auto& entry : conn)
            bind(entry.first);
    }
    std::string calls(const std::string& n)
    {
        log.clear();
        (*this)[n]();
        std::string s;
        for (const std::string& m : log)
            s += m;
        return s;
    }
    std::string members(const std::string& n)
    {
        std::string s;
        for (const kl::PeerConnectorBase* m : (*this)[n].group()->members)
            s += m->getParent()->getName();
        return s;
    }
};

TEST(PeerConnectorTest, LoneConnectorFormsAGroupOfOne)
{
    Group g("a");
    EXPECT_EQ(g["a"].group(), nullptr);
    EXPECT_TRUE(g["a"].isUnbound());
    ASSERT_NE(g["a"].group(), nullptr);
    EXPECT_EQ(g.members("a"), "a");
    g.bind("a");
    EXPECT_EQ(g["a"].group(), nullptr);
    EXPECT_FALSE(g["a"].isUnbound());
    EXPECT_EQ(g.calls("a"), "a");
    EXPECT_EQ(g["a"].fastCallState(), FastCallState::Direct);
    EXPECT_EQ(g["a"].asPeerConnector(), &g["a"]);
    EXPECT_EQ(g["a"].asDirectedConnector(), nullptr);
}

// a-b, b-c, a-d: members depth first along the peers lists from the member asked first.
TEST(PeerConnectorTest, MemberOrderIsDepthFirstFromTheMemberAskedFirst)
{
    struct Case {
        const char* first;
        const char* order;
    };
    const Case cases[] = {{"a", "abcd"}, {"b", "badc"}, {"c", "cbad"}, {"d", "dabc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Group g("abcd");
        ASSERT_TRUE(g["a"].connect(&g["b"]));
        ASSERT_TRUE(g["b"].connect(&g["c"]));
        ASSERT_TRUE(g["a"].connect(&g["d"]));
        g.bindAll();
        EXPECT_EQ(g.calls(c.first), c.order);
        EXPECT_EQ(g.members(c.first), c.order);
        for (const char* other : {"a", "b", "c", "d"}) {
            EXPECT_EQ(g[other].group(), g[c.first].group());
            EXPECT_EQ(g.calls(other), c.order);
        }
    }
}

TEST(PeerConnectorTest, GroupOfThreeSplitsOnDisconnect)
{
    Group g("abc");
    ASSERT_TRUE(g["a"].connect(&g["b"]));
    ASSERT_TRUE(g["b"].connect(&g["c"]));
    g.bindAll();
    EXPECT_EQ(g.calls("a"), "abc");
    EXPECT_EQ(g.calls("c"), "abc");

    EXPECT_TRUE(g["b"].disconnect(&g["c"]));
    for (const char* n : {"a", "b", "c"})
        EXPECT_EQ(g[n].fastCallState(), FastCallState::Unresolved);
    EXPECT_EQ(g.calls("a"), "ab");
    EXPECT_EQ(g.calls("b"), "ab");
    EXPECT_EQ(g.calls("c"), "c");
    EXPECT_EQ(g["a"].group(), g["b"].group());
    EXPECT_NE(g["a"].group(), g["c"].group());
    EXPECT_EQ(g["a"].getActiveBehaviourList(), g["b"].getActiveBehaviourList());
}

TEST(PeerConnectorTest, BindingOnOneMemberIsReachableFromAnotherAtOnce)
{
    Group g("abc");
    ASSERT_TRUE(g["a"].connect(&g["b"]));
    ASSERT_TRUE(g["b"].connect(&g["c"]));
    EXPECT_TRUE(g["a"].isUnbound());
    capture([&] { g["a"](); });
    EXPECT_EQ(g["a"].fastCallState(), FastCallState::Undefined);

    g.bind("c");
    EXPECT_EQ(g["a"].fastCallState(), FastCallState::Unresolved);
    EXPECT_FALSE(g["a"].isUnbound());
    EXPECT_EQ(g["a"](), 'c');
    EXPECT_EQ(g["a"].fastCallState(), FastCallState::Direct);

    kl::unbindMemberBehaviour<&Member::get>(g["c"], g.impl["c"].get());
    EXPECT_TRUE(g["a"].isUnbound());
}

TEST(PeerConnectorTest, DifferentClassesDoNotConnect)
{
    Clock a;
    kl::PeerConnector<unsigned()> other;
    kl::SlaveConnector<int()> directed;
    EXPECT_FALSE(a.isCompatible(&other));
    EXPECT_FALSE(a.connect(&other));
    EXPECT_FALSE(a.connect(&directed));
    EXPECT_FALSE(a.disconnect(&directed));
    EXPECT_FALSE(a.connect(nullptr));
    EXPECT_TRUE(a.peers().empty());
    EXPECT_TRUE(other.peers().empty());
}

TEST(PeerConnectorTest, PairConnectedTwiceIsOneGroupMemberEach)
{
    Group g("ab");
    ASSERT_TRUE(g["a"].connect(&g["b"]));
    ASSERT_TRUE(g["a"].connect(&g["b"]));
    EXPECT_EQ(g["a"].peers().size(), 2u);
    EXPECT_EQ(g["b"].peers().size(), 2u);
    g.bindAll();
    EXPECT_EQ(g.calls("a"), "ab");
    EXPECT_EQ(g.members("b"), "ab");

    EXPECT_TRUE(g["a"].disconnect(&g["b"]));
    EXPECT_TRUE(g["a"].peers().empty());
    EXPECT_TRUE(g["b"].peers().empty());
    EXPECT_EQ(g.calls("a"), "a");
}

TEST(PeerConnectorTest, DisconnectAllLeavesNoLinkOnEitherSide)
{
    Group g("abc");
    ASSERT_TRUE(g["a"].connect(&g["b"]));
    ASSERT_TRUE(g["c"].connect(&g["a"]));
    g.bindAll();
    EXPECT_EQ(g.calls("b"), "bac");

    g["a"].disconnectAll();
    EXPECT_TRUE(g["a"].peers().empty());
    EXPECT_TRUE(g["b"].peers().empty());
    EXPECT_TRUE(g["c"].peers().empty());
    EXPECT_EQ(g.calls("a"), "a");
    EXPECT_EQ(g.calls("b"), "b");
    EXPECT_EQ(g.calls("c"), "c");
}

TEST(PeerConnectorTest, DestroyedMemberLeavesTheOthersUnresolvedAndWorking)
{
    Group g("abc");
    ASSERT_TRUE(g["a"].connect(&g["b"]));
    ASSERT_TRUE(g["b"].connect(&g["c"]));
    ASSERT_TRUE(g["c"].connect(&g["a"]));
    g.bindAll();
    EXPECT_EQ(g.calls("a"), "abc");
    EXPECT_EQ(g.calls("c"), "abc");

    g.conn.erase("b");
    EXPECT_EQ(g["a"].fastCallState(), FastCallState::Unresolved);
    EXPECT_EQ(g["c"].fastCallState(), FastCallState::Unresolved);
    EXPECT_EQ(g["a"].group(), nullptr);
    EXPECT_EQ(g["a"].peers().size(), 1u);
    EXPECT_EQ(g.calls("c"), "ca");
    EXPECT_EQ(g.calls("a"), "ca");
}

TEST(PeerConnectorTest, UnboundGroupReachesTheUndefinedDefault)
{
    Group g("ab");
    ASSERT_TRUE(g["a"].connect(&g["b"]));
    int result = -1;
    const conntest::Output o = capture([&] { result = g["b"](); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(o.err, "*** Call to undefined behaviour:\n");
    const kl::ConnectorBase* b = &g["b"];
    EXPECT_EQ(o.out, "PeerConnector: top.b.clk(" + ptr(b) + "), connected to 1 peers: \n" + "    top.a.clk\n" +
                         "  Peer Group @" + ptr(g["b"].group()) + "\n" + "    top.b.clk\n" + "    top.a.clk\n" +
                         "  Active behaviour list: " + ptr(g["b"].cachedActiveList()) +
                         " (0 normal behaviours and 0 call id behaviours)\n" + "  0 normal local bindings\n" +
                         "  0 call id local bindings\n" + "  0 default bindings\n");
}

TEST(PeerConnectorTest, DumpWithoutAndWithAGroup)
{
    Clock c;
    const kl::ConnectorBase* base = &c;
    const std::string tail = "  0 normal local bindings\n  0 call id local bindings\n";
    const conntest::Output fresh = capture([&] { c.dump(); });
    EXPECT_EQ(fresh.out, "PeerConnector: (unused connector)(" + ptr(base) + "), connected to 0 peers\n" +
                             "  NULL active behaviour list\n" + tail + "  0 default bindings\n");

    // Adding a precall binding forms a group, then drops the cached list since nothing is active.
    c.addPrecallBinding(kl::makeFunctionDelegate<int>(+[]() { return 1; }));
    const conntest::Output grouped = capture([&] { c.dump(); });
    EXPECT_EQ(grouped.out, "PeerConnector: (unused connector)(" + ptr(base) + "), connected to 0 peers\n" +
                               "  Peer Group @" + ptr(c.group()) + "\n" + "    (unused connector)\n" +
                               "  NULL active behaviour list\n" + tail + "  1 default bindings\n");
}

// Precall bindings are per connector, not shared by the group.
TEST(PeerConnectorTest, PrecallBindingsServeOnlyTheirOwnConnector)
{
    Group g("ab");
    ASSERT_TRUE(g["a"].connect(&g["b"]));
    g["a"].addPrecallBinding(kl::makeFunctionDelegate<int>(+[]() { return 42; }));
    EXPECT_FALSE(g["a"].isUnbound());
    EXPECT_TRUE(g["b"].isUnbound());
    EXPECT_EQ(g["a"](), 42);
    EXPECT_EQ(g["a"].fastCallState(), FastCallState::PrecallDirect);
    g.bind("b");
    EXPECT_EQ(g.calls("a"), "b");
}

} // namespace
