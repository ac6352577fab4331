/*
 * Checks the exclusive monitor by what masters get back, what reaches memory, which trace events
 * are emitted and which reservations the owner is told were cleared. Most tests build a Bus, let
 * Master objects issue loads and stores, and read the recorders afterwards; the table-driven ones
 * replay lists of Step through run(). Others call selectHandler() and drive channels by hand where
 * the harness would hide the detail. Reservations persist inside one Bus, so the order of accesses
 * in a test is part of its meaning, and a table entry gets a Bus of its own.
 */
#include "tests/bus/ExclusiveMonitorHarness.h"

#include "trace/BypassTraceConsumer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using monitortest::Bus;
using monitortest::Master;
using pv::Tx_Result;
namespace em = pv::ExclusiveMonitor;

constexpr uint32_t OK = Tx_Result::OK;
constexpr uint32_t XA = Tx_Result::EXCLUSIVEABORT;

// One step of a sequence: master, operation, address, expected status.
struct Step {
    // Index into the vector of masters the test built, not the master ID: index 0 carries ID 0x10
    // in one table and 1 in the other.
    int master;
    char op; // 'L' exclusive load, 'S' exclusive store, 'W' ordinary store, 'A' far atomic, 'R' plain load
    uint64_t address;
    uint32_t status;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
    // Expected triggers of "GLOBAL_MONITOR", in order.
    std::vector<uint64_t> triggers;
};

uint32_t run(std::vector<std::unique_ptr<Master>>& masters, const Step& step, uint32_t value)
{
    Master& m = *masters[size_t(step.master)];
    switch (step.op) {
    case 'L': return m.ldrex(step.address).status();
    case 'S': return m.strex(step.address, value).status();
    case 'W': return m.store(step.address, value).status();
    case 'A': return m.atomic(step.address, 4).status();
    default: return m.load(step.address).status();
    }
}

TEST(ExclusiveMonitor, SequencesOfNineMasters)
{
    // Trigger 9 marks a reservation being made; the others here mark one being cleared: 0 by a
    // successful exclusive store, 1 by one to another granule, 2 when another master's exclusive
    // store wins, 4 by another master's ordinary store, 6 by eviction and 7 by a far atomic. An
    // exclusive store without a reservation leaves no trigger. With the default configuration a
    // reservation covers a single byte address, which is why a store at 0x101 leaves 0x100 alone.
    const std::vector<Sequence> table = {
        {"load then store succeeds, the second store fails",
         {{0, 'L', 0x100, OK}, {0, 'S', 0x100, OK}, {0, 'S', 0x100, XA}},
         {9, 0}},
        {"store without reservation fails", {{1, 'S', 0x100, XA}}, {}},
        {"store to another granule fails and clears",
         {{0, 'L', 0x100, OK}, {0, 'S', 0x104, XA}, {0, 'S', 0x100, XA}},
         {9, 1}},
        {"two masters on one granule: the first store wins",
         {{0, 'L', 0x100, OK}, {1, 'L', 0x100, OK}, {0, 'S', 0x100, OK}, {1, 'S', 0x100, XA}},
         {9, 9, 0, 2}},
        {"store of another master clears", {{0, 'L', 0x100, OK}, {1, 'W', 0x100, OK}, {0, 'S', 0x100, XA}}, {9, 4}},
        {"own store keeps the reservation", {{0, 'L', 0x100, OK}, {0, 'W', 0x100, OK}, {0, 'S', 0x100, OK}}, {9, 0}},
        {"store beside the granule keeps it", {{0, 'L', 0x100, OK}, {1, 'W', 0x101, OK}, {0, 'S', 0x100, OK}}, {9, 0}},
        {"far atomic clears every matching entry",
         {{0, 'L', 0x200, OK}, {1, 'L', 0x200, OK}, {2, 'A', 0x200, OK}, {0, 'S', 0x200, XA}, {1, 'S', 0x200, XA}},
         {9, 9, 7, 7}},
        {"own far atomic clears too", {{3, 'L', 0x300, OK}, {3, 'A', 0x300, OK}, {3, 'S', 0x300, XA}}, {9, 7}},
        {"plain loads change nothing", {{4, 'L', 0x400, OK}, {5, 'R', 0x400, OK}, {4, 'S', 0x400, OK}}, {9, 0}},
        {"reload moves the reservation", {{6, 'L', 0x500, OK}, {6, 'L', 0x600, OK}, {6, 'S', 0x500, XA}}, {9, 9, 1}},
        {"eight masters hold, the ninth evicts entry 0",
         {{0, 'L', 0x10, OK},
          {1, 'L', 0x20, OK},
          {2, 'L', 0x30, OK},
          {3, 'L', 0x40, OK},
          {4, 'L', 0x50, OK},
          {5, 'L', 0x60, OK},
          {6, 'L', 0x70, OK},
          {7, 'L', 0x80, OK},
          {8, 'L', 0x90, OK},
          {0, 'S', 0x10, XA},
          {1, 'S', 0x20, OK},
          {8, 'S', 0x90, OK}},
         {9, 9, 9, 9, 9, 9, 9, 9, 6, 9, 0, 0}},
    };
    for (const Sequence& sequence : table) {
        SCOPED_TRACE(sequence.name);
        // A new bus per sequence starts with no reservations and zeroed memory, so entries cannot
        // influence each other.
        Bus bus;
        std::vector<std::unique_ptr<Master>> masters;
        for (uint32_t id = 0; id < 9; ++id)
            masters.push_back(std::make_unique<Master>(bus, 0x10 + id));
        // Raised before each step, so the first one uses 0xA1 and no two steps share a value; a
        // store that slipped through is then visible in memory.
        uint32_t value = 0xA0;
        for (const Step& step : sequence.steps) {
            const uint32_t before = monitortest::load32(bus.memory, step.address);
            const uint32_t status = run(masters, step, ++value);
            EXPECT_EQ(status, step.status) << step.master << step.op << " 0x" << std::hex << step.address;
            // A failed exclusive store must leave the word as it was, and a far atomic is sent as
            // a read, so neither counts as a write.
            const bool writes = step.op == 'W' || (step.op == 'S' && step.status == OK);
            EXPECT_EQ(monitortest::load32(bus.memory, step.address), writes ? value : before);
        }
        std::vector<uint64_t> triggers;
        for (const auto& e : bus.global->events)
            triggers.push_back(e.at("TRIGGER"));
        EXPECT_EQ(triggers, sequence.triggers);
        // One call to the owner is expected for each trigger other than 9. The eviction sequence
        // has twelve triggers, nine of them 9, which leaves three clearings: one eviction and two
        // successful stores.
        EXPECT_EQ(bus.owner.cleared.size(),
                  size_t(std::count_if(triggers.begin(), triggers.end(), [](uint64_t t) { return t != 9; })));
    }
}

TEST(ExclusiveMonitor, NinthMasterEvictsRoundRobin)
{
    Bus bus;
    std::vector<std::unique_ptr<Master>> masters;
    for (uint32_t id = 0; id < 12; ++id)
        masters.push_back(std::make_unique<Master>(bus, id));
    // Fills the eight entries in order, master n in entry n, 16 bytes apart, so later checks can
    // name the victim by its index.
    for (uint32_t id = 0; id < 8; ++id)
        ASSERT_EQ(masters[id]->ldrex(0x1000 + 16 * id).status(), OK);
    EXPECT_EQ(bus.monitor.inUseCount(), 8u);
    for (uint32_t round = 0; round < 4; ++round) {
        bus.global->events.clear();
        bus.owner.cleared.clear();
        ASSERT_EQ(masters[8 + round]->ldrex(0x2000 + 16 * round).status(), OK);
        // Entry `round` was evicted and now holds the new master.
        ASSERT_EQ(bus.global->events.size(), 2u);
        EXPECT_EQ(bus.global->events[0].at("TRIGGER"), uint64_t(em::kEvicted));
        EXPECT_EQ(bus.global->events[0].at("MASTER_ID"), round);
        EXPECT_EQ(bus.global->events[0].at("STATE"), 0u);
        EXPECT_EQ(bus.global->events[1].at("TRIGGER"), uint64_t(em::kExclusiveLoad));
        ASSERT_EQ(bus.owner.cleared.size(), 1u);
        EXPECT_EQ(bus.owner.cleared[0].masterId, round);
        // The owner hears the old address. In round 2 that is 0x1020 of master 2, while entry 2
        // already holds 0x2020 of master 10 by the time it is read.
        EXPECT_EQ(bus.owner.cleared[0].address, 0x1000 + 16 * round);
        EXPECT_EQ(bus.monitor.getMasterId(round), 8 + round);
        EXPECT_EQ(bus.monitor.getAddress(round), 0x2000 + 16 * round);
        EXPECT_EQ(bus.monitor.nextEvictId(), (round + 1) % 8);
    }
    // Master 0 lost its entry in the first round. Master 4 is next in turn but still holds 0x1000
    // + 16 * 4 = 0x1040.
    EXPECT_EQ(masters[0]->strex(0x1000, 1).status(), XA);
    EXPECT_EQ(masters[4]->strex(0x1040, 1).status(), OK);
}

TEST(ExclusiveMonitor, EventsCarryTheirFields)
{
    em::Config config;
    // The argument is the log2 of the size: 4 gives 16-byte granules, so a load at 0x124 reserves
    // 0x120 to 0x12F.
    config.setGranule(4);
    Bus bus(config);
    Master m(bus, 7, true);
    bus.memory[0x123] = 0;
    std::memcpy(&bus.memory[0x120], "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
    ASSERT_EQ(m.ldrex(0x124, 1).status(), OK);
    ASSERT_EQ(bus.global->events.size(), 1u);
    const monitortest::Event& g = bus.global->events[0];
    EXPECT_EQ(g.at("MASTER_ID"), 7u);
    EXPECT_EQ(g.at("STATE"), 1u);
    // The global event gives the start of the granule, 0x124 & ~0xF = 0x120, while the transaction
    // event further down keeps the exact 0x124.
    EXPECT_EQ(g.at("PADDR"), 0x120u);
    EXPECT_EQ(g.at("NS"), 1u);
    EXPECT_EQ(g.at("SIZE"), 16u);
    EXPECT_EQ(g.at("WIDTH"), 2u);
    EXPECT_EQ(g.at("TRIGGER"), 9u);
    ASSERT_EQ(bus.transactions->events.size(), 1u);
    const monitortest::Event& t = bus.transactions->events[0];
    EXPECT_EQ(t.at("TYPE"), 0u);
    EXPECT_EQ(t.at("MASTER_ID"), 7u);
    EXPECT_EQ(t.at("NS"), 1u);
    EXPECT_EQ(t.at("PADDR"), 0x124u);
    EXPECT_EQ(t.at("WIDTH"), 2u);
    // The bytes at 0x124 and 0x125 are 0x55 and 0x66; read low byte first they make 0x6655.
    EXPECT_EQ(t.at("DATA"), 0x6655u);
    EXPECT_EQ(t.at("RESPONSE"), 1u);

    // STREX that fails: "OK"; one that succeeds: "EXOKAY"; an ordinary store in a monitored page: "STORE".
    EXPECT_EQ(m.strex(0x130, 0xBEEF, 1).status(), XA);
    EXPECT_EQ(bus.transactions->events.back().at("TYPE"), 1u);
    EXPECT_EQ(bus.transactions->events.back().at("RESPONSE"), 0u);
    EXPECT_EQ(bus.transactions->events.back().at("DATA"), 0xBEEFu);
    // The failed store to granule 0x130 cleared the reservation, so it is made again; 0x12E then
    // succeeds because it lies in the same granule as 0x124.
    ASSERT_EQ(m.ldrex(0x124, 1).status(), OK);
    EXPECT_EQ(m.strex(0x12E, 0xCAFE, 1).status(), OK);
    EXPECT_EQ(bus.transactions->events.back().at("RESPONSE"), 1u);
    // The successful store used up the reservation. Making another keeps the page monitored, which
    // the ordinary store below needs in order to be traced.
    ASSERT_EQ(m.ldrex(0x124, 1).status(), OK);
    const size_t before = bus.transactions->events.size();
    Master other(bus, 8, true);
    // Same 4 KiB page as the reservation but another granule: the store is traced without clearing
    // anything, so the exclusive store to 0x124 at the end still succeeds.
    EXPECT_EQ(other.store(0x800, 0x1234, 2).status(), OK);
    ASSERT_EQ(bus.transactions->events.size(), before + 1);
    EXPECT_EQ(bus.transactions->events.back().at("TYPE"), 2u);
    EXPECT_EQ(bus.transactions->events.back().at("RESPONSE"), 0u);
    EXPECT_EQ(bus.transactions->events.back().at("WIDTH"), 4u);
    // A store outside the monitored page emits nothing.
    EXPECT_EQ(other.store(0x1800, 1, 2).status(), OK);
    EXPECT_EQ(bus.transactions->events.size(), before + 1);
    // Beyond the memory: SLVERR.
    EXPECT_EQ(m.strex(0x124, 1, 1).status(), OK);
    // Even an aborted exclusive load is traced, with response 2; 0x10010 lies past the 0x10000
    // bytes of memory.
    ASSERT_EQ(m.ldrex(monitortest::kMemorySize + 0x10, 1).status(), Tx_Result::ABORT);
    EXPECT_EQ(bus.transactions->events.back().at("RESPONSE"), 2u);
}

// The harness offers a direct window with each access. A master holding one could reach memory
// without passing the monitor, so monitored paths have to take it away.
TEST(ExclusiveMonitor, DirectMemoryIsWithdrawnOnMonitoredPaths)
{
    Bus bus;
    Master a(bus, 1);
    Master b(bus, 2);
    // Nothing reserved: ordinary stores keep their grant.
    EXPECT_EQ(b.store(0x100, 1).status(), OK);
    EXPECT_FALSE(bus.lastDirectCleared);
    EXPECT_EQ(a.ldrex(0x100).status(), OK);
    EXPECT_TRUE(bus.lastDirectCleared);
    // 0x900 is far from the reserved byte but in the same 4 KiB page, and the grant is withdrawn
    // for the whole page; 0x1900 in the next page keeps it.
    EXPECT_EQ(b.store(0x900, 1).status(), OK);
    EXPECT_TRUE(bus.lastDirectCleared);
    EXPECT_EQ(b.store(0x1900, 1).status(), OK);
    EXPECT_FALSE(bus.lastDirectCleared);
    // A read that only asks for direct memory is refused on an exclusive channel and reserves nothing.
    bus.global->events.clear();
    a.buffer[0] = 0;
    pv::TransactionAttributes excl = a.with(pv::attr::kExclusive);
    // Zero beats makes this a request for direct memory only. It is refused with a status of its
    // own and leaves no event behind.
    EXPECT_EQ(bus.access<pv::AccessRead>(excl, 0x200, 2, a.buffer, 0).status(), Tx_Result::WONTPREFETCH);
    EXPECT_TRUE(bus.global->events.empty());
}

TEST(ExclusiveMonitor, ReservationIsAnnouncedToOtherMastersWriteChannels)
{
    Bus bus;
    Master a(bus, 1);
    Master b(bus, 2);
    // b's store channel reaches the end point first, so the monitor knows it.
    EXPECT_EQ(b.store(0x140, 1).status(), OK);
    // Same attributes and page as the store before, so the cached channel comes back instead of a
    // new one the monitor has not seen.
    auto* channel = bus.channelFor<pv::AccessWrite>(b.attributes, 0x140);
    monitortest::RangeWatcher watcher;
    channel->addRangeObserver(&watcher);
    // a's own write channel gets nothing.
    EXPECT_EQ(a.store(0x150, 1).status(), OK);
    auto* own = bus.channelFor<pv::AccessWrite>(a.attributes, 0x150);
    monitortest::RangeWatcher ownWatcher;
    own->addRangeObserver(&ownWatcher);
    EXPECT_EQ(a.ldrex(0x144).status(), OK);
    ASSERT_EQ(watcher.revoked.size(), 1u);
    // With the default one-byte granule the revoked range is the single address 0x144, its end
    // being inclusive, although the channel was last used at 0x140.
    EXPECT_EQ(watcher.revoked[0], (pv::range{0x144, 0x144}));
    EXPECT_TRUE(ownWatcher.revoked.empty());
    channel->removeRangeObserver(&watcher);
    own->removeRangeObserver(&ownWatcher);
}

TEST(ExclusiveMonitor, SwitchesChangeTheOutcome)
{
    struct Case {
        const char* name;
        void (*configure)(em::Config&);
        std::vector<Step> steps;
    };
    // A load followed by two successful exclusive stores shows either that the path is unmonitored
    // or that success keeps the reservation; under default switches the second store fails. In the
    // 16-byte case 0x10C and 0x10F both fall into the granule 0x100 to 0x10F, so the store to
    // 0x10F by index 0 clears what index 1 reserved. Master indexes 2 to 5 issue write-back,
    // cacheable, debug and non-secure accesses.
    const std::vector<Case> cases = {
        {"mismatch keeps the reservation",
         [](em::Config& c) { c.clear_on_stex_address_mismatch = false; },
         {{0, 'L', 0x100, OK}, {0, 'S', 0x104, XA}, {0, 'S', 0x100, OK}}},
        {"success keeps the reservation",
         [](em::Config& c) { c.clear_on_stex_success = false; },
         {{0, 'L', 0x100, OK}, {0, 'S', 0x100, OK}, {0, 'S', 0x100, OK}}},
        {"own store clears",
         [](em::Config& c) { c.clear_on_store_from_same_master = true; },
         {{0, 'L', 0x100, OK}, {0, 'W', 0x100, OK}, {0, 'S', 0x100, XA}}},
        {"own far atomic keeps it",
         [](em::Config& c) { c.clear_on_atomic_from_same_master = false; },
         {{0, 'L', 0x100, OK}, {0, 'A', 0x100, OK}, {0, 'S', 0x100, OK}}},
        {"granule of 16 bytes",
         [](em::Config& c) { c.setGranule(4); },
         {{0, 'L', 0x100, OK}, {0, 'S', 0x10C, OK}, {1, 'L', 0x100, OK}, {0, 'W', 0x10F, OK}, {1, 'S', 0x100, XA}}},
        {"shareability outside the domain passes unmonitored",
         [](em::Config& c) { c.shareability_domain = 2; },
         {{0, 'L', 0x100, OK}, {0, 'S', 0x100, OK}, {0, 'S', 0x100, OK}}},
        {"write-back memory at level 1 is unmonitored",
         [](em::Config& c) { c.monitor_access_level = 1; },
         {{2, 'L', 0x100, OK}, {2, 'S', 0x100, OK}, {2, 'S', 0x100, OK}}},
        {"level 1 still monitors non-cacheable",
         [](em::Config& c) { c.monitor_access_level = 1; },
         {{0, 'L', 0x100, OK}, {0, 'S', 0x100, OK}, {0, 'S', 0x100, XA}}},
        {"level 2 skips cacheable",
         [](em::Config& c) { c.monitor_access_level = 2; },
         {{3, 'L', 0x100, OK}, {3, 'S', 0x100, OK}, {3, 'S', 0x100, OK}}},
        {"debug accesses are unmonitored",
         [](em::Config&) {},
         {{4, 'L', 0x100, OK}, {4, 'S', 0x100, OK}, {4, 'S', 0x100, OK}}},
        {"security state must match",
         [](em::Config&) {},
         {{0, 'L', 0x100, OK}, {5, 'S', 0x100, XA}, {5, 'W', 0x100, OK}, {0, 'S', 0x100, OK}}},
        {"security state ignored",
         [](em::Config& c) { c.match_secure_state = false; },
         {{0, 'L', 0x100, OK}, {5, 'W', 0x100, OK}, {0, 'S', 0x100, XA}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        em::Config config;
        c.configure(config);
        Bus bus(config);
        std::vector<std::unique_ptr<Master>> masters;
        masters.push_back(std::make_unique<Master>(bus, 1));
        masters.push_back(std::make_unique<Master>(bus, 2));
        masters.push_back(std::make_unique<Master>(bus, 3));
        // The flags are changed before the first access, because the channel and its handler are
        // chosen from them at that point.
        masters[2]->attributes.flags |= 0x55; // write-back, read/write-allocate
        masters.push_back(std::make_unique<Master>(bus, 4));
        masters[3]->attributes.flags |= 0x44; // cacheable
        masters.push_back(std::make_unique<Master>(bus, 5));
        masters[4]->attributes.flags |= pv::attr::kDebug;
        masters.push_back(std::make_unique<Master>(bus, 6, true));
        for (const Step& step : c.steps)
            EXPECT_EQ(run(masters, step, 1), step.status) << step.master << step.op;
    }
}

TEST(ExclusiveMonitor, AccessWidthMatching)
{
    em::Config config;
    config.match_access_width = true;
    // An 8-byte granule lets the 4-byte and 8-byte accesses at 0x100 share a granule, so width is
    // the only thing that can differ.
    config.setGranule(3);
    {
        Bus bus(config);
        Master a(bus, 1), b(bus, 2);
        ASSERT_EQ(a.ldrex(0x100, 2).status(), OK);
        EXPECT_EQ(a.strex(0x100, 1, 3).status(), XA);
        ASSERT_EQ(a.ldrex(0x100, 2).status(), OK);
        // A store of another width leaves the reservation.
        EXPECT_EQ(b.store(0x100, 1, 3).status(), OK);
        EXPECT_EQ(a.strex(0x100, 1, 2).status(), OK);
    }
    // With this switch off, width no longer excuses an ordinary store: the same 8-byte store by b
    // now clears the 4-byte reservation of a. The first bus is already gone, so changing the
    // config affects only the second.
    config.apply_access_width_criteria_to_non_excl_stores = false;
    {
        Bus bus(config);
        Master a(bus, 1), b(bus, 2);
        ASSERT_EQ(a.ldrex(0x100, 2).status(), OK);
        EXPECT_EQ(b.store(0x100, 1, 3).status(), OK);
        EXPECT_EQ(a.strex(0x100, 1, 2).status(), XA);
    }
}

TEST(ExclusiveMonitor, SelectHandlerClearsTheExclusiveFlagAndPicksTheDirection)
{
    Bus bus;
    pv::TransactionAttributes a;
    a.masterId = 3;
    a.flags = pv::attr::kExclusive;
    em::HandlerChoice read = bus.monitor.selectHandler(&a, 1);
    EXPECT_NE(read.read, nullptr);
    EXPECT_EQ(read.write, nullptr);
    // The flag is cleared in the attributes passed in, which is why the test sets it again before
    // the next call.
    EXPECT_EQ(a.flags & pv::attr::kExclusive, 0u);
    a.flags = pv::attr::kExclusive;
    em::HandlerChoice write = bus.monitor.selectHandler(&a, 0);
    EXPECT_EQ(write.read, nullptr);
    ASSERT_NE(write.write, nullptr);
    EXPECT_TRUE(write.write->needsPageBase());
    // Plain reads pass; plain writes get the store snooper, a different one.
    a.flags = 0;
    EXPECT_EQ(bus.monitor.selectHandler(&a, 1).read, nullptr);
    em::HandlerChoice store = bus.monitor.selectHandler(&a, 0);
    EXPECT_NE(store.write, nullptr);
    EXPECT_NE(store.write, write.write);
    // A far atomic write passes; an atomic read gets the exclusive read part, even as a debug access.
    a.extra = pv::attr::kSpecialAtomic;
    a.flags = pv::attr::kDebug;
    EXPECT_EQ(bus.monitor.selectHandler(&a, 0).write, nullptr);
    // Atomic reads share the observer of exclusive reads, and the debug flag does not exempt them
    // as it does an exclusive access.
    EXPECT_EQ(bus.monitor.selectHandler(&a, 1).read, read.read);
}

TEST(ExclusiveMonitor, ResetClearsEveryReservation)
{
    Bus bus;
    Master a(bus, 1), b(bus, 2);
    ASSERT_EQ(a.ldrex(0x100).status(), OK);
    ASSERT_EQ(b.ldrex(0x200).status(), OK);
    bus.global->events.clear();
    bus.monitor.reset();
    ASSERT_EQ(bus.global->events.size(), 2u);
    for (const auto& e : bus.global->events)
        EXPECT_EQ(e.at("TRIGGER"), uint64_t(em::kReset));
    // The owner's list was not emptied before the reset, so exactly 2 also shows that the loads
    // cleared nothing.
    EXPECT_EQ(bus.owner.cleared.size(), 2u);
    EXPECT_EQ(bus.monitor.inUseCount(), 0u);
    EXPECT_EQ(a.strex(0x100, 1).status(), XA);
}

TEST(ExclusiveMonitor, DebugViewByIndex)
{
    Bus bus;
    Master a(bus, 0x42, true);
    ASSERT_EQ(a.ldrex(0x345).status(), OK);
    em::DebugInterface* view = bus.monitor.debugInterface();
    EXPECT_EQ(view->getAddress(0), 0x345u);
    EXPECT_EQ(view->getNonSecure(0), 1u);
    EXPECT_EQ(view->isExclusive(0), 1u);
    EXPECT_EQ(view->getMasterId(0), 0x42u);
    EXPECT_EQ(view->isExclusive(1), 0u);
    // There are eight entries by default, so 8 is the first index past the end; such indexes read
    // as 0 for each query instead of failing.
    for (uint32_t index : {8u, 9u, 0xFFFFFFFFu}) {
        EXPECT_EQ(view->getAddress(index), 0u);
        EXPECT_EQ(view->getMasterId(index), 0u);
        EXPECT_EQ(view->isExclusive(index), 0u);
        EXPECT_EQ(view->getNonSecure(index), 0u);
    }
}

TEST(ExclusiveMonitor, ZeroMonitorsIsAParameterError)
{
    em::Config config;
    config.number_of_monitors = 0;
    // configError() gives the text without building a monitor, and the constructor throws with the
    // same text. Default settings produce an empty string, meaning no error.
    const std::string text = em::Impl::configError(config);
    EXPECT_EQ(text, "Parameter number_of_monitors: value 0 is outside the range 1 to 4294967295");
    monitortest::Owner owner;
    try {
        em::Impl monitor(&owner, config);
        FAIL() << "built with no monitors";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), text);
    }
    EXPECT_TRUE(em::Impl::configError(em::Config()).empty());
}

TEST(ExclusiveMonitor, ChannelsLeaveTheSnooperWhenRevokedOrTheMonitorGoes)
{
    auto bus = std::make_unique<Bus>();
    Master a(*bus, 1), b(*bus, 2);
    EXPECT_EQ(b.store(0x100, 1).status(), OK);
    auto* channel = bus->channelFor<pv::AccessWrite>(b.attributes, 0x100);
    EXPECT_EQ(channel->observerCount(), 1u);
    // Narrowing refiles, also with another observer behind the snooper; revocation unfiles.
    struct Quiet : pv::Channel<pv::AccessWrite>::Observer {
        void channelRevoked(pv::Channel<pv::AccessWrite>*) override {}
    } quiet;
    channel->addObserver(&quiet);
    channel->restrictRange(pv::RangeRestriction{0x100, 0xFFF, 0x100});
    EXPECT_EQ(channel->observerCount(), 2u);
    channel->removeObserver(&quiet);
    EXPECT_EQ(channel->observerCount(), 1u);
    channel->revoke(nullptr);
    EXPECT_EQ(channel->observerCount(), 0u);
    // A reservation after that announces nothing to the revoked channel.
    monitortest::RangeWatcher watcher;
    channel->addRangeObserver(&watcher);
    // Set by hand after the revocation, so that a silent watcher points to the monitor having
    // dropped the channel and not to the channel being marked invalid.
    channel->valid = true;
    EXPECT_EQ(a.ldrex(0x104).status(), OK);
    EXPECT_TRUE(watcher.revoked.empty());
    channel->removeRangeObserver(&watcher);
}

} // namespace

namespace {

// Notes each bypass value as "<index>=<value>" and each event end as "end".
class BypassRecorder : public kl::BypassTraceConsumer {
public:
    // The expected list contains no pointer or blob, so these leave a bare word that would break
    // the comparison.
    void putPointer(kr::BypassSourceState*, uint32_t position, const void*) override { values.push_back("pointer"); }
    void putBlob(kr::BypassSourceState*, uint32_t, const uint8_t*, uint32_t) override { values.push_back("blob"); }
    void putBool(kr::BypassSourceState*, uint32_t position, bool value) override { note(position, value); }
    void putString(kr::BypassSourceState*, uint32_t position, const char* text) override
    {
        values.push_back(std::to_string(position) + "=" + text);
    }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint64_t value) override { note(position, value); }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint32_t value) override { note(position, value); }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint16_t value) override { note(position, value); }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint8_t value) override { note(position, value); }
    void endEvent(kr::BypassSourceState*) override { values.push_back("end"); }
    void registerSource(kl::EventSourceBase*) override {}
    void unregisterSource(kl::EventSourceBase*, kr::BypassSourceState*) override {}
    void note(uint32_t position, uint64_t value)
    {
        values.push_back(std::to_string(position) + "=" + std::to_string(value));
    }
    std::vector<std::string> values;
};

TEST(ExclusiveMonitorTrace, BypassPrinterGetsEveryField)
{
    // Outlives the sources, which unregister from it when they go.
    BypassRecorder printer;
    int state = 0;
    Bus bus;
    auto* bypassState = reinterpret_cast<kr::BypassSourceState*>(&state);
    // One printer serves both sources, so the list also shows their order: the global event ends
    // before the transaction event starts.
    bus.monitor.globalMonitorSource()->setBypassConsumer(&printer, bypassState, kl::EventSourceBase::kBypassPrinting);
    bus.monitor.monitorTransactionSource()->setBypassConsumer(&printer, bypassState,
                                                              kl::EventSourceBase::kBypassPrinting);
    Master m(bus, 3);
    m.buffer[0] = 0;
    bus.memory[0x40] = 0x7F;
    ASSERT_EQ(m.ldrex(0x40, 0).status(), OK);
    // In the first event field 0 is the master, field 2 the address 0x40 = 64, and fields 4 and 5
    // the one-byte granule and width. In the second, field 5 is the loaded byte 0x7F = 127 and
    // field 6 the response for success.
    const std::vector<std::string> expected = {"0=3", "1=1", "2=64", "3=0",  "4=1", "5=1",   "6=9", "end",
                                               "0=0", "1=3", "2=0",  "3=64", "4=1", "5=127", "6=1", "end"};
    EXPECT_EQ(printer.values, expected);
    // The consumers of the event classes still get theirs.
    EXPECT_EQ(bus.global->events.size(), 1u);
    EXPECT_EQ(bus.transactions->events.size(), 1u);
}

TEST(ExclusiveMonitorTrace, SourcesHaveTheirNamesFieldsAndEnumerations)
{
    Bus bus;
    kl::EventSourceBase* global = bus.monitor.globalMonitorSource();
    kl::EventSourceBase* tx = bus.monitor.monitorTransactionSource();
    EXPECT_EQ(bus.trace.GetTraceSource("GLOBAL_MONITOR"), static_cast<QTV::v1::TraceSource*>(global));
    EXPECT_EQ(bus.trace.GetTraceSource("MONITOR_TRANSACTION"), static_cast<QTV::v1::TraceSource*>(tx));
    EXPECT_STREQ(global->GetDescription(), "Global monitor activity");
    EXPECT_STREQ(tx->GetDescription(), "Transactions observed by the monitor");
    struct Field {
        kl::EventSourceBase* source;
        uint32_t index;
        const char* name;
        uint32_t size;
    };
    const Field fields[] = {
        {global, 0, "MASTER_ID", 4}, {global, 1, "STATE", 1}, {global, 2, "PADDR", 8},   {global, 3, "NS", 1},
        {global, 4, "SIZE", 2},      {global, 5, "WIDTH", 2}, {global, 6, "TRIGGER", 1}, {tx, 0, "TYPE", 1},
        {tx, 1, "MASTER_ID", 4},     {tx, 2, "NS", 1},        {tx, 3, "PADDR", 8},       {tx, 4, "WIDTH", 2},
        {tx, 5, "DATA", 8},          {tx, 6, "RESPONSE", 1}};
    ASSERT_EQ(global->GetNumFields(), 7u);
    ASSERT_EQ(tx->GetNumFields(), 7u);
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_STREQ(f.source->GetField(f.index)->GetName(), f.name);
        EXPECT_EQ(f.source->GetField(f.index)->GetSize(), f.size);
    }
}

} // namespace

namespace {

TEST(ExclusiveMonitorLifetime, DestroyingTheMonitorLeavesItsChannels)
{
    monitortest::Owner owner;
    auto monitor = std::make_unique<em::Impl>(&owner, em::Config());
    pv::TransactionAttributes attributes;
    attributes.masterId = 1;
    auto* channel = new pv::Channel<pv::AccessWrite>(attributes);
    em::HandlerChoice choice = monitor->selectHandler(&channel->attributes, 0);
    ASSERT_NE(choice.write, nullptr);
    // The channel is reported twice, and the second call must not file a second observer.
    choice.write->endPointReached(channel);
    choice.write->endPointReached(channel);
    EXPECT_EQ(channel->observerCount(), 1u);
    // This resets the unique_ptr and so destroys the monitor; it is not the monitor's own reset().
    // The channel has to lose its observer here, or it would be left holding a dangling pointer.
    monitor.reset();
    EXPECT_EQ(channel->observerCount(), 0u);
    channel->release();
}

} // namespace

namespace {

TEST(ExclusiveMonitorTrace, DataIsZeroWithoutADataPointerOrForOddWidths)
{
    Bus bus;
    Master m(bus, 2);
    std::memset(&bus.memory[0x100], 0xAB, 16);
    const pv::TransactionAttributes excl = m.with(pv::attr::kExclusive);
    ASSERT_EQ(bus.access<pv::AccessRead>(excl, 0x100, 2, nullptr).status(), OK);
    EXPECT_EQ(bus.transactions->events.back().at("DATA"), 0u);
    EXPECT_EQ(bus.transactions->events.back().at("WIDTH"), 4u);
    // Sixteen bytes do not fit the 8-byte DATA field, so it reads 0 while WIDTH still says 16.
    uint8_t wide[16];
    ASSERT_EQ(bus.access<pv::AccessRead>(excl, 0x100, 4, wide).status(), OK);
    EXPECT_EQ(bus.transactions->events.back().at("DATA"), 0u);
    EXPECT_EQ(bus.transactions->events.back().at("WIDTH"), 16u);
    // A negative width is reported as 0 bytes in both events.
    ASSERT_EQ(bus.access<pv::AccessRead>(excl, 0x100, -1, wide).status(), OK);
    EXPECT_EQ(bus.transactions->events.back().at("WIDTH"), 0u);
    EXPECT_EQ(bus.global->events.back().at("WIDTH"), 0u);
}

} // namespace

namespace {

TEST(ExclusiveMonitorAddress, PhysicalAddressComesFromTheRecordedPageBase)
{
    Bus bus;
    pv::TransactionAttributes attributes;
    attributes.masterId = 4;
    attributes.flags = pv::attr::kExclusive;
    // Made by hand because channelFor() would take the page base from the access address, and here
    // the two have to differ.
    auto* channel = new pv::Channel<pv::AccessRead>(attributes);
    em::HandlerChoice choice = bus.monitor.selectHandler(&channel->attributes, 1);
    ASSERT_NE(choice.read, nullptr);
    // The page the access has at the monitor's position, while the end point sees its own address.
    channel->pageBase = 0x7000;
    channel->pushHandler(choice.read);
    channel->setEndPoint(&bus.readEnd);
    pv::TransactionRecord record;
    uint8_t data[4];
    uint8_t response = 0;
    record.width = 2;
    record.data = data;
    record.responses = &response;
    pv::DownstreamRequest<pv::AccessRead> request;
    request.address = 0x1123;
    request.transaction = &record;
    request.channel = channel;
    pv::Tx_Result result;
    EXPECT_EQ(channel->access(result, &request, false).status(), OK);
    // The page comes from the recorded base and the offset from the request: 0x7000 + (0x1123 &
    // 0xFFF) = 0x7123.
    EXPECT_EQ(bus.monitor.getAddress(0), 0x7123u);
    EXPECT_EQ(bus.transactions->events.back().at("PADDR"), 0x7123u);
    EXPECT_EQ(bus.readEnd.accesses, 1);
    channel->release();
}

} // namespace
