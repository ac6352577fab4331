#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using kl::FastCallState;

// Behaviours that change bindings and links of the connector calling them. A
// list call runs the list as it stood when the call began; nothing it dropped
// may be freed before the outermost list call ends (the sanitizer build checks).
namespace {

using Bus = kl::SlaveConnector<int(int)>;

// A behaviour whose body is set by the test; hook may change the wiring.
struct Step {
    std::string name;
    std::vector<std::string>* log;
    std::function<void()> hook;
    int run(int x)
    {
        log->push_back(name);
        if (hook) {
            auto h = std::move(hook);
            hook = nullptr;
            h();
        }
        return x + static_cast<int>(name.size());
    }
    int runIndexed(int index, int x)
    {
        log->push_back(name + std::to_string(index));
        if (hook) {
            auto h = std::move(hook);
            hook = nullptr;
            h();
        }
        return index;
    }
};

struct Steps {
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Step>> steps;
    Step& add(const std::string& name)
    {
        steps.push_back(std::make_unique<Step>(Step{name, &log, nullptr}));
        return *steps.back();
    }
    template <class C>
    std::vector<std::string> call(C& c)
    {
        log.clear();
        c(0);
        return log;
    }
};

template <class C>
void bind(C& c, Step& s)
{
    kl::bindMemberBehaviour<&Step::run>(c, &s);
}
template <class C>
void unbind(C& c, Step& s)
{
    kl::unbindMemberBehaviour<&Step::run>(c, &s);
}

TEST(BindingDuringCallTest, UnbindAndRebindInsideAListCall)
{
    Steps s;
    Bus bus;
    Step& a = s.add("a");
    Step& b = s.add("b");
    Step& c = s.add("c");
    Step& d = s.add("d");
    bind(bus, a);
    bind(bus, b);
    bind(bus, c);
    std::vector<bool> inCall;
    a.hook = [&] {
        inCall.push_back(bus.inCall());
        unbind(bus, b);
        bind(bus, d);
        unbind(bus, a);
        bind(bus, a);
        // Rebuilds the active list the walk started from.
        EXPECT_FALSE(bus.isUnbound());
    };
    EXPECT_EQ(s.call(bus), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(inCall, (std::vector<bool>{true}));
    EXPECT_FALSE(bus.inCall());
    EXPECT_EQ(bus.fastCallState(), FastCallState::Unresolved);
    EXPECT_EQ(s.call(bus), (std::vector<std::string>{"c", "d", "a"}));
}

TEST(BindingDuringCallTest, LongListIsCalledAsItStoodWhenTheCallBegan)
{
    Steps s;
    Bus bus;
    for (int i = 0; i < 12; ++i)
        bind(bus, s.add(std::string(1, static_cast<char>('a' + i))));
    Step& z = s.add("z");
    s.steps[0]->hook = [&] {
        for (int i = 1; i < 12; ++i)
            unbind(bus, *s.steps[static_cast<size_t>(i)]);
        for (int i = 0; i < 20; ++i)
            bind(bus, z);
        EXPECT_FALSE(bus.isUnbound());
    };
    EXPECT_EQ(s.call(bus), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}));
    std::vector<std::string> after(21, "z");
    after[0] = "a";
    EXPECT_EQ(s.call(bus), after);
}

TEST(BindingDuringCallTest, CallIdWalkKeepsItsSnapshotToo)
{
    struct WithId {
        Bus* bus;
        Step* normal;
        Step* later;
        std::vector<bool> inCall;
        int seen(kl::CallId*, int x)
        {
            inCall.push_back(bus->inCall());
            if (bus->boundBehaviours().normalBehaviours.size() == 1) {
                unbind(*bus, *normal);
                for (int i = 0; i < 9; ++i)
                    bind(*bus, *later);
                EXPECT_FALSE(bus->isUnbound());
            }
            return x;
        }
    };
    Steps s;
    Bus bus;
    Step& n = s.add("n");
    Step& m = s.add("m");
    WithId w{&bus, &n, &m, {}};
    n.hook = [&] { w.inCall.push_back(bus.inCall()); };
    kl::bindMemberCallIdBehaviour<&WithId::seen>(bus, &w);
    bind(bus, n);
    EXPECT_EQ(s.call(bus), (std::vector<std::string>{"n"}));
    EXPECT_EQ(w.inCall, (std::vector<bool>{true, true}));
    EXPECT_FALSE(bus.inCall());
    EXPECT_EQ(s.call(bus), std::vector<std::string>(9, "m"));
}

TEST(BindingDuringCallTest, OwnedBindersUnboundDuringAWalkStayCallableUntilItEnds)
{
    Steps s;
    Bus bus;
    Step& dev = s.add("dev");
    for (int i = 0; i < 3; ++i)
        kl::bindOwnedMemberBehaviour<&Step::runIndexed>(bus, i, &dev);
    size_t ownedInside = 0;
    dev.hook = [&] {
        kl::unbindOwnedMemberBehaviour<&Step::runIndexed>(bus, 1, &dev);
        kl::unbindOwnedMemberBehaviour<&Step::runIndexed>(bus, 0, &dev);
        ownedInside = bus.ownedBinderCount();
    };
    EXPECT_EQ(s.call(bus), (std::vector<std::string>{"dev0", "dev1", "dev2"}));
    EXPECT_EQ(ownedInside, 1u);
    EXPECT_EQ(s.call(bus), (std::vector<std::string>{"dev2"}));
    EXPECT_EQ(bus.fastCallState(), FastCallState::Direct);

    // Called directly, the last binder may unbind itself too.
    dev.hook = [&] { kl::unbindOwnedMemberBehaviour<&Step::runIndexed>(bus, 2, &dev); };
    EXPECT_EQ(s.call(bus), (std::vector<std::string>{"dev2"}));
    EXPECT_EQ(bus.ownedBinderCount(), 0u);
    EXPECT_TRUE(bus.isUnbound());
}

// The binder is dropped inside a nested list call on another connector; it must
// survive until the outer walk that still holds it has ended.
TEST(BindingDuringCallTest, RetiredBindersOutliveNestedWalks)
{
    Steps s;
    Bus outer, inner;
    Step& dev = s.add("dev");
    Step& first = s.add("first");
    Step& x = s.add("x");
    Step& y = s.add("y");
    bind(outer, first);
    kl::bindOwnedMemberBehaviour<&Step::runIndexed>(outer, 7, &dev);
    bind(inner, x);
    bind(inner, y);
    first.hook = [&] { inner(0); };
    x.hook = [&] { kl::unbindOwnedMemberBehaviour<&Step::runIndexed>(outer, 7, &dev); };
    EXPECT_EQ(s.call(outer), (std::vector<std::string>{"first", "x", "y", "dev7"}));
    EXPECT_EQ(outer.ownedBinderCount(), 0u);
    EXPECT_EQ(s.call(outer), (std::vector<std::string>{"first"}));
}

TEST(BindingDuringCallTest, RecursiveCallKeepsTheFlagUntilTheOutermostEnds)
{
    Steps s;
    Bus bus;
    Step& a = s.add("a");
    Step& b = s.add("b");
    bind(bus, a);
    bind(bus, b);
    std::vector<bool> seen;
    a.hook = [&] {
        bus(0);
        seen.push_back(bus.inCall());
    };
    EXPECT_EQ(s.call(bus), (std::vector<std::string>{"a", "a", "b", "b"}));
    EXPECT_EQ(seen, (std::vector<bool>{true}));
    EXPECT_FALSE(bus.inCall());
}

using Clock = kl::PeerConnector<int(int)>;

TEST(BindingDuringCallTest, PeerGroupDissolvedDuringAGroupCall)
{
    Steps s;
    Clock a, b, c;
    ASSERT_TRUE(a.connect(&b));
    ASSERT_TRUE(b.connect(&c));
    Step& sa = s.add("a");
    Step& sb = s.add("b");
    Step& sc = s.add("c");
    Step& late = s.add("late");
    bind(a, sa);
    bind(b, sb);
    bind(c, sc);
    sa.hook = [&] {
        EXPECT_TRUE(a.inCall());
        b.disconnect(&c);
        bind(c, late);
        unbind(b, sb);
    };
    EXPECT_EQ(s.call(a), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(a.inCall());
    EXPECT_EQ(s.call(a), (std::vector<std::string>{"a"}));
    EXPECT_EQ(s.call(c), (std::vector<std::string>{"c", "late"}));
}

// A member that goes away during a group call takes its group with it; its
// owned binders still in the walk are freed only when the walk ends.
TEST(BindingDuringCallTest, PeerMemberDestroyedDuringAGroupCall)
{
    Steps s;
    Clock a;
    auto b = std::make_unique<Clock>();
    ASSERT_TRUE(a.connect(b.get()));
    Step& sa = s.add("a");
    Step& dev = s.add("dev");
    bind(a, sa);
    kl::bindOwnedMemberBehaviour<&Step::runIndexed>(*b, 3, &dev);
    sa.hook = [&] { b.reset(); };
    EXPECT_EQ(s.call(a), (std::vector<std::string>{"a", "dev3"}));
    EXPECT_TRUE(a.peers().empty());
    EXPECT_EQ(s.call(a), (std::vector<std::string>{"a"}));
}

// The connector making a list call may itself go away during the call: the
// walk finishes its snapshot and touches nothing of the connector afterwards.
TEST(BindingDuringCallTest, CallingConnectorDestroyedDuringItsListCall)
{
    Steps s;
    auto bus = std::make_unique<Bus>();
    Step& a = s.add("a");
    Step& b = s.add("b");
    Step& dev = s.add("dev");
    bind(*bus, a);
    bind(*bus, b);
    kl::bindOwnedMemberBehaviour<&Step::runIndexed>(*bus, 4, &dev);
    a.hook = [&] { bus.reset(); };
    Bus* calling = bus.get();
    s.log.clear();
    (*calling)(0);
    EXPECT_EQ(s.log, (std::vector<std::string>{"a", "b", "dev4"}));
    EXPECT_EQ(bus, nullptr);
}

TEST(BindingDuringCallTest, PeerDestroyedDuringItsOwnGroupCall)
{
    Steps s;
    auto a = std::make_unique<Clock>();
    Clock b;
    ASSERT_TRUE(a->connect(&b));
    Step& sa = s.add("a");
    Step& sb = s.add("b");
    bind(*a, sa);
    bind(b, sb);
    sa.hook = [&] { a.reset(); };
    Clock* calling = a.get();
    s.log.clear();
    (*calling)(0);
    EXPECT_EQ(s.log, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(b.peers().empty());
    EXPECT_EQ(s.call(b), (std::vector<std::string>{"b"}));
}

TEST(BindingDuringCallTest, DirectedChainRewiredDuringACall)
{
    Steps s;
    Bus cpu, ram, rom;
    Step& own = s.add("own");
    Step& r = s.add("ram");
    Step& o = s.add("rom");
    bind(cpu, own);
    bind(ram, r);
    bind(rom, o);
    ASSERT_TRUE(cpu.connect(&ram));
    own.hook = [&] {
        cpu.disconnect(&ram);
        cpu.connect(&rom);
        EXPECT_FALSE(cpu.isUnbound());
    };
    EXPECT_EQ(s.call(cpu), (std::vector<std::string>{"own", "ram"}));
    EXPECT_EQ(s.call(cpu), (std::vector<std::string>{"own", "rom"}));
}

} // namespace
