/*
 * Drives transaction generators against a recording end slave and checks when a route is built,
 * stored, shared, revoked or rebuilt. A generator uses the channel it has stored, else one cached
 * by the master for its current attributes, and has a new route built when both miss. The slave
 * counts the routes built and records the accesses that arrive. Hooks on the slave run code in the
 * middle of routing or of an access, which lets tests place revocations, resets and nested
 * accesses at exact moments. Read data follows the address: the byte at 0x10 reads as 0x10, so a
 * 32-bit read there gives 0x13121110.
 */
#include "bus/AtomicRequest.h"
#include "bus/BusMaster.h"
#include "tests/bus/MasterTestBench.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using mastertest::EndSlave;
using mastertest::ObserverRecorder;
using mastertest::WiredMaster;
using pv::Tx_Result;

class GeneratorTest : public ::testing::Test {
protected:
    // Expects success itself, so tests of failing reads call the generator directly.
    uint32_t read32(uint64_t address, bool debug = false)
    {
        uint32_t value = 0;
        EXPECT_TRUE(gen->read32(address, &value, debug));
        return value;
    }

    // Declared before the master that is wired to its port, so it is destroyed after it.
    EndSlave slave;
    WiredMaster wired{slave.in};
    // Owned by the master inside wired, so the fixture must not delete it. The impl pointer below
    // is the same object, seen through the type that exposes the stored channels and the record.
    pv::TransactionGenerator* gen = wired.plain();
    pv::TransactionGeneratorImpl* impl = static_cast<pv::TransactionGeneratorImpl*>(gen);
};

TEST_F(GeneratorTest, AWholeSpaceRouteServesEveryAddressOnce)
{
    // The end point never narrows the route: one channel keyed by the top of the address space.
    EXPECT_EQ(read32(0x1000), 0x03020100u);
    EXPECT_EQ(read32(0xFFFF'FFFF'0000'0010), 0x13121110u);
    EXPECT_EQ(slave.routes, 1);
    EXPECT_EQ(wired.readChannels(), 1u);
    // The route is reused, the data is not: both reads still arrive at the end point.
    ASSERT_EQ(slave.readEnd.seen.size(), 2u);
    EXPECT_EQ(slave.readEnd.seen[1].address, 0xFFFF'FFFF'0000'0010u);
}

TEST_F(GeneratorTest, ReadsAndWritesKeepOneStoredRouteEach)
{
    uint32_t value = 7;
    EXPECT_TRUE(gen->write32(0x40, &value));
    EXPECT_TRUE(gen->write32(0x44, &value));
    read32(0x40);
    read32(0x80);
    // One build for reads and one for writes; the second access of each kind reuses its own, even
    // at another address.
    EXPECT_EQ(slave.routes, 2);
    EXPECT_NE(impl->storedReadChannel(), nullptr);
    EXPECT_NE(impl->storedWriteChannel(), nullptr);
    EXPECT_EQ(wired.readChannels(), 1u);
    EXPECT_EQ(wired.writeChannels(), 1u);
}

TEST_F(GeneratorTest, EveryAttributeChangeDropsTheStoredRoutes)
{
    // Only its address is used, as a non-null extension pointer to compare.
    static int token;
    auto attributes = [](uint32_t flags, uint32_t masterId, uint32_t userFlags, uint32_t extra, void* extension) {
        pv::TransactionAttributes a;
        a.flags = flags;
        a.masterId = masterId;
        a.userFlags = userFlags;
        a.extra = extra;
        a.extension = extension;
        return a;
    };
    struct Case {
        const char* name;
        std::function<void(pv::TransactionGenerator&)> change;
        pv::TransactionAttributes expected;
    };
    // Each row changes one attribute and leaves the rest at their defaults, where the master id is
    // ~0u.
    const Case cases[] = {
        {"privileged", [](auto& g) { g.setPrivileged(true); }, attributes(pv::attr::kPrivileged, ~0u, 0, 0, nullptr)},
        {"instruction", [](auto& g) { g.setInstruction(true); },
         attributes(pv::attr::kInstruction, ~0u, 0, 0, nullptr)},
        {"non-secure", [](auto& g) { g.setNonSecure(true); }, attributes(pv::attr::kNonSecure, ~0u, 0, 0, nullptr)},
        {"locked", [](auto& g) { g.setLocked(true); }, attributes(pv::attr::kLocked, ~0u, 0, 0, nullptr)},
        {"exclusive", [](auto& g) { g.setExclusive(true); }, attributes(pv::attr::kExclusive, ~0u, 0, 0, nullptr)},
        {"master id", [](auto& g) { g.setMasterId(3); }, attributes(0, 3, 0, 0, nullptr)},
        {"user flags", [](auto& g) { g.setUserFlags(0x55); }, attributes(0, ~0u, 0x55, 0, nullptr)},
        {"extra", [&](auto& g) { g.setAttributes(attributes(0, ~0u, 0, 0x10, nullptr)); },
         attributes(0, ~0u, 0, 0x10, nullptr)},
        {"extension", [&](auto& g) { g.setAttributes(attributes(0, ~0u, 0, 0, &token)); },
         attributes(0, ~0u, 0, 0, &token)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new slave and master per row start the counters at zero, so the totals below belong to
        // a single change.
        EndSlave s;
        WiredMaster w(s.in);
        auto* g = static_cast<pv::TransactionGeneratorImpl*>(w.plain());
        uint32_t v;
        ASSERT_TRUE(g->read32(0x10, &v));
        ASSERT_TRUE(g->write32(0x10, &v));
        c.change(*g);
        // The stored channels were found under the old attributes; keeping them would send the
        // next access along a route chosen for different ones.
        EXPECT_EQ(g->storedReadChannel(), nullptr);
        EXPECT_EQ(g->storedWriteChannel(), nullptr);
        ASSERT_TRUE(g->read32(0x10, &v));
        // Three builds: the read, the write and the read after the change. The old attribute set
        // keeps its address map beside the new one, which is why the read cache counts two maps.
        EXPECT_EQ(s.routes, 3);
        EXPECT_EQ(s.readEnd.seen.back().flags, c.expected.flags);
        EXPECT_EQ(w.readChannels(c.expected), 1u);
        EXPECT_EQ(w.cache().readCache().addressMapCount(), 2u);
    }
}

TEST_F(GeneratorTest, SettingTheSameValueKeepsTheRoute)
{
    read32(0x10);
    // Both calls set the value the generator already has, so a setter alone does not drop a route;
    // a difference does.
    gen->setPrivileged(false);
    gen->setMasterId(0xFFFFFFFF);
    EXPECT_NE(impl->storedReadChannel(), nullptr);
}

TEST_F(GeneratorTest, ChangingBackFindsTheFirstRouteInTheCache)
{
    read32(0x10);
    gen->setPrivileged(true);
    read32(0x10);
    gen->setPrivileged(false);
    read32(0x10);
    // Three reads need two builds, one plain and one privileged. Changing back drops the stored
    // channel, but the cache still holds the plain one.
    EXPECT_EQ(slave.routes, 2);
}

TEST_F(GeneratorTest, ADebugAccessRunsWithBit18AndDropsTheRoutes)
{
    read32(0x10);
    read32(0x10, true);
    read32(0x10);
    ASSERT_EQ(slave.readEnd.seen.size(), 3u);
    EXPECT_EQ(slave.readEnd.seen[0].flags & pv::attr::kDebug, 0u);
    EXPECT_EQ(slave.readEnd.seen[1].flags & pv::attr::kDebug, pv::attr::kDebug);
    EXPECT_EQ(slave.readEnd.seen[2].flags & pv::attr::kDebug, 0u);
    // The debug read counts as an attribute change and gets a route of its own; the last read
    // finds the first route in the cache again.
    EXPECT_EQ(slave.routes, 2);
}

TEST_F(GeneratorTest, ValuesAreCopiedOutOnlyOnSuccess)
{
    slave.readEnd.status = Tx_Result::ABORT;
    // A recognisable pattern, so that even a partial copy after the failed read would show.
    uint64_t value = 0x1122334455667788;
    EXPECT_FALSE(gen->read64(0x20, &value));
    EXPECT_EQ(value, 0x1122334455667788u);
    slave.readEnd.status = Tx_Result::OK;
    uint16_t half = 0;
    EXPECT_TRUE(gen->read16(0x20, &half));
    EXPECT_EQ(half, 0x2120);
    // Width is the base-2 logarithm of the bytes per beat: 2 bytes give 1.
    EXPECT_EQ(slave.readEnd.seen.back().width, 1);
}

TEST_F(GeneratorTest, BurstsSetTheBeatsAndPutThemBack)
{
    struct Case {
        uint32_t status;
        bool ok;
    };
    for (const Case c : {Case{Tx_Result::OK, true}, Case{Tx_Result::ABORT, false}}) {
        slave.readEnd.status = c.status;
        slave.writeEnd.status = c.status;
        uint8_t data[16] = {};
        uint8_t responses[4] = {};
        // Width 2 is 4 bytes per beat, so four beats fill the 16 bytes of data.
        EXPECT_EQ(gen->readBurst(0x100, data, 2, 4, false, responses), c.ok);
        EXPECT_EQ(slave.readEnd.seen.back().beats, 4u);
        // The count has to return to 1 after a failure too, or the next single access would go out
        // as a burst.
        EXPECT_EQ(impl->record().beats, 1u);
        // Holds under ABORT as well: unlike a single-value read, a failed burst may already have
        // filled the caller's buffer.
        EXPECT_EQ(data[15], 0x0F);
        EXPECT_EQ(gen->writeBurst(0x100, data, 3, 2, false, responses), c.ok);
        EXPECT_EQ(slave.writeEnd.seen.back().beats, 2u);
        EXPECT_EQ(slave.writeEnd.seen.back().width, 3);
        EXPECT_EQ(impl->record().beats, 1u);
    }
}

TEST_F(GeneratorTest, MetadataTravelsWithTheAccessOnlyForItsDuration)
{
    // Debug is set beforehand to show that the access does not inherit it: the flag is gone when
    // the read arrives.
    gen->setAttributes([] {
        pv::TransactionAttributes a;
        a.flags = pv::attr::kDebug;
        return a;
    }());
    uint8_t tags[4] = {};
    uint32_t value = 0;
    EXPECT_TRUE(gen->readWithMetadata(0x40, 2, &value, nullptr, tags));
    EXPECT_EQ(slave.readEnd.seen.back().metadataBuffer, tags);
    EXPECT_EQ(slave.readEnd.seen.back().flags & pv::attr::kDebug, 0u);
    // The record outlives the call but the tag buffer belongs to the caller, so a pointer left
    // here would reach later accesses.
    EXPECT_EQ(impl->record().metadataBuffer, nullptr);
    // Without a data buffer the read still moves data, into scratch space.
    EXPECT_TRUE(gen->readWithMetadata(0x40, 2, nullptr, nullptr, tags));
    EXPECT_TRUE(gen->writeWithMetadata(0x40, 2, &value, nullptr, tags));
    EXPECT_EQ(slave.writeEnd.seen.back().metadataBuffer, tags);
    EXPECT_EQ(impl->record().metadataBuffer, nullptr);
}

TEST_F(GeneratorTest, AMetadataWriteWithoutDataIsAnAtomicReadCacheAccess)
{
    const size_t before = slave.readEnd.seen.size() + slave.writeEnd.seen.size();
    // With neither data nor tags there is nothing to write, and the call fails before a route is
    // built.
    EXPECT_FALSE(gen->writeWithMetadata(0x40, 2, nullptr, nullptr, nullptr));
    EXPECT_EQ(slave.readEnd.seen.size() + slave.writeEnd.seen.size(), before);
    EXPECT_EQ(slave.routes, 0);

    uint8_t tags[2] = {};
    // Plays an end point that handles the descriptor. It must set serviced while the access runs,
    // because the generator judges the result by that field afterwards.
    slave.readEnd.during = [&] {
        auto* request = static_cast<far_atomic::AtomicRequest*>(slave.readEnd.seen.back().payload->data);
        EXPECT_EQ(request->operation, far_atomic::atomic_metadata_op);
        EXPECT_EQ(request->size, 1);
        request->serviced = true;
    };
    EXPECT_TRUE(gen->writeWithMetadata(0x40, 2, nullptr, nullptr, tags));
    ASSERT_EQ(slave.readEnd.seen.size(), 1u);
    const mastertest::Seen& seen = slave.readEnd.seen[0];
    EXPECT_EQ(seen.metadataBuffer, tags);
    EXPECT_EQ(seen.extra & pv::attr::kSpecialMask, pv::attr::kSpecialAtomic);
    // The record describes no ordinary transfer, hence 0 beats and width -1; the operation and its
    // size travel in the payload.
    EXPECT_EQ(seen.beats, 0u);
    EXPECT_EQ(seen.width, -1);
    EXPECT_EQ(seen.payload->kind, pv::UserPayloadBase::kAtomic);
    EXPECT_EQ(seen.payload->size, 64u);
    // An unserviced descriptor is a failure whatever the status.
    slave.readEnd.during = nullptr;
    EXPECT_FALSE(gen->writeWithMetadata(0x40, 2, nullptr, nullptr, tags));
}

TEST_F(GeneratorTest, AtomicsClearBit22AndMarkTheAccessSpecial)
{
    pv::TransactionAttributes a;
    // Two flags are set so that one can be seen to go and the other to stay. Likewise extra goes
    // from 0xF0 to 0xF2: the special marking is added and the other bits survive.
    a.flags = pv::attr::kNotRoutedByAddress | pv::attr::kPrivileged;
    a.extra = 0xF0;
    gen->setAttributes(a);
    far_atomic::AtomicRequest request;
    const uint32_t one = 1;
    far_atomic::setAtomicOperands(request, far_atomic::atomic_add, false, true, &one, 4);
    // Fails although the access arrives, because no hook marks the request as serviced.
    EXPECT_FALSE(impl->atomicAccess(&request, 0x80, nullptr));
    ASSERT_EQ(slave.readEnd.seen.size(), 1u);
    EXPECT_EQ(slave.readEnd.seen[0].flags, pv::attr::kPrivileged);
    EXPECT_EQ(slave.readEnd.seen[0].extra, 0xF2u);
}

TEST_F(GeneratorTest, ARouteRevokedByItsEndPointIsRebuilt)
{
    ObserverRecorder observer;
    gen->addBusMasterObserver(&observer);
    read32(0x10);
    // Starts at the end point and has to reach the stored pointer, the cache and the observer. A
    // stored pointer left behind would lead the next read to a revoked channel.
    slave.readEnd.revokeAllChannels();
    EXPECT_EQ(impl->storedReadChannel(), nullptr);
    EXPECT_EQ(wired.readChannels(), 0u);
    ASSERT_EQ(observer.revoked.size(), 1u);
    EXPECT_EQ(observer.revoked[0], pv::wholeAddressSpace());
    read32(0x10);
    EXPECT_EQ(slave.routes, 2);
    EXPECT_EQ(wired.readChannels(), 1u);
}

TEST_F(GeneratorTest, AChannelRevokedDuringItsOwnAccessIsDroppedSafely)
{
    read32(0x10);
    // Revokes the channel that is carrying the access. The read is still expected to succeed, so
    // the channel has to stay usable until the call returns.
    slave.readEnd.during = [&] { slave.readEnd.revokeAllChannels(); };
    read32(0x10);
    EXPECT_EQ(impl->storedReadChannel(), nullptr);
    slave.readEnd.during = nullptr;
    read32(0x10);
    read32(0x14);
    // The third read builds the second route and the fourth reuses it, so the revocation has no
    // lasting effect.
    EXPECT_EQ(slave.routes, 2);
}

TEST_F(GeneratorTest, ARouteRevokedWhileBeingBuiltIsNotCached)
{
    // The map changes while the route is being built. The read may finish over that route, but
    // caching it would preserve a path from before the change.
    slave.whileRouting = [&] { slave.in.busMapChanged(0, 0x1000); };
    EXPECT_EQ(read32(0x10), 0x13121110u);
    EXPECT_EQ(impl->storedReadChannel(), nullptr);
    EXPECT_EQ(wired.readChannels(), 0u);
    slave.whileRouting = nullptr;
    read32(0x10);
    read32(0x10);
    EXPECT_EQ(slave.routes, 2);
}

TEST_F(GeneratorTest, ARouteItsEndPointRevokesDuringItsFirstAccessIsNotCached)
{
    ObserverRecorder observer;
    gen->addBusMasterObserver(&observer);
    // Here the route is complete and the revocation arrives during its first access, before it has
    // been cached.
    slave.readEnd.during = [&] { slave.readEnd.revokeAllChannels(); };
    EXPECT_EQ(read32(0x10), 0x13121110u);
    EXPECT_EQ(impl->storedReadChannel(), nullptr);
    EXPECT_EQ(wired.readChannels(), 0u);
    // Nothing may be left behind, neither a pending entry in the cache nor a channel registered at
    // the end point.
    EXPECT_EQ(wired.cache().readCache().pendingCount(), 0u);
    EXPECT_EQ(slave.readEnd.channelCount(), 0u);
    slave.readEnd.during = nullptr;
    // Built again on the next access, and kept from then on.
    read32(0x10);
    read32(0x14);
    EXPECT_EQ(slave.routes, 2);
    EXPECT_EQ(wired.readChannels(), 1u);
    EXPECT_EQ(slave.readEnd.channelCount(), 1u);
    // The kept route is the one its end point knows: revoking there reaches the master.
    slave.readEnd.revokeAllChannels();
    EXPECT_EQ(wired.readChannels(), 0u);
    // The single report comes from the kept route; the one revoked during its first access was
    // never cached and is not reported.
    EXPECT_EQ(observer.revoked.size(), 1u);
}

TEST_F(GeneratorTest, ANestedAccessThatCachedTheAddressWinsTheSecondLookup)
{
    auto* other = wired.plain();
    slave.whileRouting = [&] {
        slave.whileRouting = nullptr;
        uint32_t v;
        EXPECT_TRUE(other->read32(0x10, &v));
    };
    // This read misses and starts a route; meanwhile the other generator reads the same address
    // and caches its own. The second lookup then finds that channel, so two routes are built, one
    // is kept, and both generators store the same one.
    read32(0x10);
    EXPECT_EQ(slave.routes, 2);
    EXPECT_EQ(wired.readChannels(), 1u);
    EXPECT_EQ(impl->storedReadChannel(), static_cast<pv::TransactionGeneratorImpl*>(other)->storedReadChannel());
}

TEST_F(GeneratorTest, TheSlowPathReportsTheRouteStatusAndCachesTheRoute)
{
    slave.readEnd.status = Tx_Result::DECODEABORT;
    uint32_t v;
    EXPECT_FALSE(gen->read32(0x10, &v));
    EXPECT_FALSE(gen->read32(0x10, &v));
    // A bad status is the end point's answer and no sign of a bad route, so the second failing
    // read goes over the cached one.
    EXPECT_EQ(slave.routes, 1);
}

TEST_F(GeneratorTest, ResetsDuringAnAccessAnswer10AndTellTheObserver)
{
    struct Case {
        const char* name;
        bool master, slaveSide;
        // Each inner list holds the flags of one observer call; an empty outer list means that no
        // call is expected.
        std::vector<std::vector<bool>> told;
    };
    const Case cases[] = {
        {"master", true, false, {{true, false, false}}},
        {"slave", false, true, {{false, false, true}}},
        {"both", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndSlave s;
        WiredMaster w(s.in);
        auto* g = static_cast<pv::TransactionGeneratorImpl*>(w.plain());
        ObserverRecorder observer;
        g->addBusMasterObserver(&observer);
        uint32_t v;
        // Puts the route in place before the hook is set, so the reset falls into an access over
        // an existing channel.
        ASSERT_TRUE(g->read32(0x10, &v));
        s.readEnd.during = [&] {
            if (c.master)
                w.control.reset();
            if (c.slaveSide)
                s.readEnd.bumpResetCounters();
        };
        EXPECT_FALSE(g->read32(0x10, &v));
        // A reset of one side is reported with its own flag, while a reset of both sides in the
        // same access is not reported at all.
        EXPECT_EQ(observer.resets, c.told);
        s.readEnd.during = nullptr;
        EXPECT_TRUE(g->read32(0x10, &v));
        // The reset fails the access in progress but leaves the route valid, so the retry builds
        // nothing.
        EXPECT_EQ(s.routes, 1);
    }
}

TEST_F(GeneratorTest, LastAccessFlaggedFollowsTheServedFlags)
{
    read32(0x10);
    EXPECT_FALSE(gen->lastAccessFlagged());
    slave.readEnd.markServed = true;
    read32(0x10);
    EXPECT_TRUE(gen->lastAccessFlagged());
    slave.readEnd.markServed = false;
    read32(0x10);
    // The answer describes the latest access only; an earlier flagged one does not stick.
    EXPECT_FALSE(gen->lastAccessFlagged());
}

TEST_F(GeneratorTest, TimeDownstreamIsTheRecordsOwn)
{
    gen->setTimeDownstream(1234);
    EXPECT_EQ(gen->getTimeDownstream(), 1234u);
    EXPECT_EQ(impl->record().timeDownstream, 1234u);
}

TEST_F(GeneratorTest, TheObserverIsMovedOntoEveryCachedChannel)
{
    ObserverRecorder first, second;
    gen->addBusMasterObserver(&first);
    read32(0x10);
    uint32_t v = 0;
    gen->write32(0x10, &v);
    gen->addBusMasterObserver(&second);
    slave.in.busMapChanged(0, 0x100);
    // The channels were cached while the first observer was set, so replacing it has to update
    // them too, or the old observer would still be called.
    EXPECT_TRUE(first.revoked.empty());
    // Both caches report the revoked range.
    EXPECT_EQ(second.revoked.size(), 2u);
    gen->addBusMasterObserver(nullptr);
    // The map change emptied the caches, so this read is needed to have a channel to revoke. With
    // no observer its revocation goes unreported and the count stays at 2.
    read32(0x10);
    slave.in.busMapChanged(0, 0x100);
    EXPECT_EQ(second.revoked.size(), 2u);
}

TEST_F(GeneratorTest, ARouteUnderATakenKeyIsUsedOnceAndNotCached)
{
    // The end point narrows each route to [address, end of page]: a lower address in the same page
    // then misses the cached route and builds one with the same upper end.
    slave.narrow = [](uint64_t address) { return pv::RangeRestriction{address, address | 0xFFF, address}; };
    // Cached routes are keyed by their upper end. 0x800 gives [0x800, 0xFFF] and 0x100 gives
    // [0x100, 0xFFF], so both want key 0xFFF and the second cannot be entered.
    EXPECT_EQ(read32(0x800), 0x03020100u);
    EXPECT_EQ(read32(0x100), 0x03020100u);
    EXPECT_EQ(wired.readChannels(), 1u);
    EXPECT_EQ(impl->storedReadChannel(), nullptr);
    // The first route still serves its own window, and the other one is built again when needed.
    EXPECT_EQ(read32(0x900), 0x03020100u);
    EXPECT_EQ(slave.routes, 2);
    read32(0x100);
    // The route for 0x100 was neither cached nor stored, so the same address costs another build.
    EXPECT_EQ(slave.routes, 3);
    slave.narrow = nullptr;
}

TEST_F(GeneratorTest, AChannelNarrowedAfterCachingServesOnlyItsWindow)
{
    read32(0x10);
    // Narrows a channel that is already in the cache, so a lookup must test the channel's current
    // window and not only its key.
    impl->storedReadChannel()->restrictRange(pv::RangeRestriction{0, 0xFFF, 0});
    uint32_t value;
    // A fresh generator has no stored channel, so its lookup goes to the shared cache. 0x5000 lies
    // outside the narrowed window and needs a second route.
    EXPECT_TRUE(wired.plain()->read32(0x5000, &value));
    EXPECT_EQ(slave.routes, 2);
    EXPECT_TRUE(wired.plain()->read32(0x20, &value));
    EXPECT_EQ(slave.routes, 2);
}

TEST(GeneratorLifetime, TheMasterDeletesItsGeneratorsAndAnEarlyDeleteUnlinks)
{
    EndSlave slave;
    // Held by pointer so that the test can destroy the master early, while the slave is still
    // there to be queried.
    auto wired = std::make_unique<WiredMaster>(slave.in);
    pv::TransactionGenerator* a = wired->plain();
    pv::TransactionGenerator* b = wired->plain();
    pv::RandomContextTransactionGenerator* r = wired->randomContext();
    uint32_t v;
    ASSERT_TRUE(a->read32(0x10, &v));
    ASSERT_TRUE(b->read32(0x20, &v));
    // The master has two factory bases with a function of this name, so the call is qualified. The
    // random-context generator is counted in its own factory.
    EXPECT_EQ(wired->master.LegacyTransactionGeneratorFactory::generatorCount(), 2u);
    // Deleting a generator early has to unlink it, or the master would later delete it a second
    // time.
    delete a;
    EXPECT_EQ(wired->master.LegacyTransactionGeneratorFactory::generatorCount(), 1u);
    EXPECT_EQ(wired->master.RandomContextTransactionGeneratorFactory::generatorCount(), 1u);
    (void)r;
    // b and r go with the master; the channel b holds goes with its cache.
    wired.reset();
    // From here b and r point to deleted objects, so only the slave is asked. It must know no
    // channel any more, or it could later revoke one that is gone.
    EXPECT_EQ(slave.readEnd.channelCount(), 0u);
}

} // namespace
