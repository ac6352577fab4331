#include "bus/BusMap.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using bustest::TestNode;
using Map = pv::BusMapSingleton;

class BusMapTest : public ::testing::Test, public bustest::BusMapFixture {
protected:
    // Sends a message and answers what reached the standard error stream.
    std::string reportCapturingErrors(uint32_t kind, const char* text = "")
    {
        testsupport::OutputCapture err(2);
        map().report(kind, text);
        return err.stop();
    }
};

std::string details(const pv::BusNode& node)
{
    std::ostringstream out;
    node.dumpDetails(out);
    return out.str();
}

TEST_F(BusMapTest, MasterRouterTwoSlavesGivesLinksNamesAndDetails)
{
    TestNode master(1, "top.cpu", 1);
    TestNode router(3, "top.bus", 2);
    TestNode ram(5, "top.ram", 0, 0x8000);
    TestNode rom(5, "top.rom", 0);
    ASSERT_TRUE(master.out[0]->connect(&router.in));
    ASSERT_TRUE(router.out[0]->connect(&ram.in));
    ASSERT_TRUE(router.out[1]->connect(&rom.in));

    const std::string err = reportCapturingErrors(Map::kBuildOnce);
    EXPECT_EQ(err, "");

    ASSERT_EQ(master.downstreamCount(), 1u);
    EXPECT_EQ(master.downstreamSlave(0), &router);
    EXPECT_EQ(master.upstreamCount(), 0u);
    ASSERT_EQ(router.upstreamCount(), 1u);
    EXPECT_EQ(router.upstreamMaster(0), &master);
    ASSERT_EQ(router.downstreamCount(), 2u);
    EXPECT_EQ(router.downstreamSlave(0), &ram);
    EXPECT_EQ(router.downstreamSlave(1), &rom);
    EXPECT_EQ(ram.upstreamMaster(0), &router);
    EXPECT_EQ(rom.upstreamMaster(0), &router);
    EXPECT_EQ(router.probes, 1);
    EXPECT_EQ(ram.probes, 1);

    EXPECT_EQ(master.name(), "top.cpu");
    EXPECT_EQ(router.name(), "top.bus");
    EXPECT_EQ(master.links[0]->slave, &router);
    EXPECT_EQ(master.links[0]->base, 0u);
    EXPECT_EQ(master.links[0]->top, ~uint64_t(0));
    EXPECT_EQ(master.links[0]->snoops, 0u);

    EXPECT_EQ(details(ram), "size = 0x0000000000008000\nRange = [0x0000000000000000, 0xffffffffffffffff]");
    EXPECT_EQ(details(router), "");
    EXPECT_EQ(map().nodeCount(), 4u);
}

TEST_F(BusMapTest, SlaveReachedByTwoMastersListsEachLinkInItsDetails)
{
    TestNode a(1, "a", 1);
    TestNode b(1, "b", 1);
    TestNode ram(5, "ram", 0, 0x10);
    ASSERT_TRUE(a.out[0]->connect(&ram.in));
    ASSERT_TRUE(b.out[0]->connect(&ram.in));
    map().report(Map::kBuildOnce, "");

    ASSERT_EQ(ram.upstreamCount(), 2u);
    EXPECT_EQ(ram.upstreamMaster(0), &a);
    EXPECT_EQ(ram.upstreamMaster(1), &b);
    // The second probe only makes the slave the second master's; it discovers nothing again.
    EXPECT_EQ(ram.probes, 2);
    EXPECT_EQ(details(ram), "size = 0x0000000000000010"
                            "\nLink-0: Range = [0x0000000000000000, 0xffffffffffffffff]"
                            "\nLink-1: Range = [0x0000000000000000, 0xffffffffffffffff]");
}

TEST_F(BusMapTest, SecondProbeOfARouterDoesNotDiscoverItsPortsAgain)
{
    TestNode a(1, "a", 1);
    TestNode b(1, "b", 1);
    TestNode router(3, "r", 1);
    TestNode ram(5, "ram", 0);
    ASSERT_TRUE(a.out[0]->connect(&router.in));
    ASSERT_TRUE(b.out[0]->connect(&router.in));
    ASSERT_TRUE(router.out[0]->connect(&ram.in));
    map().report(Map::kBuildOnce, "");

    EXPECT_EQ(router.probes, 2);
    EXPECT_EQ(ram.probes, 1);
    ASSERT_EQ(router.links.size(), 2u);
    EXPECT_NE(router.links[0], nullptr);
    EXPECT_EQ(router.links[1], nullptr);
    EXPECT_EQ(router.upstreamCount(), 2u);
    EXPECT_EQ(router.downstreamCount(), 1u);
}

TEST_F(BusMapTest, UnconnectedAndUnansweredPortsAndPruning)
{
    TestNode lonely(1, "lonely", 1); // port connected to nothing
    TestNode talker(1, "talker", 1); // port connected to a component that ignores probes
    TestNode unreached(5, "unreached", 0);
    pv::Bus silent;
    kl::bindMemberBehaviour<&TestNode::doWrite>(silent.doWriteAccess, &unreached);
    struct Silent {
        pv::Tx_Result read(pv::DownstreamRequest<pv::AccessRead>*) { return pv::Tx_Result(pv::Tx_Result::OK); }
    } quiet;
    kl::bindMemberBehaviour<&Silent::read>(silent.doReadAccess, &quiet);
    ASSERT_TRUE(talker.out[0]->connect(&silent));

    map().report(Map::kBuildOnce, "");

    ASSERT_EQ(lonely.downstreamCount(), 1u);
    EXPECT_EQ(lonely.downstreamSlave(0), nullptr);
    ASSERT_EQ(talker.downstreamCount(), 1u);
    const pv::BusNode* placeholder = talker.downstreamSlave(0);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->kind(), 0u);
    EXPECT_EQ(placeholder->name(), "");
    EXPECT_EQ(map().openEndCount(), 1u);

    EXPECT_FALSE(listed(&lonely));
    EXPECT_FALSE(listed(&unreached));
    EXPECT_TRUE(listed(&talker));
    EXPECT_TRUE(listed(placeholder));
    EXPECT_EQ(map().nodeCount(), 2u);
}

TEST_F(BusMapTest, FanOutWarnsOnceWithTheNamesItKnows)
{
    struct Case {
        const char* first;
        const char* second;
        const char* expected;
    };
    const Case cases[] = {
        {"a.s", "b.s", "WARNING: BusDiscovery: Illegal bus fan out detected slave=a.s slave=b.s\n"},
        {"", "b.s", "WARNING: BusDiscovery: Illegal bus fan out detected slave=b.s\n"},
        {"", "", "WARNING: BusDiscovery: Illegal bus fan out detected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        map().clear();
        TestNode master(1, "m", 1);
        TestNode first(5, "", 0);
        TestNode second(5, "", 0);
        // Slaves that were named before (by a build of another module) show their names.
        first.setName(c.first, false);
        second.setName(c.second, false);
        ASSERT_TRUE(master.out[0]->connect(&first.in));
        ASSERT_TRUE(master.out[0]->connect(&second.in));
        EXPECT_EQ(reportCapturingErrors(Map::kBuildOnce), c.expected);
        EXPECT_EQ(master.downstreamSlave(0), &first);
        EXPECT_EQ(second.upstreamCount(), 0u);
    }
}

TEST_F(BusMapTest, LoopWarnsOncePerNodeAndEnds)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"top.bus", "WARNING: Bus loop detected near component 'top.bus'\n"},
        {"", "WARNING: Bus loop detected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map().clear();
        TestNode master(1, "m", 1);
        TestNode router(3, c.name, 2);
        ASSERT_TRUE(master.out[0]->connect(&router.in));
        // Both ports lead back to the router itself.
        ASSERT_TRUE(router.out[0]->connect(&router.in));
        ASSERT_TRUE(router.out[1]->connect(&router.in));
        EXPECT_EQ(reportCapturingErrors(Map::kBuildOnce), c.expected);
        EXPECT_EQ(router.info()->depth, 0);
        // The router is its own slave on its ports: such links stand in no list.
        EXPECT_EQ(router.downstreamCount(), 0u);
        ASSERT_EQ(router.upstreamCount(), 1u);
        EXPECT_EQ(router.upstreamMaster(0), &master);
    }
}

TEST_F(BusMapTest, MaskedKindsAreDroppedAndAMaskedExitIsDenied)
{
    TestNode master(1, "m", 1);
    TestNode first(5, "a", 0);
    TestNode second(5, "b", 0);
    ASSERT_TRUE(master.out[0]->connect(&first.in));
    ASSERT_TRUE(master.out[0]->connect(&second.in));
    map().maskKind(Map::kWarning);
    EXPECT_EQ(reportCapturingErrors(Map::kBuildOnce), "");
    EXPECT_EQ(master.downstreamSlave(0), &first);

    map().clear();
    TestNode handler(0, "h", 0);
    map().maskKind(Map::kExitRequest);
    EXPECT_EQ(reportCapturingErrors(Map::kExitRequest, "bye"),
              "WARNING: Simulation exit has been requested, but has been denied\n");
    ASSERT_EQ(handler.messages.size(), 1u);
    EXPECT_EQ(handler.messages[0].first, Map::kWarning);
    map().maskKind(Map::kWarning);
    EXPECT_EQ(reportCapturingErrors(Map::kExitRequest, "bye"), "");
    EXPECT_EQ(handler.messages.size(), 1u);
}

TEST_F(BusMapTest, MaskedDiscoveryFinishedSkipsTheCleanUp)
{
    TestNode master(1, "m", 1);
    TestNode unreached(5, "u", 0);
    map().maskKind(Map::kDiscoveryFinished);
    map().report(Map::kBuildOnce, "");
    EXPECT_TRUE(listed(&unreached));
    EXPECT_TRUE(listed(&master));
    for (const auto& m : unreached.messages)
        EXPECT_NE(m.first, Map::kDiscoveryFinished);
}

TEST_F(BusMapTest, ErrorsAndWarningsGoToTheFirstTakerElseToStandardError)
{
    TestNode first(0, "", 0);
    TestNode second(0, "", 0);
    EXPECT_EQ(reportCapturingErrors(Map::kError, "bad\n"), "ERROR: bad\n");
    EXPECT_EQ(reportCapturingErrors(Map::kWarning, nullptr), "WARNING: ");
    EXPECT_EQ(first.messages.size(), 2u);
    EXPECT_EQ(second.messages.size(), 2u);

    first.takeKinds = {Map::kError, Map::kExitRequest, Map::kRebuildFinished};
    EXPECT_EQ(reportCapturingErrors(Map::kError, "bad\n"), "");
    map().report(Map::kExitRequest, "stop");
    EXPECT_EQ(first.messages.size(), 4u);
    EXPECT_EQ(second.messages.size(), 2u);
    // Other kinds reach every handler whatever they answer.
    map().report(Map::kRebuildFinished, "");
    EXPECT_EQ(second.messages.size(), 3u);
}

TEST_F(BusMapTest, BuildOnceRebuildsOnlyTheFirstTimeAndRebuildEveryTime)
{
    TestNode master(1, "m", 1);
    TestNode ram(5, "ram", 0);
    ASSERT_TRUE(master.out[0]->connect(&ram.in));
    auto kinds = [&] {
        std::vector<uint32_t> out;
        for (const auto& m : ram.messages)
            out.push_back(m.first);
        return out;
    };

    map().report(Map::kBuildOnce, "");
    map().report(Map::kBuildOnce, "");
    EXPECT_TRUE(map().builtOnce());
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{7, 0, 1, 2, 7}));
    EXPECT_EQ(ram.probes, 1);
    EXPECT_EQ(map().linkCount(), 1u);

    // A rebuild sends no probe from nodes named by the first discovery.
    ram.messages.clear();
    map().report(Map::kRebuild, "");
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{6, 0, 1, 2}));
    EXPECT_EQ(ram.probes, 1);
    EXPECT_EQ(map().linkCount(), 1u);
}

TEST_F(BusMapTest, KindSixNodeTakesOverTheLinksOfASameNamedMaster)
{
    TestNode master(1, "x", 1);
    TestNode device(5, "d", 0);
    TestNode other(1, "m2", 1);
    TestNode six(6, "x", 1);
    TestNode target(5, "t", 0);
    ASSERT_TRUE(master.out[0]->connect(&device.in));
    ASSERT_TRUE(other.out[0]->connect(&six.in));
    ASSERT_TRUE(six.out[0]->connect(&target.in));
    map().report(Map::kBuildOnce, "");

    EXPECT_FALSE(listed(&master));
    EXPECT_TRUE(listed(&six));
    EXPECT_TRUE(listed(&device));
    EXPECT_EQ(master.downstreamCount(), 0u);
    EXPECT_EQ(master.upstreamCount(), 0u);
    ASSERT_EQ(six.downstreamCount(), 2u);
    EXPECT_EQ(six.downstreamSlave(0), &target);
    EXPECT_EQ(six.downstreamSlave(1), &device);
    ASSERT_EQ(device.upstreamCount(), 1u);
    EXPECT_EQ(device.upstreamMaster(0), &six);
    EXPECT_EQ(six.upstreamMaster(0), &other);
}

TEST_F(BusMapTest, MergedLinksThatRepeatOrLoopLeaveTheNodeLists)
{
    // x reaches s and t; s (kind 6) reaches t as well; t carries s's name.
    TestNode x(1, "x", 2);
    TestNode s(6, "n", 1);
    TestNode t(5, "n", 0);
    ASSERT_TRUE(x.out[0]->connect(&s.in));
    ASSERT_TRUE(x.out[1]->connect(&t.in));
    ASSERT_TRUE(s.out[0]->connect(&t.in));
    map().report(Map::kBuildOnce, "");

    EXPECT_FALSE(listed(&t));
    ASSERT_EQ(x.downstreamCount(), 1u);
    EXPECT_EQ(x.downstreamSlave(0), &s);
    ASSERT_EQ(s.upstreamCount(), 1u);
    EXPECT_EQ(s.upstreamMaster(0), &x);
    EXPECT_EQ(s.downstreamCount(), 0u);
    EXPECT_EQ(t.upstreamCount(), 0u);
    // The links themselves stay: x->s, s->t (now s->s) and x->t (now x->s).
    ASSERT_EQ(map().linkCount(), 3u);
    size_t selfLinks = 0;
    for (size_t i = 0; i < map().linkCount(); ++i)
        selfLinks += map().link(i)->master == &s && map().link(i)->slave == &s;
    EXPECT_EQ(selfLinks, 1u);
}

TEST_F(BusMapTest, MergePassesRunForSixThenSevenAndTheFirstSameNamedSurvives)
{
    struct Case {
        const char* what;
        uint32_t firstKind;
        uint32_t secondKind;
        uint32_t thirdKind;
        bool firstStays;
        bool secondStays;
        bool thirdStays;
    };
    // Three slaves of one master, all named "n", in creation order.
    const Case cases[] = {
        {"plain nodes only", 5, 5, 5, true, true, true},
        {"seven after six is merged away in the six pass", 6, 7, 5, true, false, false},
        {"seven before six is merged away too", 7, 6, 5, false, true, false},
        {"two sixes: the first keeps all", 6, 6, 5, true, false, false},
        {"a seven alone takes the rest", 5, 7, 5, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map().clear();
        TestNode master(1, "m", 3);
        TestNode first(c.firstKind, "n", 0);
        TestNode second(c.secondKind, "n", 0);
        TestNode third(c.thirdKind, "n", 0);
        ASSERT_TRUE(master.out[0]->connect(&first.in));
        ASSERT_TRUE(master.out[1]->connect(&second.in));
        ASSERT_TRUE(master.out[2]->connect(&third.in));
        map().report(Map::kBuildOnce, "");
        EXPECT_EQ(listed(&first), c.firstStays);
        EXPECT_EQ(listed(&second), c.secondStays);
        EXPECT_EQ(listed(&third), c.thirdStays);
        const TestNode* survivor = c.firstStays ? &first : &second;
        const size_t links = c.firstStays && c.secondStays ? 3 : 1;
        ASSERT_EQ(master.downstreamCount(), links);
        EXPECT_EQ(master.downstreamSlave(0), links == 1 ? survivor : &first);
    }
}

TEST_F(BusMapTest, NamesMatchAsTextsUpToTheirFirstZero)
{
    struct Case {
        const char* what;
        std::string name;
        bool merged;
    };
    const Case cases[] = {
        {"same name", "n", true},
        {"longer name that begins with it", "nx", false},
        {"shorter name", "", false},
        {"text after a zero is not compared", std::string("n\0x", 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map().clear();
        TestNode master(1, "m", 2);
        TestNode six(6, "n", 0);
        TestNode other(5, c.name, 0);
        ASSERT_TRUE(master.out[0]->connect(&six.in));
        ASSERT_TRUE(master.out[1]->connect(&other.in));
        map().report(Map::kBuildOnce, "");
        EXPECT_TRUE(listed(&six));
        EXPECT_EQ(listed(&other), !c.merged);
        EXPECT_EQ(master.downstreamCount(), c.merged ? 1u : 2u);
        EXPECT_EQ(six.upstreamCount(), 1u);
    }
}

TEST_F(BusMapTest, NodeLinkedOnlyToItselfIsDropped)
{
    TestNode self(1, "self", 1);
    ASSERT_TRUE(self.out[0]->connect(&self.in));
    reportCapturingErrors(Map::kBuildOnce);
    EXPECT_GE(map().linkCount(), 1u);
    EXPECT_EQ(self.downstreamCount(), 0u);
    EXPECT_EQ(self.upstreamCount(), 0u);
    EXPECT_FALSE(listed(&self));
}

TEST_F(BusMapTest, UnnamedKindSixNodeAbsorbsPlaceholders)
{
    TestNode six(6, "", 1);
    TestNode master(1, "m", 1);
    struct Silent {
        pv::Tx_Result read(pv::DownstreamRequest<pv::AccessRead>*) { return pv::Tx_Result(pv::Tx_Result::OK); }
    } quiet;
    pv::Bus silent;
    kl::bindMemberBehaviour<&Silent::read>(silent.doReadAccess, &quiet);
    TestNode ram(5, "ram", 0);
    ASSERT_TRUE(master.out[0]->connect(&six.in));
    ASSERT_TRUE(six.out[0]->connect(&silent));
    map().report(Map::kBuildOnce, "");

    ASSERT_EQ(map().openEndCount(), 1u);
    EXPECT_EQ(map().nodeCount(), 2u);
    EXPECT_TRUE(listed(&six));
    EXPECT_TRUE(listed(&master));
    EXPECT_EQ(six.downstreamCount(), 0u);
}

TEST_F(BusMapTest, SetNameKeepsTheFirstAndCutsAtTheLastDot)
{
    struct Case {
        const char* text;
        bool cut;
        const char* expected;
    };
    const Case cases[] = {
        {"top.sub.slave", true, "top.sub"},
        {"slave", true, "slave"},
        {"top.sub.slave", false, "top.sub.slave"},
    };
    for (const Case& c : cases) {
        pv::BusNode node;
        node.setName(c.text, c.cut);
        node.setName("other", false);
        EXPECT_EQ(node.name(), c.expected) << c.text;
    }
}

TEST_F(BusMapTest, DestroyedNodeLeavesTheMapAndItsLinks)
{
    TestNode master(1, "m", 1);
    auto ram = std::make_unique<TestNode>(5, "ram", 0);
    ASSERT_TRUE(master.out[0]->connect(&ram->in));
    map().report(Map::kBuildOnce, "");
    const size_t before = map().nodeCount();
    ram.reset();
    EXPECT_EQ(map().nodeCount(), before - 1);
    ASSERT_EQ(master.downstreamCount(), 1u);
    EXPECT_EQ(master.downstreamSlave(0), nullptr);
}

TEST_F(BusMapTest, DiscoveryMutexAndMapAreProcessSingletons)
{
    EXPECT_EQ(pv::BusMapSingleton::instance(), pv::BusMapSingleton::instance());
    pv::BusDiscoveryMutex* mutex = pv::BusDiscoveryMutex::instance();
    EXPECT_EQ(mutex, pv::BusDiscoveryMutex::instance());
    kl::NamedLock lock(mutex->mutex(), "test");
}

TEST(BusNodeDetails, OtherNodeClassesTexts)
{
    std::ostringstream cache;
    pv::writeCacheNodeDetails(cache, 1024, 8, 64, true);
    EXPECT_EQ(cache.str(), "SxWxB = 1024x8x64 (ON)");
    std::ostringstream off;
    pv::writeCacheNodeDetails(off, 2, 4, 32, false);
    EXPECT_EQ(off.str(), "SxWxB = 2x4x32 (OFF)");
    std::ostringstream master;
    pv::writeMasterIdNodeDetails(master, 0x1f);
    EXPECT_EQ(master.str(), "master_id = 1f");
}

} // namespace
