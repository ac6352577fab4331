// Connecting two ports of one protocol is directed: the port on which connect
// is called is the master side. Slave behaviours are implemented by the port
// connected to and reached from the connecting port; master behaviours the
// other way round. Peer behaviours reach every bound side either way.

#include "runtime/core/Port.h"
#include "runtime/core/Signal.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace portdirectiontest {

// One port class serves both ends of a connection.
struct LinkPort : kl::Port {
    kl::SlaveConnector<int(int)> fetch;  // implemented by the slave side
    kl::MasterConnector<void(int)> done; // implemented by the master side
    kl::PeerConnector<void(int)> sync;   // implemented by either side

    LinkPort()
    {
        addBehaviour("fetch", &fetch);
        addBehaviour("done", &done);
        addBehaviour("sync", &sync);
        setProtocolID("Test::link.Link");
    }
};

// The owner of one port; records each behaviour it runs as "<name>.<behaviour>".
struct Owner {
    std::string name;
    std::vector<std::string>* log;
    LinkPort port;

    Owner(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}

    int onFetch(int v)
    {
        log->push_back(name + ".fetch");
        return v + static_cast<int>(name.size());
    }
    void onDone(int) { log->push_back(name + ".done"); }
    void onSync(int) { log->push_back(name + ".sync"); }

    void bindFetch() { kl::bindMemberBehaviour<&Owner::onFetch>(port.fetch, this); }
    void bindDone() { kl::bindMemberBehaviour<&Owner::onDone>(port.done, this); }
    void bindSync() { kl::bindMemberBehaviour<&Owner::onSync>(port.sync, this); }
    void bindAll()
    {
        bindFetch();
        bindDone();
        bindSync();
    }
};

using Log = std::vector<std::string>;

// Owners as a master and a slave component use the protocol: the master binds
// done and calls fetch, the slave binds fetch and calls done; both bind sync.
struct Roles {
    Log log;
    Owner master{"master", &log};
    Owner slaveSide{"slave", &log};

    Roles()
    {
        master.bindDone();
        master.bindSync();
        slaveSide.bindFetch();
        slaveSide.bindSync();
    }
};

TEST(PortDirectionTest, ConnectingFromTheMasterSideReachesBothImplementations)
{
    Roles r;
    ASSERT_TRUE(r.master.port.connect(&r.slaveSide.port));

    ASSERT_FALSE(r.master.port.fetch.isUnbound());
    EXPECT_EQ(r.master.port.fetch(10), 15);
    ASSERT_FALSE(r.slaveSide.port.done.isUnbound());
    r.slaveSide.port.done(1);
    EXPECT_EQ(r.log, (Log{"slave.fetch", "master.done"}));
}

TEST(PortDirectionTest, ConnectingFromTheSlaveSideLeavesTheDirectedBehavioursUnreached)
{
    Roles r;
    // The connection is accepted: connector classes and directions match.
    ASSERT_TRUE(r.master.port.isCompatible(&r.slaveSide.port));
    ASSERT_TRUE(r.slaveSide.port.connect(&r.master.port));

    // The slave side's port is now the connecting (master) side: its fetch
    // links to the master's fetch, which reaches nothing the slave bound.
    ASSERT_EQ(r.slaveSide.port.fetch.connectedTo().size(), 1u);
    EXPECT_EQ(r.slaveSide.port.fetch.connectedTo()[0], &r.master.port.fetch);
    EXPECT_TRUE(r.master.port.fetch.connectedTo().empty());
    EXPECT_TRUE(r.master.port.fetch.isUnbound());
    EXPECT_TRUE(r.slaveSide.port.done.isUnbound());

    // Each side still reaches its own bindings, and nothing of the other's.
    EXPECT_EQ(r.slaveSide.port.fetch(10), 15);
    EXPECT_FALSE(r.master.port.done.isUnbound());
    r.master.port.done(1);
    EXPECT_EQ(r.log, (Log{"slave.fetch", "master.done"}));
}

TEST(PortDirectionTest, PeerBehavioursReachBothSidesWhicheverSideConnects)
{
    for (bool fromMaster : {true, false}) {
        SCOPED_TRACE(fromMaster ? "master connects" : "slave connects");
        Roles r;
        if (fromMaster) {
            ASSERT_TRUE(r.master.port.connect(&r.slaveSide.port));
        } else {
            ASSERT_TRUE(r.slaveSide.port.connect(&r.master.port));
        }

        // The group forms from the member asked first, here the master's.
        r.master.port.sync(1);
        r.slaveSide.port.sync(2);
        EXPECT_EQ(r.log, (Log{"master.sync", "slave.sync", "master.sync", "slave.sync"}));
    }
}

// With everything bound on both ports, swapping the connecting side swaps the
// reach exactly: the role follows the side that connects, not the port.
TEST(PortDirectionTest, TheConnectingPortTakesTheMasterRole)
{
    struct Case {
        bool aConnects;
        Log aFetch, bFetch, aDone, bDone;
    };
    const Case cases[] = {
        {true, {"a.fetch", "b.fetch"}, {"b.fetch"}, {"a.done"}, {"b.done", "a.done"}},
        {false, {"a.fetch"}, {"b.fetch", "a.fetch"}, {"a.done", "b.done"}, {"b.done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aConnects ? "a connects" : "b connects");
        Log log;
        Owner a("a", &log);
        Owner b("b", &log);
        a.bindAll();
        b.bindAll();
        if (c.aConnects) {
            ASSERT_TRUE(a.port.connect(&b.port));
        } else {
            ASSERT_TRUE(b.port.connect(&a.port));
        }

        auto run = [&](auto call) {
            log.clear();
            call();
            return log;
        };
        EXPECT_EQ(run([&] { a.port.fetch(0); }), c.aFetch);
        EXPECT_EQ(run([&] { b.port.fetch(0); }), c.bFetch);
        EXPECT_EQ(run([&] { a.port.done(0); }), c.aDone);
        EXPECT_EQ(run([&] { b.port.done(0); }), c.bDone);
    }
}

// A port that forwards an enclosing component's slave-side port inward is
// connected from the outside in, and the chain reaches the inner binding; the
// same chain connected from the inside out reaches nothing.
TEST(PortDirectionTest, ForwardingChainsFollowTheConnectingSide)
{
    for (bool outsideIn : {true, false}) {
        SCOPED_TRACE(outsideIn ? "outside in" : "inside out");
        Log log;
        Owner caller("caller", &log);
        Owner outer("outer", &log);
        Owner inner("inner", &log);
        inner.bindFetch();
        caller.bindDone();
        if (outsideIn) {
            ASSERT_TRUE(caller.port.connect(&outer.port));
            ASSERT_TRUE(outer.port.connect(&inner.port));
        } else {
            ASSERT_TRUE(inner.port.connect(&outer.port));
            ASSERT_TRUE(outer.port.connect(&caller.port));
        }
        EXPECT_EQ(caller.port.fetch.isUnbound(), !outsideIn);
        EXPECT_EQ(inner.port.done.isUnbound(), !outsideIn);
        if (outsideIn) {
            EXPECT_EQ(caller.port.fetch(1), 6);
            inner.port.done(0);
            EXPECT_EQ(log, (Log{"inner.fetch", "caller.done"}));
        }
    }
}

// A signal line is one peer behaviour: the driver reaches the receiver's
// handler whichever of the two ports connects.
struct Line {
    std::vector<kl::Signal::State> seen;
    void onSetValue(kl::Signal::State s) { seen.push_back(s); }
};

TEST(PortDirectionTest, SignalLinesReachTheReceiverWhicheverSideConnects)
{
    for (bool driverConnects : {true, false}) {
        SCOPED_TRACE(driverConnects ? "driver connects" : "receiver connects");
        kl::Signal driver;
        kl::Signal receiver;
        Line line;
        kl::bindMemberBehaviour<&Line::onSetValue>(receiver.setValue, &line);
        if (driverConnects) {
            ASSERT_TRUE(driver.connect(&receiver));
        } else {
            ASSERT_TRUE(receiver.connect(&driver));
        }
        ASSERT_FALSE(driver.setValue.isUnbound());
        driver.setValue(kl::Signal::Set);
        driver.setValue(kl::Signal::Clear);
        EXPECT_EQ(line.seen, (std::vector<kl::Signal::State>{kl::Signal::Set, kl::Signal::Clear}));
    }
}

} // namespace portdirectiontest
