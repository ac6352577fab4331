/*
 * Exercises the bus mapper where cached routes have to be given up or reported: bus map changes
 * arriving from below, resets by signal or control port, and accesses that meet a reset. A rig
 * joins a master, the mapper and a control side whose decide function picks the downstream port,
 * and the number of questions it was asked shows whether a route was reused or decided again.
 * Several tests put an intermediary on the route, which makes accesses pass through the mapper's
 * channel handler. Order matters throughout: decisions made before the first reset are treated
 * differently from later ones, and listeners must be attached before the access they observe.
 */
#include "bus/ChannelHandler.h"
#include "tests/bus/PVBusMapperTestRig.h"
#include "tests/bus/PortTestDoubles.h"
#include "trace/BypassTraceConsumer.h"

#include <gtest/gtest.h>

namespace {

using mappertest::Rig;
using pv::Tx_Result;

// As the second value of a change that starts at 0, it covers the whole address space.
constexpr uint64_t kAll = ~uint64_t(0);
using Change = std::pair<uint64_t, uint64_t>;

// Compared as a whole and counted, because the report must come once, at the first reset.
const std::string kInitialResetMessage =
    "-2:board.mapper - Initial reset is after bus transactions have been observed at the slave port.\n";

kl::Params busMapPolicy(const char* text)
{
    kl::Params params;
    params.setText("handling_of_upstream_busmapchanged", text);
    return params;
}

// Reads the group's reset counter. The generation taken for this is handed back through
// recordDecision with a null decision, so no route is attached to it.
uint64_t resetGeneration(pv::RemapDecisionGroup& group)
{
    const pv::RemapDecisionGroup::Generation generation = group.generation();
    group.recordDecision<pv::AccessRead>(nullptr, generation);
    return generation.reset;
}

// A change from below names downstream addresses. While no route has moved an address they are
// valid upstream as well; after a move they are not, so the mapper sends a change of the whole
// space instead.
TEST(PVBusMapperBusMap, ChangesGoUpAsReceivedUntilAnAddressWasTranslated)
{
    Rig<1, 64> rig;
    rig.attachMemory(0);
    pv::Bus below;
    rig.mapper.pvbus_m[3].connect(&below);

    below.busMapChanged(0x1000, 0x1000);
    EXPECT_EQ(rig.master.changes, (std::vector<Change>{{0x1000, 0x1000}}));

    // A route narrowed in place translates nothing: the change after it still goes up as received.
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    EXPECT_FALSE(rig.mapper.addressesTranslated);
    below.busMapChanged(0x1000, 0x1000);
    EXPECT_EQ(rig.master.changes, (std::vector<Change>{{0x1000, 0x1000}, {0x1000, 0x1000}}));

    // A route moved to another page does.
    rig.control.decide = [](pv::RemapRequest& request) {
        // Moves the access from page 0x1000 to page 0x5000, which is what sets
        // addressesTranslated.
        request.pageBase = 0x5000;
        return 0u;
    };
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    EXPECT_TRUE(rig.mapper.addressesTranslated);
    below.busMapChanged(0x1000, 0x1000);
    // The whole-space change made the routes above obsolete, so the mapper starts afresh and the
    // next change goes up as received.
    EXPECT_FALSE(rig.mapper.addressesTranslated);
    below.busMapChanged(0x8000, 0x10);
    EXPECT_EQ(rig.master.changes,
              (std::vector<Change>{{0x1000, 0x1000}, {0x1000, 0x1000}, {0, kAll}, {0x8000, 0x10}}));
    // The whole-space change dropped the master's route: the next read asks again.
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    // One question for the first read, one after the change that dropped its route, and one after
    // the whole-space change.
    EXPECT_EQ(rig.control.asked.size(), 3u);
}

TEST(PVBusMapperBusMap, TransactionCallsThroughAnUpstreamPortFollowAForwardedChange)
{
    Rig<1, 3> rig;
    mappertest::poke32(rig.attachMemory(0), 0x1234, 0xAAAA0000);
    mappertest::poke32(rig.attachMemory(1), 0x1234, 0xBBBB1111);
    pv::Bus below;
    // This port carries no access; it serves only to send a change up from below.
    rig.mapper.pvbus_m[2].connect(&below);
    // Captured by reference, so that the test can redirect later decisions without replacing the
    // function.
    uint32_t target = 0;
    rig.control.decide = [&](pv::RemapRequest&) { return target; };

    // Goes straight to the mapper's upstream port instead of through the rig's master, so the
    // route that has to be dropped is the port's own.
    bustest::TransactionCall first(0x1234, 2);
    ASSERT_TRUE(rig.mapper.pvbus_s[0].read(first.read(nullptr)).isOK());
    EXPECT_EQ(first.value64() & 0xFFFFFFFF, 0xAAAA0000u);
    // The route now leads elsewhere; the change below reaches the port's own transaction calls too.
    target = 1;
    below.busMapChanged(0x1000, 0x1000);
    bustest::TransactionCall second(0x1234, 2);
    ASSERT_TRUE(rig.mapper.pvbus_s[0].read(second.read(nullptr)).isOK());
    EXPECT_EQ(second.value64() & 0xFFFFFFFF, 0xBBBB1111u);
}

// Under this policy a change is not compared with addresses: any change revokes every decision in
// the group, and the upstream side is not told.
TEST(PVBusMapperBusMap, TheDecisionGroupPolicyRevokesItsRoutesAndSendsNothingUp)
{
    Rig<1, 2> rig(busMapPolicy("use_remapdecisiongroup"));
    rig.attachMemory(0);
    pv::Bus below;
    rig.mapper.pvbus_m[1].connect(&below);
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    EXPECT_EQ(rig.master.read32(0x5234).status, Tx_Result::OK);
    EXPECT_EQ(rig.mapper.decisionGroup().liveDecisions<pv::AccessRead>(), 2u);
    // Shares the page of 0x1234, so the cached route serves it and the control side is not asked
    // again.
    EXPECT_EQ(rig.master.read32(0x1238).status, Tx_Result::OK);
    EXPECT_EQ(rig.control.asked.size(), 2u);

    // Lies on neither routed page, 0x1000 or 0x5000, and still both decisions go.
    below.busMapChanged(0x9000, 1);
    EXPECT_TRUE(rig.master.changes.empty());
    EXPECT_FALSE(rig.mapper.addressesTranslated);
    EXPECT_EQ(rig.mapper.decisionGroup().liveDecisions<pv::AccessRead>(), 0u);
    // Revoking a decision also takes the route out of the master's own cache, which is why no
    // message has to go up.
    EXPECT_EQ(rig.master.cache.readCache().existingAddressMap(rig.master.attributes)->size(), 0u);
    EXPECT_EQ(rig.master.read32(0x1238).status, Tx_Result::OK);
    EXPECT_EQ(rig.control.asked.size(), 3u);
}

TEST(PVBusMapperBusMap, TheControlPortSendsWholeSpaceChangesUp)
{
    Rig<1, 2> rig;
    // The only upstream port has index 0, so index 1 is out of range and has no effect.
    rig.control.port.sendAllBusMapChangingToUpstreamPort(1);
    EXPECT_TRUE(rig.master.changes.empty());
    rig.control.port.sendAllBusMapChangingToUpstreamPort(0);
    rig.control.port.allBusMapChanging();
    EXPECT_EQ(rig.master.changes, (std::vector<Change>{{0, kAll}, {0, kAll}}));

    // The master sits on upstream port 9. Port 8 exists but leads elsewhere, and 256 is one past
    // the last index, so neither call reaches it.
    Rig<256, 257> crossbar(kl::Params(), nullptr, 9);
    crossbar.control.port.sendAllBusMapChangingToUpstreamPort(8);
    crossbar.control.port.sendAllBusMapChangingToUpstreamPort(256);
    EXPECT_TRUE(crossbar.master.changes.empty());
    crossbar.control.port.sendAllBusMapChangingToUpstreamPort(9);
    EXPECT_EQ(crossbar.master.changes, (std::vector<Change>{{0, kAll}}));
}

// Passes every access on, so that the mapper's channel handler stands on the route.
class PassingIntermediary : public pv::RemapTransactionIntermediary {
public:
    Tx_Result* readHook(Tx_Result* result, uint64_t address, pv::ReadTransaction* transaction,
                        pv::RemapContextTransactionGenerator* generator) override
    {
        // Writes the outcome of the downstream access into the caller's result. The same pointer
        // is returned, so a status such as RESET_OCCURRED gets back to the master.
        generator->access(*result, address, transaction->getRecord(), false);
        // Runs once the downstream access is done, so a test can alter the record as if the slave
        // had filled it in.
        if (afterRead)
            afterRead(*transaction->getRecord());
        return result;
    }
    Tx_Result* writeHook(Tx_Result* result, uint64_t address, pv::WriteTransaction* transaction,
                         pv::RemapContextTransactionGenerator* generator) override
    {
        generator->access(*result, address, transaction->getRecord(), false);
        return result;
    }
    // Empty unless a test sets it, hence the check before the call.
    std::function<void(pv::TransactionRecord&)> afterRead;
};

TEST(PVBusMapperBusMap, ChangesReachTheChannelHandlersWhoseRoutesTheyMeet)
{
    Rig<1, 2> rig;
    // Nobody upstream listens: only the mapper's channel handler can act on a change.
    kl::unbindMemberBehaviour<&mappertest::PortMaster::busMapChanged>(rig.master.port.busMapChanged, &rig.master);
    mastertest::EndSlave end;
    // Keeps the slave's route to one page, so that a change elsewhere can miss it.
    end.pageSized = true;
    rig.mapper.pvbus_m[1].connect(&end.in);
    PassingIntermediary intermediary;
    rig.control.decide = [&](pv::RemapRequest& request) {
        request.intermediary = &intermediary;
        return 1u;
    };
    // The change comes in through port 0 while the route leads out through port 1: the mapper
    // matches changes by address, not by the port they arrive on.
    pv::Bus below;
    rig.mapper.pvbus_m[0].connect(&below);
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    EXPECT_EQ(end.routes, 1);

    // Does not touch page 0x1000 to 0x1FFF, so the slave is not asked for its route again.
    below.busMapChanged(0x100000, 0x1000);
    EXPECT_EQ(rig.master.read32(0x1238).status, Tx_Result::OK);
    EXPECT_EQ(end.routes, 1);

    // Covers 0x1FF0 to 0x1FFF, the last 16 bytes of the routed page; a partial overlap is enough
    // to drop the route.
    below.busMapChanged(0x1FF0, 0x10);
    EXPECT_EQ(rig.master.read32(0x1238).status, Tx_Result::OK);
    EXPECT_EQ(end.routes, 2);
    // The master kept its route through the handler.
    EXPECT_EQ(rig.control.asked.size(), 1u);
}

// The parent collects the messages that the mapper reports. It is built from the rig's mapper, so
// the rig must be declared first.
class PVBusMapperReset : public ::testing::Test {
protected:
    Rig<1, 2> rig;
    mappertest::ControlParent parent{rig.mapper};
};

TEST_F(PVBusMapperReset, AHeldResetDoesItsWorkOnceAndAPulseLeavesReset)
{
    rig.mapper.reset.setValue(kl::Signal::Set);
    EXPECT_TRUE(rig.mapper.inReset);
    EXPECT_TRUE(rig.mapper.resetSeen);
    // Setting a signal that is already set is no new reset: the counter below stays at 1.
    rig.mapper.reset.setValue(kl::Signal::Set);
    EXPECT_EQ(resetGeneration(rig.mapper.decisionGroup()), 1u);
    // Leaving reset is not counted either; only entering it starts a new generation.
    rig.mapper.reset.setValue(kl::Signal::Clear);
    EXPECT_FALSE(rig.mapper.inReset);
    EXPECT_EQ(resetGeneration(rig.mapper.decisionGroup()), 1u);

    // Acts as a pulse: the mapper enters reset and has left it again when the call returns.
    rig.control.port.reset();
    EXPECT_FALSE(rig.mapper.inReset);
    EXPECT_EQ(resetGeneration(rig.mapper.decisionGroup()), 2u);
    // No bus activity before the first reset: nothing to report.
    EXPECT_TRUE(parent.messages.empty());
}

TEST_F(PVBusMapperReset, TheChannelHandlersHearOfEachResetEntryOnce)
{
    rig.attachMemory(1);
    // Puts the mapper's channel handler on the route, since the handler is what passes the reset
    // on to the channel above.
    PassingIntermediary intermediary;
    rig.control.decide = [&](pv::RemapRequest& request) {
        request.intermediary = &intermediary;
        return 1u;
    };
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    // Looks up the master's cached channel for the read, so that the reset count is observed at
    // the far end of the route.
    pv::Channel<pv::AccessRead>* upstream =
        rig.master.cache.readCache().existingAddressMap(rig.master.attributes)->find(0x1234);
    ASSERT_NE(upstream, nullptr);

    rig.mapper.reset.setValue(kl::Signal::Set);
    // The second Set must not reach the channel, or the count below would be 2.
    rig.mapper.reset.setValue(kl::Signal::Set);
    EXPECT_EQ(upstream->resetCount(pv::Channel<pv::AccessRead>::kSlaveReset), 1u);
    rig.mapper.reset.setValue(kl::Signal::Clear);
    rig.mapper.controlReset();
    EXPECT_EQ(upstream->resetCount(pv::Channel<pv::AccessRead>::kSlaveReset), 2u);
    // The read came before the first reset: reported once, at that reset.
    EXPECT_EQ(parent.messages, std::vector<std::string>{kInitialResetMessage});
}

TEST_F(PVBusMapperReset, AReadBeforeTheFirstControlResetIsFatalAndNotAfterIt)
{
    rig.attachMemory(0);
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    rig.control.port.reset();
    EXPECT_EQ(parent.messages, std::vector<std::string>{kInitialResetMessage});
    // A read between two resets is normal traffic, so the second reset adds no message.
    EXPECT_EQ(rig.master.read32(0x5234).status, Tx_Result::OK);
    rig.control.port.reset();
    EXPECT_EQ(parent.messages.size(), 1u);
}

TEST_F(PVBusMapperReset, AfterTheFirstResetEveryDecisionJoinsTheGroup)
{
    rig.attachMemory(0);
    // This first reset comes before any access; the decisions that follow it are recorded in the
    // group.
    rig.mapper.controlReset();
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    EXPECT_EQ(rig.master.write32(0x1234, 1).status, Tx_Result::OK);
    // Reads and writes are counted apart, so one access of each kind gives 1 and 1.
    EXPECT_EQ(rig.mapper.decisionGroup().liveDecisions<pv::AccessRead>(), 1u);
    EXPECT_EQ(rig.mapper.decisionGroup().liveDecisions<pv::AccessWrite>(), 1u);
    // The next reset revokes them: the routes are decided again.
    rig.mapper.controlReset();
    EXPECT_EQ(rig.mapper.decisionGroup().liveDecisions<pv::AccessRead>(), 0u);
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    // The read, the write and the repeated read each needed a decision; the write was not
    // repeated.
    EXPECT_EQ(rig.control.asked.size(), 3u);
}

// Each access goes to a page of its own, because one served by a cached route would not enter the
// mapper and could not be reported.
TEST(PVBusMapperResetTrace, AccessesWhileResetIsHeldAreReportedButStillRouted)
{
    mappertest::TestContext context;
    Rig<1, 2> rig(kl::Params(), &context);
    pv::BusSlave& ram = rig.attachMemory(0);
    mappertest::poke32(ram, 0x1234, 0x44332211);
    // Attached before the signal is set, so that the first access during reset is already seen.
    mappertest::EventRecords events(rig.mapper.busActiveDuringResetTrace);
    rig.mapper.reset.setValue(kl::Signal::Set);
    EXPECT_EQ(rig.master.read32(0x1234).value, 0x44332211u);
    EXPECT_EQ(rig.master.write32(0x2000, 5).status, Tx_Result::OK);
    EXPECT_EQ(events.records.size(), 2u);

    // Debug accesses are not reported.
    rig.master.attributes.flags |= pv::attr::kDebug;
    EXPECT_EQ(rig.master.read32(0x3000).status, Tx_Result::OK);
    EXPECT_EQ(events.records.size(), 2u);
    // Put back so that the silence of the last read is due to the released reset and not to the
    // debug flag.
    rig.master.attributes.flags &= ~pv::attr::kDebug;

    rig.mapper.reset.setValue(kl::Signal::Clear);
    EXPECT_EQ(rig.master.read32(0x4000).status, Tx_Result::OK);
    EXPECT_EQ(events.records.size(), 2u);
}

TEST(PVBusMapperResetTrace, AResetDuringAnAccessThroughTheIntermediaryIsADeadlockWarning)
{
    mappertest::TestContext context;
    Rig<1, 2> rig(kl::Params(), &context);
    mappertest::ControlParent parent(rig.mapper);
    mastertest::EndSlave end;
    rig.mapper.pvbus_m[1].connect(&end.in);
    PassingIntermediary intermediary;
    rig.control.decide = [&](pv::RemapRequest& request) {
        request.intermediary = &intermediary;
        return 1u;
    };
    mappertest::EventRecords deadlocks(rig.mapper.busDeadlockTrace);
    // Builds the route while no reset interferes; the next read then runs along it.
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    // Called while the slave serves a read, so the reset arrives when the access has already
    // passed the mapper and is still open.
    end.readEnd.during = [&] { rig.mapper.controlReset(); };
    // The hook hands the status on: the master sees the reset.
    EXPECT_EQ(rig.master.read32(0x1238).status, Tx_Result::RESET_OCCURRED);
    ASSERT_EQ(deadlocks.records.size(), 1u);
    EXPECT_EQ(deadlocks.records[0], (std::vector<uint8_t>{1, 0, 0}));
}

// The trace bypass printer as the sources see it: the values of each event, then its end.
class BypassRecorder : public kl::BypassTraceConsumer {
public:
    void putPointer(kr::BypassSourceState*, uint32_t, const void*) override {}
    void putString(kr::BypassSourceState*, uint32_t, const char*) override {}
    void putBlob(kr::BypassSourceState*, uint32_t, const uint8_t*, uint32_t) override {}
    void putBool(kr::BypassSourceState*, uint32_t position, bool value) override { put(position, value); }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint64_t value) override { put(position, value); }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint32_t value) override { put(position, value); }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint16_t value) override { put(position, value); }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint8_t value) override { put(position, value); }
    void endEvent(kr::BypassSourceState*) override
    {
        // An event without values is kept as an empty list, which is how a source without fields
        // can still be counted.
        events.push_back(current);
        current.clear();
    }
    void registerSource(kl::EventSourceBase*) override {}
    void unregisterSource(kl::EventSourceBase*, kr::BypassSourceState*) override {}

    std::vector<std::vector<uint64_t>> events;

private:
    void put(uint32_t position, uint64_t value)
    {
        // Values must arrive without gaps, starting at position 0. Pointers, strings and blobs are
        // ignored above, so a number that follows one of them would fail here.
        EXPECT_EQ(position, current.size());
        current.push_back(value);
    }
    std::vector<uint64_t> current;
};

TEST(PVBusMapperResetTrace, TheTraceBypassPrintsBothSourcesWithoutAConsumer)
{
    // The printers outlive the sources, which leave them when destroyed.
    BypassRecorder deadlocks;
    BypassRecorder activity;
    Rig<1, 2> rig;
    mappertest::ControlParent parent(rig.mapper);
    mastertest::EndSlave end;
    rig.mapper.pvbus_m[1].connect(&end.in);
    PassingIntermediary intermediary;
    rig.control.decide = [&](pv::RemapRequest& request) {
        request.intermediary = &intermediary;
        return 1u;
    };
    // Supplies only an address to pass along; this recorder does not use the state.
    int state = 0;
    auto* bypassState = reinterpret_cast<kr::BypassSourceState*>(&state);
    rig.mapper.busDeadlockTrace.setBypassConsumer(&deadlocks, bypassState, kl::EventSourceBase::kBypassPrinting);
    rig.mapper.busActiveDuringResetTrace.setBypassConsumer(&activity, bypassState,
                                                           kl::EventSourceBase::kBypassPrinting);
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    end.readEnd.during = [&] { rig.mapper.controlReset(); };
    EXPECT_EQ(rig.master.read32(0x1238).status, Tx_Result::RESET_OCCURRED);
    EXPECT_EQ(deadlocks.events, (std::vector<std::vector<uint64_t>>{{1, 0, 0}}));
    // The later reads must not trigger another reset from inside the slave.
    end.readEnd.during = nullptr;
    rig.mapper.reset.setValue(kl::Signal::Set);
    // Only a route being built enters the mapper.
    rig.master.read32(0x1238);
    // A page without a route yet, so this read enters the mapper and raises the one event expected
    // below. The read before it reuses the route built for 0x1234.
    rig.master.read32(0x5238);
    EXPECT_EQ(activity.events, (std::vector<std::vector<uint64_t>>{{}}));
}

// Calls the mapper's route function directly with a channel that cannot be cached, and checks
// which host pointers the record still offers afterwards.
TEST(PVBusMapperHostPointers, AOneShotRouteThroughAnIntermediaryKeepsNoPointerOfItsDirection)
{
    static uint8_t page[0x1000];
    struct Case {
        // Whether the record also offers a pointer for writes, the direction that this read does
        // not concern.
        bool otherDirection;
        bool metadataKept;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.otherDirection);
        Rig<1, 2> rig;
        rig.attachMemory(0);
        PassingIntermediary intermediary;
        // Plays a slave that offers direct access to a host page: a window from 0x1000 to 0x1FFF
        // and metadata for its first half.
        intermediary.afterRead = [&](pv::TransactionRecord& record) {
            record.directWindow = pv::range{0x1000, 0x1FFF};
            record.directReadPointer = page;
            record.readServedDirectly = 1;
            if (c.otherDirection)
                record.directWritePointer = page;
            record.metadataWindow.buffer = page;
            record.metadataWindow.base = 0x1000;
            record.metadataWindow.top = 0x17FF;
            record.metadataWindow.permissions = 0xF;
        };
        rig.control.decide = [&](pv::RemapRequest& request) {
            request.intermediary = &intermediary;
            return 0u;
        };
        // A route narrowed to nothing upstream: it is never cached.
        auto* channel = new pv::Channel<pv::AccessRead>();
        channel->upstream = pv::range();
        pv::TransactionRecord record;
        uint32_t value = 0;
        record.data = reinterpret_cast<uint8_t*>(&value);
        record.width = 2;
        pv::DownstreamRequest<pv::AccessRead> request;
        request.address = 0x1234;
        request.transaction = &record;
        request.channel = channel;
        // The access itself succeeds; only the shortcuts for later accesses are withdrawn.
        EXPECT_EQ(rig.mapper.routeRead(0, request).status(), Tx_Result::OK);
        EXPECT_EQ(record.directReadPointer, nullptr);
        EXPECT_EQ(record.readServedDirectly, 0);
        // The write pointer is not of the read's direction, so it is left as the slave set it.
        EXPECT_EQ(record.directWritePointer, c.otherDirection ? page : nullptr);
        if (c.metadataKept) {
            EXPECT_EQ(record.metadataWindow.buffer, page);
            // The bits 0 and 2 are taken out of the permissions: 0xF without 0x5 leaves 0xA.
            EXPECT_EQ(record.metadataWindow.permissions, 0xAu);
        } else {
            // With no write pointer to go with it, the metadata window is dropped as a whole.
            EXPECT_TRUE(record.metadataWindow.empty());
            EXPECT_EQ(record.metadataWindow.buffer, nullptr);
        }
        // Gives back the reference held since the channel was created; each round makes a channel
        // of its own.
        channel->release();
    }
}

} // namespace
