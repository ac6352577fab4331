#include "bus/ChannelHandler.h"

#include "tests/bus/MasterTestBench.h"
#include "tests/bus/PortTestDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mastertest::EndSlave;
using pv::range;
using pv::Tx_Result;
using ReadChannel = pv::Channel<pv::AccessRead>;
using ReadHandler = pv::ChannelHandler<pv::AccessRead>;
using WriteHandler = pv::ChannelHandler<pv::AccessWrite>;

// A mapper as far as channel handlers go: every route it builds ends at a new handler that forwards to its
// downstream port. A page may be moved elsewhere first, as a remap decision does.
class TestMapper : public pv::ChannelHandlerBase::Observer {
public:
    explicit TestMapper(pv::Bus& downstream) : downstream_(downstream)
    {
        kl::bindMemberBehaviour<&TestMapper::routeRead>(in.doReadAccess, this);
        kl::bindMemberBehaviour<&TestMapper::routeWrite>(in.doWriteAccess, this);
    }

    void resetDuringAccess(bool master, bool interconnect, bool slave) override
    {
        resets.push_back(std::string(master ? "M" : "-") + (interconnect ? "I" : "-") + (slave ? "S" : "-"));
    }

    Tx_Result routeRead(pv::DownstreamRequest<pv::AccessRead>* request) { return route(request); }
    Tx_Result routeWrite(pv::DownstreamRequest<pv::AccessWrite>* request) { return route(request); }

    template <class F>
    void eachHandler(F f)
    {
        forEachHandler(f);
    }

    pv::Bus in;
    int decisions = 0;
    // Where the page at 0 goes; the identity when 0.
    uint64_t movePageTo = 0;
    pv::RemapTransactionIntermediary* intermediary = nullptr;
    std::vector<std::string> resets;
    ReadHandler* lastReadHandler = nullptr;

private:
    template <class A>
    Tx_Result route(pv::DownstreamRequest<A>* request)
    {
        ++decisions;
        const uint64_t page = request->address & ~uint64_t(0xFFF);
        bustest::PlainRemapRequest remap(request->address, &request->channel->attributes);
        remap.pageBase = movePageTo != 0 ? movePageTo : page;
        remap.intermediary = intermediary;
        request->restrictAndTranslate(pv::RangeRestriction{page, page | 0xFFF, remap.pageBase});
        auto* handler = new pv::ChannelHandler<A>(this, intermediary ? intermediary->state() : nullptr, downstream_,
                                                  request->channel, remap);
        if constexpr (pv::Channel<A>::kRead)
            lastReadHandler = handler;
        Tx_Result result;
        if (request->channel->upstream.empty()) {
            request->complete(result, handler);
        } else {
            request->channel->setEndPoint(handler);
            request->channel->access(result, request, true);
        }
        handler->restrictChannel();
        handler->release();
        return result;
    }

    pv::Bus& downstream_;
};

// A master that keeps one channel and asks for direct access on every access.
template <class A>
class TestMaster : public pv::Channel<A>::Observer, public pv::BusMasterObserver {
public:
    explicit TestMaster(pv::Bus& port) : port_(port) {}
    ~TestMaster() override { drop(); }

    Tx_Result access(uint64_t address)
    {
        record = pv::TransactionRecord();
        record.beats = 1;
        record.width = 2;
        data.assign(4, 0);
        record.data = data.data();
        record.wantDirectAccess = 1;
        pv::DownstreamRequest<A> request;
        request.transaction = &record;
        Tx_Result result;
        if (channel_ != nullptr && channel_->routeState() == pv::Channel<A>::kComplete &&
            address >= channel_->upstream.low && address <= channel_->upstream.high) {
            request.address = channel_->downstream.low + (address - channel_->upstream.low);
            request.channel = channel_;
            return channel_->access(result, &request, false);
        }
        drop();
        ++routes;
        channel_ = new pv::Channel<A>();
        channel_->addObserver(this);
        channel_->addRangeObserver(this);
        if (emptyChannels)
            channel_->restrictRange(pv::RangeRestriction{1, 0, 0});
        request.address = address;
        request.channel = channel_;
        if constexpr (pv::Channel<A>::kRead)
            return port_.doReadAccess(&request);
        else
            return port_.doWriteAccess(&request);
    }

    void drop()
    {
        if (pv::Channel<A>* channel = channel_) {
            channel_ = nullptr;
            channel->removeObserver(this);
            channel->removeRangeObserver(this);
            channel->release();
        }
    }

    void channelRevoked(pv::Channel<A>* channel) override
    {
        ++revocations;
        if (channel == channel_) {
            channel_ = nullptr;
            channel->removeRangeObserver(this);
            channel->release();
        }
    }
    void rangeRevoked(const range& upstream) override { ranges.push_back(upstream); }
    void resetDuringAccess(bool, bool, bool) override { ++resetReports; }

    pv::Channel<A>* channel() const { return channel_; }

    pv::TransactionRecord record;
    std::vector<uint8_t> data;
    int routes = 0;
    int revocations = 0;
    int resetReports = 0;
    std::vector<range> ranges;
    // Channels narrowed to nothing before they are routed: never cached.
    bool emptyChannels = false;

private:
    pv::Bus& port_;
    pv::Channel<A>* channel_ = nullptr;
};

struct Bench {
    Bench()
    {
        memory.pageSized = true;
        // The memory grants its page for direct reads whenever asked.
        memory.readEnd.onRecord = [this](pv::TransactionRecord& r) {
            wishes.push_back(r.wantDirectAccess);
            if (r.wantDirectAccess) {
                r.directWindow = range{0, 0xFFF};
                r.directReadPointer = hostPage;
                r.readServedDirectly = 1;
            }
        };
    }

    size_t handlers() const { return mapper.handlerCount(); }

    uint8_t hostPage[4096] = {};
    EndSlave memory;
    TestMapper mapper{memory.in};
    TestMaster<pv::AccessRead> master{mapper.in};
    std::vector<uint8_t> wishes;
};

TEST(ChannelHandler, NoDirectPointerReachesTheMaster)
{
    Bench b;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(b.master.access(0x1010).status(), Tx_Result::OK);
        EXPECT_EQ(b.master.data, (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
        EXPECT_EQ(b.master.record.directReadPointer, nullptr);
        EXPECT_EQ(b.master.record.directWritePointer, nullptr);
        EXPECT_TRUE(b.master.record.directWindow.empty());
        EXPECT_EQ(b.master.record.readServedDirectly, 0);
    }
    EXPECT_EQ(b.wishes, (std::vector<uint8_t>{0, 0}));
    EXPECT_FALSE(b.master.channel()->directGranted);
}

TEST(ChannelHandler, AccessesShareOneDownstreamChannel)
{
    Bench b;
    b.master.access(0x1010);
    ReadHandler* handler = b.mapper.lastReadHandler;
    ASSERT_NE(handler->downstreamChannel(), nullptr);
    ReadChannel* downstream = handler->downstreamChannel();
    EXPECT_EQ(handler->decisionState(), ReadHandler::kFinal);
    EXPECT_EQ(handler->window(), (range{0x1000, 0x1FFF}));
    EXPECT_EQ(b.master.channel()->upstream, (range{0x1000, 0x1FFF}));
    EXPECT_EQ(handler->references(), 1u);

    b.master.access(0x1020);
    b.master.access(0x1FFC);
    EXPECT_EQ(b.master.data, (std::vector<uint8_t>{0xFC, 0xFD, 0xFE, 0xFF}));
    EXPECT_EQ(b.mapper.decisions, 1);
    EXPECT_EQ(b.memory.routes, 1);
    EXPECT_EQ(handler->downstreamChannel(), downstream);
    EXPECT_EQ(b.memory.readEnd.seen.size(), 3u);

    // Another page is another route, another handler.
    b.master.access(0x2000);
    EXPECT_EQ(b.mapper.decisions, 2);
    EXPECT_EQ(b.handlers(), 1u);
}

TEST(ChannelHandler, AResetDuringANewChannelsAccessLeavesItUncached)
{
    Bench b;
    bool resetOnce = true;
    b.memory.readEnd.during = [&] {
        if (resetOnce) {
            resetOnce = false;
            b.mapper.eachHandler([](pv::ChannelHandlerBase* h) { h->resetOccurred(); });
        }
    };
    EXPECT_EQ(b.master.access(0x1010).status(), Tx_Result::RESET_OCCURRED);
    ReadHandler* handler = b.mapper.lastReadHandler;
    EXPECT_EQ(handler->downstreamChannel(), nullptr);
    EXPECT_EQ(b.memory.routes, 1);
    EXPECT_EQ(b.memory.readEnd.channelCount(), 0u);

    // The master's channel is kept; the next access makes a downstream channel and keeps it.
    EXPECT_EQ(b.master.access(0x1014).status(), Tx_Result::OK);
    EXPECT_EQ(b.mapper.decisions, 1);
    EXPECT_EQ(b.memory.routes, 2);
    EXPECT_NE(handler->downstreamChannel(), nullptr);
    b.master.access(0x1018);
    EXPECT_EQ(b.memory.routes, 2);
}

TEST(ChannelHandler, AResetDuringACachedChannelsAccessIsReported)
{
    Bench b;
    b.master.access(0x1010);
    b.memory.readEnd.during = [&] { b.mapper.eachHandler([](pv::ChannelHandlerBase* h) { h->resetOccurred(); }); };
    EXPECT_EQ(b.master.access(0x1010).status(), Tx_Result::RESET_OCCURRED);
    // Downstream the handler is the master; upstream it is the slave.
    EXPECT_EQ(b.mapper.resets, (std::vector<std::string>{"M--"}));
    EXPECT_EQ(b.master.resetReports, 1);
}

TEST(ChannelHandler, ADownstreamRevocationArrivesUpstreamTranslated)
{
    Bench b;
    b.mapper.movePageTo = 0x3000;
    EXPECT_EQ(b.master.access(0x10000123).status(), Tx_Result::OK);
    EXPECT_EQ(b.memory.readEnd.seen.at(0).address, 0x3123u);
    EXPECT_EQ(b.master.channel()->upstream, (range{0x10000000, 0x10000FFF}));
    EXPECT_EQ(b.master.channel()->downstream, (range{0x3000, 0x3FFF}));

    b.memory.readEnd.revokeChannelsInRange(range{0x3100, 0x31FF});
    EXPECT_EQ(b.master.ranges, (std::vector<range>{{0x10000100, 0x100001FF}}));
    // A range outside the route reaches nobody.
    b.memory.readEnd.revokeChannelsInRange(range{0x5000, 0x5FFF});
    EXPECT_EQ(b.master.ranges.size(), 1u);
}

TEST(ChannelHandler, TheHandlerDiesWithItsUpstreamChannelAfterTheLastAccess)
{
    Bench b;
    b.master.access(0x1010);
    ReadHandler* handler = b.mapper.lastReadHandler;
    ASSERT_EQ(b.handlers(), 1u);
    // The master gives its channel up in the middle of an access: the handler stays until it returns.
    b.memory.readEnd.during = [&] {
        b.master.drop();
        EXPECT_EQ(b.handlers(), 1u);
        EXPECT_EQ(handler->references(), 2u);
    };
    EXPECT_EQ(b.master.access(0x1014).status(), Tx_Result::OK);
    EXPECT_EQ(b.handlers(), 0u);
    // With it went the downstream channel.
    EXPECT_EQ(b.memory.readEnd.channelCount(), 0u);
}

TEST(ChannelHandler, AnAbortedHandlerAnswersAbortWithoutGoingDownstream)
{
    Bench b;
    b.master.access(0x1010);
    b.mapper.lastReadHandler->setAborted();
    EXPECT_EQ(b.master.access(0x1010).status(), Tx_Result::ABORT);
    EXPECT_EQ(b.memory.readEnd.seen.size(), 1u);
    // acquire only counts a reference.
    b.mapper.lastReadHandler->acquire();
    EXPECT_EQ(b.mapper.lastReadHandler->references(), 2u);
    b.mapper.lastReadHandler->release();
}

TEST(ChannelHandler, AnInvalidatedRangeDropsTheDownstreamChannelOnly)
{
    Bench b;
    b.master.access(0x1010);
    ReadHandler* handler = b.mapper.lastReadHandler;
    handler->invalidateRange(0x2000, 0x1000);
    EXPECT_NE(handler->downstreamChannel(), nullptr);
    handler->invalidateRange(0xFFF, 2);
    EXPECT_EQ(handler->downstreamChannel(), nullptr);
    EXPECT_EQ(b.master.revocations, 0);
    // Empty or overflowing ranges meet nothing.
    b.master.access(0x1010);
    handler->invalidateRange(0x1000, 0);
    handler->invalidateRange(~uint64_t(0), 2);
    EXPECT_NE(handler->downstreamChannel(), nullptr);
    EXPECT_EQ(b.mapper.decisions, 1);
    EXPECT_EQ(b.memory.routes, 2);
}

TEST(ChannelHandler, ANarrowerDownstreamChannelMakesTheMasterRebuildItsRoute)
{
    Bench b;
    b.master.access(0x1010);
    ReadHandler* handler = b.mapper.lastReadHandler;
    EXPECT_EQ(handler->window(), (range{0x1000, 0x1FFF}));

    // The memory now serves 1 KiB routes; the next downstream channel covers less than the master's route.
    b.memory.narrow = [](uint64_t address) {
        const uint64_t base = address & ~uint64_t(0x3FF);
        return pv::RangeRestriction{base, base + 0x3FF, base};
    };
    handler->invalidateRange(0x1000, 1);
    EXPECT_EQ(b.master.access(0x1010).status(), Tx_Result::OK);
    EXPECT_EQ(b.master.revocations, 1);
    EXPECT_EQ(b.master.channel(), nullptr);

    b.master.access(0x1010);
    EXPECT_EQ(b.mapper.decisions, 2);
    EXPECT_EQ(b.master.channel()->upstream, (range{0x1000, 0x13FF}));
    EXPECT_EQ(b.mapper.lastReadHandler->window(), (range{0x1000, 0x13FF}));
    EXPECT_EQ(b.handlers(), 1u);
}

TEST(ChannelHandler, AChannelWithoutAWindowIsServedOnceAndNotKept)
{
    Bench b;
    b.master.emptyChannels = true;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(b.master.access(0x1010).status(), Tx_Result::OK);
        EXPECT_EQ(b.master.data, (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
        EXPECT_EQ(b.master.channel()->routeState(), ReadChannel::kBuilding);
        EXPECT_EQ(b.mapper.decisions, i);
        // The previous channel went with the previous handler.
        EXPECT_EQ(b.handlers(), 1u);
    }
    b.master.drop();
    EXPECT_EQ(b.handlers(), 0u);
}

// An intermediary that counts what it sees and performs every access through the generator.
class CountingIntermediary : public pv::RemapTransactionIntermediary {
public:
    Tx_Result* readHook(Tx_Result* result, uint64_t address, pv::ReadTransaction* transaction,
                        pv::RemapContextTransactionGenerator* generator) override
    {
        ++reads;
        flagsSeen = generator->transactionAttributes().flags;
        generator->access(*result, address, transaction->getRecord(), false);
        return result;
    }
    Tx_Result* writeHook(Tx_Result* result, uint64_t address, pv::WriteTransaction* transaction,
                         pv::RemapContextTransactionGenerator* generator) override
    {
        ++writes;
        generator->access(*result, address, transaction->getRecord(), false);
        return result;
    }
    void channelEstablished(pv::RemapContextTransactionGenerator*) override { ++established; }

    int reads = 0;
    int writes = 0;
    int established = 0;
    uint32_t flagsSeen = 0;
};

TEST(ChannelHandler, AnIntermediarySeesEveryAccessUntilItGoes)
{
    Bench b;
    auto* intermediary = new CountingIntermediary;
    b.mapper.intermediary = intermediary;
    b.master.access(0x1010);
    b.master.access(0x1014);
    TestMaster<pv::AccessWrite> writer(b.mapper.in);
    writer.access(0x1010);
    EXPECT_EQ(intermediary->reads, 2);
    EXPECT_EQ(intermediary->writes, 1);
    EXPECT_EQ(intermediary->state()->handlerCount(), 2u);
    EXPECT_EQ(b.master.data, (std::vector<uint8_t>{0x14, 0x15, 0x16, 0x17}));

    // Its going revokes both routes; they are rebuilt through the mapper without it.
    b.mapper.intermediary = nullptr;
    delete intermediary;
    EXPECT_EQ(b.master.revocations, 1);
    EXPECT_EQ(writer.revocations, 1);
    EXPECT_EQ(b.handlers(), 0u);
    b.master.access(0x1010);
    EXPECT_EQ(b.mapper.decisions, 3);
    EXPECT_EQ(b.handlers(), 1u);
}

TEST(ChannelHandler, TheIntermediaryHearsOfAFinalDecisionAfterTheUpstreamChannelDied)
{
    Bench b;
    CountingIntermediary intermediary;
    b.mapper.intermediary = &intermediary;
    b.master.access(0x1010);
    EXPECT_EQ(intermediary.established, 0);
    b.master.drop();
    EXPECT_EQ(intermediary.established, 1);
    EXPECT_EQ(intermediary.state()->handlerCount(), 0u);
}

TEST(ChannelHandler, TheRegistryReusesFreedPlaces)
{
    struct Dummy : pv::ChannelHandlerBase {
        using ChannelHandlerBase::ChannelHandlerBase;
        void detachIntermediary() override {}
        void invalidateRange(uint64_t, uint64_t) override {}
        void resetOccurred() override {}
        void ownerGone() override {}
    };
    pv::ChannelHandlerBase::Observer registry;
    std::vector<std::unique_ptr<Dummy>> handlers;
    for (int i = 0; i < 6; ++i)
        handlers.push_back(std::make_unique<Dummy>(&registry, nullptr));
    EXPECT_EQ(registry.handlerCount(), 6u);
    handlers[1].reset();
    handlers[4].reset();
    std::vector<pv::ChannelHandlerBase*> walked;
    registry.forEachHandler([&](pv::ChannelHandlerBase* h) { walked.push_back(h); });
    EXPECT_EQ(walked, (std::vector<pv::ChannelHandlerBase*>{handlers[0].get(), handlers[2].get(), handlers[3].get(),
                                                            handlers[5].get()}));
    // The last freed place is taken first.
    handlers[1] = std::make_unique<Dummy>(&registry, nullptr);
    EXPECT_EQ(registry.handlerAt(4), handlers[1].get());
    handlers[4] = std::make_unique<Dummy>(&registry, nullptr);
    EXPECT_EQ(registry.handlerAt(1), handlers[4].get());
    EXPECT_EQ(registry.handlerCount(), 6u);

    // Removal during a walk is skipped over.
    walked.clear();
    registry.forEachHandler([&](pv::ChannelHandlerBase* h) {
        walked.push_back(h);
        if (h == handlers[0].get())
            handlers[2].reset();
    });
    EXPECT_EQ(walked.size(), 5u);

    // A handler that outlives its registry forgets it.
    auto* early = new pv::ChannelHandlerBase::Observer;
    Dummy survivor(early, &registry);
    delete early;
    EXPECT_EQ(survivor.owningObserver(), nullptr);
    EXPECT_EQ(survivor.secondObserver(), &registry);
}

} // namespace
