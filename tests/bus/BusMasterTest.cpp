/*
 * Drives a bus master through real reads and writes and checks both the data and the number of
 * routing requests that leave it. In the main fixture a generator's access passes a counting spy
 * and a decoder before it reaches a RAM, so a stored route shows as a counter that stays still.
 * Revocations travel the other way: a change in the decoder, or one raised on the spy's upper
 * port, goes up to the master, which drops the routes it touches. Separate tests cover the
 * deadlock trace source, the component factory, the control protocol and a long random run of
 * revocations. The chain has to be wired before the first access, and observers have to be taken
 * off before they go out of scope.
 */
#include "bus/BusMaster.h"
#include "bus/AtomicRequest.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "debug/VEXITraceStub.h"
#include "runtime/core/Params.h"
#include "runtime/core/SimulationContext.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/bus/MasterTestBench.h"
#include "trace/EventFieldType.h"
#include "trace/KLEventClass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

using mastertest::EndSlave;
using mastertest::ObserverRecorder;
using mastertest::WiredMaster;
using pv::Tx_Result;

// The window spans 1 MiB, 0x80000000 to 0x800FFFFF, so a low address such as 0x1000 lies outside
// it and has no mapping.
constexpr uint64_t kRamBase = 0x8000'0000;
constexpr uint64_t kRamSize = 0x10'0000;

// Sits between the master and the decoder: counts the routing requests that leave the master.
class RouteSpy {
public:
    // Requests come in on the upper port and leave on the lower one, while map changes enter at
    // the lower port and leave at the upper. The bindings refer to this object, so it must stay
    // where it is while either port is in use.
    RouteSpy()
    {
        kl::bindMemberBehaviour<&RouteSpy::doRead>(in.doReadAccess, this);
        kl::bindMemberBehaviour<&RouteSpy::doWrite>(in.doWriteAccess, this);
        kl::bindMemberBehaviour<&RouteSpy::changed>(out.busMapChanged, this);
    }

    Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        // Counted before the request is passed on, so a request that ends in an abort counts as
        // well.
        ++readRoutes;
        if (whileRouting) {
            // The copy lets the hook clear or replace whileRouting without destroying the function
            // object that is running. It runs before the request goes on, so what it does falls
            // into the middle of the master's miss.
            auto hook = whileRouting;
            hook();
        }
        return out.doReadAccess(request);
    }
    // Writes have no hook, so whileRouting affects reads alone.
    Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        ++writeRoutes;
        return out.doWriteAccess(request);
    }
    // Hands the change up unaltered. Without this link a remap in the decoder would not reach the
    // master and its stored routes would go stale.
    void changed(uint64_t base, uint64_t size) { in.busMapChanged(base, size); }

    pv::Bus in;
    pv::Bus out;
    int readRoutes = 0;
    int writeRoutes = 0;
    // Empty by default. A test that sets it has to clear it before reads that should route
    // undisturbed.
    std::function<void()> whileRouting;
};

// The device behind the RAM's device regions; runs a hook inside its read.
class Device {
public:
    // Binds read alone, because the tests here send no writes to a device region.
    Device() { kl::bindMemberBehaviour<&Device::read>(port.read, this); }
    Tx_Result read(pv::ReadTransaction access)
    {
        // Runs inside the access, before the answer is given, so a reset raised here meets an
        // access under way.
        if (during)
            during();
        // Unwritten RAM reads as 0 in these tests, so this word shows that the device answered.
        return access.setData32(0xD0D0D0D0);
    }
    pv::Device port;
    std::function<void()> during;
};

// master -> spy -> decoder -> RAM at [kRamBase, kRamBase + kRamSize).
class MasterStackTest : public ::testing::Test, public bustest::BusMapFixture {
protected:
    // Wires the chain from the master's side down to the device. The checks are EXPECT because
    // GoogleTest's ASSERT macros return a void expression, which a constructor does not allow.
    MasterStackTest()
    {
        EXPECT_TRUE(map.connect(&decoder.controlPortRange()));
        EXPECT_TRUE(spy.out.connect(&decoder.slavePort()));
        // mapRange takes inclusive tops, hence the minus one in both ranges.
        auto* window = static_cast<pv::Bus*>(map.mapRange(kRamBase, kRamBase + kRamSize - 1, 0, kRamSize - 1));
        EXPECT_TRUE(window->connect(&ram.pvbus_s));
        EXPECT_TRUE(ram.device.connect(&device.port));
        // setAccess takes an exclusive top, unlike mapRange. Before this call the slave treats its
        // addresses as device space, so reads would go to the device.
        ram.setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    }

    // Checks the outcome against expectOk and returns the value, which starts at 0. A caller that
    // expects failure should ignore the result.
    uint32_t read32(uint64_t address, bool expectOk = true)
    {
        uint32_t value = 0;
        EXPECT_EQ(gen->read32(address, &value), expectOk);
        return value;
    }
    void write32(uint64_t address, uint32_t value) { EXPECT_TRUE(gen->write32(address, &value)); }
    // Both directions together, for tests that care how many routes were fetched and not which
    // kind.
    int routes() const { return spy.readRoutes + spy.writeRoutes; }

    // Members are built in this order and destroyed in reverse. The spy has to come before wired,
    // which is built on its upper port, and the generator pointers come last because they are
    // taken from wired.
    Device device;
    pv::BusSlave ram{"board:ram", nullptr, kRamSize, 3};
    pv::BusDecoder decoder{"board:bus", nullptr};
    // Hides the map() accessor inherited from BusMapFixture, so in these tests the name means the
    // decoder's control port.
    pv::AddressMapControl map;
    RouteSpy spy;
    WiredMaster wired{spy.in};
    pv::TransactionGenerator* gen = wired.plain();
    // The same generator under its implementation type, used to look at stored channels and at the
    // access record. The static_cast holds only while plain() returns an object of that type.
    pv::TransactionGeneratorImpl* impl = static_cast<pv::TransactionGeneratorImpl*>(gen);
};

// One write and one read fetch one route each. Two more reads in the same 4 KiB page leave
// readRoutes at 1 and use the same channel object, which covers the page from 0x80000000 to
// 0x80000FFF and not just the word read.
TEST_F(MasterStackTest, ASecondReadTakesTheStoredRoute)
{
    write32(kRamBase + 0x100, 0xCAFEF00D);
    EXPECT_EQ(read32(kRamBase + 0x100), 0xCAFEF00Du);
    EXPECT_EQ(spy.readRoutes, 1);
    EXPECT_EQ(spy.writeRoutes, 1);
    pv::Channel<pv::AccessRead>* stored = impl->storedReadChannel();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->upstream, (pv::range{kRamBase, kRamBase + 0xFFF}));
    EXPECT_EQ(read32(kRamBase + 0x104), 0u);
    EXPECT_EQ(read32(kRamBase + 0x100), 0xCAFEF00Du);
    EXPECT_EQ(spy.readRoutes, 1);
    EXPECT_EQ(impl->storedReadChannel(), stored);
    EXPECT_EQ(wired.readChannels(), 1u);
}

// Changing the privilege level, or reading as debug, makes the stored routes unfit. The next read
// has to fetch one new route and still see the same data.
TEST_F(MasterStackTest, APrivilegedOrDebugChangeDropsTheRoutes)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        // Passed as the debug argument of the read. In the debug case the whole change lies here
        // and the change function does nothing.
        bool debugRead;
    };
    const Case cases[] = {
        {"privileged", [&] { gen->setPrivileged(true); }, false},
        {"debug", [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Default attributes again, so the second case does not start from the privileged state
        // the first one left behind.
        gen->setAttributes(pv::TransactionAttributes());
        write32(kRamBase + 0x10, 0x600D);
        read32(kRamBase + 0x10);
        const int before = routes();
        c.change();
        uint32_t value = 0;
        EXPECT_TRUE(gen->read32(kRamBase + 0x10, &value, c.debugRead));
        EXPECT_EQ(value, 0x600Du);
        // The read has dropped the write route too, but nothing has asked for a new one yet. That
        // is why the count below rises by one and not by two.
        EXPECT_EQ(impl->storedWriteChannel(), nullptr);
        EXPECT_EQ(routes(), before + 1);
    }
}

// 0xFFC is the last word of page 0 and 0x1000 the first of page 1, so neighbouring words need
// different channels. The generator's stored channel follows the page last used, while the cache
// keeps both.
TEST_F(MasterStackTest, APageBoundarySeparatesTheRoutes)
{
    const uint32_t values[2] = {0x11111111, 0x22222222};
    write32(kRamBase + 0xFFC, values[0]);
    write32(kRamBase + 0x1000, values[1]);
    EXPECT_EQ(read32(kRamBase + 0xFFC), values[0]);
    auto* first = impl->storedReadChannel();
    EXPECT_EQ(read32(kRamBase + 0x1000), values[1]);
    auto* second = impl->storedReadChannel();
    EXPECT_NE(first, second);
    EXPECT_EQ(second->upstream, (pv::range{kRamBase + 0x1000, kRamBase + 0x1FFF}));
    EXPECT_EQ(spy.readRoutes, 2);
    // Back to the first page: the cache still has it, so no routing.
    EXPECT_EQ(read32(kRamBase + 0xFFC), values[0]);
    // The same object as before and not an equal one, so the cached channel was found again.
    EXPECT_EQ(impl->storedReadChannel(), first);
    EXPECT_EQ(spy.readRoutes, 2);
    EXPECT_EQ(wired.readChannels(), 2u);
}

// 0x1000 lies below the RAM window. The first read fetches a route that aborts, and the second, at
// 0x1004 in the same page, fails without asking the decoder again.
TEST_F(MasterStackTest, AnUnmappedAddressAbortsAndIsCachedAsSuch)
{
    uint8_t responses[1] = {};
    uint32_t value = 0;
    EXPECT_FALSE(gen->read(0x1000, 2, &value, false, responses));
    EXPECT_EQ(responses[0], Tx_Result::ABORT);
    EXPECT_FALSE(gen->read(0x1004, 2, &value, false, responses));
    EXPECT_EQ(spy.readRoutes, 1);
}

// Routes three pages, announces a change of size bytes from base, and checks which pages are
// routed anew. The pair 0xFFF and 2 covers the last byte of page 0 and the first of page 1, so
// both go and page 2 stays. 0x1800 with 0x10 lies inside page 1 and drops that one alone.
TEST_F(MasterStackTest, BusMapChangedRevokesTheChannelsItTouches)
{
    struct Case {
        uint64_t base, size;
        std::vector<bool> kept; // pages 0, 1, 2
    };
    const Case cases[] = {
        {kRamBase, 1, {false, true, true}},
        {kRamBase + 0xFFF, 2, {false, false, true}},
        {kRamBase + 0x1800, 0x10, {true, false, true}},
        {kRamBase + 0x3000, 0x1000, {true, true, true}},
        {0, ~uint64_t(0), {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        ObserverRecorder observer;
        gen->addBusMasterObserver(&observer);
        // Routes the three pages afresh. This relies on the case before having emptied the cache.
        for (uint64_t page = 0; page < 3; ++page)
            read32(kRamBase + page * 0x1000);
        ASSERT_EQ(wired.readChannels(), 3u);
        const int before = spy.readRoutes;
        // Raised on the spy's upper port, so the master sees a change from below while the decoder
        // itself stays as it is.
        spy.in.busMapChanged(c.base, c.size);
        ASSERT_EQ(observer.revoked.size(), 1u);
        // The observer is told the announced range, also in the case where it meets none of the
        // routed pages.
        EXPECT_EQ(observer.revoked[0], pv::rangeFromBaseAndSize(c.base, c.size));
        int rebuilt = 0;
        for (uint64_t page = 0; page < 3; ++page) {
            read32(kRamBase + page * 0x1000);
            // A page that was not kept costs one routing request on its next read, a kept one
            // costs none.
            rebuilt += c.kept[page] ? 0 : 1;
        }
        EXPECT_EQ(spy.readRoutes, before + rebuilt);
        // Empties the cache for the next case.
        spy.in.busMapChanged(0, ~uint64_t(0));
        // The observer lives in the loop body, so the generator must not keep a pointer to it
        // after this round.
        gen->addBusMasterObserver(nullptr);
    }
}

// The narrower mapping covers the first page of the window while it exists. The word at 0x20
// therefore reads 0xAAAA5555, then 0 from the second RAM, then 0xAAAA5555 again once the mapping
// is gone.
TEST_F(MasterStackTest, ADecoderRemapReachesTheMaster)
{
    write32(kRamBase + 0x20, 0xAAAA5555);
    EXPECT_EQ(read32(kRamBase + 0x20), 0xAAAA5555u);
    // A second RAM over the first page of the window: the decoder reports the change, the master drops the route.
    pv::BusSlave other("board:other", nullptr, 0x1000, 3);
    other.setAccess(0, 0x1000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    auto* window = static_cast<pv::Bus*>(map.mapRange(kRamBase, kRamBase + 0xFFF, 0, 0xFFF));
    ASSERT_TRUE(window->connect(&other.pvbus_s));
    // Checked before the next read, so the route was dropped by the remap itself and not by a
    // later miss.
    EXPECT_EQ(impl->storedReadChannel(), nullptr);
    EXPECT_EQ(read32(kRamBase + 0x20), 0u);
    // Takes the second RAM out of the map while it still exists, and drops the route to it as
    // well.
    map.unmapRange(window);
    EXPECT_EQ(read32(kRamBase + 0x20), 0xAAAA5555u);
}

// A change on page 8 arrives while a read of page 0 is being routed. The read still delivers its
// data, but the new route is not kept, even though the announced range does not touch page 0.
TEST_F(MasterStackTest, BusMapChangedDuringAMissCachesNothing)
{
    write32(kRamBase, 0x1234);
    spy.whileRouting = [&] { spy.in.busMapChanged(kRamBase + 0x8000, 4); };
    EXPECT_EQ(read32(kRamBase), 0x1234u);
    EXPECT_EQ(impl->storedReadChannel(), nullptr);
    EXPECT_EQ(wired.readChannels(), 0u);
    spy.whileRouting = nullptr;
    read32(kRamBase);
    read32(kRamBase);
    // One route for the disturbed read, one for the first undisturbed read and none for the last.
    EXPECT_EQ(spy.readRoutes, 2);
}

// The counter moves when the line returns from Set to Clear, by 3 each time, one step per factory
// as the name says. Repeated levels change nothing: Clear, Clear, Set leaves 0, the next Clear
// gives 3, and the later Set, Set, Clear gives 6.
TEST_F(MasterStackTest, ResetLineEdgesBumpTheMasterCounterOncePerFactory)
{
    read32(kRamBase);
    pv::Channel<pv::AccessRead>* channel = impl->storedReadChannel();
    ASSERT_NE(channel, nullptr);
    auto count = [&] { return channel->resetCount(pv::Channel<pv::AccessRead>::kMasterReset); };
    struct Step {
        kl::Signal::State level;
        // The running total expected after this level, not the amount this step adds.
        uint16_t after;
    };
    const Step steps[] = {
        {kl::Signal::Clear, 0}, {kl::Signal::Clear, 0}, {kl::Signal::Set, 0}, {kl::Signal::Clear, 3},
        {kl::Signal::Clear, 3}, {kl::Signal::Set, 3},   {kl::Signal::Set, 3}, {kl::Signal::Clear, 6},
    };
    for (const Step& s : steps) {
        wired.resetLine.setValue(s.level);
        EXPECT_EQ(count(), s.after);
    }
    // A reset over the control port counts like one full pulse on the line, so 6 becomes 9.
    wired.control.reset();
    EXPECT_EQ(count(), 9);
    // Routes survive a reset.
    EXPECT_EQ(impl->storedReadChannel(), channel);
    // Master and slave resets have separate counters, so the pulses above leave this one at 0.
    EXPECT_EQ(channel->resetCount(pv::Channel<pv::AccessRead>::kSlaveReset), 0);
}

// A reset raised inside a device read makes that read fail. The observer is told when the master
// or the slave alone was reset, but gets no call when both were reset during the same access.
TEST_F(MasterStackTest, AResetDuringADeviceAccessIsReported)
{
    struct Case {
        const char* name;
        bool masterReset, slaveReset;
        // Expected observer calls, each as flags for master, interconnect and slave reset in that
        // order.
        std::vector<std::vector<bool>> told;
    };
    const Case cases[] = {
        {"master", true, false, {{true, false, false}}},
        {"slave", false, true, {{false, false, true}}},
        {"both", true, true, {}},
    };
    // Turns one page into device space, so that reads call the device and its hook runs.
    ram.setAccess(0x2000, 0x3000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObserverRecorder observer;
        gen->addBusMasterObserver(&observer);
        // Builds the route and shows that the access works, so the next read goes through a
        // channel that already exists.
        EXPECT_EQ(read32(kRamBase + 0x2000), 0xD0D0D0D0u);
        device.during = [&] {
            if (c.masterReset) {
                // Both edges are needed: the master counts on the return to Clear, so Set alone
                // would go unnoticed.
                wired.resetLine.setValue(kl::Signal::Set);
                wired.resetLine.setValue(kl::Signal::Clear);
            }
            if (c.slaveReset)
                ram.resetSlave();
        };
        read32(kRamBase + 0x2000, false);
        device.during = nullptr;
        EXPECT_EQ(observer.resets, c.told);
        // The reset spoils the one access it fell into; the next read succeeds.
        EXPECT_EQ(read32(kRamBase + 0x2000), 0xD0D0D0D0u);
        EXPECT_FALSE(gen->lastAccessFlagged());
        gen->addBusMasterObserver(nullptr);
    }
    // Three cases with failed reads cost no further route, so a reset does not revoke channels.
    EXPECT_EQ(spy.readRoutes, 1);
}

// The counterpart to the device reads above, after which the same flag is off.
TEST_F(MasterStackTest, MemoryReadsComeBackFlaggedAsServedDirectly)
{
    write32(kRamBase, 1);
    read32(kRamBase);
    EXPECT_TRUE(gen->lastAccessFlagged());
}

// Widths are powers of two, so 2 means 4-byte beats and four of them move 16 bytes.
TEST_F(MasterStackTest, BurstsMoveEveryBeat)
{
    const uint32_t out[4] = {1, 2, 3, 4};
    uint8_t responses[4] = {};
    EXPECT_TRUE(gen->writeBurst(kRamBase + 0x40, out, 2, 4, false, responses));
    uint32_t in[4] = {};
    EXPECT_TRUE(gen->readBurst(kRamBase + 0x40, in, 2, 4, false, responses));
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
    // The record has to be back at one beat after a burst, or the next single access would run as
    // four.
    EXPECT_EQ(impl->record().beats, 1u);
    // A burst that leaves the page answers 2 and changes nothing.
    const uint32_t spill[4] = {9, 9, 9, 9};
    // 16 bytes from 0xFF8 would end at 0x1007, past the page's last byte 0xFFF. The two beats that
    // would fit are not written either.
    EXPECT_FALSE(gen->writeBurst(kRamBase + 0xFF8, spill, 2, 4, false, responses));
    EXPECT_EQ(read32(kRamBase + 0xFF8), 0u);
    EXPECT_EQ(impl->record().beats, 1u);
}

// Adds 1 to a word that holds 41, first at a slave that refuses and then at one configured to
// carry it out. The refused attempt must leave the word at 41.
TEST_F(MasterStackTest, AtomicsRunAtTheSlaveThroughTheGenerator)
{
    write32(kRamBase + 0x80, 41);
    far_atomic::AtomicRequest request;
    const uint32_t one = 1;
    far_atomic::setAtomicOperands(request, far_atomic::atomic_add, false, true, &one, 4);
    // The slave performs no atomics until configured to.
    EXPECT_FALSE(impl->atomicAccess(&request, kRamBase + 0x80, nullptr));
    EXPECT_EQ(read32(kRamBase + 0x80), 41u);

    pv::slave_config_t config;
    config.memoryPerformsAtomics = true;
    ram.configure(&config);
    // The request is filled in again, because the refused attempt has already had this object in
    // hand.
    far_atomic::setAtomicOperands(request, far_atomic::atomic_add, false, true, &one, 4);
    EXPECT_TRUE(impl->atomicAccess(&request, kRamBase + 0x80, nullptr));
    EXPECT_EQ(request.status, Tx_Result::OK);
    uint32_t prior = 0;
    // The prior value is the word from before the addition, so 41 here while memory already holds
    // 42.
    std::memcpy(&prior, request.priorValue, 4);
    EXPECT_EQ(prior, 41u);
    EXPECT_EQ(read32(kRamBase + 0x80), 42u);
}

// Asks for a host pointer without moving data. A RAM page grants one, and a device page refuses.
TEST_F(MasterStackTest, ADirectAccessProbeGrantsTheRamPage)
{
    write32(kRamBase + 0x1010, 0x5EED);
    uint8_t head[16] = {};
    std::memcpy(head, "\x12\0\0\0", 4);
    pv::DirectAccessGrant grant;
    EXPECT_TRUE(gen->probeDirectAccess(true, pv::TransactionAttributes(), head, kRamBase + 0x1010, &grant));
    ASSERT_NE(grant.hostPointer, nullptr);
    // The grant may span more than the word asked for, so the test requires only that it contains
    // 0x1010 to 0x1013.
    EXPECT_LE(grant.base, kRamBase + 0x1010);
    EXPECT_GE(grant.top, kRamBase + 0x1013);
    uint32_t value;
    // The pointer belongs to grant.base. If the grant starts at the page, the offset added here is
    // 0x10.
    std::memcpy(&value, grant.hostPointer + (kRamBase + 0x1010 - grant.base), 4);
    EXPECT_EQ(value, 0x5EEDu);
    // Device regions grant nothing.
    ram.setAccess(0x3000, 0x4000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    EXPECT_FALSE(gen->probeDirectAccess(true, pv::TransactionAttributes(), head, kRamBase + 0x3000, &grant));
    // The grant object is reused, so a refusal has to overwrite the pointer left by the first
    // probe.
    EXPECT_EQ(grant.hostPointer, nullptr);
    EXPECT_EQ(grant.access, pv::DirectAccessGrant::kRead);
}

TEST_F(MasterStackTest, TheStreamingFactoryListsItsGeneratorsUntilTheyAreDeleted)
{
    pv::StreamingTransactionGenerator* first = wired.control.createStreamingTransactionGenerator();
    pv::StreamingTransactionGenerator* second = wired.control.createStreamingTransactionGenerator();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    // The qualified call picks the count kept by this one base class of the master.
    EXPECT_EQ(wired.master.StreamingTransactionGeneratorFactory::generatorCount(), 2u);
    // Deleting a generator takes it off its factory's list, so a caller may free one before the
    // master goes.
    delete first;
    EXPECT_EQ(wired.master.StreamingTransactionGeneratorFactory::generatorCount(), 1u);
    // The master deletes the one left.
}

// Needs no overrides. Handing one to a master is what gives it a trace stub.
class TestContext : public kl::SimulationContext {};

// Trace consumer of the deadlock source: each record's three bool fields.
class DeadlockRecords {
public:
    // The mask has one bit per field, so 0x7 asks for all three. Once the callback is registered,
    // the source counts as listened to and events are emitted.
    explicit DeadlockRecords(kl::EventSourceBase& source)
    {
        eventClass_ = static_cast<kl::KLEventClass*>(source.CreateEventClass(0x7));
        eventClass_->RegisterCallback(&DeadlockRecords::keep, this);
    }
    // Uses the same function and object as the registration. Otherwise a later event would call
    // into a destroyed object.
    ~DeadlockRecords() { eventClass_->UnregisterCallback(&DeadlockRecords::keep, this); }
    std::vector<std::vector<uint8_t>> records;

private:
    static void keep(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        // Leaves out the 2 bytes ahead of the fields and copies the rest, one byte for each bool.
        static_cast<DeadlockRecords*>(self)->records.emplace_back(record + 2, record + eventClass->GetRecordSize());
    }
    kl::KLEventClass* eventClass_;
};

// Checks the deadlock source by name, description and fields, and then fires it through two kinds
// of generator of the same master.
TEST(BusMasterTrace, TheDeadlockSourceHasItsNameAndFieldsAndFiresThroughGenerators)
{
    TestContext context;
    EndSlave slave;
    WiredMaster wired(slave.in, &context, "board:cpu_bus");
    ASSERT_NE(wired.master.traceStub(), nullptr);
    auto& source = wired.cache().busDeadlockTrace;
    EXPECT_EQ(wired.master.traceStub()->trace().GetTraceSource("ArchMsg.Warning.BusDeadlockDetected"),
              static_cast<QTV::v1::TraceSource*>(&source));
    EXPECT_STREQ(source.GetName(), "ArchMsg.Warning.BusDeadlockDetected");
    EXPECT_STREQ(source.GetDescription(), "A potential bus deadlock has been detected");
    ASSERT_EQ(source.GetNumFields(), 3u);
    const char* names[] = {"MASTER_RESET", "INTERCONNECT_RESET", "SLAVE_RESET"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(source.GetField(i)->GetName(), names[i]);
        EXPECT_EQ(source.GetField(i)->GetSize(), 1u);
    }
    // Nobody listens: nothing is emitted and the inactive state comes back.
    EXPECT_EQ(wired.plain()->emitTraceEvent(1, 0, 1), 0u);
    {
        // The scope bounds the listening: the consumer unregisters at the closing brace.
        DeadlockRecords records(source);
        // Each argument is reduced to a bool, so the 7 appears as 1 in the record.
        EXPECT_EQ(wired.plain()->emitTraceEvent(1, 0, 7), 1u);
        EXPECT_EQ(wired.randomContext()->emitTraceEvent(0, 1, 0), 1u);
        ASSERT_EQ(records.records.size(), 2u);
        EXPECT_EQ(records.records[0], (std::vector<uint8_t>{1, 0, 1}));
        EXPECT_EQ(records.records[1], (std::vector<uint8_t>{0, 1, 0}));
    }
}

// Without a context there is no trace stub, and emitting must still be allowed: it answers 0, as
// it does when nobody listens.
TEST(BusMasterTrace, WithoutAContextThereIsNoStub)
{
    EndSlave slave;
    WiredMaster wired(slave.in);
    EXPECT_EQ(wired.master.traceStub(), nullptr);
    EXPECT_EQ(wired.plain()->emitTraceEvent(1, 1, 1), 0u);
}

// Creates the master through its factory, as a loader would, and checks that its ports are found
// by name. The caller owns the component and deletes it before releasing the factory.
TEST(BusMasterComponent, PortsFactoryAndNode)
{
    pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
    kl::ComponentBase* made = factory->instantiate("board:cpu_bus", nullptr, kl::Params());
    auto* master = dynamic_cast<pv::BusMasterImpl*>(made);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->findPort("control"), &master->control);
    EXPECT_EQ(master->findPort("reset"), &master->reset);
    EXPECT_EQ(master->findPort("pvbus_m"), &master->pvbus_m);
    EXPECT_EQ(master->node().kind(), 1u);
    EXPECT_TRUE(master->node().isMaster());
    delete made;
    factory->release();
}

// Stands above the master's "$control".
struct ControlParent {
    // Binds the handlers before it connects to the child, so a call from the child finds them in
    // place.
    explicit ControlParent(kl::Component& child)
    {
        kl::bindMemberBehaviour<&ControlParent::message>(port.message, this);
        kl::bindMemberBehaviour<&ControlParent::quit>(port.quit, this);
        port.connect(child.findPort("$control"));
    }
    // Joins level and text, as in -1:broken, so one comparison covers both.
    void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + ":" + text); }
    void quit() { ++quits; }
    kl::KLControlProtocol port;
    std::vector<std::string> messages;
    int quits = 0;
};

class MasterMessagesTest : public ::testing::Test, public bustest::BusMapFixture {};

// The first reset over the control protocol walks the bus: the node takes the name board from
// board:cpu_bus and finds the RAM as its one downstream slave. The second reset must not walk
// again, so the probe count stays at 1.
TEST_F(MasterMessagesTest, ControlResetBuildsTheMapOnceAndNamesTheNode)
{
    bustest::TestNode ram(5, "board.ram", 0);
    WiredMaster wired(ram.in, nullptr, "board:cpu_bus");
    ControlParent parent(wired.master);
    parent.port.reset(0);
    EXPECT_TRUE(map().builtOnce());
    EXPECT_EQ(wired.master.node().name(), "board");
    ASSERT_EQ(wired.master.node().downstreamCount(), 1u);
    EXPECT_EQ(wired.master.node().downstreamSlave(0), &ram);
    EXPECT_EQ(ram.probes, 1);
    parent.port.reset(0);
    EXPECT_EQ(ram.probes, 1);
}

// The return value tells whether the message was taken: false while nothing is connected to the
// control port, true afterwards. Kind 3 arrives as a quit, kinds 4 and 5 as texts with level -1
// and 0.
TEST_F(MasterMessagesTest, QuitAndMessagesNeedABoundControlPort)
{
    struct Case {
        uint32_t kind;
        // Null stands for a quit, which carries no text.
        const char* expected;
    };
    const Case cases[] = {{3, nullptr}, {4, "-1:broken"}, {5, "0:broken"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EndSlave slave;
        // A new master for each case, because the first check needs a control port that nothing is
        // connected to yet.
        WiredMaster wired(slave.in);
        EXPECT_FALSE(wired.master.handleMessage(c.kind, "broken"));
        ControlParent parent(wired.master);
        EXPECT_TRUE(wired.master.handleMessage(c.kind, "broken"));
        if (c.expected == nullptr)
            EXPECT_EQ(parent.quits, 1);
        else
            EXPECT_EQ(parent.messages, std::vector<std::string>{c.expected});
    }
    EndSlave slave;
    WiredMaster wired(slave.in);
    EXPECT_FALSE(wired.master.handleMessage(6, "x"));
}

// Many masters and pages, routes revoked from every side, some inside their own access; run under the sanitizers.
TEST(RevocationStorm, ManyMastersAndPagesSurviveRevocationFromEverySide)
{
    // Every master gets its own slave, three plain generators and one random-context generator.
    constexpr int kMasters = 4;
    std::vector<std::unique_ptr<EndSlave>> slaves;
    std::vector<std::unique_ptr<WiredMaster>> masters;
    std::vector<std::vector<pv::TransactionGenerator*>> gens(kMasters);
    std::vector<pv::RandomContextTransactionGenerator*> randoms;
    std::vector<std::unique_ptr<ObserverRecorder>> observers;
    for (int m = 0; m < kMasters; ++m) {
        slaves.push_back(std::make_unique<EndSlave>());
        slaves.back()->pageSized = true;
        masters.push_back(std::make_unique<WiredMaster>(slaves.back()->in));
        for (int g = 0; g < 3; ++g)
            gens[m].push_back(masters.back()->plain());
        randoms.push_back(masters.back()->randomContext());
        observers.push_back(std::make_unique<ObserverRecorder>());
        // Generator 0 carries the observer. The loop deletes only generators 1 and 2, so the
        // observer stays attached throughout.
        gens[m][0]->addBusMasterObserver(observers.back().get());
    }
    // The fixed seed makes the run repeatable, so a failure comes back at the same step.
    std::mt19937 random(12345);
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    for (int step = 0; step < 4000; ++step) {
        const int m = int(pick(kMasters));
        EndSlave& slave = *slaves[m];
        // One of 64 pages plus a word-aligned offset: picks of 3 and 5 give 0x3014.
        const uint64_t address = uint64_t(pick(64)) * 0x1000 + pick(0x1000 / 4) * 4;
        uint32_t value = 0;
        // Ten values for eight numbered cases, so 8 and 9 fall to the default branch and two steps
        // in ten are checked traffic.
        switch (pick(10)) {
        case 0: slave.readEnd.revokeAllChannels(); break;
        case 1: slave.writeEnd.revokeAllChannels(); break;
        // The size is 0, 0x1000 or 0x2000, so empty changes are tried too.
        case 2: slave.in.busMapChanged(address & ~uint64_t(0xFFF), pick(3) * 0x1000); break;
        case 3:
            // Revoked inside its own access.
            slave.readEnd.during = [&slave] { slave.readEnd.revokeAllChannels(); };
            gens[m][pick(3)]->read32(address, &value);
            slave.readEnd.during = nullptr;
            break;
        case 4: {
            // Another master's map changes while this one routes.
            EndSlave& other = *slaves[(m + 1) % kMasters];
            // The neighbour is the next master, with 3 wrapping to 0, so the change hits a
            // different cache from the one being filled.
            slave.whileRouting = [&other, address] { other.in.busMapChanged(address & ~uint64_t(0xFFF), 0x1000); };
            gens[m][pick(3)]->write32(address, &value);
            slave.whileRouting = nullptr;
            break;
        }
        case 5: gens[m][pick(3)]->setPrivileged(pick(2) != 0); break;
        case 6: {
            pv::TransactionAttributes attributes;
            attributes.masterId = pick(4);
            pv::RandomContextAccessRequest request;
            request.width = 2;
            request.data = reinterpret_cast<uint8_t*>(&value);
            uint8_t head[16] = {18};
            Tx_Result status;
            if (pick(2) != 0)
                randoms[m]->read(&status, attributes, head, address, &request);
            else
                randoms[m]->write(&status, attributes, head, address, &request);
            EXPECT_TRUE(status.isOK());
            break;
        }
        case 7: {
            const size_t g = pick(3);
            // Replaces a generator that may still hold channels; generator 0 is left alone because
            // of its observer.
            if (g != 0) {
                delete gens[m][g];
                gens[m][g] = masters[m]->plain();
            }
            break;
        }
        default:
            EXPECT_TRUE(gens[m][pick(3)]->read32(address, &value));
            // The slave's answer carries the low byte of the address, so a wrong offset within the
            // page would show here.
            EXPECT_EQ(value & 0xFF, address & 0xFF);
            EXPECT_TRUE(gens[m][pick(3)]->write32(address, &value));
            break;
        }
    }
    // The masters go first, while the slaves still exist. Afterwards neither end of a slave may
    // list a channel; a count above 0 would mean one that was not given back.
    masters.clear();
    for (auto& slave : slaves) {
        EXPECT_EQ(slave->readEnd.channelCount(), 0u);
        EXPECT_EQ(slave->writeEnd.channelCount(), 0u);
    }
}

} // namespace
