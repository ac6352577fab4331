#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/Port.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using kl::FastCallState;

// Behaviours that change bindings and links of the connector calling them. A
// list call runs the list as it stood when the call began, less every entry
// whose element was unbound, or whose connector was destroyed, before its turn.
// The sanitizer build checks that nothing freed is reached.
namespace {

using Bus = kl::SlaveConnector<int(int)>;
using Clock = kl::PeerConnector<int(int)>;
using Log = std::vector<std::string>;

// A behaviour whose body is set by the test; hook may change the wiring.
struct Step {
    std::string name;
    Log* log;
    std::function<void()> hook;
    int run(int x)
    {
        log->push_back(name);
        runHook();
        return x + static_cast<int>(name.size());
    }
    int runIndexed(int index, int)
    {
        log->push_back(name + std::to_string(index));
        runHook();
        return index;
    }
    void runHook()
    {
        if (hook) {
            auto h = std::move(hook);
            hook = nullptr;
            h();
        }
    }
};

struct Steps {
    Log log;
    std::vector<std::unique_ptr<Step>> steps;
    Step& add(const std::string& name)
    {
        steps.push_back(std::make_unique<Step>(Step{name, &log, nullptr}));
        return *steps.back();
    }
    Step& get(const std::string& name)
    {
        for (auto& s : steps) {
            if (s->name == name)
                return *s;
        }
        return add(name);
    }
    template <class C>
    Log call(C& c)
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

// Where the behaviours of a list call are bound.
enum class Wiring { OwnBindings, AcrossALink, PeerGroup, PrecallBindings };

// Binds on the place a wiring names and calls through the connector that reaches them.
struct Rig {
    explicit Rig(Wiring w) : wiring(w)
    {
        if (wiring == Wiring::AcrossALink) {
            EXPECT_TRUE(caller.connect(&callee));
        }
        if (wiring == Wiring::PeerGroup) {
            EXPECT_TRUE(peerCaller.connect(&peerCallee));
        }
    }
    void bindStep(Step& s)
    {
        switch (wiring) {
        case Wiring::OwnBindings: bind(caller, s); break;
        case Wiring::AcrossALink: bind(callee, s); break;
        case Wiring::PeerGroup: bind(peerCallee, s); break;
        case Wiring::PrecallBindings: caller.addPrecallBinding(kl::makeMemberDelegate<&Step::run>(&s)); break;
        }
    }
    void unbindStep(Step& s)
    {
        switch (wiring) {
        case Wiring::OwnBindings: unbind(caller, s); break;
        case Wiring::AcrossALink: unbind(callee, s); break;
        case Wiring::PeerGroup: unbind(peerCallee, s); break;
        case Wiring::PrecallBindings: caller.removePrecallBinding(kl::makeMemberDelegate<&Step::run>(&s)); break;
        }
    }
    // Rebuilds the active list the walk started from (or frees the peer group's).
    void rebuild()
    {
        const bool unbound = wiring == Wiring::PeerGroup ? peerCaller.isUnbound() : caller.isUnbound();
        EXPECT_FALSE(unbound);
    }
    int call() { return wiring == Wiring::PeerGroup ? peerCaller(0) : caller(0); }

    Wiring wiring;
    Bus caller, callee;
    Clock peerCaller, peerCallee;
};

struct EditCase {
    const char* what;
    std::vector<std::string> bound;
    // Done by the first behaviour: "-x" unbinds x, "+x" binds x, "?" rebuilds the active list.
    std::vector<std::string> edits;
    Log during;
    Log after;
};

const EditCase kEditCases[] = {
    {"a later element", {"a", "b", "c"}, {"-b"}, {"a", "c"}, {"a", "c"}},
    {"the running element", {"a", "b", "c"}, {"-a"}, {"a", "b", "c"}, {"b", "c"}},
    {"a later element moved by an earlier removal",
     {"a", "b", "c", "d", "e"},
     {"-b", "+f", "-d"},
     {"a", "c", "e"},
     {"a", "c", "e", "f"}},
    {"the running element, then a later one", {"a", "b", "c", "d"}, {"-a", "-c"}, {"a", "b", "d"}, {"b", "d"}},
    {"one of two bindings of one member", {"a", "x", "b", "x"}, {"-x"}, {"a", "b", "x"}, {"a", "b", "x"}},
    {"both bindings of one member", {"a", "x", "b", "x"}, {"-x", "-x"}, {"a", "b"}, {"a", "b"}},
    {"an element unbound and bound again", {"a", "b", "c"}, {"-b", "+b"}, {"a", "c"}, {"a", "c", "b"}},
    {"a bound element that is not in the call", {"a", "b"}, {"+c", "-c"}, {"a", "b"}, {"a", "b"}},
    {"an element after the list was rebuilt", {"a", "b", "c"}, {"+d", "?", "-c"}, {"a", "b"}, {"a", "b", "d"}},
    {"elements around rebuilds",
     {"a", "b", "c", "d"},
     {"-b", "?", "+e", "?", "-d"},
     {"a", "c"},
     {"a", "c", "e"}},
    {"elements of a long list",
     {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"},
     {"-k", "?", "-c", "+m"},
     {"a", "b", "d", "e", "f", "g", "h", "i", "j", "l"},
     {"a", "b", "d", "e", "f", "g", "h", "i", "j", "l", "m"}},
};

const Wiring kWirings[] = {Wiring::OwnBindings, Wiring::AcrossALink, Wiring::PeerGroup, Wiring::PrecallBindings};

TEST(BindingDuringCallTest, UnbindingDuringACallSkipsExactlyTheRemovedElement)
{
    for (Wiring wiring : kWirings) {
        for (const EditCase& c : kEditCases) {
            SCOPED_TRACE(std::string(c.what) + ", wiring " + std::to_string(static_cast<int>(wiring)));
            Steps s;
            Rig rig(wiring);
            for (const std::string& name : c.bound)
                rig.bindStep(s.get(name));
            s.get(c.bound.front()).hook = [&] {
                for (const std::string& e : c.edits) {
                    if (e == "?")
                        rig.rebuild();
                    else if (e[0] == '-')
                        rig.unbindStep(s.get(e.substr(1)));
                    else
                        rig.bindStep(s.get(e.substr(1)));
                }
            };
            s.log.clear();
            rig.call();
            EXPECT_EQ(s.log, c.during);
            s.log.clear();
            rig.call();
            EXPECT_EQ(s.log, c.after);
        }
    }
}

// A skipped entry leaves the result of the last behaviour that ran.
TEST(BindingDuringCallTest, SkippedLastEntryKeepsThePreviousResult)
{
    Steps s;
    Bus bus;
    Step& a = s.add("a");
    Step& bb = s.add("bb");
    Step& cccc = s.add("cccc");
    bind(bus, a);
    bind(bus, bb);
    bind(bus, cccc);
    a.hook = [&] { unbind(bus, cccc); };
    EXPECT_EQ(bus(10), 12);
    EXPECT_EQ(bus(10), 12);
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
        EXPECT_FALSE(bus.isUnbound());
    };
    EXPECT_EQ(s.call(bus), (Log{"a", "c"}));
    EXPECT_EQ(inCall, (std::vector<bool>{true}));
    EXPECT_FALSE(bus.inCall());
    EXPECT_EQ(bus.fastCallState(), FastCallState::Unresolved);
    EXPECT_EQ(s.call(bus), (Log{"c", "d", "a"}));
}

TEST(BindingDuringCallTest, CallIdBehaviourUnbindsLaterBehavioursOfBothLists)
{
    struct WithId {
        Bus* bus;
        Step* normal;
        Step* later;
        Log* log;
        std::vector<bool> inCall;
        int first(kl::CallId*, int x)
        {
            log->push_back("first");
            inCall.push_back(bus->inCall());
            if (bus->boundBehaviours().normalBehaviours.size() == 1) {
                kl::unbindMemberCallIdBehaviour<&WithId::second>(*bus, this);
                unbind(*bus, *normal);
                for (int i = 0; i < 9; ++i)
                    bind(*bus, *later);
                EXPECT_FALSE(bus->isUnbound());
            }
            return x;
        }
        int second(kl::CallId*, int x)
        {
            log->push_back("second");
            return x;
        }
    };
    Steps s;
    Bus bus;
    Step& n = s.add("n");
    Step& m = s.add("m");
    WithId w{&bus, &n, &m, &s.log, {}};
    kl::bindMemberCallIdBehaviour<&WithId::first>(bus, &w);
    kl::bindMemberCallIdBehaviour<&WithId::second>(bus, &w);
    bind(bus, n);
    EXPECT_EQ(s.call(bus), (Log{"first"}));
    EXPECT_EQ(w.inCall, (std::vector<bool>{true}));
    EXPECT_FALSE(bus.inCall());
    Log after(9, "m");
    after.insert(after.begin(), "first");
    EXPECT_EQ(s.call(bus), after);
}

TEST(BindingDuringCallTest, OwnedBindersUnboundDuringAWalkAreSkipped)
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
    EXPECT_EQ(s.call(bus), (Log{"dev0", "dev2"}));
    EXPECT_EQ(ownedInside, 1u);
    EXPECT_EQ(s.call(bus), (Log{"dev2"}));
    EXPECT_EQ(bus.fastCallState(), FastCallState::Direct);

    // Called directly, the last binder may unbind itself too.
    dev.hook = [&] { kl::unbindOwnedMemberBehaviour<&Step::runIndexed>(bus, 2, &dev); };
    EXPECT_EQ(s.call(bus), (Log{"dev2"}));
    EXPECT_EQ(bus.ownedBinderCount(), 0u);
    EXPECT_TRUE(bus.isUnbound());
}

// The binder is dropped inside a nested list call on another connector: the
// outer walk skips it, and it is freed once no walk runs.
TEST(BindingDuringCallTest, UnbindInANestedWalkReachesTheOuterWalk)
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
    EXPECT_EQ(s.call(outer), (Log{"first", "x", "y"}));
    EXPECT_EQ(outer.ownedBinderCount(), 0u);
    EXPECT_EQ(s.call(outer), (Log{"first"}));
}

// Two walks of one list are running when an element goes: both skip it.
TEST(BindingDuringCallTest, ReentrantWalksOfOneListBothSkipTheRemovedEntry)
{
    Steps s;
    Bus bus;
    Step& a = s.add("a");
    Step& b = s.add("b");
    Step& c = s.add("c");
    bind(bus, a);
    bind(bus, b);
    bind(bus, c);
    a.hook = [&] { bus(0); };
    b.hook = [&] { unbind(bus, c); };
    EXPECT_EQ(s.call(bus), (Log{"a", "a", "b", "b"}));
    EXPECT_EQ(s.call(bus), (Log{"a", "b"}));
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
    EXPECT_EQ(s.call(bus), (Log{"a", "a", "b", "b"}));
    EXPECT_EQ(seen, (std::vector<bool>{true}));
    EXPECT_FALSE(bus.inCall());
}

// Rewiring alone frees nothing: a member taken out of the group still runs in
// the call that began before; an unbound one does not.
TEST(BindingDuringCallTest, PeerGroupRewiredDuringAGroupCall)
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
    EXPECT_EQ(s.call(a), (Log{"a", "c"}));
    EXPECT_FALSE(a.inCall());
    EXPECT_EQ(s.call(a), (Log{"a"}));
    EXPECT_EQ(s.call(c), (Log{"c", "late"}));
}

// A member that goes away during a group call is not reached afterwards; its
// owned binders are freed only when the walk ends.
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
    EXPECT_EQ(s.call(a), (Log{"a"}));
    EXPECT_TRUE(a.peers().empty());
    EXPECT_EQ(s.call(a), (Log{"a"}));
}

// Equal delegates bound on other members are other bindings: they still run.
TEST(BindingDuringCallTest, DestroyedMemberTakesOnlyItsOwnEntries)
{
    Steps s;
    Clock a;
    auto b = std::make_unique<Clock>();
    Clock c;
    ASSERT_TRUE(a.connect(b.get()));
    ASSERT_TRUE(b->connect(&c));
    Step& first = s.add("first");
    Step& shared = s.add("shared");
    bind(a, first);
    bind(a, shared);
    bind(*b, shared);
    bind(*b, shared);
    bind(c, shared);
    first.hook = [&] { b.reset(); };
    EXPECT_EQ(s.call(a), (Log{"first", "shared", "shared"}));
    EXPECT_EQ(s.call(a), (Log{"first", "shared"}));
    EXPECT_EQ(s.call(c), (Log{"shared"}));
}

TEST(BindingDuringCallTest, MemberLeavingItsGroupIsSkipped)
{
    Steps s;
    Clock a, b, c;
    ASSERT_TRUE(a.connect(&b));
    ASSERT_TRUE(b.connect(&c));
    Step& sa = s.add("a");
    Step& sb = s.add("b");
    Step& sc = s.add("c");
    bind(a, sa);
    bind(b, sb);
    bind(c, sc);
    sa.hook = [&] { b.leaveGroup(); };
    EXPECT_EQ(s.call(a), (Log{"a", "c"}));
}

// The connector making a list call may itself go away during the call: the
// walk reaches none of its bindings and touches nothing of it afterwards.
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
    EXPECT_EQ(s.log, (Log{"a"}));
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
    EXPECT_EQ(s.log, (Log{"a", "b"}));
    EXPECT_TRUE(b.peers().empty());
    EXPECT_EQ(s.call(b), (Log{"b"}));
}

// The far end of a chain goes away while a call through the near end runs.
TEST(BindingDuringCallTest, FarEndOfAChainDestroyedDuringACall)
{
    Steps s;
    Bus cpu, bridge;
    auto ram = std::make_unique<Bus>();
    Step& own = s.add("own");
    Step& br = s.add("br");
    Step& memory = s.add("memory");
    bind(cpu, own);
    bind(bridge, br);
    bind(*ram, memory);
    ASSERT_TRUE(cpu.connect(&bridge));
    ASSERT_TRUE(bridge.connect(ram.get()));
    own.hook = [&] { ram.reset(); };
    s.log.clear();
    EXPECT_EQ(cpu(0), 2);
    EXPECT_EQ(s.log, (Log{"own", "br"}));
    EXPECT_EQ(s.call(cpu), (Log{"own", "br"}));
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
    EXPECT_EQ(s.call(cpu), (Log{"own", "ram"}));
    EXPECT_EQ(s.call(cpu), (Log{"own", "rom"}));
}

// A listener that is deleted takes its binding with it: through its own
// connector, or by unbinding from the bus in its destructor.
enum class Attach { OwnConnector, PlainBinding, IndexedBinding };

struct Listener {
    Listener(std::string n, Log& l, Bus& b, Attach a) : name(std::move(n)), log(l), bus(b), attach(a)
    {
        switch (attach) {
        case Attach::OwnConnector: {
            kl::bindMemberBehaviour<&Listener::notify>(port, this);
            EXPECT_TRUE(bus.connect(&port));
            break;
        }
        case Attach::PlainBinding: kl::bindMemberBehaviour<&Listener::notify>(bus, this); break;
        case Attach::IndexedBinding: kl::bindOwnedMemberBehaviour<&Listener::notifyIndexed>(bus, 5, this); break;
        }
    }
    ~Listener()
    {
        if (attach == Attach::PlainBinding)
            kl::unbindMemberBehaviour<&Listener::notify>(bus, this);
        if (attach == Attach::IndexedBinding)
            kl::unbindOwnedMemberBehaviour<&Listener::notifyIndexed>(bus, 5, this);
    }
    int notify(int x)
    {
        log.push_back(name);
        if (onNotify) {
            auto f = std::move(onNotify);
            onNotify = nullptr;
            f();
        }
        return x;
    }
    int notifyIndexed(int, int x) { return notify(x); }

    std::string name;
    Log& log;
    Bus& bus;
    Attach attach;
    Bus port;
    std::function<void()> onNotify;
};

TEST(BindingDuringCallTest, ListenerDeletedByAnEarlierListenerIsNotCalled)
{
    struct Case {
        Attach attach;
        size_t listeners;
    };
    for (const Case& c : {Case{Attach::OwnConnector, 3}, Case{Attach::PlainBinding, 3},
                          Case{Attach::IndexedBinding, 3}, Case{Attach::OwnConnector, 11},
                          Case{Attach::PlainBinding, 11}}) {
        SCOPED_TRACE("attach " + std::to_string(static_cast<int>(c.attach)) + ", " +
                     std::to_string(c.listeners) + " listeners");
        Log log;
        Bus bus;
        std::vector<std::unique_ptr<Listener>> listeners;
        for (size_t i = 0; i < c.listeners; ++i)
            listeners.push_back(std::make_unique<Listener>("l" + std::to_string(i), log, bus, c.attach));
        // The first deletes the third and the last; the second deletes the first, already called.
        listeners[0]->onNotify = [&] {
            listeners[2].reset();
            listeners.back().reset();
        };
        listeners[1]->onNotify = [&] { listeners[0].reset(); };
        Log expected;
        for (size_t i = 0; i + 1 < c.listeners; ++i) {
            if (i != 2)
                expected.push_back("l" + std::to_string(i));
        }
        bus(0);
        EXPECT_EQ(log, expected);

        log.clear();
        bus(0);
        expected.erase(expected.begin());
        EXPECT_EQ(log, expected);
    }
}

// A device on a board: its port's connection-changed notification reaches
// every device connected to it.
class Device : public kl::ComponentWithPorts {
public:
    Device(const std::string& name, Log& log) : ComponentWithPorts(name), log_(log)
    {
        publishPeerPort("link", &link);
        kl::bindMemberBehaviour<&Device::connectionChanged>(link.connectionChanged(), this);
    }
    void connectionChanged()
    {
        log_.push_back(getName());
        if (onChange) {
            auto f = std::move(onChange);
            onChange = nullptr;
            f();
        }
    }

    kl::Port link;
    std::function<void()> onChange;

private:
    Log& log_;
};

TEST(BindingDuringCallTest, ComponentTornDownFromANotification)
{
    Log log;
    auto first = std::make_unique<Device>("first", log);
    auto second = std::make_unique<Device>("second", log);
    auto third = std::make_unique<Device>("third", log);
    ASSERT_TRUE(second->link.connect(&third->link));
    log.clear();
    first->onChange = [&] { second.reset(); };
    ASSERT_TRUE(first->link.connect(&third->link));
    // The group is first, third, second: depth first from the connecting side.
    EXPECT_EQ(log, (Log{"first", "third"}));
    EXPECT_EQ(third->link.connectionChanged().peers().size(), 1u);

    log.clear();
    third->onChange = [&] { first.reset(); };
    third->link.disconnectAll();
    EXPECT_EQ(log, (Log{"third"}));
    EXPECT_EQ(first, nullptr);
}

} // namespace
