#pragma once

#include "bus/InlineVector.h"
#include "bus/Range.h"
#include "bus/Transaction.h"

#include <cstdint>
#include <type_traits>

namespace pv {

// Told by channels that upstream addresses must no longer be accessed directly,
// or that a reset happened on the route while an access was in flight.
class BusMasterObserver {
public:
    virtual void rangeRevoked(const range& upstream) = 0;
    virtual void resetDuringAccess(bool masterReset, bool interconnectReset, bool slaveReset) = 0;
    virtual ~BusMasterObserver() = default;
};

// The request that builds a channel while it travels to an end point.
template <class A>
struct DownstreamRequest {
    uint64_t address = 0;
    TransactionRecord* transaction = nullptr;
    Channel<A>* channel = nullptr;
    // Index in the route of the handler that runs next; 0 while the request travels.
    uint32_t hop = 0;

    bool done() const { return hop != 0; }
    // Makes the end point the route's last handler and performs the first access.
    Tx_Result& complete(Tx_Result& result, typename Channel<A>::Handler* endPoint);
    // Hands the access to the route's next handler.
    Tx_Result& forwardToNext(Tx_Result& result);
    // Moves the address by (newBase - low) and narrows the channel the same way.
    void restrictAndTranslate(const RangeRestriction& restriction);
};

// A reference-counted route from one master to one end point, for one window.
// The creator holds the first reference; the channel deletes itself when the
// last reference and the last access in progress are gone, revoking itself.
template <class A>
class Channel {
public:
    static_assert(std::is_same_v<A, AccessRead> || std::is_same_v<A, AccessWrite>, "a direction tag");
    static constexpr bool kRead = std::is_same_v<A, AccessRead>;

    // Everything that stands on a route.
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void handleAccess(Tx_Result& result, DownstreamRequest<A>* request) = 0;
        // The route this handler stands on now ends at an end point after it.
        virtual void routeComplete(Channel* channel) { (void)channel; }
    };

    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void channelRevoked(Channel* channel) = 0;
        // After restrictRange narrowed the channel; the windows before it are given.
        virtual void channelChanged(Channel* channel, const range& oldUpstream, const range& oldDownstream)
        {
            (void)channel;
            (void)oldUpstream;
            (void)oldDownstream;
        }
    };

    class DestroyedAndEmptyObserver {
    public:
        virtual ~DestroyedAndEmptyObserver() = default;
        virtual void channelDestroyedAndEmpty(Channel* channel) = 0;
    };

    enum RouteState : uint32_t { kBuilding = 0, kProvisional = 1, kComplete = 2 };
    enum ResetCounter : unsigned { kMasterReset = 0, kInterconnectReset = 1, kSlaveReset = 2 };

    explicit Channel(const TransactionAttributes& attributes = TransactionAttributes()) : attributes(attributes) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Windows: downstream address = address - upstream.low + downstream.low.
    range upstream = wholeAddressSpace();
    range downstream = wholeAddressSpace();
    // One byte per operation code: low 6 bits the operation used on the route, top 2 a keep-mask
    // for the record's response bits 3:2. Null for none.
    const uint8_t* operationTable = nullptr;
    TransactionAttributes attributes;
    // The page base of the access as a mapper translated it.
    uint64_t pageBase = 0;
    // Cleared when a revocation covered the whole channel.
    bool valid = true;
    // The end point handed out usable direct pointers.
    bool directGranted = false;
    // When false, direct pointers of the other direction are withdrawn after each access.
    bool otherDirectionDirectAllowed = true;

    // References and accesses in progress.
    void addReference() { ++references_; }
    bool release()
    {
        if (references_ > 1) {
            --references_;
            return false;
        }
        return releaseLast();
    }
    uint32_t references() const { return references_; }
    uint32_t accessesInProgress() const { return pins_; }

    // Three 16-bit wrapping counters: master, interconnect, slave, lowest first.
    uint64_t resetWord() const { return resetWord_; }
    uint16_t resetCount(ResetCounter counter) const { return uint16_t(resetWord_ >> (16 * counter)); }
    void bumpResetCounter(ResetCounter counter);

    // Route building.
    void startRoute(Handler* starter);
    void pushHandler(Handler* handler);
    void setEndPoint(Handler* handler);
    void clearRoute();
    // The end point leaves a complete route, which is building again in front of it.
    void dropEndPoint();
    RouteState routeState() const { return routeState_; }
    size_t handlerCount() const { return handlers_.size(); }
    Handler* handler(size_t i) const { return i < handlers_.size() ? handlers_[i] : nullptr; }
    void restrictRange(const RangeRestriction& restriction);

    // One access over the established route. `intermediate` leaves the record's
    // direct-access members as the route left them.
    Tx_Result& access(Tx_Result& out, DownstreamRequest<A>* request, bool intermediate);

    // Observers.
    void addObserver(Observer* observer) { observers_.pushBack(observer); }
    void removeObserver(Observer* observer) { observers_.remove(observer); }
    size_t observerCount() const { return observers_.liveCount(); }
    void addDestroyedAndEmptyObserver(DestroyedAndEmptyObserver* o) { destroyedObservers_.pushBack(o); }
    void removeDestroyedAndEmptyObserver(DestroyedAndEmptyObserver* o) { destroyedObservers_.remove(o); }
    size_t destroyedAndEmptyObserverCount() const { return destroyedObservers_.liveCount(); }
    void addRangeObserver(BusMasterObserver* observer) { rangeObservers_.pushBack(observer); }
    void removeRangeObserver(BusMasterObserver* observer) { rangeObservers_.remove(observer); }
    size_t rangeObserverCount() const { return rangeObservers_.liveCount(); }

    // Revocation.
    void notifyRevoked(Observer* skip, DestroyedAndEmptyObserver* skipDestroyed);
    void revoke(Observer* skip);
    range mapDownstreamRange(const range& downstreamRange) const;
    void notifyRangeObservers(const range& downstreamRange);
    void reportResetDuringAccess(bool masterReset, bool interconnectReset, bool slaveReset);

    // Applies the operation table to the record; answers the keep-mask for response bits 3:2.
    uint8_t applyOperationTable(TransactionRecord* record) const;
    static void restoreOperation(TransactionRecord* record, uint32_t operation, uint8_t keep)
    {
        record->operation = operation;
        record->responseFlags &= uint8_t((keep << 2) | 0xF3);
    }

private:
    ~Channel() { notifyRevoked(nullptr, nullptr); }
    // The rare paths that may delete the channel stay out of line.
    [[gnu::noinline]] void destroyIfUnused();
    // release() when at most one reference is left.
    [[gnu::noinline]] bool releaseLast();
    void afterAccess(TransactionRecord* record);

    InlineVector<Handler, 3> handlers_;
    RouteState routeState_ = kBuilding;
    uint32_t references_ = 1;
    uint32_t pins_ = 0;
    uint64_t resetWord_ = 0;
    bool dying_ = false;
    InlineVector<Observer, 8> observers_;
    InlineVector<DestroyedAndEmptyObserver, 1> destroyedObservers_;
    InlineVector<BusMasterObserver, 2> rangeObservers_;
};

template <class A>
bool Channel<A>::releaseLast()
{
    if (references_ == 0)
        return false;
    --references_;
    if (references_ != 0 || pins_ != 0 || dying_)
        return false;
    dying_ = true;
    delete this;
    return true;
}

template <class A>
void Channel<A>::destroyIfUnused()
{
    if (references_ == 0 && pins_ == 0 && !dying_) {
        dying_ = true;
        delete this;
    }
}

template <class A>
void Channel<A>::bumpResetCounter(ResetCounter counter)
{
    const unsigned shift = 16 * counter;
    const uint64_t field = ((resetWord_ >> shift) + 1) & 0xFFFF;
    resetWord_ = (resetWord_ & ~(uint64_t(0xFFFF) << shift)) | field << shift;
}

template <class A>
void Channel<A>::startRoute(Handler* starter)
{
    handlers_.clear();
    handlers_.pushBack(starter);
    routeState_ = kProvisional;
}

template <class A>
void Channel<A>::pushHandler(Handler* handler)
{
    if (routeState_ == kProvisional) {
        handlers_.clear();
        routeState_ = kBuilding;
    }
    handlers_.pushBack(handler);
}

template <class A>
void Channel<A>::setEndPoint(Handler* handler)
{
    if (routeState_ == kComplete && !handlers_.empty()) {
        handlers_.popBack();
    } else if (routeState_ == kProvisional) {
        handlers_.clear();
    }
    handlers_.pushBack(handler);
    routeState_ = kComplete;
    for (size_t i = 0; i + 1 < handlers_.size(); ++i)
        handlers_[i]->routeComplete(this);
}

template <class A>
void Channel<A>::clearRoute()
{
    handlers_.clear();
    routeState_ = kBuilding;
}

template <class A>
void Channel<A>::dropEndPoint()
{
    if (routeState_ != kComplete)
        return;
    handlers_.popBack();
    routeState_ = kBuilding;
}

template <class A>
void Channel<A>::restrictRange(const RangeRestriction& restriction)
{
    if (upstream.empty())
        return;
    const range oldUpstream = upstream;
    const range oldDownstream = downstream;
    const range cut = intersectRanges(downstream, range{restriction.low, restriction.high});
    if (cut.empty()) {
        upstream = range();
        downstream = range();
    } else {
        upstream =
            range{cut.low + (oldUpstream.low - oldDownstream.low), cut.high + (oldUpstream.low - oldDownstream.low)};
        downstream = range{cut.low + (restriction.newBase - restriction.low),
                           cut.high + (restriction.newBase - restriction.low)};
    }
    observers_.forEach([&](Observer* o) { o->channelChanged(this, oldUpstream, oldDownstream); });
}

template <class A>
uint8_t Channel<A>::applyOperationTable(TransactionRecord* record) const
{
    // Codes above the table's 24 entries pass unchanged.
    const uint32_t code = record->operationCode();
    if (operationTable == nullptr || code >= kHQXOperationCount)
        return 3;
    const uint8_t entry = operationTable[code];
    record->operation = entry & kOperationCodeMask;
    return entry >> 6;
}

template <class A>
Tx_Result& Channel<A>::access(Tx_Result& out, DownstreamRequest<A>* request, bool intermediate)
{
    TransactionRecord* record = request->transaction;
    const uint64_t resetsBefore = resetWord_;
    const uint32_t operation = record->operation;
    const uint8_t keep = applyOperationTable(record);
    ++pins_;
    request->hop = 1;
    if (Handler* head = handler(0))
        head->handleAccess(out, request);
    else
        out = Tx_Result(Tx_Result::UNDEFINED);
    restoreOperation(record, operation, keep);
    const uint64_t changed = resetWord_ ^ resetsBefore;
    if (changed != 0) {
        const bool master = (changed & 0xFFFF) != 0;
        const bool interconnect = (changed & 0xFFFF0000) != 0;
        const bool slave = (changed & 0xFFFF00000000) != 0;
        // A master and a slave reset together are a whole-system reset: nobody is told.
        if (master != slave)
            reportResetDuringAccess(master, interconnect, slave);
        else if (!master && interconnect)
            reportResetDuringAccess(false, true, false);
        out = Tx_Result(Tx_Result::RESET_OCCURRED);
    } else if (!intermediate) {
        afterAccess(record);
    }
    --pins_;
    if (references_ == 0 && pins_ == 0)
        destroyIfUnused();
    return out;
}

template <class A>
void Channel<A>::afterAccess(TransactionRecord* record)
{
    if (!record->wantDirectAccess || record->directWindow.empty()) {
        record->directWindow = range();
        record->directReadPointer = nullptr;
        record->directWritePointer = nullptr;
        record->metadataWindow.reset();
        return;
    }
    // A route without its end point yet grants nothing.
    if (routeState_ != kComplete) {
        record->resetProgress();
        return;
    }
    if (!otherDirectionDirectAllowed) {
        bool ownPointer;
        if (kRead) {
            record->directWritePointer = nullptr;
            record->writeServedDirectly = 0;
            ownPointer = record->directReadPointer != nullptr;
        } else {
            record->directReadPointer = nullptr;
            record->readServedDirectly = 0;
            ownPointer = record->directWritePointer != nullptr;
        }
        if (!ownPointer)
            record->metadataWindow.reset();
    }
    record->mapToUpstream(*this);
    if ((record->directReadPointer != nullptr || record->directWritePointer != nullptr) &&
        !record->directWindow.empty())
        directGranted = true;
}

template <class A>
void Channel<A>::notifyRevoked(Observer* skip, DestroyedAndEmptyObserver* skipDestroyed)
{
    observers_.remove(skip);
    destroyedObservers_.remove(skipDestroyed);
    while (Observer* o = observers_.popBackLive())
        o->channelRevoked(this);
    if (pins_ != 0)
        return;
    while (DestroyedAndEmptyObserver* o = destroyedObservers_.popBackLive())
        o->channelDestroyedAndEmpty(this);
}

template <class A>
void Channel<A>::revoke(Observer* skip)
{
    addReference();
    notifyRevoked(skip, nullptr);
    release();
}

template <class A>
range Channel<A>::mapDownstreamRange(const range& downstreamRange) const
{
    if (upstream.empty())
        return upstream;
    const range cut = intersectRanges(downstreamRange, downstream);
    if (cut.empty())
        return range();
    const uint64_t shift = upstream.low - downstream.low;
    return range{cut.low + shift, cut.high + shift};
}

template <class A>
void Channel<A>::notifyRangeObservers(const range& downstreamRange)
{
    if (!valid)
        return;
    const range mapped = mapDownstreamRange(downstreamRange);
    if (mapped.empty())
        return;
    addReference();
    rangeObservers_.forEach([&](BusMasterObserver* o) { o->rangeRevoked(mapped); });
    if (mapped == wholeAddressSpace() || mapped.high - mapped.low == upstream.high - upstream.low)
        valid = false;
    release();
}

template <class A>
void Channel<A>::reportResetDuringAccess(bool masterReset, bool interconnectReset, bool slaveReset)
{
    addReference();
    rangeObservers_.forEach(
        [&](BusMasterObserver* o) { o->resetDuringAccess(masterReset, interconnectReset, slaveReset); });
    release();
}

template <class A>
Tx_Result& DownstreamRequest<A>::complete(Tx_Result& result, typename Channel<A>::Handler* endPoint)
{
    const uint32_t operation = transaction->operation;
    const uint8_t keep = channel->applyOperationTable(transaction);
    const bool emptyWindow = channel->upstream.empty();
    channel->setEndPoint(endPoint);
    hop = 1;
    channel->handler(0)->handleAccess(result, this);
    // A channel narrowed to nothing keeps no route.
    if (emptyWindow)
        channel->clearRoute();
    Channel<A>::restoreOperation(transaction, operation, keep);
    return result;
}

template <class A>
Tx_Result& DownstreamRequest<A>::forwardToNext(Tx_Result& result)
{
    typename Channel<A>::Handler* next = channel->handler(hop);
    if (next == nullptr) {
        result = Tx_Result(Tx_Result::UNDEFINED);
        return result;
    }
    ++hop;
    next->handleAccess(result, this);
    return result;
}

template <class A>
void DownstreamRequest<A>::restrictAndTranslate(const RangeRestriction& restriction)
{
    address += restriction.newBase - restriction.low;
    channel->restrictRange(restriction);
}

template <class A>
void MetadataWindow::mapToUpstream(const Channel<A>& channel)
{
    mapToUpstream(channel.downstream.low, channel.downstream.high, channel.upstream.low);
}

template <class A>
void TransactionRecord::mapToUpstream(const Channel<A>& channel)
{
    mapToUpstream(channel.downstream.low, channel.downstream.high, channel.upstream.low);
}

} // namespace pv
