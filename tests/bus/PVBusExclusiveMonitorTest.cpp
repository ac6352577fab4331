/*
 * Runs the exclusive monitor component through its ports and checks the visible results: the
 * status a master gets, memory contents, pulses on excl_cleared, trace events and the monitor's
 * entries. Many tests use a Bench; those that need another end point build the monitor themselves
 * and connect pvbus_m to an EndSlave or a decoder. Steps within a test depend on each other, since
 * a reservation made by one access decides a later one's status, which is why the sequence table
 * gets a new Bench for each row. Parameters are passed as text, so the component's own conversion
 * is tested too.
 */
#include "tests/bus/PVBusExclusiveMonitorBench.h"
#include "bus/decoder/BusDecoder.h"
#include "tests/debug/VEXIRegisterFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using monitorbench::Bench;
using monitorbench::Master;
using pv::Tx_Result;
namespace em = pv::ExclusiveMonitor;

constexpr uint32_t OK = Tx_Result::OK;
constexpr uint32_t XA = Tx_Result::EXCLUSIVEABORT;

kl::Params params(std::initializer_list<std::pair<const char*, const char*>> values)
{
    kl::Params p;
    for (const auto& [name, text] : values)
        p.setText(name, text);
    return p;
}

// excl_cleared as a run of `clears` pulses.
std::vector<int> pulses(size_t clears)
{
    // One clear is a Set followed by a Clear, so pulses(2) is Set, Clear, Set, Clear, and
    // pulses(0) is empty, meaning that the line was never driven.
    std::vector<int> states;
    for (size_t i = 0; i < clears; ++i) {
        states.push_back(kl::Signal::Set);
        states.push_back(kl::Signal::Clear);
    }
    return states;
}

// status is the expected result. value is ignored by both kinds of load and is the operand of the
// atomic.
struct Step {
    int master;
    char op; // 'L' exclusive load, 'S' exclusive store, 'W' store, 'A' far atomic add, 'R' load
    uint64_t address;
    uint64_t value;
    uint32_t status;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
    std::vector<uint64_t> triggers;
    // Memory words afterwards.
    std::vector<std::pair<uint64_t, uint32_t>> memory;
};

// Uses the default width, so each step is a 4-byte access; any letter without a case, such as 'R',
// is a plain load.
uint32_t run(Master& m, const Step& step)
{
    switch (step.op) {
    case 'L': return m.ldrex(step.address).status();
    case 'S': return m.strex(step.address, step.value).status();
    case 'W': return m.store(step.address, step.value).status();
    // atomicAdd only tells whether the memory carried the operation out, so the answer is mapped
    // to a status the table can hold.
    case 'A': return m.atomicAdd(step.address, step.value) ? OK : Tx_Result::ABORT;
    default: return m.load(step.address).status();
    }
}

// Masters 0 to 7 are secure, master 8 non-secure.
TEST(PVBusExclusiveMonitor, SequencesOfNineMastersThroughTheBus)
{
    // As the rows show, 9 is logged by an exclusive load, 0 by an exclusive store that passes, 1
    // by one to the wrong granule, 2 by another master's passing exclusive store, 4 by another
    // master's plain store, 7 by a far atomic and 6 by an eviction. An exclusive store without a
    // reservation logs nothing. By default a granule is a single address, so 0x604 lies outside a
    // reservation of 0x600. In the last row the ninth load takes entry 0 from master 0, whose
    // store then fails, while master 1 keeps entry 1.
    const std::vector<Sequence> table = {
        {"exclusive pair writes once, the repeated store fails",
         {{0, 'L', 0x100, 0, OK}, {0, 'S', 0x100, 0x11, OK}, {0, 'S', 0x100, 0x22, XA}},
         {9, 0},
         {{0x100, 0x11}}},
        {"store without reservation never reaches memory", {{1, 'S', 0x200, 5, XA}}, {}, {{0x200, 0}}},
        {"another master's store clears the reservation",
         {{0, 'L', 0x300, 0, OK}, {1, 'W', 0x300, 7, OK}, {0, 'S', 0x300, 8, XA}},
         {9, 4},
         {{0x300, 7}}},
        {"own store keeps it",
         {{4, 'L', 0x600, 0, OK}, {4, 'W', 0x600, 3, OK}, {4, 'S', 0x600, 4, OK}},
         {9, 0},
         {{0x600, 4}}},
        {"store beside the granule keeps it",
         {{4, 'L', 0x600, 0, OK}, {5, 'W', 0x604, 3, OK}, {4, 'S', 0x600, 4, OK}},
         {9, 0},
         {{0x600, 4}, {0x604, 3}}},
        {"two masters on one granule: the first store wins",
         {{0, 'L', 0x400, 0, OK}, {1, 'L', 0x400, 0, OK}, {1, 'S', 0x400, 1, OK}, {0, 'S', 0x400, 2, XA}},
         {9, 9, 0, 2},
         {{0x400, 1}}},
        {"another master's far atomic clears",
         {{2, 'L', 0x500, 0, OK}, {3, 'A', 0x500, 1, OK}, {2, 'S', 0x500, 9, XA}},
         {9, 7},
         {{0x500, 1}}},
        {"own far atomic clears too",
         {{2, 'L', 0x500, 0, OK}, {2, 'A', 0x500, 2, OK}, {2, 'S', 0x500, 9, XA}},
         {9, 7},
         {{0x500, 2}}},
        {"a non-secure reservation ignores secure stores",
         {{8, 'L', 0x700, 0, OK}, {7, 'W', 0x700, 1, OK}, {8, 'S', 0x700, 2, OK}},
         {9, 0},
         {{0x700, 2}}},
        {"plain loads change nothing",
         {{6, 'L', 0x800, 0, OK}, {5, 'R', 0x800, 0, OK}, {6, 'S', 0x800, 6, OK}},
         {9, 0},
         {{0x800, 6}}},
        {"a store to another granule fails and clears",
         {{3, 'L', 0x900, 0, OK}, {3, 'S', 0x904, 1, XA}, {3, 'S', 0x900, 2, XA}},
         {9, 1},
         {{0x900, 0}, {0x904, 0}}},
        {"eight hold, the ninth evicts entry 0",
         {{0, 'L', 0x10, 0, OK},
          {1, 'L', 0x20, 0, OK},
          {2, 'L', 0x30, 0, OK},
          {3, 'L', 0x40, 0, OK},
          {4, 'L', 0x50, 0, OK},
          {5, 'L', 0x60, 0, OK},
          {6, 'L', 0x70, 0, OK},
          {7, 'L', 0x80, 0, OK},
          {8, 'L', 0x90, 0, OK},
          {0, 'S', 0x10, 1, XA},
          {1, 'S', 0x20, 1, OK}},
         {9, 9, 9, 9, 9, 9, 9, 9, 6, 9, 0},
         {{0x10, 0}, {0x20, 1}}},
    };
    for (const Sequence& sequence : table) {
        SCOPED_TRACE(sequence.name);
        Bench bench;
        for (uint32_t id = 0; id < 9; ++id)
            bench.addMaster(id, id == 8);
        for (size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step& step = sequence.steps[i];
            EXPECT_EQ(run(*bench.masters[size_t(step.master)], step), step.status) << "step " << i;
        }
        EXPECT_EQ(bench.triggers(), sequence.triggers);
        // Every trigger except 9 ends a reservation and pulses the line once. The last row has
        // eleven triggers, nine of them 9, so two pulses are expected.
        const size_t clears = size_t(
            std::count_if(sequence.triggers.begin(), sequence.triggers.end(), [](uint64_t t) { return t != 9; }));
        EXPECT_EQ(bench.cleared.states, pulses(clears));
        for (const auto& [address, value] : sequence.memory)
            EXPECT_EQ(bench.memory32(address), value) << std::hex << address;
    }
}

TEST(PVBusExclusiveMonitor, NinthMasterEvictsRoundRobinPulsingExclCleared)
{
    Bench bench;
    for (uint32_t id = 0; id < 9; ++id)
        bench.addMaster(id);
    // Eight loads fill the eight default entries, master n in entry n, without evicting, so the
    // line stays quiet.
    for (uint32_t id = 0; id < 8; ++id)
        ASSERT_EQ(bench.masters[id]->ldrex(0x1000 + 0x10 * id).status(), OK);
    EXPECT_TRUE(bench.cleared.states.empty());
    // Masters 8, 0, 1, ... each take the next entry in turn from its holder.
    const uint32_t order[] = {8, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    // No taker holds an entry when its turn comes: round 0 gives entry 0 from master 0 to master
    // 8, round 1 gives entry 1 from master 1 to the evicted master 0, and round 8 wraps to entry
    // 0, taken from master 8 by master 7. A master that still held an entry would reuse it and
    // evict nobody.
    for (uint32_t round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        bench.global->events.clear();
        bench.cleared.states.clear();
        const uint32_t entry = round % 8;
        // Read before the load, which overwrites the entry.
        const uint32_t holder = bench.monitor->monitor()->getMasterId(entry);
        const uint32_t taker = order[round];
        ASSERT_EQ(bench.masters[taker]->ldrex(0x2000 + 0x10 * round).status(), OK);
        EXPECT_EQ(bench.cleared.states, pulses(1));
        // The eviction is reported for the old holder before the load is reported for the new one.
        ASSERT_EQ(bench.global->events.size(), 2u);
        EXPECT_EQ(bench.global->events[0].at("TRIGGER"), uint64_t(em::kEvicted));
        EXPECT_EQ(bench.global->events[0].at("MASTER_ID"), holder);
        EXPECT_EQ(bench.global->events[1].at("MASTER_ID"), taker);
        EXPECT_EQ(bench.monitor->monitor()->getMasterId(entry), taker);
        EXPECT_EQ(bench.monitor->monitor()->getAddress(entry), 0x2000 + 0x10 * round);
    }
}

TEST(PVBusExclusiveMonitor, EventsReachATraceConsumer)
{
    Bench bench(params({{"log2_granule_size", "4"}}));
    // A log2 size of 4 makes granules of 16 bytes: 0x1232 and 0x123C both fall in 0x1230, so the
    // exclusive store passes at another address than the load.
    Master& m = bench.addMaster(3, true);
    Master& other = bench.addMaster(4, true);
    // Runs before any reservation exists, so it appears in neither event list.
    ASSERT_EQ(other.store(0x1230, 0x44332211).status(), OK);
    ASSERT_EQ(m.ldrex(0x1232, 1).status(), OK);
    // The stored bytes are 11 22 33 44 from 0x1230 up, so two bytes at 0x1232 read as 0x4433.
    EXPECT_EQ(m.loaded(), 0x4433u);
    ASSERT_EQ(m.strex(0x123C, 0xBEEF, 1).status(), OK);
    ASSERT_EQ(m.strex(0x123C, 0xCAFE, 1).status(), XA);
    ASSERT_EQ(m.ldrex(0x1232, 1).status(), OK);
    // The store is in the monitored page 0x1000 but outside granule 0x1230. It shows as a
    // transaction and leaves the reservation alone, hence three global events and not four.
    ASSERT_EQ(other.store(0x1FF0, 7, 3).status(), OK);

    ASSERT_EQ(bench.global->events.size(), 3u);
    const monitortest::Event& load = bench.global->events[0];
    EXPECT_EQ(load.at("MASTER_ID"), 3u);
    EXPECT_EQ(load.at("STATE"), 1u);
    // PADDR is the granule base, SIZE the granule in bytes and WIDTH the access in bytes.
    EXPECT_EQ(load.at("PADDR"), 0x1230u);
    EXPECT_EQ(load.at("NS"), 1u);
    EXPECT_EQ(load.at("SIZE"), 16u);
    EXPECT_EQ(load.at("WIDTH"), 2u);
    EXPECT_EQ(bench.global->events[1].at("STATE"), 0u);
    EXPECT_EQ(bench.global->events[1].at("TRIGGER"), uint64_t(em::kExclusiveStoreSuccess));

    // LDREX, STREX that passes, STREX that fails, LDREX, then the other master's store into the monitored page.
    const std::vector<std::vector<uint64_t>> expected = {
        // TYPE, MASTER_ID, NS, PADDR, WIDTH, DATA, RESPONSE
        {0, 3, 1, 0x1232, 2, 0x4433, 1}, {1, 3, 1, 0x123C, 2, 0xBEEF, 1}, {1, 3, 1, 0x123C, 2, 0xCAFE, 0},
        {0, 3, 1, 0x1232, 2, 0x4433, 1}, {2, 4, 1, 0x1FF0, 8, 7, 0},
    };
    const char* const fields[] = {"TYPE", "MASTER_ID", "NS", "PADDR", "WIDTH", "DATA", "RESPONSE"};
    ASSERT_EQ(bench.transactions->events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        for (size_t f = 0; f < 7; ++f)
            EXPECT_EQ(bench.transactions->events[i].at(fields[f]), expected[i][f]) << i << " " << fields[f];
    // The failed store of 0xCAFE was still traced, with response 0, but did not reach memory.
    EXPECT_EQ(bench.memory32(0x123C), 0xBEEFu);
}

TEST(PVBusExclusiveMonitor, FarAtomicsCompareTheirOperandWidth)
{
    // With width matching only an atomic of the reservation's width clears it.
    Bench bench(params({{"match_access_width", "true"}}));
    Master& holder = bench.addMaster(1);
    Master& other = bench.addMaster(2);
    ASSERT_EQ(holder.ldrex(0x100, 2).status(), OK);
    // The reservation is 4 bytes wide, so an atomic of 8 bytes at the same address leaves it and
    // only the load's 9 is listed.
    ASSERT_TRUE(other.atomicAdd(0x100, 1, 8));
    EXPECT_EQ(bench.triggers(), (std::vector<uint64_t>{9}));
    ASSERT_TRUE(other.atomicAdd(0x100, 1, 4));
    EXPECT_EQ(bench.triggers(), (std::vector<uint64_t>{9, 7}));
    EXPECT_EQ(holder.strex(0x100, 5).status(), XA);
}

TEST(PVBusExclusiveMonitor, DisabledComponentPassesExclusivesUnchanged)
{
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        auto monitor = monitorbench::makeMonitor(params({{"enable_component", enabled ? "true" : "false"}}));
        mastertest::EndSlave end;
        ASSERT_TRUE(monitor->findPort("pvbus_m")->connect(&end.in));
        monitorbench::SignalProbe cleared;
        ASSERT_TRUE(cleared.line.connect(monitor->findPort("excl_cleared")));
        monitortest::EventRecorder global(
            static_cast<kl::EventSourceBase*>(monitor->debugObject()->trace().GetTraceSource("GLOBAL_MONITOR")));
        {
            Master m(monitor->pvbus_s, 1);
            // No load came before, so the enabled monitor fails this store itself and the end
            // point sees one write in all; disabled, both stores go through.
            EXPECT_EQ(m.strex(0x100, 1).status(), enabled ? XA : OK);
            EXPECT_EQ(m.ldrex(0x100).status(), OK);
            EXPECT_EQ(m.strex(0x100, 1).status(), OK);
        }
        // An enabled monitor answers the exclusive itself and passes the access on as a plain one.
        const uint32_t exclusive = enabled ? 0 : pv::attr::kExclusive;
        ASSERT_EQ(end.readEnd.seen.size(), 1u);
        EXPECT_EQ(end.readEnd.seen[0].flags & pv::attr::kExclusive, exclusive);
        ASSERT_EQ(end.writeEnd.seen.size(), enabled ? 1u : 2u);
        for (const mastertest::Seen& seen : end.writeEnd.seen)
            EXPECT_EQ(seen.flags & pv::attr::kExclusive, exclusive);
        // The load and the passing store make the two events, and only the store clears, which
        // gives the single pulse.
        EXPECT_EQ(global.events.size(), enabled ? 2u : 0u);
        EXPECT_EQ(cleared.states, pulses(enabled ? 1 : 0));
    }
}

// A remap question as the modifier asks it.
class Question : public pv::RemapRequest {
public:
    // Takes the attributes by pointer, so a flag that remap() removes is gone from the caller's
    // copy afterwards. The overrides do nothing because the test only looks at the answer.
    Question(pv::TransactionAttributes* live, bool read) : pv::RemapRequest(0, live, 0x1234, false, read) {}
    const pv::DeliveredTransaction* deliverTransaction() override { return nullptr; }
    void terminateTransaction(Tx_Result) override {}
};

TEST(PVBusExclusiveMonitor, RemapAlwaysAnswersPortZeroAndNarrowsOnlyMonitoredRoutes)
{
    struct Case {
        bool enabled;
        bool read;
        uint32_t flags;
        bool observed;
    };
    // While enabled, an access is observed when it is a write or exclusive, and a debug write is
    // left out. Disabled, nothing is observed, whatever the flags.
    const Case cases[] = {
        {true, true, 0, false},
        {true, false, 0, true},
        {true, true, pv::attr::kExclusive, true},
        {true, false, pv::attr::kExclusive, true},
        {true, false, pv::attr::kDebug, false},
        {false, false, 0, false},
        {false, true, pv::attr::kExclusive, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.enabled) + " " + std::to_string(c.read) + " " + std::to_string(c.flags));
        auto monitor = monitorbench::makeMonitor(params({{"enable_component", c.enabled ? "1" : "0"}}));
        pv::TransactionAttributes live;
        live.flags = c.flags;
        Question q(&live, c.read);
        EXPECT_EQ(monitor->remap(q), 0u);
        // Only a channel with a snooper is kept to its page.
        EXPECT_EQ(q.noNarrowing, c.observed ? 0u : 1u);
        EXPECT_EQ(q.observer != nullptr, c.observed);
        // Only a monitored exclusive loses its flag.
        EXPECT_EQ(live.flags & pv::attr::kExclusive, c.enabled ? 0 : (c.flags & pv::attr::kExclusive));
    }
}

TEST(PVBusExclusiveMonitor, ComponentResetClearsEveryReservation)
{
    Bench bench;
    for (uint32_t id = 0; id < 3; ++id)
        ASSERT_EQ(bench.addMaster(id).ldrex(0x100 * (id + 1)).status(), OK);
    // Drops the events of the three loads, so that the list holds only what the reset reports.
    bench.global->events.clear();
    bench.monitor->controlPort().reset(0);
    // One pulse for each reservation. The reset in Bench's constructor found no entry in use and
    // therefore added none.
    EXPECT_EQ(bench.cleared.states, pulses(3));
    EXPECT_EQ(bench.triggers(), (std::vector<uint64_t>{5, 5, 5}));
    EXPECT_EQ(bench.masters[1]->strex(0x200, 1).status(), XA);
}

// An end point that takes whole routes (a cache serving lines itself, say) leaves channels wider than a page;
// the monitor must still see each access at its own address.
TEST(PVBusExclusiveMonitor, ReservationsFollowTheAddressOnRoutesWiderThanAPage)
{
    auto monitor = monitorbench::makeMonitor(kl::Params());
    mastertest::EndSlave end;
    ASSERT_TRUE(monitor->findPort("pvbus_m")->connect(&end.in));
    Master a(monitor->pvbus_s, 1);
    Master b(monitor->pvbus_s, 2);
    // Master 1's exclusive routes are first built in page 0x2000.
    ASSERT_EQ(a.strex(0x2000, 1).status(), XA);
    ASSERT_EQ(a.ldrex(0x2000).status(), OK);
    // Its next exclusive pair is in page 0x1000, and master 2 stores there in between.
    ASSERT_EQ(a.ldrex(0x1000).status(), OK);
    // The second load of the same master moved its reservation, so entry 0 is reused and now names
    // 0x1000.
    EXPECT_EQ(monitor->monitor()->getAddress(0), 0x1000u);
    // This would miss the reservation, and the exclusive store after it would pass, if the load
    // had been recorded in page 0x2000 where the route was built.
    ASSERT_EQ(b.store(0x1000, 5).status(), OK);
    EXPECT_EQ(a.strex(0x1000, 6).status(), XA);
    // 0x1008 and 0x2008 have the same offset within a page. A monitor that took the page from the
    // first route would see both as 0x2008 and let the store pass.
    ASSERT_EQ(a.ldrex(0x1008).status(), OK);
    EXPECT_EQ(a.strex(0x2008, 7).status(), XA);
}

TEST(PVBusExclusiveMonitor, ClearsWithNothingOnExclClearedDoNothing)
{
    auto monitor = monitorbench::makeMonitor(kl::Params());
    mastertest::EndSlave end;
    ASSERT_TRUE(monitor->findPort("pvbus_m")->connect(&end.in));
    monitor->controlPort().reset(0);
    Master m(monitor->pvbus_s, 1);
    ASSERT_EQ(m.ldrex(0x100).status(), OK);
    ASSERT_EQ(monitor->monitor()->inUseCount(), 1u);
    // The reset has to empty the entry even though the pulse has nowhere to go.
    monitor->controlPort().reset(0);
    EXPECT_EQ(monitor->monitor()->inUseCount(), 0u);
    EXPECT_EQ(m.strex(0x100, 1).status(), XA);
}

TEST(PVBusExclusiveMonitor, AReservationTakesDirectWriteAccessFromOtherMasters)
{
    Bench bench;
    Master& holder = bench.addMaster(1);
    mastertest::WiredMaster dma(bench.monitor->pvbus_s, nullptr, "board.dma");
    pv::TransactionGenerator* plain = dma.plain();
    plain->setMasterId(2);
    mastertest::ObserverRecorder observer;
    plain->addBusMasterObserver(&observer);
    pv::TransactionAttributes attributes;
    attributes.masterId = 2;
    uint8_t head[16] = {18};
    pv::DirectAccessGrant grant;
    // Nothing is reserved yet: the store path hands out the page.
    ASSERT_TRUE(plain->probeDirectAccess(false, attributes, head, 0x100, &grant));
    ASSERT_NE(grant.hostPointer, nullptr);
    EXPECT_TRUE(observer.revoked.empty());

    // The reservation lies in the page just handed out. A store through that host pointer would
    // not pass the monitor and could not clear it, so the grant has to be withdrawn.
    ASSERT_EQ(holder.ldrex(0x104).status(), OK);
    ASSERT_FALSE(observer.revoked.empty());
    EXPECT_LE(observer.revoked[0].low, 0x104u);
    EXPECT_GE(observer.revoked[0].high, 0x104u);
    // While reserved, the page is not handed out again, and the store through the bus clears the reservation.
    pv::DirectAccessGrant again;
    // The probe may fail or succeed without a pointer; either keeps the store on the bus.
    EXPECT_FALSE(plain->probeDirectAccess(false, attributes, head, 0x100, &again) && again.hostPointer != nullptr);
    const uint32_t value = 9;
    ASSERT_TRUE(plain->write32(0x104, &value));
    EXPECT_EQ(bench.triggers(), (std::vector<uint64_t>{9, 4}));
    EXPECT_EQ(holder.strex(0x104, 3).status(), XA);
    EXPECT_EQ(bench.memory32(0x104), 9u);
}

TEST(PVBusExclusiveMonitor, MonitoredAccessesComeBackWithoutHostPointers)
{
    struct Case {
        const char* name;
        char op;
        uint64_t address;
        bool granted;
    };
    // Master 2 holds a reservation at 0x104 when each access of master 1 runs.
    const Case cases[] = {
        {"plain load", 'R', 0x100, true},
        {"store outside the monitored page", 'W', 0x2100, true},
        {"store into the monitored page", 'W', 0x180, false},
        {"exclusive load", 'L', 0x3100, false},
        {"exclusive store that passes", 'S', 0x3100, false},
    };
    Bench bench;
    Master& holder = bench.addMaster(2);
    Master& m = bench.addMaster(1);
    m.askForDirectAccess = true;
    ASSERT_EQ(holder.ldrex(0x104).status(), OK);
    // Pages are 4 KiB: 0x180 shares page 0 with the reservation at 0x104, 0x2100 does not. The
    // exclusive store needs the load in the row before it, so the order of the rows matters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Step step{1, c.op, c.address, 5, OK};
        ASSERT_EQ(run(m, step), OK);
        EXPECT_EQ(m.grantedDirectly, c.granted);
    }
    // No row stored to 0x104, so the holder's reservation is intact. A store that merely shares
    // its page does not end it.
    EXPECT_EQ(holder.strex(0x104, 1).status(), OK);
}

TEST(PVBusExclusiveMonitor, DestroyedWhileAMasterHoldsRoutesLeavesNoneThroughItsSnoopers)
{
    Bench bench;
    Master& m = bench.addMaster(1);
    ASSERT_EQ(m.ldrex(0x100).status(), OK);
    ASSERT_EQ(m.strex(0x100, 1).status(), OK);
    ASSERT_EQ(m.store(0x104, 2).status(), OK);
    ASSERT_EQ(m.load(0x104).status(), OK);
    mastertest::WiredMaster& wired = m.wired();
    // Adds up the read and write channels of the plain and the exclusive attributes, so that none
    // of the routes built above is left out.
    const auto routes = [&] {
        return wired.readChannels(m.attributes) + wired.readChannels(m.exclusive()) +
               wired.writeChannels(m.attributes) + wired.writeChannels(m.exclusive());
    };
    // Without this check a count of 0 at the end would also pass if no route had ever been built.
    ASSERT_GT(routes(), 0u);

    // The trace consumers leave first, as a board's plug-ins would.
    bench.global.reset();
    bench.transactions.reset();
    // The master is still alive here and wired to the port that goes away. ~Bench resets the same
    // pointers again, which does nothing once they are empty.
    bench.monitor.reset();
    // The snoopers are gone with the monitor, and so is every route that named one (under ASan, the accesses
    // below would otherwise run on freed snoopers).
    EXPECT_EQ(routes(), 0u);
    m.load(0x100);
    m.store(0x100, 3);
    m.ldrex(0x100);
}

TEST(PVBusExclusiveMonitor, AChangeBehindItThatMovesNoPageReachesTheMastersAsItWas)
{
    // monitor -> decoder -> memory, so that a window added below reports a change of its own range.
    std::unique_ptr<PVBusExclusiveMonitor> monitor = monitorbench::makeMonitor(kl::Params());
    monitor->controlPort().reset(0);
    pv::BusDecoder decoder("board:decoder", nullptr);
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("board:ram", nullptr, 0x10000, 3));
    ram->setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    pv::AddressMapControl control;
    // mapRange() works on the decoder this connects, and returns the port for the window, to which
    // the memory is then connected.
    ASSERT_TRUE(control.connect(&decoder.controlPortRange()));
    ASSERT_TRUE(monitor->findPort("pvbus_m")->connect(&decoder.slavePort()));
    ASSERT_TRUE(static_cast<pv::Bus*>(control.mapRange(0, 0xFFFF, 0, 0xFFFF))->connect(&ram->pvbus_s));

    Master cpu(monitor->pvbus_s, 1);
    mastertest::WiredMaster dma(monitor->pvbus_s, nullptr, "board.dma");
    pv::TransactionGenerator* plain = dma.plain();
    mastertest::ObserverRecorder observer;
    plain->addBusMasterObserver(&observer);
    pv::TransactionAttributes attributes;
    uint8_t head[16] = {18};
    pv::DirectAccessGrant grant;
    // 0x8000 is outside the window changed below, so this grant and its route are the ones that
    // must survive.
    ASSERT_TRUE(plain->probeDirectAccess(true, attributes, head, 0x8000, &grant));
    ASSERT_NE(grant.hostPointer, nullptr);
    // One exclusive pair through a snooper's route.
    ASSERT_EQ(cpu.ldrex(0x100).status(), OK);
    ASSERT_EQ(cpu.strex(0x100, 1).status(), OK);
    const size_t routesBefore = dma.readChannels(attributes);
    ASSERT_GT(routesBefore, 0u);
    // Discards anything revoked up to here, so that only the effect of the new window is examined.
    observer.revoked.clear();

    control.mapRange(0x3000, 0x300F, 0x3000, 0x300F);
    ASSERT_FALSE(observer.revoked.empty());
    // Each reported range has to be the 16 bytes of the window, neither widened to its page nor
    // turned into the whole address space.
    for (const pv::range& r : observer.revoked) {
        EXPECT_EQ(r.low, 0x3000u);
        EXPECT_EQ(r.high, 0x300Fu);
    }
    // The route of another page, and its grant, stay.
    EXPECT_EQ(dma.readChannels(attributes), routesBefore);
}

std::vector<std::string> groupNames(kl::VEXIBase& vexi)
{
    std::vector<std::string> names;
    for (const auto& g : vexitest::listGroups(vexi))
        names.push_back(g.name);
    return names;
}

TEST(PVBusExclusiveMonitor, RegisterGroupsThroughTheDebugInterface)
{
    Bench bench(params({{"number_of_monitors", "3"}, {"log2_granule_size", "11"}}));
    kl::VEXIMap map;
    bench.monitor->controlPort().populateVEXIMap(map, "board.");
    ASSERT_EQ(map.count("board.exclusiveMonitor_0"), 1u);
    auto* vexi = static_cast<kl::VEXIBase*>(static_cast<eslapi::VEXI*>(map["board.exclusiveMonitor_0"]));
    ASSERT_EQ(vexi, bench.monitor->debugObject());

    eslapi::VEXITargetFeatures_t features;
    ASSERT_EQ(vexi->VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_OK);
    EXPECT_STREQ(features.targetName, "PVBusExclusiveMonitor");

    EXPECT_EQ(groupNames(*vexi),
              (std::vector<std::string>{"GLOBAL_MONITOR_0", "GLOBAL_MONITOR_1", "GLOBAL_MONITOR_2"}));
    const auto groups = vexitest::listGroups(*vexi);
    const auto infos = vexitest::listMap(*vexi, groups[1].groupID);
    ASSERT_EQ(
        vexitest::namesOf(infos),
        (std::vector<std::string>{"GLOBAL_MONITOR_MASTER_ID", "GLOBAL_MONITOR_STATE", "STATE", "GLOBAL_MONITOR_ADDRESS",
                                  "GLOBAL_MONITOR_SECURE_STATE", "NS", "GLOBAL_MONITOR_EXTENT"}));
    // The extent needs 12 bits because 2048, or 1 << 11, sets bit 11.
    const uint32_t bits[] = {64, 1, 1, 64, 1, 1, 12};
    const char* const descriptions[] = {"Global monitor master id",      "Global monitor state",
                                        "Global monitor state",          "Global monitor address",
                                        "Global monitor Secure state",   "Global monitor secure state",
                                        "Global monitor extent in bytes"};
    for (size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i].bitsWide, bits[i]) << i;
        EXPECT_STREQ(infos[i].description, descriptions[i]);
        EXPECT_EQ(infos[i].attribute, eslapi::VEXI_REG_READ_ONLY) << i;
    }
    EXPECT_EQ(infos[2].display, eslapi::VEXI_REGTYPE_SYMBOL);
    // The symbols field points to an array of numSymbols C strings, and a register's value is the
    // index into it: 1 in NS is "Non Secure".
    auto symbols = [](const eslapi::VEXIRegInfo_t& info) {
        const auto* texts = reinterpret_cast<const char* const*>(info.symbols);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < info.numSymbols; ++i)
            out.push_back(texts[i]);
        return out;
    };
    EXPECT_EQ(symbols(infos[2]), (std::vector<std::string>{"Open", "Exclusive"}));
    EXPECT_EQ(symbols(infos[5]), (std::vector<std::string>{"Secure", "Non Secure"}));

    // Entry 0 holds master 9's non-secure reservation, entry 1 master 4's secure one.
    ASSERT_EQ(bench.addMaster(9, true).ldrex(0x1A34).status(), OK);
    ASSERT_EQ(bench.addMaster(4).ldrex(0x800).status(), OK);
    // Reads one register through the debug interface and returns its first 8 bytes, which covers
    // the widest register of 64 bits.
    auto read = [&](uint32_t regNumber) {
        eslapi::VEXIRegValue_t v = vexitest::valueOf(regNumber);
        uint32_t actual = 0;
        EXPECT_EQ(vexi->VEXIRegRead(1, &v, &actual, 0), eslapi::VEXI_STATUS_OK);
        uint64_t value = 0;
        std::memcpy(&value, v.bytes, 8);
        return value;
    };
    // Columns follow the register names above. With 2048-byte granules 0x1A34 is held as 0x1A34 &
    // ~0x7FF = 0x1800, while 0x800 is already a granule base. An unused entry still reports the
    // extent.
    const uint64_t entry0[] = {9, 1, 1, 0x1800, 1, 1, 2048};
    const uint64_t entry1[] = {4, 1, 1, 0x800, 0, 0, 2048};
    const uint64_t entry2[] = {0, 0, 0, 0, 0, 0, 2048};
    const uint64_t* entries[] = {entry0, entry1, entry2};
    for (uint32_t group = 0; group < 3; ++group) {
        const auto members = vexitest::listMap(*vexi, groups[group].groupID);
        ASSERT_EQ(members.size(), 7u);
        for (size_t r = 0; r < 7; ++r)
            EXPECT_EQ(read(members[r].regNumber), entries[group][r]) << group << " " << members[r].name;
    }
    // Read-only.
    uint32_t actual = 0;
    // Tries to write 1 into a master id register; the refusal has to leave the entries as they
    // were.
    eslapi::VEXIRegValue_t v = vexitest::valueOf(infos[0].regNumber, 0, {1});
    EXPECT_EQ(vexi->VEXIRegWrite(1, &v, &actual, 0), eslapi::VEXI_STATUS_PermissionDenied);
    EXPECT_EQ(bench.monitor->monitor()->getMasterId(1), 4u);
}

TEST(PVBusExclusiveMonitor, ParametersReachTheMonitor)
{
    auto monitor = monitorbench::makeMonitor(params({{"number_of_monitors", "0x10"},
                                                     {"log2_granule_size", "6"},
                                                     {"match_access_width", "true"},
                                                     {"monitor_non_excl_stores", "1"},
                                                     {"match_secure_state", "false"},
                                                     {"shareability_domain", "1"},
                                                     {"apply_access_width_criteria_to_non_excl_stores", "false"},
                                                     {"clear_on_strex_address_mismatch", "false"},
                                                     {"monitor_access_level", "2"}}));
    const em::Config& c = monitor->monitor()->config();
    EXPECT_EQ(c.number_of_monitors, 16u);
    EXPECT_EQ(c.log2_granule_size, 6u);
    // 1 << 6 is 64 bytes, so the low six bits are masked off.
    EXPECT_EQ(c.granule_mask, ~uint64_t(0x3F));
    EXPECT_TRUE(c.match_access_width);
    // monitor_non_excl_stores reaches the configuration under this other name.
    EXPECT_TRUE(c.clear_on_store_from_same_master);
    EXPECT_FALSE(c.match_secure_state);
    EXPECT_EQ(c.shareability_domain, 1u);
    EXPECT_FALSE(c.apply_access_width_criteria_to_non_excl_stores);
    EXPECT_FALSE(c.clear_on_stex_address_mismatch);
    EXPECT_EQ(c.monitor_access_level, 2u);
    // Neither this nor the next setting was given a text above; both are on without one.
    EXPECT_TRUE(c.clear_on_stex_success);
    EXPECT_TRUE(c.clear_on_atomic_from_same_master);
    EXPECT_EQ(monitor->debugObject()->granuleBytes(), 64u);

    // Defaults, and access levels other than 1 and 2 act as 0.
    for (const char* level : {"0", "3", "-1"}) {
        auto plain = monitorbench::makeMonitor(params({{"monitor_access_level", level}}));
        const em::Config& d = plain->monitor()->config();
        EXPECT_EQ(d.monitor_access_level, 0u);
        EXPECT_EQ(d.number_of_monitors, 8u);
        // A granule of one byte, log2 size 0, leaves every address bit in the mask.
        EXPECT_EQ(d.granule_mask, ~uint64_t(0));
        EXPECT_TRUE(d.match_secure_state);
        EXPECT_FALSE(d.clear_on_store_from_same_master);
        EXPECT_TRUE(plain->enabled());
    }
}

TEST(PVBusExclusiveMonitor, FactoryDescribesTheComponent)
{
    PVBusExclusiveMonitorFactory* factory = PVBusExclusiveMonitor_GetFactory();
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    const kl::ComponentInfoRecord* info = factory->getTargetInfo(0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->instancePath, "");
    EXPECT_STREQ(info->targetInfo->targetName, "PVBusExclusiveMonitor");
    ASSERT_EQ(info->parameterCount, 10u);
    EXPECT_STREQ(info->parameterInfos[0].name, "enable_component");
    factory->release();

    auto monitor = monitorbench::makeMonitor(kl::Params());
    EXPECT_EQ(monitor->getName(), "exclusiveMonitor_0");
    ASSERT_NE(monitor->busMapper(), nullptr);
    EXPECT_EQ(monitor->busMapper()->getName(), "bus_mapper");
    for (const char* port : {"pvbus_s", "pvbus_m", "excl_cleared"})
        EXPECT_NE(monitor->findPort(port), nullptr) << port;
    // The debug interface lists the parameters of the description.
    eslapi::VEXIParameterInfo_t listed[12];
    uint32_t count = 0;
    // There is room for 12 entries, so a count of 10 is the real number and not the end of the
    // array.
    ASSERT_EQ(monitor->debugObject()->VEXIGetParameters(0, 12, &count, listed), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(count, 10u);
    EXPECT_STREQ(listed[9].name, "monitor_access_level");
    // The checkpoint object is registered with the debug interface.
    auto* checkpoint = monitor->debugObject()->ObtainInterface("CheckpointInterface0", 0, nullptr);
    EXPECT_NE(checkpoint, nullptr);
    EXPECT_EQ(checkpoint, monitor->monitor()->checkpointInterface(monitor->debugObject()));
}

// Built with no parent, the component prints the fatal message and ends the process.
TEST(PVBusExclusiveMonitorDeathTest, BadMonitorCountsEndWithTheFatalParameterMessage)
{
    struct Case {
        const char* value;
        const char* message;
    };
    // "false" converts to 0 and therefore gives the same message as "0".
    std::vector<Case> cases = {
        {"0", "FATAL ERROR: Parameter number_of_monitors: value 0 is outside the range 1 to 4294967295"},
        {"false", "FATAL ERROR: Parameter number_of_monitors: value 0 is outside the range 1 to 4294967295"},
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // More entries than the host can hold (the sanitizers' allocators hand the address space out or stop).
    cases.push_back({"-1", "FATAL ERROR: Parameter number_of_monitors: cannot allocate 4294967295 monitors"});
    // Both texts mean the same count: -1 becomes 4294967295 as a 32-bit unsigned number. It passes
    // the range check and fails only at the allocation.
    cases.push_back({"4294967295", "FATAL ERROR: Parameter number_of_monitors: cannot allocate 4294967295 monitors"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // EXPECT_DEATH runs the block in a child process, so neither the exit nor the redirected
        // output affects the tests after it.
        EXPECT_DEATH(
            {
                // The message goes to the standard output; the death test reads the error stream.
                dup2(2, 1);
                monitorbench::makeMonitor(params({{"number_of_monitors", c.value}}));
            },
            c.message);
    }
}

} // namespace
