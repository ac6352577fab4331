#include "bus/RemapDecisionGroup.h"
#include "bus/BusMaster.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/bus/MasterTestBench.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using mastertest::ObserverRecorder;
using mastertest::WiredMaster;
using pv::Tx_Result;
using ReadChannel = pv::Channel<pv::AccessRead>;
using WriteChannel = pv::Channel<pv::AccessWrite>;

constexpr uint64_t kBase = 0x8000'0000;
constexpr uint64_t kDevice = kBase + 0x2000;

class CountingGroup : public pv::RemapDecisionGroup {
public:
    void allDecisionsReleased() override { ++idle; }
    int idle = 0;
};

// Stands where a mapper would: every route passing it is a decision that its group remembers.
class DecidingHop {
public:
    DecidingHop()
    {
        kl::bindMemberBehaviour<&DecidingHop::doRead>(in.doReadAccess, this);
        kl::bindMemberBehaviour<&DecidingHop::doWrite>(in.doWriteAccess, this);
        kl::bindMemberBehaviour<&DecidingHop::changed>(out.busMapChanged, this);
    }

    Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>* request) { return route(request); }
    Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>* request) { return route(request); }
    void changed(uint64_t base, uint64_t size) { in.busMapChanged(base, size); }

    pv::Bus in;
    pv::Bus out;
    std::unique_ptr<CountingGroup> group = std::make_unique<CountingGroup>();
    int routes = 0;
    std::vector<bool> staleAnswers;
    // Runs between reading the generation and recording the decision.
    std::function<void()> whileDeciding;

private:
    template <class A>
    Tx_Result route(pv::DownstreamRequest<A>* request)
    {
        ++routes;
        // Recorded before the request goes on, as a mapper does.
        const pv::RemapDecisionGroup::Generation generation = group->generation();
        if (whileDeciding) {
            auto hook = whileDeciding;
            hook();
        }
        staleAnswers.push_back(group->recordDecision(request->channel, generation));
        if constexpr (pv::Channel<A>::kRead)
            return out.doReadAccess(request);
        else
            return out.doWriteAccess(request);
    }
};

// A device that runs a hook inside its read, while the channel is pinned.
class HookedDevice {
public:
    HookedDevice() { kl::bindMemberBehaviour<&HookedDevice::read>(port.read, this); }
    Tx_Result read(pv::ReadTransaction access)
    {
        if (during) {
            auto hook = during;
            hook();
        }
        return access.setData32(0xD0D0D0D0);
    }
    pv::Device port;
    std::function<void()> during;
};

// master -> deciding hop -> decoder -> RAM at [kBase, kBase + 1 MiB), with a device page at kDevice.
class DecisionGroupTest : public ::testing::Test, public bustest::BusMapFixture {
protected:
    DecisionGroupTest()
    {
        EXPECT_TRUE(map.connect(&decoder.controlPortRange()));
        EXPECT_TRUE(hop.out.connect(&decoder.slavePort()));
        auto* window = static_cast<pv::Bus*>(map.mapRange(kBase, kBase + 0xFFFFF, 0, 0xFFFFF));
        EXPECT_TRUE(window->connect(&ram.pvbus_s));
        EXPECT_TRUE(ram.device.connect(&device.port));
        ram.setAccess(0, 0x100000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        ram.setAccess(0x2000, 0x3000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    }

    bool read(uint64_t address)
    {
        uint32_t value = 0;
        return gen->read32(address, &value);
    }
    size_t live() const { return hop.group->liveDecisions<pv::AccessRead>(); }
    size_t pending() const { return hop.group->pendingDecisions<pv::AccessRead>(); }

    HookedDevice device;
    pv::BusSlave ram{"board:ram", nullptr, 0x100000, 3};
    pv::BusDecoder decoder{"board:bus", nullptr};
    pv::AddressMapControl map;
    DecidingHop hop;
    WiredMaster wired{hop.in};
    pv::TransactionGenerator* gen = wired.plain();
    pv::TransactionGeneratorImpl* impl = static_cast<pv::TransactionGeneratorImpl*>(gen);
};

TEST_F(DecisionGroupTest, RecordedRoutesAreRevokedByInvalidationOnce)
{
    ASSERT_TRUE(read(kBase));
    ASSERT_TRUE(read(kBase + 0x1000));
    uint32_t value = 0x1234;
    ASSERT_TRUE(gen->write32(kBase, &value));
    EXPECT_EQ(hop.routes, 3);
    EXPECT_EQ(live(), 2u);
    EXPECT_EQ(hop.group->liveDecisions<pv::AccessWrite>(), 1u);
    EXPECT_EQ(hop.group->pendingQueries(), 0u);
    EXPECT_EQ(hop.staleAnswers, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(wired.readChannels(), 2u);

    hop.group->invalidateAll();
    EXPECT_EQ(live(), 0u);
    EXPECT_EQ(hop.group->liveDecisions<pv::AccessWrite>(), 0u);
    EXPECT_EQ(wired.readChannels(), 0u);
    EXPECT_EQ(wired.writeChannels(), 0u);
    EXPECT_EQ(impl->storedReadChannel(), nullptr);

    // The second invalidation finds nothing; the routes are rebuilt under fresh decisions.
    hop.group->invalidateAll();
    ASSERT_TRUE(read(kBase));
    EXPECT_EQ(hop.routes, 4);
    EXPECT_EQ(live(), 1u);
    ASSERT_TRUE(read(kBase));
    EXPECT_EQ(hop.routes, 4);
}

TEST_F(DecisionGroupTest, AnInvalidationWhileDecidingMakesTheRecordStale)
{
    hop.whileDeciding = [&] { hop.group->invalidateAll(); };
    size_t pendingDuringAccess = 0;
    device.during = [&] { pendingDuringAccess = pending(); };
    ASSERT_TRUE(read(kDevice));
    EXPECT_EQ(hop.staleAnswers, std::vector<bool>{true});
    // Revoked at once; the master's first access still held it, so the decision waited for it to die.
    EXPECT_EQ(pendingDuringAccess, 1u);
    EXPECT_EQ(live(), 0u);
    // A route revoked while being built is not cached: it died with its access.
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(wired.readChannels(), 0u);
    hop.whileDeciding = nullptr;
    device.during = nullptr;
    ASSERT_TRUE(read(kBase));
    EXPECT_EQ(hop.staleAnswers, (std::vector<bool>{true, false}));
    EXPECT_EQ(live(), 1u);
}

TEST_F(DecisionGroupTest, ARevocationByAnyoneElseRemovesTheDecision)
{
    ASSERT_TRUE(read(kBase));
    ASSERT_TRUE(read(kBase + 0x1000));
    ASSERT_EQ(live(), 2u);
    const int idleBefore = hop.group->idle;
    hop.out.busMapChanged(kBase, 1);
    EXPECT_EQ(live(), 1u);
    EXPECT_EQ(hop.group->idle, idleBefore);
    hop.out.busMapChanged(0, ~uint64_t(0));
    EXPECT_EQ(live(), 0u);
    // The last decision gone and no query outstanding: the group reports itself idle.
    EXPECT_EQ(hop.group->idle, idleBefore + 1);
}

TEST_F(DecisionGroupTest, APinnedChannelWaitsOnPendingUntilItIsDestroyed)
{
    ASSERT_TRUE(read(kDevice));
    ASSERT_EQ(live(), 1u);
    size_t pendingDuring = 0;
    device.during = [&] {
        hop.group->invalidateAll();
        pendingDuring = pending();
    };
    read(kDevice);
    device.during = nullptr;
    EXPECT_EQ(pendingDuring, 1u);
    // The master dropped its reference; the access ended; the channel died and took the decision along.
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(live(), 0u);
    EXPECT_EQ(wired.readChannels(), 0u);
    ASSERT_TRUE(read(kDevice));
    EXPECT_EQ(hop.routes, 2);
}

TEST_F(DecisionGroupTest, TheGroupDestroyedWhilePendingForgetsItsChannel)
{
    ASSERT_TRUE(read(kDevice));
    device.during = [&] {
        hop.group->invalidateAll();
        EXPECT_EQ(pending(), 1u);
        hop.group.reset();
    };
    read(kDevice);
    device.during = nullptr;
    // The channel died after the group: nothing is called back into the freed group.
    EXPECT_EQ(wired.readChannels(), 0u);
    hop.group = std::make_unique<CountingGroup>();
    ASSERT_TRUE(read(kDevice));
}

TEST_F(DecisionGroupTest, AResetDuringAnAccessFailsItAndDropsTheRoute)
{
    ASSERT_TRUE(read(kDevice));
    device.during = [&] { hop.group->reset(); };
    EXPECT_FALSE(read(kDevice));
    device.during = nullptr;
    EXPECT_EQ(live() + pending(), 0u);
    EXPECT_TRUE(read(kDevice));
    EXPECT_EQ(hop.routes, 2);
}

TEST_F(DecisionGroupTest, AResetWhileDecidingMarksTheNewChannel)
{
    hop.whileDeciding = [&] { hop.group->reset(); };
    // The master's first access is still running on the new channel: it ends with status 10 and fails.
    EXPECT_FALSE(read(kBase));
    // Reset advances the invalidation too: the record is stale and the channel revoked.
    EXPECT_EQ(hop.staleAnswers, std::vector<bool>{true});
    EXPECT_EQ(live(), 0u);
}

// Channels built by hand: the cases a real route does not reach.
struct OwnChannel {
    explicit OwnChannel(pv::range window = {0x1000, 0x1FFF})
    {
        if (window.empty())
            channel->restrictRange({1, 0, 0});
        else
            channel->restrictRange({window.low, window.high, window.low});
    }
    ~OwnChannel()
    {
        if (channel != nullptr)
            channel->release();
    }
    ReadChannel* channel = new ReadChannel();
};

struct RevocationCounter : ReadChannel::Observer {
    void channelRevoked(ReadChannel*) override { ++count; }
    int count = 0;
};

TEST(RemapDecisionGroup, AnEmptyWindowIsRevokedAtOnceAndNotRemembered)
{
    CountingGroup group;
    for (bool stale : {false, true}) {
        OwnChannel own({1, 0});
        RevocationCounter seen;
        own.channel->addObserver(&seen);
        const auto generation = group.generation();
        EXPECT_EQ(group.pendingQueries(), 1u);
        if (stale)
            group.invalidateAll();
        EXPECT_EQ(group.recordDecision(own.channel, generation), stale);
        EXPECT_EQ(seen.count, 1);
        EXPECT_EQ(group.liveDecisions<pv::AccessRead>(), 0u);
        EXPECT_EQ(group.pendingQueries(), 0u);
    }
    EXPECT_EQ(group.idle, 2);
}

TEST(RemapDecisionGroup, AQueryAnsweredWithoutAChannelOnlyGivesTheQueryBack)
{
    CountingGroup group;
    const auto first = group.generation();
    const auto second = group.generation();
    EXPECT_TRUE(first == second);
    EXPECT_FALSE(group.recordDecision<pv::AccessRead>(nullptr, first));
    EXPECT_EQ(group.idle, 0);
    group.invalidateAll();
    EXPECT_TRUE(group.recordDecision<pv::AccessWrite>(nullptr, second));
    EXPECT_EQ(group.idle, 1);
    const auto third = group.generation();
    EXPECT_EQ(third.invalidation, 1u);
    EXPECT_EQ(third.reset, 0u);
    group.reset();
    const auto fourth = group.generation();
    EXPECT_EQ(fourth.invalidation, 2u);
    EXPECT_EQ(fourth.reset, 1u);
    group.recordDecision<pv::AccessRead>(nullptr, third);
    group.recordDecision<pv::AccessRead>(nullptr, fourth);
}

TEST(RemapDecisionGroup, ResetMarksLiveAndPendingChannelsAndRevokesTheLiveOne)
{
    pv::RemapDecisionGroup group;
    OwnChannel liveOne;
    OwnChannel pinnedOne({0x2000, 0x2FFF});
    auto g = group.generation();
    ASSERT_FALSE(group.recordDecision(liveOne.channel, g));
    g = group.generation();
    ASSERT_FALSE(group.recordDecision(pinnedOne.channel, g));

    // An access on the second channel: invalidated inside it (pending), reset still inside it.
    mastertest::RecordingEnd<pv::AccessRead> end;
    pinnedOne.channel->setEndPoint(&end);
    end.during = [&] {
        group.invalidateAll();
        EXPECT_EQ(group.pendingDecisions<pv::AccessRead>(), 1u);
        EXPECT_EQ(group.liveDecisions<pv::AccessRead>(), 0u);
    };
    pv::TransactionRecord record;
    pv::DownstreamRequest<pv::AccessRead> request{0x2000, &record, pinnedOne.channel, 0};
    Tx_Result result;
    pinnedOne.channel->access(result, &request, false);
    // Held by the test, the channel is not destroyed yet: the decision still waits.
    EXPECT_EQ(group.pendingDecisions<pv::AccessRead>(), 1u);

    g = group.generation();
    ASSERT_FALSE(group.recordDecision(liveOne.channel, g));
    RevocationCounter seen;
    liveOne.channel->addObserver(&seen);
    // A second access on the pending channel, with the reset inside it: status 10, interconnect told.
    ObserverRecorder told;
    pinnedOne.channel->addRangeObserver(&told);
    end.during = [&] { group.reset(); };
    pinnedOne.channel->access(result, &request, false);
    EXPECT_EQ(result.status(), uint32_t(Tx_Result::RESET_OCCURRED));
    EXPECT_EQ(told.resets, (std::vector<std::vector<bool>>{{false, true, false}}));
    EXPECT_EQ(liveOne.channel->resetCount(ReadChannel::kInterconnectReset), 1);
    EXPECT_EQ(pinnedOne.channel->resetCount(ReadChannel::kInterconnectReset), 1);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(group.liveDecisions<pv::AccessRead>(), 0u);
    EXPECT_EQ(group.pendingDecisions<pv::AccessRead>(), 1u);
    // The pending channel reports destroyed and empty when the test lets it go.
    pinnedOne.channel->release();
    pinnedOne.channel = nullptr;
    EXPECT_EQ(group.pendingDecisions<pv::AccessRead>(), 0u);
}

TEST(RemapDecisionGroup, ARecordOnAPinnedStaleChannelWaitsForTheAccess)
{
    pv::RemapDecisionGroup group;
    OwnChannel own;
    mastertest::RecordingEnd<pv::AccessRead> end;
    own.channel->setEndPoint(&end);
    end.during = [&] {
        const auto g = group.generation();
        group.invalidateAll();
        EXPECT_TRUE(group.recordDecision(own.channel, g));
        EXPECT_EQ(group.pendingDecisions<pv::AccessRead>(), 1u);
    };
    pv::TransactionRecord record;
    pv::DownstreamRequest<pv::AccessRead> request{0x1000, &record, own.channel, 0};
    Tx_Result result;
    own.channel->access(result, &request, false);
    EXPECT_EQ(group.pendingDecisions<pv::AccessRead>(), 1u);
    own.channel->release();
    own.channel = nullptr;
    EXPECT_EQ(group.pendingDecisions<pv::AccessRead>(), 0u);
}

TEST(RemapDecisionGroup, DestroyedGroupUnregistersFromLiveAndPendingChannels)
{
    OwnChannel a;
    OwnChannel b({0x2000, 0x2FFF});
    {
        pv::RemapDecisionGroup group;
        auto g = group.generation();
        group.recordDecision(a.channel, g);
        EXPECT_EQ(a.channel->observerCount(), 1u);
        mastertest::RecordingEnd<pv::AccessRead> end;
        b.channel->setEndPoint(&end);
        g = group.generation();
        group.recordDecision(b.channel, g);
        EXPECT_EQ(b.channel->observerCount(), 1u);
        end.during = [&] { group.invalidateAll(); };
        pv::TransactionRecord record;
        pv::DownstreamRequest<pv::AccessRead> request{0x2000, &record, b.channel, 0};
        Tx_Result result;
        b.channel->access(result, &request, false);
        EXPECT_EQ(b.channel->destroyedAndEmptyObserverCount(), 1u);
        EXPECT_EQ(a.channel->observerCount(), 0u);
    }
    EXPECT_EQ(b.channel->destroyedAndEmptyObserverCount(), 0u);
}

} // namespace
