/*
 * Drives one bus cache from all its sides: Route objects act as masters on the four upstream
 * ports, DownSlave doubles sit behind the four downstream ports, and the BusCacheOwner fixture
 * plays the model on the control and device ports. A first access carries a routing request into
 * the cache; the channel then ends either at the cache, where the owner's read or write hook
 * serves it, or at a downstream double, and later accesses reuse the completed channel. Tests
 * steer the outcome through the fixture's statuses, decision and hooks, set before the access, and
 * then compare its call lists with the doubles' records.
 */
#include "bus/BusCache.h"

#include "MasterTestBench.h"
#include "bus/TransactionGenerator.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace {

using pv::Tx_Result;

// What a downstream double saw of one plain access.
struct Plain {
    uint64_t address;
    uint32_t beats;
    // Taken on arrival, before the double answers a beat, so it shows the progress the record came
    // with.
    uint32_t beatsDone;
};

// A downstream bus port: plain accesses record their beats and answer `status` for each;
// routing requests end at recording end points.
class DownSlave {
public:
    // The behaviours are bound to this object's address, so a DownSlave has to stay where it was
    // built; the fixture keeps its four in a plain array.
    DownSlave()
    {
        kl::bindMemberBehaviour<&DownSlave::read>(in.read, this);
        kl::bindMemberBehaviour<&DownSlave::write>(in.write, this);
        kl::bindMemberBehaviour<&DownSlave::doRead>(in.doReadAccess, this);
        kl::bindMemberBehaviour<&DownSlave::doWrite>(in.doWriteAccess, this);
    }

    Tx_Result read(pv::ReadTransaction t) { return plain(t); }
    Tx_Result write(pv::WriteTransaction t) { return plain(t); }
    Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        // Counts routing requests, not accesses: once the channel is completed at readEnd, further
        // accesses land in readEnd.seen without passing here.
        ++routes;
        Tx_Result result;
        return readEnd.terminateRequest(result, request);
    }
    Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        ++routes;
        Tx_Result result;
        return writeEnd.terminateRequest(result, request);
    }

    pv::Bus in;
    mastertest::RecordingEnd<pv::AccessRead> readEnd;
    mastertest::RecordingEnd<pv::AccessWrite> writeEnd;
    std::vector<Plain> plains;
    int routes = 0;
    uint8_t status = Tx_Result::OK;

private:
    Tx_Result plain(const pv::Transaction& t)
    {
        pv::TransactionRecord& r = *t.getRecord();
        // The snapshot comes before the loop because recordBeatResult advances beatsDone.
        plains.push_back({t.getAddress(), r.beats, r.beatsDone});
        // The body is empty because each call stores the status of one beat and tells whether
        // another is left; a 4-beat record gets four equal responses.
        while (r.recordBeatResult(status)) {
        }
        return Tx_Result(status);
    }
};

// A hand-built access of `beats` beats of 2^width bytes, with data and per-beat responses.
struct Access {
    // The cast makes the shift run in size_t: 4 beats of width 3 give 4 << 3 = 32 data bytes.
    // Responses start at 0, which differs from OK (1), so a beat that was never answered stays
    // visible. The record points into this object's own vectors, which therefore must not be
    // resized or copied away from it.
    Access(uint32_t beats, int32_t width) : data(size_t(beats) << width), responses(beats, 0)
    {
        record.beats = beats;
        record.width = width;
        record.data = data.data();
        record.responses = responses.data();
    }
    // The transaction refers to this object's record and attributes, so the Access must outlive
    // it, and two transactions made from one Access share the same beat progress.
    pv::ReadTransaction read(uint64_t address) { return pv::ReadTransaction(address, &record, &attributes); }
    pv::WriteTransaction write(uint64_t address) { return pv::WriteTransaction(address, &record, &attributes); }

    std::vector<uint8_t> data;
    std::vector<uint8_t> responses;
    pv::TransactionRecord record;
    pv::TransactionAttributes attributes;
};

// A master's route into one upstream port of the cache.
template <class A>
class Route {
public:
    // The channel is created once per Route and let go with release() rather than delete, since
    // the cache and the end points work with the same channel object.
    explicit Route(pv::Bus& port) : port_(port), channel_(new pv::Channel<A>()) {}
    ~Route() { channel_->release(); }

    // Only a channel that is not yet complete sends a routing request into the port; a completed
    // one is accessed directly. Tests that need a fresh routing decision therefore make a new
    // Route or revoke the old one.
    Tx_Result access(uint64_t address, uint32_t beats = 1, int32_t width = 3)
    {
        // Replaces the previous Access, so a reference obtained from last() is good only until the
        // next call.
        access_ = std::make_unique<Access>(beats, width);
        pv::DownstreamRequest<A> request;
        request.address = address;
        request.transaction = &access_->record;
        request.channel = channel_;
        Tx_Result result;
        if (channel_->routeState() == pv::Channel<A>::kComplete)
            return channel_->access(result, &request, false);
        // The choice is made at compile time because the two behaviours take different request
        // types; with an ordinary if, the branch for the other type would not compile.
        if constexpr (pv::Channel<A>::kRead)
            return port_.doReadAccess(&request);
        else
            return port_.doWriteAccess(&request);
    }

    Access& last() { return *access_; }
    pv::Channel<A>& channel() { return *channel_; }

private:
    pv::Bus& port_;
    pv::Channel<A>* channel_;
    std::unique_ptr<Access> access_;
};

// The model that embeds the cache: upstream ports, control, device and downstream doubles.
class BusCacheOwner : public ::testing::Test {
protected:
    void SetUp() override
    {
        kl::Params params;
        // Without line_count the cache has no lines at all, and every line operation of the tests
        // would fail. The line size stays at its default of 32 bytes, on which the offsets in the
        // tests rely.
        params.setText("line_count", "4");
        build(params);
    }
    void TearDown() override { delete cache; }

    // Can be called again inside a test to replace the cache that SetUp made. Pointers to line
    // contents taken from the former cache are void after that.
    void build(const kl::Params& params)
    {
        delete cache;
        pv::BusCacheFactory* factory = pv::BusCache_GetFactory();
        // The cast yields null for any other component type, which the assertion below catches.
        // The fixture owns the result; the factory is only needed for this call.
        cache = dynamic_cast<pv::BusCache*>(factory->instantiate("board.l2.cache_handler", nullptr, params));
        factory->release();
        ASSERT_NE(cache, nullptr);
        for (unsigned n = 0; n < 4; ++n) {
            // Equal indexes on both sides let a test compare port numbers directly: up[n] enters
            // at bus_in[n], and what leaves on bus_out[n] arrives at down[n].
            up[n].connect(&cache->bus_in[n]);
            cache->bus_out[n].connect(&down[n].in);
        }
        control.connect(&cache->control);
        cache->device.connect(&device);
        kl::bindMemberBehaviour<&BusCacheOwner::cacheRead>(device.cacheRead, this);
        kl::bindMemberBehaviour<&BusCacheOwner::cacheWrite>(device.cacheWrite, this);
    }

    // Separate from build because an unbound routeTransaction is a case of its own: channels then
    // end at the cache without a question. Unless a test calls this before its first access,
    // decision has no effect.
    void bindRouting() { kl::bindMemberBehaviour<&BusCacheOwner::routeTransaction>(device.routeTransaction, this); }

    Tx_Result cacheRead(uint32_t port, pv::ReadTransaction t) { return served(port, t, onRead); }
    Tx_Result cacheWrite(uint32_t port, pv::WriteTransaction t) { return served(port, t, onWrite); }
    pv::CacheRoutingDecision routeTransaction(uint32_t port, pv::Transaction t)
    {
        routed.push_back({port, t.getAddress()});
        return pv::CacheRoutingDecision(decision);
    }

    template <class T>
    Tx_Result served(uint32_t port, const T& t, const std::function<Tx_Result(uint32_t, const T&)>& hook)
    {
        // Recorded before the hook runs, so calls also holds accesses whose hook revokes routes or
        // passes the access on.
        calls.push_back({port, t.getAddress()});
        // A hook decides the result alone and leaves the statuses queue as it is.
        if (hook)
            return hook(port, t);
        if (statuses.empty())
            return Tx_Result(Tx_Result::OK);
        // One status is used up per call, so a burst served beat by beat takes one entry for each
        // beat. When the queue has run dry, the answer is OK.
        const uint32_t s = statuses.front();
        statuses.pop_front();
        return Tx_Result(s);
    }

    // A line with storage, bytes 0x40 + i.
    char* fillLine(uint32_t line)
    {
        // Asking for write access is what gives a line its storage. The answer is null for a line
        // past the table, so the argument has to be below line_count.
        char* bytes = control.getLineContentsForWrite(line);
        for (uint32_t i = 0; i < cache->lineSize(); ++i)
            bytes[i] = char(0x40 + i);
        return bytes;
    }

    // Serves both calls and routed; the comparison lets whole sequences be checked at once,
    // including order and number of entries.
    struct Call {
        uint32_t port;
        uint64_t address;
        bool operator==(const Call& o) const { return port == o.port && address == o.address; }
    };

    pv::BusCache* cache = nullptr;
    pv::Bus up[4];
    DownSlave down[4];
    pv::CacheControl control;
    pv::CacheDevice device;
    std::vector<Call> calls;
    std::vector<Call> routed;
    std::deque<uint32_t> statuses;
    // The answer given to routing questions: -1 serves at the cache, 0 to 3 name a downstream
    // port, and other values abort the access.
    int32_t decision = -1;
    std::function<Tx_Result(uint32_t, const pv::ReadTransaction&)> onRead;
    std::function<Tx_Result(uint32_t, const pv::WriteTransaction&)> onWrite;
};

// The second access runs through the completed channel and still reaches the owner: a finished
// route saves the routing step, not the call to the device.
TEST_F(BusCacheOwner, UnroutedChannelsEndAtTheCacheAndEveryAccessReachesTheOwner)
{
    Route<pv::AccessRead> route(up[1]);
    EXPECT_EQ(route.access(0x2000), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(route.access(0x2040), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(calls, (std::vector<Call>{{1, 0x2000}, {1, 0x2040}}));
    EXPECT_EQ(cache->channelsAtCache(1), 1u);
    EXPECT_EQ(down[1].routes, 0);
}

// The combined result is the status of the last beat that is not OK, whatever its number: 6, 1, 2,
// 1 gives 2, because the failure at beat three replaces the one at beat one.
TEST_F(BusCacheOwner, BurstStatusesCombineWithTheLastFailureWinning)
{
    struct Case {
        std::vector<uint32_t> statuses;
        uint32_t result;
    };
    const Case cases[] = {{{1, 2, 1, 6}, 6}, {{2, 1, 1, 1}, 2}, {{1, 1, 1, 1}, 1}, {{6, 1, 2, 1}, 2}};
    for (const Case& c : cases) {
        calls.clear();
        statuses.assign(c.statuses.begin(), c.statuses.end());
        // A new route for each case starts with a fresh channel and a fresh record, so no state of
        // the former burst is carried along.
        Route<pv::AccessRead> route(up[0]);
        EXPECT_EQ(route.access(0x1000, 4, 3).status(), c.result);
        EXPECT_EQ(calls, (std::vector<Call>{{0, 0x1000}, {0, 0x1008}, {0, 0x1010}, {0, 0x1018}}));
        // The single beats keep their own statuses; only the returned result is combined.
        EXPECT_EQ(route.last().responses, std::vector<uint8_t>(c.statuses.begin(), c.statuses.end()));
        EXPECT_EQ(route.last().record.beatsDone, 4u);
    }
}

TEST_F(BusCacheOwner, SingleBeatReadStoresItsStatus)
{
    statuses = {6};
    Route<pv::AccessRead> route(up[0]);
    EXPECT_EQ(route.access(0x1000, 1, 2), Tx_Result(Tx_Result::DECODEABORT));
    EXPECT_EQ(route.last().responses[0], Tx_Result::DECODEABORT);
}

// The answer picks the outgoing port independently of the incoming one: the write enters at port 0
// and ends at down[2]. Two accesses leave one routing question and one routing request, as the
// second goes straight through the channel.
TEST_F(BusCacheOwner, RouteAnswerTwoSendsTheChannelDownstream)
{
    bindRouting();
    decision = 2;
    Route<pv::AccessWrite> route(up[0]);
    EXPECT_EQ(route.access(0x3000), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(route.access(0x3008), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(routed, (std::vector<Call>{{0, 0x3000}}));
    EXPECT_EQ(down[2].routes, 1);
    EXPECT_EQ(down[2].writeEnd.seen.size(), 2u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(cache->channelsAtCache(0), 0u);
}

TEST_F(BusCacheOwner, RouteAnswerMinusOneServesAtTheCache)
{
    bindRouting();
    decision = -1;
    Route<pv::AccessRead> route(up[3]);
    route.access(0x100);
    EXPECT_EQ(routed.size(), 1u);
    EXPECT_EQ(calls, (std::vector<Call>{{3, 0x100}}));
    EXPECT_EQ(cache->channelsAtCache(3), 1u);
}

// The values lie just past the last port, just below -1, and at the top of the int32_t range. The
// access is repeated to show that the same route keeps answering abort, with a 2 stored for both
// beats.
TEST_F(BusCacheOwner, RouteAnswerOutsideThePortsAborts)
{
    bindRouting();
    for (int32_t answer : {4, -2, 0x7FFFFFFF}) {
        decision = answer;
        Route<pv::AccessRead> route(up[0]);
        EXPECT_EQ(route.access(0x1000, 2, 3), Tx_Result(Tx_Result::ABORT)) << answer;
        EXPECT_EQ(route.access(0x1000, 2, 3), Tx_Result(Tx_Result::ABORT)) << answer;
        EXPECT_EQ(route.last().responses, (std::vector<uint8_t>{2, 2}));
    }
    EXPECT_TRUE(calls.empty());
    for (const DownSlave& d : down)
        EXPECT_EQ(d.routes, 0);
}

// Address 0x1008 has offset 8 in its 32-byte line, so the beat gets 0x48 to 0x4F. The other three
// beats stay 0, and the record is not advanced: for a read the beat result is not stored by this
// call.
TEST_F(BusCacheOwner, ReadFromLineCopiesOneBeatWithoutLatency)
{
    fillLine(0);
    // A latency other than zero is set so that the later check for 0 proves that reading adds
    // none.
    control.setTimingAnnotationConfig(pv::PVBusCacheTAConfig{5});
    Access a(4, 3);
    EXPECT_EQ(control.readFromLine(a.read(0x1008), 0), Tx_Result(Tx_Result::OK));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a.data[i], 0x48 + i);
    EXPECT_EQ(a.data[8], 0);
    EXPECT_EQ(a.record.timeDownstream, 0u);
    EXPECT_EQ(a.record.beatsDone, 0u);
}

// Offset 16 leaves room for two of the four 8-byte beats, and both are copied and charged: 2 * 5 =
// 10. Only the first is recorded as done; the second stays open in the record while the burst has
// more beats to come.
TEST_F(BusCacheOwner, WriteToLineStopsAtTheLineEnd)
{
    char* line = fillLine(0);
    control.setTimingAnnotationConfig(pv::PVBusCacheTAConfig{5});
    Access a(4, 3);
    for (size_t i = 0; i < a.data.size(); ++i)
        a.data[i] = uint8_t(0xA0 + i);
    EXPECT_EQ(control.writeToLine(a.write(0x1010), 0), Tx_Result(Tx_Result::OK));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(uint8_t(line[i]), 0x40 + i);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(uint8_t(line[16 + i]), 0xA0 + i);
    EXPECT_EQ(a.record.timeDownstream, 10u);
    EXPECT_EQ(a.responses, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(a.record.beatsDone, 1u);
    // The data pointer moves with the recorded beats, here by one beat of 8 bytes, so it no longer
    // marks the start of the buffer.
    EXPECT_EQ(a.record.data, a.data.data() + 8);
}

// Four beats of 4 bytes fill bytes 0 to 15, and the burst ends inside the line. Here all four
// beats are recorded, including the last, and the latency is 4 * 7 = 28.
TEST_F(BusCacheOwner, WriteToLineFinishesABurstInsideTheLine)
{
    char* line = fillLine(0);
    control.setTimingAnnotationConfig(pv::PVBusCacheTAConfig{7});
    Access a(4, 2);
    for (size_t i = 0; i < a.data.size(); ++i)
        a.data[i] = uint8_t(0xC0 + i);
    EXPECT_EQ(control.writeToLine(a.write(0x1000), 0), Tx_Result(Tx_Result::OK));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(uint8_t(line[i]), 0xC0 + i);
    // 0x50 is the fill pattern 0x40 + 16, so the first byte behind the burst is untouched.
    EXPECT_EQ(uint8_t(line[16]), 0x50);
    EXPECT_EQ(a.responses, (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(a.record.beatsDone, 4u);
    EXPECT_EQ(a.record.timeDownstream, 28u);
}

// The 8-byte beat at offset 28 has only 4 bytes left in the line. Both directions cut the copy
// there: the read leaves the upper half of the data at 0, and the write changes only bytes 28 to
// 31.
TEST_F(BusCacheOwner, NoCopyPassesTheLineEnd)
{
    fillLine(0);
    char* next = fillLine(1);
    Access a(1, 3);
    EXPECT_EQ(control.readFromLine(a.read(0x101C), 0), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(a.data, (std::vector<uint8_t>{0x5C, 0x5D, 0x5E, 0x5F, 0, 0, 0, 0}));
    // 0xEE lies outside the fill pattern 0x40 to 0x5F, so written bytes can be told from old ones.
    std::memset(a.data.data(), 0xEE, a.data.size());
    EXPECT_EQ(control.writeToLine(a.write(0x101C), 0), Tx_Result(Tx_Result::OK));
    const char* line = control.getLineContentsForRead(0);
    EXPECT_EQ(uint8_t(line[27]), 0x5B);
    EXPECT_EQ(uint8_t(line[28]), 0xEE);
    EXPECT_EQ(uint8_t(line[31]), 0xEE);
    EXPECT_EQ(uint8_t(next[0]), 0x40);
}

// Offset 24 leaves 8 bytes, so the slave sees a single beat instead of four. Afterwards the
// caller's record again shows 4 beats with none done, although the double answered its beat.
TEST_F(BusCacheOwner, PassThroughSendsTheRestOfTheLine)
{
    Access a(4, 3);
    EXPECT_EQ(control.passThroughRead(1, a.read(0x1018)), Tx_Result(Tx_Result::OK));
    ASSERT_EQ(down[1].plains.size(), 1u);
    EXPECT_EQ(down[1].plains[0].address, 0x1018u);
    EXPECT_EQ(down[1].plains[0].beats, 1u);
    EXPECT_EQ(a.record.beatsDone, 0u);
    EXPECT_EQ(a.record.beats, 4u);
}

// A 4-beat burst of 8 bytes from 0x1000 covers exactly one line, so a single pass-through serves
// it all. The cache has to notice that the beats are already done; otherwise it would call the
// owner for each remaining beat.
TEST_F(BusCacheOwner, OwnerServingABurstByPassThroughIsCalledOnce)
{
    down[0].status = Tx_Result::OK;
    onRead = [this](uint32_t port, const pv::ReadTransaction& t) { return control.passThroughRead(port, t); };
    Route<pv::AccessRead> route(up[0]);
    EXPECT_EQ(route.access(0x1000, 4, 3), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(calls.size(), 1u);
    ASSERT_EQ(down[0].plains.size(), 1u);
    EXPECT_EQ(down[0].plains[0].beats, 4u);
    EXPECT_EQ(route.last().responses, (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(route.last().record.beatsDone, 4u);
}

// From offset 16 two beats fit, and the same two go into the line and to port 2. The latency of 2
// * 5 = 10 survives the downstream access, and the record's beat count is back at 4.
TEST_F(BusCacheOwner, WriteToLineAndPassThroughWritesBothAndKeepsTheLatency)
{
    char* line = fillLine(0);
    control.setTimingAnnotationConfig(pv::PVBusCacheTAConfig{5});
    Access a(4, 3);
    for (size_t i = 0; i < a.data.size(); ++i)
        a.data[i] = uint8_t(0xA0 + i);
    EXPECT_EQ(control.writeToLineAndPassThrough(a.write(0x1010), 0, 2), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(uint8_t(line[31]), 0xAF);
    ASSERT_EQ(down[2].plains.size(), 1u);
    EXPECT_EQ(down[2].plains[0].address, 0x1010u);
    EXPECT_EQ(down[2].plains[0].beats, 2u);
    EXPECT_EQ(a.record.timeDownstream, 10u);
    EXPECT_EQ(a.record.beats, 4u);
}

TEST_F(BusCacheOwner, BadLineOperationsAnswerTwoAndTouchNothing)
{
    build([] {
        kl::Params p;
        p.setText("line_count", "2");
        return p;
    }());
    fillLine(0);
    Access a(2, 3);
    // 0x11 is neither the line pattern nor 0, so a copy in either direction would show up.
    std::memset(a.data.data(), 0x11, a.data.size());
    // Line 1 has no storage, line 2 is past the table, port 4 does not exist.
    EXPECT_EQ(control.readFromLine(a.read(0x1000), 1), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(control.readFromLine(a.read(0x1000), 2), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(control.writeToLine(a.write(0x1000), 1), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(control.writeToLine(a.write(0x1000), 0xFFFFFFFF), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(control.writeToLineAndPassThrough(a.write(0x1000), 1, 0), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(control.writeToLineAndPassThrough(a.write(0x1000), 0, 4), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(control.passThroughRead(4, a.read(0x1000)), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(control.passThroughWrite(7, a.write(0x1000)), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(control.getLineContentsForWrite(2), nullptr);
    EXPECT_EQ(control.getLineContentsForRead(2), nullptr);
    EXPECT_EQ(control.createTransactionGenerator(4), nullptr);
    EXPECT_EQ(a.data, std::vector<uint8_t>(16, 0x11));
    EXPECT_EQ(a.record.beatsDone, 0u);
    EXPECT_EQ(a.responses, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(uint8_t(control.getLineContentsForRead(0)[0]), 0x40);
    for (const DownSlave& d : down)
        EXPECT_TRUE(d.plains.empty());
}

TEST_F(BusCacheOwner, LineStorageIsMadeOnceAndInvalidationKeepsIt)
{
    build([] {
        kl::Params p;
        p.setText("line_count", "4");
        return p;
    }());
    // Asking for read access does not create storage; null tells that the line has never been
    // written.
    EXPECT_EQ(control.getLineContentsForRead(3), nullptr);
    char* bytes = fillLine(3);
    EXPECT_EQ(control.getLineContentsForWrite(3), bytes);
    EXPECT_EQ(control.getLineContentsForRead(3), bytes);
    // Invalidation concerns hits on the line, not its memory: pointer and bytes stay as they were.
    control.invalidateLineHit(3, pv::CacheRevocation(0));
    EXPECT_EQ(control.getLineContentsForRead(3), bytes);
    EXPECT_EQ(uint8_t(bytes[31]), 0x40 + 31);
}

// Records what the cache tells an upstream master.
struct MapChanges {
    void changed(uint64_t base, uint64_t size) { seen.push_back({base, size}); }
    std::vector<std::pair<uint64_t, uint64_t>> seen;
};

// The report comes from port 3, and its range does not contain 0x9000, yet both channels are
// dropped: revocation goes by where a channel ends, not by its address. Base and size pass through
// unchanged, also to port 2, which has no channel.
TEST_F(BusCacheOwner, DownstreamMapChangeIsForwardedAndRevokesEveryChannelAtTheCache)
{
    MapChanges first, third;
    kl::bindMemberBehaviour<&MapChanges::changed>(up[0].busMapChanged, &first);
    kl::bindMemberBehaviour<&MapChanges::changed>(up[2].busMapChanged, &third);
    Route<pv::AccessRead> reads(up[0]);
    Route<pv::AccessWrite> writes(up[1]);
    reads.access(0x9000);
    writes.access(0x9000);
    ASSERT_EQ(cache->channelsAtCache(0) + cache->channelsAtCache(1), 2u);

    down[3].in.busMapChanged(0x1000, 0x2000);
    const std::vector<std::pair<uint64_t, uint64_t>> expected{{0x1000, 0x2000}};
    EXPECT_EQ(first.seen, expected);
    EXPECT_EQ(third.seen, expected);
    EXPECT_EQ(cache->channelsAtCache(0) + cache->channelsAtCache(1), 0u);
}

// The owner's revocation uses the same report path as a downstream change. The expected pair is
// base and size, starting at address 0.
TEST_F(BusCacheOwner, RevokeRoutingDecisionsCoversTheWholeRange)
{
    MapChanges first;
    kl::bindMemberBehaviour<&MapChanges::changed>(up[0].busMapChanged, &first);
    Route<pv::AccessRead> reads(up[3]);
    reads.access(0x40);
    control.revokeRoutingDecisions();
    EXPECT_EQ(first.seen, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0x80000000000}}));
    EXPECT_EQ(cache->channelsAtCache(3), 0u);
}

// The hook revokes the very channel through which it is being called. The access must still run to
// its end with OK, and the channel must be gone from the cache afterwards.
TEST_F(BusCacheOwner, RevocationFromInsideAnAccessIsSafe)
{
    onWrite = [this](uint32_t, const pv::WriteTransaction&) {
        control.revokeRoutingDecisions();
        return Tx_Result(Tx_Result::OK);
    };
    Route<pv::AccessWrite> writes(up[0]);
    EXPECT_EQ(writes.access(0x10, 2, 2), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(cache->channelsAtCache(0), 0u);
}

// The caller owns the generator. Its request goes directly to the chosen downstream port and shows
// up at no other.
TEST_F(BusCacheOwner, GeneratorsLeaveOnTheirDownstreamPort)
{
    std::unique_ptr<pv::TransactionGenerator> generator(control.createTransactionGenerator(2));
    ASSERT_NE(generator, nullptr);
    uint32_t value = 0;
    EXPECT_TRUE(generator->read32(0x500, &value));
    EXPECT_EQ(down[2].routes, 1);
    ASSERT_EQ(down[2].readEnd.seen.size(), 1u);
    EXPECT_EQ(down[2].readEnd.seen[0].address, 0x500u);
    EXPECT_EQ(down[0].routes + down[1].routes + down[3].routes, 0);
}

// Uses a master that keeps its own channels instead of the hand-built Route. A new value in
// decision has no effect by itself; the master acts on it only after its channel has been revoked
// and it asks again.
TEST_F(BusCacheOwner, RealMasterAsksAgainOnlyAfterRevocation)
{
    bindRouting();
    decision = 2;
    mastertest::WiredMaster master(cache->bus_in[0]);
    std::unique_ptr<pv::TransactionGenerator> generator(master.plain());
    uint32_t value = 0;
    EXPECT_TRUE(generator->read32(0x3000, &value));
    EXPECT_TRUE(generator->read32(0x3004, &value));
    EXPECT_EQ(routed.size(), 1u);
    EXPECT_EQ(down[2].readEnd.seen.size(), 2u);
    EXPECT_TRUE(calls.empty());

    control.revokeRoutingDecisions();
    decision = -1;
    EXPECT_TRUE(generator->read32(0x3008, &value));
    EXPECT_EQ(routed.size(), 2u);
    EXPECT_EQ(calls, (std::vector<Call>{{0, 0x3008}}));
    EXPECT_TRUE(generator->read32(0x300C, &value));
    // The fourth read reuses the channel that now ends at the cache: the owner gets another call,
    // but routeTransaction does not.
    EXPECT_EQ(routed.size(), 2u);
    EXPECT_EQ(calls.size(), 2u);

    // A map change from downstream makes the master ask again as well.
    down[0].in.busMapChanged(0x3000, 0x10);
    EXPECT_TRUE(generator->read32(0x3010, &value));
    EXPECT_EQ(routed.size(), 3u);
}

TEST_F(BusCacheOwner, ParametersGiveLineSizeAndCount)
{
    build(kl::Params());
    EXPECT_EQ(cache->lineSize(), 32u);
    EXPECT_EQ(cache->lineCount(), 0u);
    EXPECT_EQ(control.getLineContentsForWrite(0), nullptr);
    kl::Params p;
    p.setText("line_size", "0x40");
    p.setText("line_count", "8");
    build(p);
    EXPECT_EQ(cache->lineSize(), 64u);
    EXPECT_EQ(cache->lineCount(), 8u);
}

TEST(BusCacheParameters, LineSizeThatIsNotAPowerOfTwoIsFatal)
{
    // Zero has no bit set and 24 has two (16 + 8), so neither is a power of two.
    for (const char* size : {"0", "24"}) {
        kl::Params p;
        p.setText("line_size", size);
        // The statement runs in a child process, so the redirected stream buffer does not affect
        // the other tests. It is needed because the message is matched against standard error
        // only.
        EXPECT_DEATH(
            {
                // The fatal message is printed on standard output.
                std::cout.rdbuf(std::cerr.rdbuf());
                pv::BusCacheFactory* factory = pv::BusCache_GetFactory();
                delete factory->instantiate("board.l2.cache_handler", nullptr, p);
            },
            "line_size")
            << size;
    }
}

} // namespace
