#include "runtime/core/TypedConnector.h"
#include "tests/runtime/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kl::CallId;
using kl::FastCallState;
using kl::Interceptor;
using kl::InvokeBase;

namespace {

using Slave = kl::SlaveConnector<int(int)>;
using Peer = kl::PeerConnector<int(int)>;

// Answers its entries in order; remembers the cursor each call started with.
class TestCallList : public Interceptor::CallList {
public:
    struct Start {
        const Interceptor::CallList* list;
        uint64_t recordTag;
        InvokeBase* point;
        CallId callId;
    };
    std::vector<InvokeBase*> entries;
    std::vector<Start> starts;

    InvokeBase* next(kl::InterceptedCallCursor& cursor) override
    {
        if (cursor.position == 0)
            starts.push_back(Start{cursor.callList.get(), cursor.recordTag, cursor.point, cursor.callId});
        if (cursor.position >= entries.size())
            return nullptr;
        return entries[cursor.position++];
    }
};

class TestInterceptor : public Interceptor {
public:
    explicit TestInterceptor(std::string n = "i") : name(std::move(n)) {}

    std::string name;
    int verdict = Connect;
    bool handleDisconnect = false;
    std::vector<std::string> events;
    std::vector<const void*> pointers;
    std::shared_ptr<TestCallList> list = std::make_shared<TestCallList>();
    uint8_t enabled = 1;
    uint64_t tag = 77;
    int records = 0;

    int checkDirectedConnect(const kl::EdgeLabelPtr&, kl::DirectedConnectorBase* self, kl::DirectedConnectorBase* peer,
                             bool compatible) override
    {
        events.push_back(name + ":directed " + (compatible ? "compatible" : "incompatible"));
        pointers = {self, peer};
        return verdict;
    }
    int checkPeerConnect(const kl::EdgeLabelPtr&, kl::PeerConnectorBase* self, kl::PeerConnectorBase* peer,
                         bool compatible) override
    {
        events.push_back(name + ":peer " + (compatible ? "compatible" : "incompatible"));
        pointers = {self, peer};
        return verdict;
    }
    int checkPortConnect(const kl::EdgeLabelPtr&, kl::Port*, kl::Port*) override { return verdict; }
    void onDisconnectAll(void* context) override
    {
        events.push_back(name + ":disconnectAll");
        pointers = {context};
    }
    bool checkDirectedDisconnect(kl::DirectedConnectorBase*, kl::DirectedConnectorBase*) override
    {
        events.push_back(name + ":directed disconnect");
        return handleDisconnect;
    }
    bool checkPeerDisconnect(kl::PeerConnectorBase*, kl::PeerConnectorBase*) override
    {
        events.push_back(name + ":peer disconnect");
        return handleDisconnect;
    }
    bool checkPortDisconnect(kl::Port*, kl::Port*) override { return handleDisconnect; }
    void onLocalChanged(InvokeBase* point, bool local) override
    {
        events.push_back(name + ":local " + (local ? "1" : "0"));
        pointers = {point};
    }
    void onDetach(InvokeBase* point) override
    {
        events.push_back(name + ":detach");
        pointers = {point};
    }
    CallRecord getCallRecord(InvokeBase*) override
    {
        ++records;
        list->live = true;
        return CallRecord{list, enabled, tag};
    }
};

class TestLabel : public Interceptor::EdgeLabel {
public:
    std::shared_ptr<EdgeLabel> labelFor(kl::Port*, kl::Port*) override { return nullptr; }
};

InvokeBase& point(InvokeBase& p)
{
    return p;
}

TEST(InterceptionTest, DefaultVerdictsWithoutInterceptor)
{
    Slave a, b;
    Peer p, q;
    const auto label = std::make_shared<TestLabel>();
    for (const kl::EdgeLabelPtr& l : {kl::EdgeLabelPtr(), kl::EdgeLabelPtr(label)}) {
        EXPECT_EQ(point(a).directedConnectVerdict(b, l, &a, &b, true), 0);
        EXPECT_EQ(point(a).directedConnectVerdict(b, l, &a, &b, false), 3);
        EXPECT_EQ(point(p).peerConnectVerdict(q, l, &p, &q, true), 0);
        EXPECT_EQ(point(p).peerConnectVerdict(q, l, &p, &q, false), 3);
        EXPECT_EQ(point(a).portConnectVerdict(b, l, nullptr, nullptr), 0);
    }
    EXPECT_FALSE(point(a).directedDisconnectHandled(&a, &b));
    EXPECT_FALSE(point(p).peerDisconnectHandled(&p, &q));
    EXPECT_FALSE(point(a).portDisconnectHandled(nullptr, nullptr));

    // The owner is the connector's shared base; the context the invocation point itself.
    const kl::Connectable* owner = static_cast<kl::ConnectorBase*>(&a);
    EXPECT_EQ(point(a).owner(), owner);
    EXPECT_EQ(point(a).context(), &point(a));
    EXPECT_EQ(point(p).owner(), static_cast<kl::Connectable*>(static_cast<kl::ConnectorBase*>(&p)));
    EXPECT_EQ(point(a).interceptor(), nullptr);
    int context = 0;
    InvokeBase explicitForm(&context, &a);
    EXPECT_EQ(explicitForm.context(), &context);
    EXPECT_EQ(explicitForm.owner(), static_cast<kl::Connectable*>(&a));
}

TEST(InterceptionTest, ConnectVerdictComesFromPeerThenSelfThenLabel)
{
    TestInterceptor mine("mine"), theirs("theirs"), labels("label");
    auto label = std::make_shared<TestLabel>();
    label->interceptor = &labels;

    Slave a, b;
    point(a).attachInterceptor(&mine, 1);
    point(b).attachInterceptor(&theirs, 2);
    EXPECT_TRUE(a.connect(&b, label));
    EXPECT_EQ(theirs.events, (std::vector<std::string>{"theirs:directed compatible"}));
    EXPECT_EQ(theirs.pointers, (std::vector<const void*>{static_cast<kl::DirectedConnectorBase*>(&a),
                                                          static_cast<kl::DirectedConnectorBase*>(&b)}));
    EXPECT_TRUE(mine.events.empty());

    Slave c, d;
    point(c).attachInterceptor(&mine, 1);
    EXPECT_TRUE(c.connect(&d, label));
    EXPECT_EQ(mine.events, (std::vector<std::string>{"mine:directed compatible"}));

    Peer p, q;
    EXPECT_TRUE(p.connect(&q, label));
    kl::PeerConnector<unsigned(int)> other;
    labels.verdict = Interceptor::Incompatible;
    EXPECT_FALSE(p.connect(&other, label));
    EXPECT_TRUE(other.peers().empty());
    EXPECT_EQ(labels.events, (std::vector<std::string>{"label:peer compatible", "label:peer incompatible"}));
}

TEST(InterceptionTest, VerdictsDecideWhatConnectDoes)
{
    struct Case {
        int verdict;
        bool compatible;
        bool answer;
        bool linked;
    };
    const Case cases[] = {
        {Interceptor::Connect, true, true, true},         {Interceptor::Refuse, true, false, false},
        {Interceptor::PretendConnected, true, true, false}, {Interceptor::Incompatible, true, false, false},
        {Interceptor::Connect, false, true, true},        {7, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "verdict " << c.verdict << (c.compatible ? "" : ", incompatible"));
        TestInterceptor icpt;
        icpt.verdict = c.verdict;
        Slave a, b;
        Peer p, q;
        kl::MasterConnector<int(int)> m;
        kl::PeerConnector<unsigned(int)> otherPeer;
        point(a).attachInterceptor(&icpt, 0);
        point(p).attachInterceptor(&icpt, 0);
        kl::DirectedConnectorBase* directedPeer = c.compatible ? static_cast<kl::DirectedConnectorBase*>(&b) : &m;
        kl::PeerConnectorBase* peerPeer = c.compatible ? static_cast<kl::PeerConnectorBase*>(&q) : &otherPeer;

        EXPECT_EQ(a.connect(directedPeer), c.answer);
        EXPECT_EQ(a.connectedTo().size(), c.linked ? 1u : 0u);
        EXPECT_EQ(directedPeer->connectedFrom().size(), c.linked ? 1u : 0u);
        EXPECT_EQ(p.connect(peerPeer), c.answer);
        EXPECT_EQ(p.peers().size(), c.linked ? 1u : 0u);
        EXPECT_EQ(peerPeer->peers().size(), c.linked ? 1u : 0u);
        a.disconnectAll();
        p.disconnectAll();
    }
}

TEST(InterceptionTest, DisconnectAndLocalHooks)
{
    TestInterceptor icpt;
    icpt.handleDisconnect = true;
    Slave a, b;
    ASSERT_TRUE(a.connect(&b));
    point(a).attachInterceptor(&icpt, 0);
    EXPECT_TRUE(a.disconnect(&b));
    EXPECT_EQ(a.connectedTo().size(), 1u);
    icpt.handleDisconnect = false;
    EXPECT_TRUE(a.disconnect(&b));
    EXPECT_TRUE(a.connectedTo().empty());

    Peer p, q;
    ASSERT_TRUE(p.connect(&q));
    point(p).attachInterceptor(&icpt, 0);
    icpt.handleDisconnect = true;
    EXPECT_TRUE(p.disconnect(&q));
    EXPECT_EQ(p.peers().size(), 1u);

    a.setLocal(true);
    EXPECT_EQ(icpt.pointers, (std::vector<const void*>{&point(a)}));
    a.disconnectAll();
    EXPECT_EQ(icpt.pointers, (std::vector<const void*>{point(a).context()}));
    EXPECT_EQ(icpt.events, (std::vector<std::string>{"i:directed disconnect", "i:directed disconnect",
                                                     "i:peer disconnect", "i:local 1", "i:disconnectAll"}));

    icpt.events.clear();
    const void* gonePoint = nullptr;
    {
        Slave gone;
        point(gone).attachInterceptor(&icpt, 0);
        gonePoint = &point(gone);
    }
    EXPECT_EQ(icpt.events, (std::vector<std::string>{"i:disconnectAll", "i:detach"}));
    EXPECT_EQ(icpt.pointers, (std::vector<const void*>{gonePoint}));
    point(p).attachInterceptor(nullptr, 0);
}

// A connector whose call-id behaviour records the ids it receives.
struct IdRecorder {
    std::vector<CallId> ids;
    int seen(CallId* id, int x)
    {
        ids.push_back(*id);
        return x + 100;
    }
    int plain(int x) { return x + 1; }
};

struct InterceptedFixture {
    TestInterceptor icpt;
    IdRecorder withId, plain, lazy;
    Slave idEntry, directEntry, lazyEntry;

    InterceptedFixture()
    {
        kl::bindMemberCallIdBehaviour<&IdRecorder::seen>(idEntry, &withId);
        kl::bindMemberBehaviour<&IdRecorder::plain>(directEntry, &plain);
        kl::bindMemberBehaviour<&IdRecorder::plain>(lazyEntry, &lazy);
        // Resolve two of the three: idEntry draws id 1, directEntry is a direct call.
        idEntry(0);
        directEntry(0);
        icpt.list->entries = {&point(idEntry), &point(directEntry), &point(lazyEntry)};
    }
    const kl::ConnectorBase* base(kl::ConnectorBase& c) { return &c; }
};

TEST(InterceptionTest, DirectedFormStampsCallIdEntriesWithItsContext)
{
    InterceptedFixture f;
    Slave caller;
    point(caller).attachInterceptor(&f.icpt, 5);
    caller.addSelfBinding();
    EXPECT_EQ(caller.fastCallState(), FastCallState::Unresolved);
    ASSERT_TRUE(f.lazyEntry.callIdMark());

    EXPECT_EQ(caller(7), 8);
    EXPECT_EQ(caller.fastCallState(), FastCallState::CallIdList);
    EXPECT_EQ(f.icpt.records, 1);
    ASSERT_EQ(f.withId.ids.size(), 2u);
    EXPECT_EQ(f.withId.ids[1], (CallId{point(caller).context(), CallId::kSpecial}));
    // Entries that draw no id keep (or get back) the id trailing their next one.
    EXPECT_EQ(f.directEntry.currentCallId(), (CallId{f.base(f.directEntry), 1}));
    EXPECT_EQ(f.lazyEntry.currentCallId(), (CallId{f.base(f.lazyEntry), 1}));
    EXPECT_EQ(f.lazyEntry.fastCallState(), FastCallState::Direct);

    // The special id displaced sequence 2 of the entry; its next call draws 3.
    f.idEntry(0);
    EXPECT_EQ(f.withId.ids[2], (CallId{f.base(f.idEntry), 3}));

    ASSERT_EQ(f.icpt.list->starts.size(), 1u);
    const TestCallList::Start& start = f.icpt.list->starts[0];
    EXPECT_EQ(start.list, f.icpt.list.get());
    EXPECT_EQ(start.recordTag, 77u);
    EXPECT_EQ(start.point, &point(caller));
    EXPECT_EQ(start.callId, (CallId{f.base(caller), 1}));

    // The record is kept while live and fetched again once it is not.
    caller(7);
    EXPECT_EQ(f.icpt.records, 1);
    EXPECT_EQ(f.icpt.list->starts[1].callId, (CallId{f.base(caller), 2}));
    f.icpt.list->live = false;
    caller(7);
    EXPECT_EQ(f.icpt.records, 2);
    EXPECT_EQ(f.icpt.list.use_count(), 2);

    // A disabled record calls nothing.
    f.icpt.enabled = 0;
    f.icpt.list->live = false;
    f.withId.ids.clear();
    EXPECT_EQ(caller(7), 0);
    EXPECT_TRUE(f.withId.ids.empty());

    caller.removeSelfBinding();
    EXPECT_TRUE(caller.isUnbound());
    point(caller).attachInterceptor(nullptr, 0);
}

TEST(InterceptionTest, SelfBindingRunsBeforeTheNormalBehaviours)
{
    InterceptedFixture f;
    std::vector<std::string> order;
    struct Own {
        std::vector<std::string>* order;
        int run(int x)
        {
            order->push_back("own");
            return -x;
        }
    } own{&order};
    Slave caller;
    kl::bindMemberBehaviour<&Own::run>(caller, &own);
    point(caller).attachInterceptor(&f.icpt, 0);
    caller.addSelfBinding();
    EXPECT_EQ(caller(3), -3);
    EXPECT_EQ(f.withId.ids.size(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"own"}));
    point(caller).attachInterceptor(nullptr, 0);
}

TEST(InterceptionTest, PeerFormStampsANullOrigin)
{
    InterceptedFixture f;
    Peer caller;
    point(caller).attachInterceptor(&f.icpt, 0);
    caller.addSelfBinding();
    EXPECT_EQ(caller(7), 8);
    ASSERT_EQ(f.withId.ids.size(), 2u);
    EXPECT_EQ(f.withId.ids[1], (CallId{nullptr, CallId::kSpecial}));
    EXPECT_EQ(f.icpt.list->starts.at(0).callId, (CallId{f.base(caller), 1}));
    point(caller).attachInterceptor(nullptr, 0);
}

TEST(InterceptionTest, SpecialCallIdReturnsZeroInThePeerFormOnly)
{
    InterceptedFixture f;
    Peer peer;
    Slave directed;
    point(peer).attachInterceptor(&f.icpt, 0);
    point(directed).attachInterceptor(&f.icpt, 0);
    const CallId special{nullptr, CallId::kSpecial};

    EXPECT_EQ((peer.invokeIntercepted<true, int, int>(special, 7)), 0);
    EXPECT_EQ(f.icpt.records, 0);
    EXPECT_EQ(f.withId.ids.size(), 1u);

    EXPECT_EQ((directed.invokeIntercepted<false, int, int>(special, 7)), 8);
    EXPECT_EQ(f.icpt.records, 1);
    EXPECT_EQ(f.withId.ids.size(), 2u);
    EXPECT_EQ(f.icpt.list->starts.at(0).callId, special);
    point(peer).attachInterceptor(nullptr, 0);
    point(directed).attachInterceptor(nullptr, 0);
}

TEST(InterceptionTest, RemovingASelfBindingThatWasNeverAddedStillInvalidates)
{
    Slave s;
    s.isUnbound();
    s.removeSelfBinding();
    EXPECT_FALSE(s.isActiveListValid());
    EXPECT_TRUE(s.isUnbound());
}

} // namespace
