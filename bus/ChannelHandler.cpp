/*
 * Relays accesses that end at an upstream channel into the downstream port, through the
 * intermediary's hooks when there is one. An access runs from `handleAccess` to `access`, which
 * either reuses the cached downstream channel or builds a fresh one and decides afterwards whether
 * to keep it. That access can call back into the same handler, so the cached channel, the list of
 * revoked channels and the counters of resets and invalidations are what `access` compares once it
 * returns. Revocations travel between the two channels, and the reference count decides when the
 * handler deletes itself.
 */
#include "bus/ChannelHandler.h"

namespace pv {

namespace {

// Both bounds are inclusive, so a range lies inside itself. An empty `outer` holds nothing.
bool isInside(const range& inner, const range& outer)
{
    return !outer.empty() && inner.low >= outer.low && inner.high <= outer.high;
}

template <class A>
TransactionAttributes attributesOf(const Channel<A>* channel)
{
    return channel != nullptr ? channel->attributes : TransactionAttributes();
}

} // namespace

template <class A>
void ChannelHandler<A>::forward_downstream_handler_t::handleAccess(Tx_Result& result, DownstreamRequest<A>* request)
{
    if constexpr (Channel<A>::kRead)
        result = port_.doReadAccess(request);
    else
        result = port_.doWriteAccess(request);
}

template <class A>
ChannelHandler<A>::ChannelHandler(ChannelHandlerBase::Observer* owner, ChannelHandlerBase::Observer* second,
                                  Bus& downstreamPort, Channel<A>* upstream, const RemapRequest& request)
    : RemapContextTransactionGenerator(request, attributesOf(upstream)), ChannelHandlerBase(owner, second),
      forwarder_(downstreamPort), upstream_(upstream), intermediary_(request.intermediary)
{
    // The notice this asks for ends in `channelDestroyedAndEmpty`, which drops the upstream
    // channel's share of the two starting references.
    if (upstream_ != nullptr)
        upstream_->addDestroyedAndEmptyObserver(this);
}

template <class A>
ChannelHandler<A>::~ChannelHandler()
{
    if (Channel<A>* upstream = upstream_) {
        // Cleared before the calls below, so a callback arriving while the channel is being
        // revoked finds no upstream to act on.
        upstream_ = nullptr;
        upstream->removeDestroyedAndEmptyObserver(this);
        upstream->revoke(this);
    }
    revokeDownstream();
    revoked_.clear();
}

template <class A>
void ChannelHandler<A>::handleAccess(Tx_Result& result, DownstreamRequest<A>* request)
{
    // Held for the whole access: a revocation or a vanishing owner may drop the other references
    // meanwhile, and the members are still used afterwards.
    ++references_;
    if (intermediary_ != nullptr) {
        if constexpr (Channel<A>::kRead) {
            ReadTransaction transaction(request->address, request->transaction, &attributes_);
            // The hook is handed this handler as generator and gets downstream by calling `access`
            // on it. The status comes back through `result`; the returned pointer is not used.
            intermediary_->readHook(&result, request->address, &transaction, this);
        } else {
            WriteTransaction transaction(request->address, request->transaction, &attributes_);
            intermediary_->writeHook(&result, request->address, &transaction, this);
        }
    } else {
        access(result, request->address, request->transaction, false);
    }
    release();
}

template <class A>
void ChannelHandler<A>::access(Tx_Result& result, uint64_t address, TransactionRecord* record, bool keepRequest)
{
    if (aborted_) {
        result = Tx_Result(Tx_Result::ABORT);
        return;
    }
    // Wishes and windows are wiped before the request goes down and progress is reset after it, so
    // the caller sees no direct-access answer from downstream.
    if (!keepRequest) {
        record->wantDirectAccess = 0;
        record->watchWrites = 0;
        record->directWindow = range();
        record->directReadPointer = nullptr;
        record->directWritePointer = nullptr;
    }

    Channel<A>* channel = downstream_;
    const bool fresh = channel == nullptr;
    if (fresh) {
        // Its first reference is this access's; caching keeps it.
        channel = new Channel<A>(attributes_);
        channel->startRoute(&forwarder_);
        // Observing starts before the access, so a revocation in the middle of it is recorded by
        // `channelRevoked`.
        channel->addObserver(this);
    } else {
        // Keeps the cached channel alive if it is revoked and dropped during this very access.
        channel->addReference();
    }
    DownstreamRequest<A> request;
    // Rebases the offset: with upstream low 0x1000 and downstream low 0x8000, address 0x1010
    // becomes 0x8010.
    request.address = channel->downstream.low + (address - channel->upstream.low);
    request.transaction = record;
    request.channel = channel;
    // Snapshots for the fresh case. A counter that has moved by the time the access returns means
    // the new route may rest on outdated routing or state.
    const uint32_t invalidations = invalidations_;
    const uint32_t resets = resets_;
    channel->access(result, &request, false);

    if (!fresh) {
        channel->release();
    } else {
        const bool resetSeen = resets != resets_;
        // While the access ran, `downstream_` did not name this channel, so `resetOccurred` could
        // not bump it; that is made up for here.
        if (resetSeen)
            channel->bumpResetCounter(Channel<A>::kMasterReset);
        // Already revoked during the access, so just the reference is left to give back.
        if (revoked_.remove(channel)) {
            channel->release();
        } else if (downstream_ == nullptr && channel->routeState() != Channel<A>::kBuilding && !resetSeen &&
                   invalidations == invalidations_) {
            downstream_ = channel;
            channel->addRangeObserver(this);
            // The master holds a wider route than this channel serves: it must rebuild a narrower one.
            if (!window_.empty() && !isInside(window_, channel->upstream) && upstream_ != nullptr)
                upstream_->revoke(nullptr);
        } else {
            channel->revoke(this);
            channel->release();
            record->resetProgress();
        }
    }
    if (!keepRequest)
        record->resetProgress();
}

template <class A>
void ChannelHandler<A>::acquire()
{
    ++references_;
}

template <class A>
void ChannelHandler<A>::release()
{
    if (--references_ == 0)
        delete this;
}

template <class A>
void ChannelHandler<A>::restrictChannel()
{
    // The intermediary hears of the route once the decision is final and the upstream channel is
    // gone, whichever comes last. This is the case where the channel went first;
    // `channelDestroyedAndEmpty` handles the other.
    if (state_ == kUpstreamGone && intermediary_ != nullptr)
        intermediary_->channelEstablished(this);
    state_ = kFinal;
    if (upstream_ == nullptr)
        return;
    range target;
    if (downstream_ != nullptr && downstream_->routeState() != Channel<A>::kBuilding)
        target = downstream_->upstream;
    else
        target = rangeFromBaseAndSize(pageBase, 4096);
    upstream_->restrictRange(RangeRestriction{target.low, target.high, target.low});
    // Remembered so that `access` can later tell whether a newly cached channel still covers what
    // the upstream side was given.
    window_ = target;
}

template <class A>
void ChannelHandler<A>::revokeDownstream()
{
    if (Channel<A>* downstream = downstream_) {
        // Cleared first, so a nested `channelRevoked` cannot match the channel and release it a
        // second time.
        downstream_ = nullptr;
        downstream->removeRangeObserver(this);
        downstream->revoke(this);
        downstream->release();
    }
}

template <class A>
void ChannelHandler<A>::dropDownstream(Channel<A>* channel)
{
    downstream_ = nullptr;
    channel->removeRangeObserver(this);
    channel->release();
}

template <class A>
void ChannelHandler<A>::channelRevoked(Channel<A>* channel)
{
    if (channel == downstream_)
        dropDownstream(channel);
    else
        revoked_.pushBack(channel);
}

template <class A>
void ChannelHandler<A>::channelDestroyedAndEmpty(Channel<A>* channel)
{
    (void)channel;
    if (state_ != kFinal)
        state_ = kUpstreamGone;
    else if (intermediary_ != nullptr)
        intermediary_->channelEstablished(this);
    upstream_ = nullptr;
    // Must stay last, as it may delete the handler.
    release();
}

template <class A>
void ChannelHandler<A>::rangeRevoked(const range& downstreamRange)
{
    if (upstream_ != nullptr)
        upstream_->notifyRangeObservers(downstreamRange);
}

template <class A>
void ChannelHandler<A>::resetDuringAccess(bool masterReset, bool interconnectReset, bool slaveReset)
{
    if (ChannelHandlerBase::Observer* second = secondObserver())
        second->resetDuringAccess(masterReset, interconnectReset, slaveReset);
    // Read after the first call, because an owner destroyed by it has set this pointer to null.
    if (ChannelHandlerBase::Observer* owner = owningObserver())
        owner->resetDuringAccess(masterReset, interconnectReset, slaveReset);
}

template <class A>
void ChannelHandler<A>::detachIntermediary()
{
    // At zero the destructor is already running and does the cleanup itself.
    if (references_ == 0)
        return;
    intermediary_ = nullptr;
    leaveSecondObserver();
    // Revoking may end the upstream channel and with it this handler.
    if (upstream_ != nullptr)
        upstream_->revoke(nullptr);
}

template <class A>
void ChannelHandler<A>::invalidateRange(uint64_t base, uint64_t size)
{
    // Counted even if nothing is cached or the ranges do not meet, so a fresh channel whose access
    // is in progress is not cached.
    ++invalidations_;
    if (downstream_ == nullptr)
        return;
    if (!intersectRanges(rangeFromBaseAndSize(base, size), downstream_->upstream).empty())
        downstream_->revoke(nullptr);
}

template <class A>
void ChannelHandler<A>::resetOccurred()
{
    if (upstream_ != nullptr)
        upstream_->bumpResetCounter(Channel<A>::kSlaveReset);
    if (downstream_ != nullptr)
        downstream_->bumpResetCounter(Channel<A>::kMasterReset);
    // Tells an access in progress to bump its fresh channel itself and not to cache it.
    ++resets_;
}

template <class A>
void ChannelHandler<A>::ownerGone()
{
    if (references_ == 0)
        return;
    // Set before anything is revoked, so an access started by those calls already answers ABORT.
    aborted_ = true;
    intermediary_ = nullptr;
    leaveSecondObserver();
    revokeDownstream();
    // Revoking may end the upstream channel and with it this handler.
    if (upstream_ != nullptr)
        upstream_->revoke(nullptr);
}

// These pair with the `extern template` lines in the header; another access type needs both.
template class ChannelHandler<AccessRead>;
template class ChannelHandler<AccessWrite>;

} // namespace pv
