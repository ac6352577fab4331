#include "runtime/core/TypedConnector.h"
#include "tests/runtime/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

using conntest::capture;
using conntest::NamedNode;
using conntest::ptr;
using kl::CallId;
using kl::FastCallState;

namespace {

using Read = kl::SlaveConnector<int(int)>;

struct Impl {
    std::vector<std::string> log;

    int a(int x)
    {
        log.push_back("a" + std::to_string(x));
        return x + 1;
    }
    int b(int x)
    {
        log.push_back("b" + std::to_string(x));
        return x + 2;
    }
    int p(int x)
    {
        log.push_back("p" + std::to_string(x));
        return x + 10;
    }
    int q(int x)
    {
        log.push_back("q" + std::to_string(x));
        return x + 20;
    }
    int id1(CallId* id, int x)
    {
        log.push_back("id1#" + std::to_string(id->sequence));
        origins.push_back(id->origin);
        return x + 100;
    }
    int id2(CallId* id, int x)
    {
        log.push_back("id2#" + std::to_string(id->sequence));
        origins.push_back(id->origin);
        return x + 200;
    }
    std::vector<const void*> origins;
};

struct CacheFixture {
    NamedNode top{"top"};
    NamedNode bus{"bus", &top};
    Read read;
    Impl impl;

    CacheFixture()
    {
        read.setName("read");
        read.setParent(&bus);
    }
    kl::Delegate pd() { return kl::makeMemberDelegate<&Impl::p>(&impl); }
    kl::Delegate qd() { return kl::makeMemberDelegate<&Impl::q>(&impl); }

    // The dump of the read connector with nothing bound, as it prints inside a call.
    std::string unboundDump() const
    {
        const kl::ConnectorBase* base = &read;
        return "SlaveConnector:  top.bus.read(" + ptr(base) + "), not local, connected to 0 slaves\n" +
               "  connected from 0 masters\n" + "Active behaviour list @" + ptr(read.cachedActiveList()) +
               ": 0 normal behaviours\n" + "0 call id behaviours\n" + "0 normal local bindings\n" +
               "0 call id local bindings\n";
    }
};

struct CacheStep {
    const char* what;
    std::function<void(CacheFixture&)> change; // null: call again without a change
    bool unboundBefore;
    int result;
    FastCallState state;
    bool mark;
    std::vector<std::string> calls;
    bool undefined;
};

TEST(TypedConnectorTest, FastCallCacheWalksThroughEveryState)
{
    using S = FastCallState;
    CacheFixture f;
    auto bindA = [](CacheFixture& x) { kl::bindMemberBehaviour<&Impl::a>(x.read, &x.impl); };
    auto bindB = [](CacheFixture& x) { kl::bindMemberBehaviour<&Impl::b>(x.read, &x.impl); };
    auto unbindA = [](CacheFixture& x) { kl::unbindMemberBehaviour<&Impl::a>(x.read, &x.impl); };

    const std::vector<CacheStep> steps = {
        {"fresh", nullptr, true, 0, S::Undefined, false, {}, true},
        {"unbound, called again", nullptr, true, 0, S::Undefined, false, {}, true},
        {"one binding", bindA, false, 6, S::Direct, false, {"a5"}, false},
        {"two bindings", bindB, false, 7, S::NormalList, false, {"a5", "b5"}, false},
        {"one left, called directly", unbindA, false, 7, S::Direct, false, {"b5"}, false},
        {"one precall",
         [](CacheFixture& x) {
             kl::unbindMemberBehaviour<&Impl::b>(x.read, &x.impl);
             x.read.addPrecallBinding(x.pd());
         },
         false, 15, S::PrecallDirect, false, {"p5"}, false},
        {"two precalls", [](CacheFixture& x) { x.read.addPrecallBinding(x.qd()); }, false, 25, S::PrecallList, false,
         {"p5", "q5"}, false},
        {"a binding hides the precalls", bindA, false, 6, S::Direct, false, {"a5"}, false},
        {"precalls again once it goes", unbindA, false, 25, S::PrecallList, false, {"p5", "q5"}, false},
        {"call-id and normal behaviour",
         [&](CacheFixture& x) {
             kl::bindMemberCallIdBehaviour<&Impl::id1>(x.read, &x.impl);
             bindA(x);
         },
         false, 6, S::CallIdList, true, {"id1#1", "a5"}, false},
        {"next call draws the next id", nullptr, false, 6, S::CallIdList, true, {"id1#2", "a5"}, false},
        {"two call-id behaviours share one id",
         [](CacheFixture& x) { kl::bindMemberCallIdBehaviour<&Impl::id2>(x.read, &x.impl); }, false, 6,
         S::CallIdList, true, {"id1#3", "id2#3", "a5"}, false},
        {"call-id behaviours only",
         [&](CacheFixture& x) {
             unbindA(x);
             x.read.removePrecallBinding(x.pd());
             x.read.removePrecallBinding(x.qd());
         },
         false, 205, S::CallIdList, true, {"id1#4", "id2#4"}, false},
        {"unbound again",
         [](CacheFixture& x) {
             kl::unbindMemberCallIdBehaviour<&Impl::id1>(x.read, &x.impl);
             kl::unbindMemberCallIdBehaviour<&Impl::id2>(x.read, &x.impl);
         },
         true, 0, S::Undefined, false, {}, true},
    };

    for (const CacheStep& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.change) {
            step.change(f);
            EXPECT_EQ(f.read.fastCallState(), S::Unresolved);
            EXPECT_TRUE(f.read.callIdMark());
        }
        EXPECT_EQ(f.read.isUnbound(), step.unboundBefore);
        f.impl.log.clear();
        int result = -1;
        const conntest::Output o = capture([&] { result = f.read(5); });
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(f.read.fastCallState(), step.state);
        EXPECT_EQ(f.read.callIdMark(), step.mark);
        EXPECT_EQ(f.impl.log, step.calls);
        if (step.undefined) {
            EXPECT_EQ(o.err, "*** Call to undefined behaviour:\n");
            EXPECT_EQ(o.out, f.unboundDump());
        } else {
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(o.out, "");
        }
        // Outside interception the current id trails the next one by one.
        const kl::ConnectorBase* base = &f.read;
        EXPECT_EQ(f.read.currentCallId(), (CallId{base, f.read.nextCallId().sequence - 1}));
    }
    const kl::ConnectorBase* base = &f.read;
    EXPECT_EQ(f.read.nextCallId(), (CallId{base, 6}));
    for (const void* origin : f.impl.origins)
        EXPECT_EQ(origin, base);
}

TEST(TypedConnectorTest, ResultTypesGetTheirZeroValueWhenUnbound)
{
    struct Status {
        int status;
    };
    kl::SlaveConnector<bool()> flag;
    kl::SlaveConnector<void* (int)> pointer;
    kl::SlaveConnector<double()> rate;
    kl::SlaveConnector<std::string(const std::string&)> text;
    kl::SlaveConnector<Status(int)> tx;
    kl::PeerConnector<unsigned long long()> ticks;
    kl::SlaveConnector<void(int)> nothing;

    const conntest::Output o = capture([&] {
        EXPECT_FALSE(flag());
        EXPECT_EQ(pointer(3), nullptr);
        EXPECT_EQ(rate(), 0.0);
        EXPECT_EQ(text("x"), "");
        EXPECT_EQ(tx(1).status, 0);
        EXPECT_EQ(ticks(), 0u);
        nothing(1);
    });
    std::string expectedErr;
    for (int i = 0; i < 7; ++i)
        expectedErr += "*** Call to undefined behaviour:\n";
    EXPECT_EQ(o.err, expectedErr);
}

struct Counter {
    int calls = 0;
    std::vector<int64_t> ids;
    void tick() { ++calls; }
    void tickWithId(CallId* id) { ids.push_back(id->sequence); }
};

TEST(TypedConnectorTest, VoidBehavioursRunEveryBinding)
{
    Counter a, b;
    kl::PeerConnector<void()> changed;
    kl::PeerConnector<void()> other;
    ASSERT_TRUE(changed.connect(&other));
    kl::bindMemberBehaviour<&Counter::tick>(changed, &a);
    kl::bindMemberBehaviour<&Counter::tick>(other, &b);
    changed();
    other();
    EXPECT_EQ(a.calls, 2);
    EXPECT_EQ(b.calls, 2);
    EXPECT_EQ(changed.fastCallState(), FastCallState::NormalList);

    kl::bindMemberCallIdBehaviour<&Counter::tickWithId>(other, &a);
    changed();
    other();
    EXPECT_EQ(a.ids, (std::vector<int64_t>{1, 1}));
    EXPECT_EQ(b.calls, 4);
}

// Per-arity names take the arguments first and the result last.
static_assert(std::is_same_v<kl::DirectedConnector2<int, char, bool>, kl::DirectedConnector<bool(int, char)>>);
static_assert(std::is_same_v<kl::ConcreteConnectorBase0<double>, kl::ConcreteConnectorBase<double()>>);
static_assert(std::is_same_v<kl::PeerConnector1<unsigned char, void>, kl::PeerConnectorT<void(unsigned char)>>);
static_assert(std::is_base_of_v<kl::DirectedConnector5<uint64_t, uint64_t, unsigned char*, double, double, void>,
                                kl::SlaveConnector<void(uint64_t, uint64_t, unsigned char*, double, double)>>);

// The first call after a change resolves and is delivered under the new state.
TEST(TypedConnectorTest, BindingBetweenCallsIsReachedByTheNextCall)
{
    Read read;
    Impl impl;
    capture([&] { read(1); });
    ASSERT_EQ(read.fastCallState(), FastCallState::Undefined);
    kl::bindMemberBehaviour<&Impl::a>(read, &impl);
    EXPECT_EQ(read.fastCallState(), FastCallState::Unresolved);
    EXPECT_EQ(read(1), 2);
    EXPECT_EQ(read.fastCallState(), FastCallState::Direct);
}

struct Txn {
    int value;
};

struct TxnSink {
    std::vector<int> seen;
    int byValue(Txn t)
    {
        seen.push_back(t.value);
        t.value += 100;
        return t.value;
    }
    int byRef(int& counter)
    {
        seen.push_back(counter);
        return ++counter;
    }
};

TEST(TypedConnectorTest, ByValueArgumentsAreCopiedPerBehaviourAndReferencesShared)
{
    TxnSink sink;
    kl::SlaveConnector<int(Txn)> write;
    for (int i = 0; i < 3; ++i)
        kl::bindMemberBehaviour<&TxnSink::byValue>(write, &sink);
    Txn t{5};
    EXPECT_EQ(write(t), 105);
    EXPECT_EQ(t.value, 5);
    EXPECT_EQ(sink.seen, (std::vector<int>{5, 5, 5}));

    sink.seen.clear();
    kl::SlaveConnector<int(int&)> count;
    kl::bindMemberBehaviour<&TxnSink::byRef>(count, &sink);
    kl::bindMemberBehaviour<&TxnSink::byRef>(count, &sink);
    int counter = 0;
    EXPECT_EQ(count(counter), 2);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(sink.seen, (std::vector<int>{0, 1}));
}

// A by-value argument that is not trivially copyable (as a bus transaction): it travels by reference
// and is copied into each bound function's own parameter.
struct CountedTxn {
    explicit CountedTxn(int v, int* copies) : value(v), copies(copies) {}
    CountedTxn(const CountedTxn& other) : value(other.value), copies(other.copies) { ++*copies; }
    CountedTxn& operator=(const CountedTxn&) = default;
    int value;
    int* copies;
};

struct CountedSink {
    std::vector<int> seen;
    int byValue(CountedTxn t)
    {
        seen.push_back(t.value);
        t.value += 100;
        return t.value;
    }
    int withId(CallId*, CountedTxn t)
    {
        seen.push_back(t.value);
        t.value += 1000;
        return t.value;
    }
};

TEST(TypedConnectorTest, ClassArgumentsTravelByReferenceAndEachBehaviourGetsItsOwnCopy)
{
    static_assert(std::is_same_v<kl::SlaveConnector<int(CountedTxn)>::Invoker, int (*)(void*, CountedTxn&&)>);
    static_assert(std::is_same_v<kl::SlaveConnector<int(Txn, int)>::Invoker, int (*)(void*, Txn, int)>);
    CountedSink sink;
    int copies = 0;

    // One binding: the bound member's parameter is the only copy.
    kl::SlaveConnector<int(CountedTxn)> read;
    kl::bindMemberBehaviour<&CountedSink::byValue>(read, &sink);
    CountedTxn t(5, &copies);
    EXPECT_EQ(read.passOn(CountedTxn(t)), 105);
    EXPECT_EQ(copies, 2); // the temporary above and the member's parameter
    copies = 0;
    EXPECT_EQ(read(CountedTxn(6, &copies)), 106);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(t.value, 5);

    // A list: each behaviour sees the caller's value, whatever the one before did to its copy.
    kl::bindMemberBehaviour<&CountedSink::byValue>(read, &sink);
    kl::bindMemberBehaviour<&CountedSink::byValue>(read, &sink);
    sink.seen.clear();
    EXPECT_EQ(read(t), 105);
    EXPECT_EQ(t.value, 5);
    EXPECT_EQ(sink.seen, (std::vector<int>{5, 5, 5}));

    // Call-id behaviours and normal ones together.
    kl::SlaveConnector<int(CountedTxn)> write;
    kl::bindMemberCallIdBehaviour<&CountedSink::withId>(write, &sink);
    kl::bindMemberBehaviour<&CountedSink::byValue>(write, &sink);
    sink.seen.clear();
    EXPECT_EQ(write(t), 105);
    EXPECT_EQ(sink.seen, (std::vector<int>{5, 5}));
    EXPECT_EQ(t.value, 5);
}

TEST(TypedConnectorTest, ThrowingBehaviourEndsTheWalkAndReachesTheCaller)
{
    struct Thrower {
        int calls = 0;
        int fail(int) { throw std::runtime_error("boom"); }
        int count(int x)
        {
            ++calls;
            return x;
        }
    } t;
    Read read;
    kl::bindMemberBehaviour<&Thrower::fail>(read, &t);
    kl::bindMemberBehaviour<&Thrower::count>(read, &t);
    EXPECT_THROW(read(1), std::runtime_error);
    EXPECT_EQ(t.calls, 0);
    EXPECT_FALSE(read.inCall());
    EXPECT_EQ(read.fastCallState(), FastCallState::NormalList);
}

TEST(TypedConnectorTest, CloneGivesAFreshConnectorOfTheSameClass)
{
    Impl impl;
    Read local;
    Read other;
    local.setLocal(true);
    kl::bindMemberBehaviour<&Impl::a>(local, &impl);
    ASSERT_TRUE(local.connect(&other));
    local(1);

    std::unique_ptr<kl::Connectable> copy(local.clone());
    auto* read = dynamic_cast<Read*>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(typeid(*copy), typeid(Read));
    EXPECT_FALSE(read->isLocal());
    EXPECT_EQ(read->direction(), kl::DirectedConnectorBase::Slave);
    EXPECT_TRUE(read->connectedTo().empty());
    EXPECT_TRUE(read->connectedFrom().empty());
    EXPECT_TRUE(read->boundBehaviours().normalBehaviours.empty());
    EXPECT_EQ(read->fastCallState(), FastCallState::Unresolved);
    EXPECT_TRUE(read->isUnbound());

    // A directed connector used on its own keeps its direction and local flag.
    kl::DirectedConnector<int(int)> master(kl::DirectedConnectorBase::Master);
    master.setLocal(true);
    std::unique_ptr<kl::Connectable> masterCopy(master.clone());
    auto* directed = dynamic_cast<kl::DirectedConnector<int(int)>*>(masterCopy.get());
    ASSERT_NE(directed, nullptr);
    EXPECT_EQ(directed->direction(), kl::DirectedConnectorBase::Master);
    EXPECT_TRUE(directed->isLocal());

    kl::PeerConnector<int(int)> peer;
    kl::PeerConnector<int(int)> partner;
    ASSERT_TRUE(peer.connect(&partner));
    std::unique_ptr<kl::Connectable> peerCopy(peer.clone());
    auto* p = dynamic_cast<kl::PeerConnector<int(int)>*>(peerCopy.get());
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->peers().empty());
    EXPECT_EQ(p->group(), nullptr);
}

} // namespace
