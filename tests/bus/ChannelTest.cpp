/*
 * Drives pv::Channel through small fakes and checks what each of them wrote to a shared text log,
 * so most tests assert order as well as outcome. A test builds a route from Step handlers, runs it
 * with DownstreamRequest::complete or Channel::access, and compares the log, the returned status
 * and the TransactionRecord. Watcher and MasterObserver record the notifications that
 * restrictions, resets and revocations send out. Channels are reference counted, so fixtures
 * declare logs, handlers and watchers before the channel where its release may still call them.
 * The last test joins end points and masters that revoke each other's channels from inside
 * notifications.
 */
#include "bus/Channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pv::range;
using pv::Tx_Result;
using ReadChannel = pv::Channel<pv::AccessRead>;
using WriteChannel = pv::Channel<pv::AccessWrite>;
using Log = std::vector<std::string>;

// Prints the bounds as hex without leading zeros, so the full space reads [0,ffffffffffffffff].
// Two 16-digit numbers, the punctuation and the terminator need 36 bytes, which fits the buffer.
std::string text(const range& r)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "[%llx,%llx]", static_cast<unsigned long long>(r.low),
                  static_cast<unsigned long long>(r.high));
    return buffer;
}

// A handler on a route: notes what it sees, then passes the access on or,
// as an end point, runs `serve` and answers `status`.
template <class A>
class Step : public pv::Channel<A>::Handler {
public:
    Step(std::string name, Log& log, bool endPoint, uint32_t status = 1)
        : name(std::move(name)), log(log), endPoint(endPoint), status(status)
    {
    }

    // The line is logged before forwarding, so a log lists handlers in route order. The operation
    // is read from the record at that moment, which is how a test sees a rewritten operation.
    void handleAccess(Tx_Result& result, pv::DownstreamRequest<A>* request) override
    {
        log.push_back(name + " op " + std::to_string(request->transaction->operation) + " hop " +
                      std::to_string(request->hop));
        if (!endPoint) {
            // The result is left exactly as the rest of the route sets it; a forwarding step adds
            // no status of its own.
            request->forwardToNext(result);
            return;
        }
        // Runs before the status is set, so a test can revoke, release or reset the channel while
        // the access is still in progress.
        if (serve)
            serve(request);
        result = Tx_Result(status);
    }
    void routeComplete(pv::Channel<A>*) override { log.push_back(name + " complete"); }

    std::string name;
    Log& log;
    bool endPoint;
    uint32_t status;
    std::function<void(pv::DownstreamRequest<A>*)> serve;
};

using ReadStep = Step<pv::AccessRead>;

// Takes both observer roles and logs them under one name, so the relative order of revocation and
// destruction can be asserted. The optional callbacks let a test change the channel from inside a
// notification.
template <class A>
class Watcher : public pv::Channel<A>::Observer, public pv::Channel<A>::DestroyedAndEmptyObserver {
public:
    Watcher(std::string name, Log& log) : name(std::move(name)), log(log) {}

    void channelRevoked(pv::Channel<A>*) override
    {
        // Logged before the callback runs, so whatever the callback triggers appears after this
        // line.
        log.push_back(name + " revoked");
        if (onRevoked)
            onRevoked();
    }
    void channelChanged(pv::Channel<A>* channel, const range& oldUp, const range& oldDown) override
    {
        // The old ranges arrive as arguments while the new ones are read from the channel, so this
        // also checks that the channel is already updated when observers are told.
        log.push_back(name + " changed " + text(oldUp) + text(oldDown) + " -> " + text(channel->upstream) +
                      text(channel->downstream));
        if (onChanged)
            onChanged();
    }
    void channelDestroyedAndEmpty(pv::Channel<A>*) override { log.push_back(name + " destroyed"); }

    std::string name;
    Log& log;
    std::function<void()> onRevoked;
    std::function<void()> onChanged;
};

using ReadWatcher = Watcher<pv::AccessRead>;

class MasterObserver : public pv::BusMasterObserver {
public:
    explicit MasterObserver(Log& log) : log(log) {}
    void rangeRevoked(const range& r) override { log.push_back("range " + text(r)); }
    // Writes one letter per flag and a dash for a clear one: master and interconnect without slave
    // gives "reset MI-".
    void resetDuringAccess(bool m, bool i, bool s) override
    {
        log.push_back(std::string("reset ") + (m ? "M" : "-") + (i ? "I" : "-") + (s ? "S" : "-"));
    }
    Log& log;
};

// A channel held by the test through one reference, released at the end.
template <class A>
struct Held {
    // A new channel starts with one reference, and that is the one the destructor gives back.
    pv::Channel<A>* channel = new pv::Channel<A>();
    ~Held()
    {
        // A test that drops the reference itself sets the pointer to null first or afterwards, so
        // that it is not released twice.
        if (channel != nullptr)
            channel->release();
    }
    pv::Channel<A>* operator->() const { return channel; }
};

TEST(ChannelRoute, RestrictionsCompose)
{
    Log log;
    // Declared before the channel and therefore destroyed after it: releasing the channel at the
    // end of the test still notifies this watcher.
    ReadWatcher w("w", log);
    Held<pv::AccessRead> c;
    c->addObserver(&w);
    // The three numbers are the first and last address accepted and the address the first one maps
    // to. Here 0x1000 maps to 0x8000, so the page ends at 0x8fff downstream.
    c->restrictRange({0x1000, 0x1fff, 0x8000});
    EXPECT_EQ(c->upstream, (range{0x1000, 0x1fff}));
    EXPECT_EQ(c->downstream, (range{0x8000, 0x8fff}));
    // A later restriction is given in the channel's current downstream addresses. 0x8800 lies
    // 0x800 into the window, so upstream starts at 0x1000 + 0x800 = 0x1800, and the 0x400 bytes
    // now map to 0x0.
    c->restrictRange({0x8800, 0x8bff, 0x0});
    EXPECT_EQ(c->upstream, (range{0x1800, 0x1bff}));
    EXPECT_EQ(c->downstream, (range{0x0, 0x3ff}));
    // A restriction wider than the channel only translates.
    c->restrictRange({0x0, 0xfff, 0x40000});
    EXPECT_EQ(c->upstream, (range{0x1800, 0x1bff}));
    EXPECT_EQ(c->downstream, (range{0x40000, 0x403ff}));
    EXPECT_EQ(log, (Log{"w changed [0,ffffffffffffffff][0,ffffffffffffffff] -> [1000,1fff][8000,8fff]",
                        "w changed [1000,1fff][8000,8fff] -> [1800,1bff][0,3ff]",
                        "w changed [1800,1bff][0,3ff] -> [1800,1bff][40000,403ff]"}));

    // Missing the window empties both; an empty channel is left alone and nobody is told.
    c->restrictRange({0x0, 0xfff, 0x0});
    EXPECT_TRUE(c->upstream.empty());
    EXPECT_TRUE(c->downstream.empty());
    log.clear();
    // Even a restriction that covers the whole space cannot bring an empty channel back.
    c->restrictRange({0x0, pv::kAddressMax, 0x0});
    EXPECT_TRUE(c->upstream.empty());
    EXPECT_TRUE(log.empty());
}

TEST(ChannelRoute, RequestTranslatesItsAddressWithTheChannel)
{
    Held<pv::AccessRead> c;
    pv::TransactionRecord record;
    pv::DownstreamRequest<pv::AccessRead> request{0x1a001010, &record, c.channel, 0};
    EXPECT_FALSE(request.done());
    // The request's address moves along with the channel: 0x1a001010 less the window base
    // 0x1a000000 gives 0x1010.
    request.restrictAndTranslate({0x1a000000, 0x1a00ffff, 0x0});
    request.restrictAndTranslate({0x1000, 0x1fff, 0x1000}); // a page of the window, untranslated
    EXPECT_EQ(request.address, 0x1010u);
    // The second restriction kept the page at offset 0x1000 of the first window, so upstream
    // shrinks to that page while the address stays 0x1010.
    EXPECT_EQ(c->upstream, (range{0x1a001000, 0x1a001fff}));
    EXPECT_EQ(c->downstream, (range{0x1000, 0x1fff}));
}

TEST(ChannelRoute, TranslationWrapsAtTheTopOfTheSpace)
{
    Held<pv::AccessRead> c;
    // Going downstream adds 0x2000 modulo 2^64: 0xFFFFFFFFFFFFF000 + 0x2000 wraps round to 0x1000.
    // Mapping back subtracts it, so 0x1800 becomes 0xFFFFFFFFFFFFF800.
    c->restrictRange({0xFFFFFFFFFFFFF000, pv::kAddressMax, 0x1000});
    EXPECT_EQ(c->upstream, (range{0xFFFFFFFFFFFFF000, pv::kAddressMax}));
    EXPECT_EQ(c->downstream, (range{0x1000, 0x1fff}));
    EXPECT_EQ(c->mapDownstreamRange({0x1800, 0x1800}), (range{0xFFFFFFFFFFFFF800, 0xFFFFFFFFFFFFF800}));
}

// One channel with four handlers to choose from. The channel is declared after the log and the
// handlers, so it is released while they still exist.
struct Route {
    Log log;
    ReadStep master{"master", log, false};
    ReadStep mapper{"mapper", log, false};
    ReadStep end{"end", log, true};
    // Answers 2 where `end` answers 1, so the status alone tells which end point served an access.
    ReadStep other{"other", log, true, 2};
    Held<pv::AccessRead> channel;
    pv::TransactionRecord record;
    pv::DownstreamRequest<pv::AccessRead> request;

    Route()
    {
        request.address = 0x1234;
        request.transaction = &record;
        request.channel = channel.channel;
    }
    std::vector<ReadStep*> handlers() const
    {
        // The cast holds because tests using this fixture put nothing but ReadStep handlers on the
        // route.
        std::vector<ReadStep*> out;
        for (size_t i = 0; i < channel->handlerCount(); ++i)
            out.push_back(static_cast<ReadStep*>(channel->handler(i)));
        return out;
    }
    Tx_Result access()
    {
        // Builds a new request for each access because the hop count advances as a request
        // travels; one that has been through `complete` no longer starts at hop 0.
        pv::DownstreamRequest<pv::AccessRead> again{0x1234, &record, channel.channel, 0};
        Tx_Result result;
        return channel->access(result, &again, false);
    }
};

TEST(ChannelRoute, ProvisionalRouteCompletedDirectlyEndsAtTheEndPointAlone)
{
    Route r;
    // The starter merely holds the place of a route. Completing it directly puts the end point in
    // its slot, so `master` never logs and `end` runs at hop 1.
    r.channel->startRoute(&r.master);
    EXPECT_EQ(r.channel->routeState(), ReadChannel::kProvisional);
    Tx_Result result;
    EXPECT_EQ(r.request.complete(result, &r.end).status(), 1u);
    EXPECT_EQ(r.handlers(), (std::vector<ReadStep*>{&r.end}));
    EXPECT_EQ(r.channel->routeState(), ReadChannel::kComplete);
    EXPECT_EQ(r.request.hop, 1u);
    r.log.clear();
    EXPECT_EQ(r.access().status(), 1u);
    EXPECT_EQ(r.log, (Log{"end op 18 hop 1"}));
}

TEST(ChannelRoute, PushedHandlerReplacesTheStarterAndHearsOfTheEndPoint)
{
    Route r;
    r.channel->startRoute(&r.master);
    // The first push takes the provisional starter's slot instead of following it, and the route
    // changes from provisional to building.
    r.channel->pushHandler(&r.mapper);
    EXPECT_EQ(r.channel->routeState(), ReadChannel::kBuilding);
    Tx_Result result;
    r.request.complete(result, &r.end);
    EXPECT_EQ(r.handlers(), (std::vector<ReadStep*>{&r.mapper, &r.end}));
    // Handlers already on the route hear that it is complete before the access runs through it,
    // and the end point itself is not told.
    EXPECT_EQ(r.log, (Log{"mapper complete", "mapper op 18 hop 1", "end op 18 hop 2"}));
    EXPECT_EQ(r.request.hop, 2u);
}

TEST(ChannelRoute, SetEndPointOnACompleteRouteReplacesTheEndPoint)
{
    Route r;
    r.channel->pushHandler(&r.mapper);
    r.channel->setEndPoint(&r.end);
    // The second call swaps the last handler rather than appending one, and the mapper is told
    // again that the route is complete.
    r.channel->setEndPoint(&r.other);
    EXPECT_EQ(r.handlers(), (std::vector<ReadStep*>{&r.mapper, &r.other}));
    EXPECT_EQ(r.log, (Log{"mapper complete", "mapper complete"}));
    r.log.clear();
    EXPECT_EQ(r.access().status(), 2u);
    EXPECT_EQ(r.log, (Log{"mapper op 18 hop 1", "other op 18 hop 2"}));

    // A handler pushed on a complete route goes after the end point.
    r.channel->pushHandler(&r.end);
    EXPECT_EQ(r.handlers(), (std::vector<ReadStep*>{&r.mapper, &r.other, &r.end}));
}

TEST(ChannelRoute, ChannelNarrowedToNothingRunsItsFirstAccessThenDropsTheRoute)
{
    Route r;
    r.channel->startRoute(&r.master);
    r.channel->pushHandler(&r.mapper);
    // Moves the channel to downstream [0, 0xfff], so the next window at 0x5000 has nothing in
    // common with it and empties it.
    r.channel->restrictRange({0x0, 0xfff, 0x0});
    r.channel->restrictRange({0x5000, 0x5fff, 0x0});
    Tx_Result result;
    // An empty channel still serves the access that completes its route, and the route is dropped
    // after that. Dropping it earlier would lose the answer to the first access.
    EXPECT_EQ(r.request.complete(result, &r.end).status(), 1u);
    EXPECT_EQ(r.log, (Log{"mapper complete", "mapper op 18 hop 1", "end op 18 hop 2"}));
    EXPECT_EQ(r.channel->handlerCount(), 0u);
    EXPECT_EQ(r.channel->routeState(), ReadChannel::kBuilding);
    // Nothing to run any more; the channel answers without a result.
    r.log.clear();
    EXPECT_EQ(r.access().status(), 0u);
    EXPECT_TRUE(r.log.empty());
}

TEST(ChannelRoute, ForwardPastTheEndOfTheRouteAnswersNoResult)
{
    Route r;
    // With no handler after it, forwarding yields status 0, which is also what a channel without
    // handlers answers.
    r.channel->setEndPoint(&r.mapper); // a forwarding handler standing last
    EXPECT_EQ(r.access().status(), 0u);
}

// The operation table rewrites the operation on the route and masks response bits 3:2.
TEST(ChannelOperationTable, OperationAndResponseMaskOnCompleteAndAccess)
{
    // `entry` packs two things. Its low six bits are the new operation; its top two bits, shifted
    // down by four, say which of response bits 3:2 survive. For 0x80 | 11 the operation becomes
    // 11, bit 3 is kept and bit 2 cleared, turning 0xFF into 0xFB.
    struct Case {
        const char* name;
        bool table;
        uint32_t operation;
        uint8_t entry;
        uint32_t seen;
        uint8_t flags;
    };
    const Case cases[] = {
        {"no table", false, 18, 0, 18, 0xFF},
        {"class 3", true, 18, 0xC0 | 0, 0, 0xFF},
        {"class 2", true, 18, 0x80 | 11, 11, 0xFB},
        {"class 1", true, 18, 0x40 | 21, 21, 0xF7},
        {"class 0", true, 18, 0x00 | 5, 5, 0xF3},
        {"code above the table", true, 40, 0x00, 40, 0xFF},
        {"only the low six bits index", true, 0x100 | 18, 0x00 | 3, 3, 0xF3},
    };
    for (const Case& c : cases) {
        // Both ways of running a route must apply the table: completing it with its first request,
        // and a later access on a finished route.
        for (bool viaAccess : {false, true}) {
            Route r;
            // Exactly 24 entries on the heap: a read past them is caught by the sanitizer.
            std::vector<uint8_t> table(pv::kHQXOperationCount, 0xC0);
            // Operation 40 has no entry of its own, so slot 0 is filled instead to keep the write
            // in bounds, and the case expects operation and flags unchanged. For 0x100 | 18 the
            // index is 18.
            table[(c.operation & 0x3F) < 24 ? (c.operation & 0x3F) : 0] = c.entry;
            if (c.table)
                r.channel->operationTable = table.data();
            uint32_t seen = 0;
            r.end.serve = [&](pv::DownstreamRequest<pv::AccessRead>* q) {
                seen = q->transaction->operation;
                // Sets every response bit, so that each bit the mask clears is visible afterwards.
                q->transaction->responseFlags = 0xFF;
            };
            r.record.operation = c.operation;
            Tx_Result result;
            if (viaAccess) {
                r.channel->setEndPoint(&r.end);
                r.access();
            } else {
                r.request.complete(result, &r.end);
            }
            EXPECT_EQ(seen, c.seen) << c.name << (viaAccess ? " access" : " complete");
            // The rewritten operation is seen by the route alone; the caller finds its own
            // operation back in the record.
            EXPECT_EQ(r.record.operation, c.operation) << c.name;
            EXPECT_EQ(r.record.responseFlags, c.flags) << c.name << (viaAccess ? " access" : " complete");
        }
    }
}

TEST(ChannelReset, CounterChangesDuringAnAccessAnswer10AndTellTheRangeObservers)
{
    // `bumps` are the counters raised while the end point serves, and `told` is what one observer
    // hears. A change in any of them answers 10, but the last two rows, where master and slave
    // change together, expect no notification.
    struct Case {
        std::vector<ReadChannel::ResetCounter> bumps;
        uint32_t status;
        Log told;
    };
    const Case cases[] = {
        {{}, 1, {}},
        {{ReadChannel::kMasterReset}, 10, {"reset M--"}},
        {{ReadChannel::kInterconnectReset}, 10, {"reset -I-"}},
        {{ReadChannel::kSlaveReset}, 10, {"reset --S"}},
        {{ReadChannel::kMasterReset, ReadChannel::kInterconnectReset}, 10, {"reset MI-"}},
        {{ReadChannel::kInterconnectReset, ReadChannel::kSlaveReset}, 10, {"reset -IS"}},
        {{ReadChannel::kMasterReset, ReadChannel::kSlaveReset}, 10, {}},
        {{ReadChannel::kMasterReset, ReadChannel::kInterconnectReset, ReadChannel::kSlaveReset}, 10, {}},
    };
    for (const Case& c : cases) {
        Route r;
        Log told;
        MasterObserver first(told);
        MasterObserver second(told);
        r.channel->addRangeObserver(&first);
        r.channel->addRangeObserver(&second);
        r.channel->setEndPoint(&r.end);
        r.end.serve = [&](pv::DownstreamRequest<pv::AccessRead>* q) {
            // Raised from inside the access, because the channel compares the counters from before
            // the route ran with those after it.
            for (auto counter : c.bumps)
                q->channel->bumpResetCounter(counter);
        };
        r.record.wantDirectAccess = 1;
        uint8_t host[4];
        r.record.directReadPointer = host;
        // Puts a direct grant in the record up front, so the test can tell whether the access
        // touched it. Only the address of `host` is used, not its contents.
        r.record.directWindow = {0, 0xFFF};
        EXPECT_EQ(r.access().status(), c.status) << c.bumps.size();
        Log expected;
        // Both observers write to the same log, so each expected line appears twice.
        for (const std::string& line : c.told) {
            expected.push_back(line);
            expected.push_back(line);
        }
        EXPECT_EQ(told, expected) << c.bumps.size();
        if (c.status == 10) {
            // The answer's direct-access members are left as the route left them.
            EXPECT_EQ(r.record.directReadPointer, host);
            EXPECT_FALSE(r.channel->directGranted);
        }
        // The next access compares against the new counters.
        r.end.serve = nullptr;
        EXPECT_EQ(r.access().status(), 1u);
    }
}

TEST(ChannelReset, CountersWrapWithinTheirSixteenBits)
{
    Held<pv::AccessRead> c;
    // 0x10000 steps bring a sixteen-bit counter back to 0. The interconnect count staying 0 shows
    // that the wrap does not carry into the neighbouring counter.
    for (int i = 0; i < 0x10000; ++i)
        c->bumpResetCounter(ReadChannel::kMasterReset);
    c->bumpResetCounter(ReadChannel::kSlaveReset);
    EXPECT_EQ(c->resetCount(ReadChannel::kMasterReset), 0);
    EXPECT_EQ(c->resetCount(ReadChannel::kInterconnectReset), 0);
    EXPECT_EQ(c->resetCount(ReadChannel::kSlaveReset), 1);
    // With the other two at zero, one slave reset shows where that counter sits in the combined
    // word: from bit 32 up.
    EXPECT_EQ(c->resetWord(), uint64_t(1) << 32);
}

// The end point hands back a window in its own addresses; the access maps it for the master.
struct Grant {
    range window;
    bool read = true;
    bool write = true;
    bool want = true;
};

// A channel that maps upstream [0x8000, 0x8fff] to downstream [0x2000, 0x2fff], ending at a step
// that hands out the given grant. Upstream is therefore downstream plus 0x6000.
template <class A>
struct WindowRoute {
    Log log;
    Step<A> end{"end", log, true};
    Held<A> channel;
    pv::TransactionRecord record;
    uint8_t host[0x1000];

    WindowRoute()
    {
        channel->restrictRange({0x8000, 0x8fff, 0x2000});
        channel->setEndPoint(&end);
    }
    Tx_Result run(const Grant& g, bool intermediate = false)
    {
        record.wantDirectAccess = g.want;
        // The grant is captured by value because the callback stays stored in `end` after `run`
        // has returned.
        end.serve = [this, g](pv::DownstreamRequest<A>* q) {
            q->transaction->directReadPointer = g.read ? host : nullptr;
            q->transaction->directWritePointer = g.write ? host : nullptr;
            q->transaction->readServedDirectly = g.read;
            q->transaction->writeServedDirectly = g.write;
            q->transaction->directWindow = g.window;
            q->transaction->metadataWindow.base = g.window.low;
            q->transaction->metadataWindow.top = g.window.high;
        };
        // The address is already a downstream one; the channel was restricted before this request
        // existed, so nothing translates it.
        pv::DownstreamRequest<A> request{0x2000, &record, channel.channel, 0};
        Tx_Result result;
        return channel->access(result, &request, intermediate);
    }
};

TEST(ChannelWindows, AGrantInTheEndPointsAddressesReachesTheMasterInItsOwn)
{
    WindowRoute<pv::AccessRead> r;
    EXPECT_EQ(r.run({{0x2000, 0x2FFF}}).status(), 1u);
    // The end point granted [0x2000, 0x2fff]; adding 0x6000 gives the master's view. The metadata
    // window is moved in the same way.
    EXPECT_EQ(r.record.directWindow, (range{0x8000, 0x8FFF}));
    EXPECT_EQ(r.record.directReadPointer, r.host);
    EXPECT_EQ(r.record.directWritePointer, r.host);
    EXPECT_EQ(r.record.metadataWindow.base, 0x8000u);
    EXPECT_TRUE(r.channel->directGranted);
}

TEST(ChannelWindows, AGrantThatMissesTheChannelIsWithdrawn)
{
    WindowRoute<pv::AccessRead> r;
    // [0x1000, 0x1fff] lies wholly below the channel's downstream range, so the overlap is empty
    // and the pointers go together with the window.
    r.run({{0x1000, 0x1FFF}});
    EXPECT_TRUE(r.record.directWindow.empty());
    EXPECT_EQ(r.record.directReadPointer, nullptr);
    EXPECT_FALSE(r.channel->directGranted);
}

TEST(ChannelWindows, WithoutARequestForDirectAccessEverythingIsCleared)
{
    Grant g{{0x2000, 0x2FFF}};
    // The end point still fills in a full grant, which proves that the channel does the clearing.
    g.want = false;
    WindowRoute<pv::AccessRead> r;
    r.run(g);
    EXPECT_TRUE(r.record.directWindow.empty());
    EXPECT_EQ(r.record.directReadPointer, nullptr);
    EXPECT_EQ(r.record.directWritePointer, nullptr);
    EXPECT_TRUE(r.record.metadataWindow.empty());
    EXPECT_FALSE(r.channel->directGranted);
}

TEST(ChannelWindows, OtherDirectionPointerWithdrawnWhenNotAllowed)
{
    WindowRoute<pv::AccessRead> read;
    // On a read channel the other direction is the write pointer, and on a write channel the read
    // pointer. The channel's own direction keeps its grant.
    read.channel->otherDirectionDirectAllowed = false;
    read.run({{0x2000, 0x2FFF}});
    EXPECT_EQ(read.record.directReadPointer, read.host);
    EXPECT_EQ(read.record.directWritePointer, nullptr);
    EXPECT_EQ(read.record.writeServedDirectly, 0);
    EXPECT_FALSE(read.record.metadataWindow.empty());
    EXPECT_TRUE(read.channel->directGranted);

    WindowRoute<pv::AccessWrite> write;
    write.channel->otherDirectionDirectAllowed = false;
    write.run({{0x2000, 0x2FFF}});
    EXPECT_EQ(write.record.directWritePointer, write.host);
    EXPECT_EQ(write.record.directReadPointer, nullptr);
    EXPECT_EQ(write.record.readServedDirectly, 0);

    // Only the other direction came back: it goes, and the metadata window with it.
    Grant g{{0x2000, 0x2FFF}};
    g.read = false;
    WindowRoute<pv::AccessRead> writeOnly;
    writeOnly.channel->otherDirectionDirectAllowed = false;
    writeOnly.run(g);
    EXPECT_EQ(writeOnly.record.directWritePointer, nullptr);
    EXPECT_TRUE(writeOnly.record.metadataWindow.empty());
    EXPECT_FALSE(writeOnly.channel->directGranted);
}

TEST(ChannelWindows, IntermediateAccessLeavesTheRecordAsTheRouteLeftIt)
{
    WindowRoute<pv::AccessRead> r;
    r.end.status = 6;
    // The end point's unusual status comes through, and the window stays in downstream addresses
    // because an intermediate access skips the mapping and clearing that follow a route.
    EXPECT_EQ(r.run({{0x2000, 0x2FFF}}, true).status(), 6u);
    EXPECT_EQ(r.record.directWindow, (range{0x2000, 0x2FFF}));
    EXPECT_FALSE(r.channel->directGranted);
}

TEST(ChannelWindows, RouteWithoutEndPointWithdrawsEverything)
{
    // Still building, and provisional (only the starter on it): neither has an end point.
    for (bool provisional : {false, true}) {
        WindowRoute<pv::AccessRead> r;
        // Removes the end point the fixture installed, so the route can be built again without
        // one.
        r.channel->clearRoute();
        if (provisional)
            r.channel->startRoute(&r.end);
        else
            r.channel->pushHandler(&r.end);
        r.run({{0x2000, 0x2FFF}});
        EXPECT_TRUE(r.record.directWindow.empty()) << provisional;
        EXPECT_EQ(r.record.directReadPointer, nullptr) << provisional;
        EXPECT_EQ(r.record.directWritePointer, nullptr) << provisional;
        EXPECT_EQ(r.record.readServedDirectly, 0) << provisional;
        EXPECT_TRUE(r.record.metadataWindow.empty()) << provisional;
        EXPECT_FALSE(r.channel->directGranted) << provisional;
    }
}

TEST(ChannelObservers, RevokeTellsEveryObserverButTheSkippedOneLastFirst)
{
    Log log;
    ReadWatcher a("a", log), b("b", log), c("c", log), d("d", log);
    ReadChannel* channel = new ReadChannel();
    channel->addObserver(&a);
    channel->addObserver(&b);
    channel->addObserver(&c);
    channel->addDestroyedAndEmptyObserver(&d);
    // The skipped observer is not told, yet it is taken off the list like the others. The
    // destroyed-and-empty observer follows once the revocation walk is over.
    channel->revoke(&b);
    EXPECT_EQ(log, (Log{"c revoked", "a revoked", "d destroyed"}));
    EXPECT_EQ(channel->observerCount(), 0u);
    EXPECT_EQ(channel->destroyedAndEmptyObserverCount(), 0u);
    log.clear();
    // Everyone was removed by the revocation, so destroying the channel has nobody left to tell.
    EXPECT_TRUE(channel->release());
    EXPECT_TRUE(log.empty());
}

TEST(ChannelObservers, RemovalDuringAChangeWalkSkipsTheRemovedObserver)
{
    Log log;
    Held<pv::AccessRead> channel;
    // These watchers are destroyed before the channel, which is declared above them. The
    // revocation at the end of the test empties the observer list first, so the final release does
    // not reach them.
    ReadWatcher a("a", log), b("b", log), c("c", log), d("d", log);
    for (ReadWatcher* w : {&a, &b, &c, &d})
        channel->addObserver(w);
    // Removes an observer the walk has not reached yet. `b` must be skipped without `c` or `d`
    // being missed or told twice.
    a.onChanged = [&] { channel->removeObserver(&b); };
    channel->restrictRange({0x0, 0xfff, 0x0});
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].substr(0, 9), "a changed");
    EXPECT_EQ(log[1].substr(0, 9), "c changed");
    EXPECT_EQ(log[2].substr(0, 9), "d changed");
    EXPECT_EQ(channel->observerCount(), 3u);
    log.clear();
    // The walk's end moved d into b's slot; revocation pops from the end.
    channel->revoke(nullptr);
    // After the gap is closed the list reads a, d, c, and popping from the end gives c, d, a.
    EXPECT_EQ(log, (Log{"c revoked", "d revoked", "a revoked"}));
}

TEST(ChannelObservers, DestroyedAndEmptyWaitsForTheAccessToEnd)
{
    Log log;
    ReadWatcher w("w", log);
    Route r;
    r.channel->addObserver(&w);
    r.channel->addDestroyedAndEmptyObserver(&w);
    r.channel->setEndPoint(&r.end);
    r.end.serve = [&](pv::DownstreamRequest<pv::AccessRead>* q) {
        q->channel->revoke(nullptr);
        log.push_back("revoked in access");
    };
    r.access();
    EXPECT_EQ(log, (Log{"w revoked", "revoked in access"}));
    // The observer is still registered after the access has returned. Its notification arrives
    // with the release of the last reference below.
    EXPECT_EQ(r.channel->destroyedAndEmptyObserverCount(), 1u);
    r.channel->release();
    r.channel.channel = nullptr;
    EXPECT_EQ(log, (Log{"w revoked", "revoked in access", "w destroyed"}));
}

TEST(ChannelObservers, ChannelReleasedInItsOwnAccessDiesWhenTheAccessEnds)
{
    Log log;
    ReadWatcher w("w", log);
    Route r;
    r.channel->addObserver(&w);
    r.channel->addDestroyedAndEmptyObserver(&w);
    r.channel->setEndPoint(&r.end);
    ReadChannel* channel = r.channel.channel;
    // The reference is now dropped by the end point, so the fixture must not release it as well.
    r.channel.channel = nullptr;
    r.end.serve = [&](pv::DownstreamRequest<pv::AccessRead>* q) {
        EXPECT_FALSE(q->channel->release()); // the access still pins it
        log.push_back("released");
        EXPECT_EQ(q->channel->accessesInProgress(), 1u);
    };
    // Made by hand because Route::access goes through the fixture's pointer, which is null by now.
    pv::DownstreamRequest<pv::AccessRead> request{0x1234, &r.record, channel, 0};
    Tx_Result result;
    EXPECT_EQ(channel->access(result, &request, false).status(), 1u);
    // Revocation and destruction come after "released": they wait until the access gives up its
    // own hold on the channel.
    EXPECT_EQ(log, (Log{"released", "w revoked", "w destroyed"}));
}

TEST(ChannelObservers, RangeNotificationsMapToUpstreamAndInvalidateWholeRevocations)
{
    // A revoked range is clipped to the downstream window and then moved up by 0x6000: [0x1000,
    // 0x20ff] clips to [0x2000, 0x20ff] and is told as [0x8000, 0x80ff]. The channel turns invalid
    // only when its whole window is covered. The last row is an empty range, low above high.
    struct Case {
        range revoked;
        Log told;
        bool valid;
    };
    // The channel: upstream [0x8000, 0x8fff] over downstream [0x2000, 0x2fff].
    const Case cases[] = {
        {{0x2100, 0x21ff}, {"range [8100,81ff]"}, true},
        {{0x1000, 0x20ff}, {"range [8000,80ff]"}, true},
        {{0x2000, 0x2fff}, {"range [8000,8fff]"}, false},
        {{0x0, pv::kAddressMax}, {"range [8000,8fff]"}, false},
        {{0x3000, 0x3fff}, {}, true},
        {{1, 0}, {}, true},
    };
    for (const Case& c : cases) {
        Log log;
        MasterObserver m(log);
        Held<pv::AccessRead> channel;
        channel->restrictRange({0x8000, 0x8fff, 0x2000});
        channel->addRangeObserver(&m);
        channel->notifyRangeObservers(c.revoked);
        EXPECT_EQ(log, c.told) << text(c.revoked);
        EXPECT_EQ(channel->valid, c.valid) << text(c.revoked);
        // An invalid channel tells nobody any more.
        log.clear();
        // Probes with one address inside the window: a valid channel must report it, an invalid
        // one must stay silent.
        channel->notifyRangeObservers({0x2000, 0x2000});
        EXPECT_EQ(log.empty(), !c.valid) << text(c.revoked);
    }
}

TEST(ChannelObservers, RangeObserverRemovingItselfDuringTheWalk)
{
    Log log;
    Held<pv::AccessRead> channel;
    struct Leaving : MasterObserver {
        using MasterObserver::MasterObserver;
        ReadChannel* channel = nullptr;
        void rangeRevoked(const range& r) override
        {
            MasterObserver::rangeRevoked(r);
            // Leaves the list while the channel is walking it; the second observer must still be
            // told in the same walk.
            channel->removeRangeObserver(this);
        }
    };
    Leaving first(log);
    first.channel = channel.channel;
    MasterObserver second(log);
    channel->addRangeObserver(&first);
    channel->addRangeObserver(&second);
    channel->notifyRangeObservers({0x10, 0x1f});
    EXPECT_EQ(log, (Log{"range [10,1f]", "range [10,1f]"}));
    EXPECT_EQ(channel->rangeObserverCount(), 1u);
}

TEST(ChannelRelease, LastReferenceDestroysAndRevokes)
{
    Log log;
    ReadWatcher w("w", log);
    ReadChannel* channel = new ReadChannel();
    // Now two references: the first release returns false and tells nobody, the second destroys
    // the channel and revokes.
    channel->addReference();
    channel->addObserver(&w);
    EXPECT_FALSE(channel->release());
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(channel->release());
    EXPECT_EQ(log, (Log{"w revoked"}));
}

// An end point in the manner of a memory page's: it lists the channels that
// end at it and revokes them, and a master that holds one reference per
// channel and drops it when the channel is revoked.
template <class A>
class ListingEndPoint : public pv::Channel<A>::Handler, public pv::Channel<A>::Observer {
public:
    // Channels keep a pointer to this handler on their route, so they are revoked before it goes
    // away.
    ~ListingEndPoint() override { revokeAll(); }

    void terminate(pv::Channel<A>* channel)
    {
        // Observing the channel keeps the list right when someone else revokes it: channelRevoked
        // then takes the entry out.
        channel->addObserver(this);
        channels.pushBack(channel);
        channel->setEndPoint(this);
    }
    void handleAccess(Tx_Result& result, pv::DownstreamRequest<A>* request) override
    {
        if (onAccess)
            onAccess(request->channel);
        result = Tx_Result(Tx_Result::OK);
    }
    void channelRevoked(pv::Channel<A>* channel) override { channels.remove(channel); }
    void revokeAll()
    {
        // Each channel leaves the list before its observers run, so a nested revocation that comes
        // back here does not meet it again.
        while (pv::Channel<A>* channel = channels.popBackLive()) {
            // A master drops its reference inside the notification, and that may be the last one.
            // The extra reference keeps the channel alive until the walk over its observers has
            // finished.
            channel->addReference();
            channel->notifyRevoked(this, nullptr);
            channel->release();
        }
    }
    void revokeRange(const range& r)
    {
        channels.forEach([&](pv::Channel<A>* channel) { channel->notifyRangeObservers(r); });
    }

    pv::InlineVector<pv::Channel<A>, 4> channels;
    std::function<void(pv::Channel<A>*)> onAccess;
};

template <class A>
class HoldingMaster : public pv::Channel<A>::Observer, public pv::BusMasterObserver {
public:
    void hold(pv::Channel<A>* channel)
    {
        // Takes over the caller's reference instead of adding one; channelRevoked is where it is
        // given back.
        channel->addObserver(this);
        channel->addRangeObserver(this);
        held.push_back(channel);
    }
    void channelRevoked(pv::Channel<A>* channel) override
    {
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (*it == channel) {
                // The entry goes before the callback runs, because the callback can revoke further
                // channels and so change this list. The iterator is not used again after this
                // point.
                held.erase(it);
                if (onRevoked)
                    onRevoked(channel);
                channel->removeRangeObserver(this);
                // Must come last, since this release may destroy the channel.
                channel->release();
                return;
            }
        }
    }
    void rangeRevoked(const range&) override { ++rangesTold; }
    void resetDuringAccess(bool, bool, bool) override {}

    std::vector<pv::Channel<A>*> held;
    std::function<void(pv::Channel<A>*)> onRevoked;
    int rangesTold = 0;
};

// Counts channels alive through their destroyed-and-empty notification.
template <class A>
struct DeathCounter : pv::Channel<A>::DestroyedAndEmptyObserver {
    void channelDestroyedAndEmpty(pv::Channel<A>*) override { ++deaths; }
    int deaths = 0;
};

TEST(ChannelRevocation, StormOverManyEndPointsAndMasters)
{
    using A = pv::AccessWrite;
    constexpr int kEndPoints = 16;
    constexpr int kMasters = 8;
    constexpr int kChannels = 600;
    std::vector<std::unique_ptr<ListingEndPoint<A>>> ends;
    for (int i = 0; i < kEndPoints; ++i)
        ends.push_back(std::make_unique<ListingEndPoint<A>>());
    // Sized once and not grown afterwards: channels keep pointers to these masters as observers,
    // and a reallocation would leave them dangling.
    std::vector<HoldingMaster<A>> masters(kMasters);
    DeathCounter<A> deaths;

    // A fixed seed gives the same sequence of picks on every run. The state must not be zero,
    // because the shifts and xors would then keep it at zero.
    uint64_t seed = 0x9E3779B97F4A7C15;
    auto random = [&seed](uint64_t n) {
        seed ^= seed >> 12;
        seed ^= seed << 25;
        seed ^= seed >> 27;
        return (seed * 0x2545F4914F6CDD1D) % n;
    };
    std::vector<pv::Channel<A>*> all;
    for (int i = 0; i < kChannels; ++i) {
        auto* channel = new pv::Channel<A>();
        // Channel i owns upstream page i and ends on downstream page i modulo 16. Channel 17 maps
        // [0x11000, 0x11fff] to [0x1000, 0x1fff] and shares its end point with channels 1 and 33.
        channel->restrictRange({uint64_t(i) << 12, (uint64_t(i) << 12) | 0xFFF, uint64_t(i % kEndPoints) << 12});
        channel->addDestroyedAndEmptyObserver(&deaths);
        masters[random(kMasters)].hold(channel); // the creator's reference moves to the master
        ends[i % kEndPoints]->terminate(channel);
        all.push_back(channel);
    }
    // Masters that, on losing one channel, revoke a neighbour from inside the notification.
    masters[0].onRevoked = [&](pv::Channel<A>*) {
        // Master 1 may have run out of channels by now. It has no callback of its own, so the
        // chain stops after one step.
        if (!masters[1].held.empty())
            masters[1].held.front()->revoke(nullptr);
    };
    // An end point whose access revokes the channel it is serving, and every channel at another end point.
    ends[3]->onAccess = [&](pv::Channel<A>* channel) {
        channel->revoke(nullptr);
        ends[4]->revokeAll();
    };
    for (auto& m : masters) {
        if (!m.held.empty()) {
            // Checked again on each pass, because an access can revoke channels and shrink the
            // list; an empty one would also make the random pick divide by zero.
            for (int k = 0; k < 3 && !m.held.empty(); ++k) {
                pv::Channel<A>* channel = m.held[random(m.held.size())];
                pv::TransactionRecord record;
                pv::DownstreamRequest<A> request{0, &record, channel, 0};
                // An access at end point 3 revokes the channel being served, and its master then
                // lets go of it. This reference keeps the pointer usable until the release below.
                channel->addReference();
                Tx_Result result;
                channel->access(result, &request, false);
                channel->release();
            }
        }
    }
    // Covers half of downstream page 0. A channel there is told of [0, 0x7ff] within its own
    // upstream page and stays valid, since its window is not wholly covered.
    for (int round = 0; round < 4; ++round)
        ends[random(kEndPoints)]->revokeRange({0x0, 0x7FF});
    for (int i = 0; i < kEndPoints; i += 2)
        ends[i]->revokeAll();
    // Has to happen while `masters` and `deaths` exist, because the revocations call into both.
    // Left to the end of the scope, the end points would be destroyed after them.
    ends.clear(); // the rest revoke theirs as they go
    // Each channel must report its end exactly once, whichever of the nested paths revoked it: a
    // lower count means a leak, a higher one a repeated notification.
    EXPECT_EQ(deaths.deaths, kChannels);
    for (auto& m : masters)
        EXPECT_TRUE(m.held.empty());
}

} // namespace
