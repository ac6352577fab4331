/*
 * Caches the channels that earlier accesses of a bus master built, so that a repeated address
 * skips route building. An access picks the address map of its attributes, tries the channel that
 * covers the address, and otherwise builds a new one, which sits in pending_ until its first
 * access returns. A map owns one reference per cached channel and hears of revocations as an
 * observer, so a channel can leave its map in the middle of an access.
 */
#include "bus/MasterChannelCache.h"

namespace pv {

template <class A>
ChannelAddressMap<A>::~ChannelAddressMap()
{
    while (!routes_.empty()) {
        Channel<A>* channel = routes_.begin()->second;
        erase(routes_.begin());
        // Both observers are detached before the reference goes, because the channel may live on
        // elsewhere and must not call back into a destroyed map.
        channel->removeObserver(this);
        channel->removeRangeObserver(observer_);
        channel->release();
    }
}

template <class A>
void ChannelAddressMap<A>::channelRevoked(Channel<A>* channel)
{
    // Keyed by the upper end it had when cached; a later narrowing may have moved it.
    auto it = routes_.find(channel->upstream.high);
    if (it == routes_.end() || it->second != channel) {
        // The key no longer leads to the channel, so the whole map is searched by pointer.
        it = routes_.begin();
        while (it != routes_.end() && it->second != channel)
            ++it;
    }
    if (it == routes_.end())
        return;
    // The channel leaves the map before the observer is told, so a lookup made from rangeRevoked()
    // cannot return it.
    erase(it);
    const range revoked = channel->upstream;
    if (observer_ != nullptr) {
        channel->removeRangeObserver(observer_);
        if (!revoked.empty())
            observer_->rangeRevoked(revoked);
    }
    channel->release();
}

template <class A>
void ChannelAddressMap<A>::erase(typename std::map<uint64_t, Channel<A>*>::iterator it)
{
    // Otherwise find() could answer with a channel whose reference the map has given up.
    if (it->second == last_)
        last_ = nullptr;
    routes_.erase(it);
}

template <class A>
Channel<A>* ChannelAddressMap<A>::find(uint64_t address) const
{
    if (last_ != nullptr && last_->upstream.low <= address && address <= last_->upstream.high)
        return last_;
    // The first key at or above the address is the only candidate. With windows [0x1000, 0x1FFF]
    // and [0x3000, 0x3FFF], 0x1800 finds key 0x1FFF and hits, while 0x2800 finds key 0x3FFF, whose
    // low end lies above it, and misses.
    const auto it = routes_.lower_bound(address);
    // A channel narrowed after it was cached no longer reaches its key.
    if (it == routes_.end() || it->second->upstream.low > address || it->second->upstream.high < address)
        return nullptr;
    last_ = it->second;
    return last_;
}

template <class A>
bool ChannelAddressMap<A>::insert(Channel<A>* channel)
{
    if (!routes_.emplace(channel->upstream.high, channel).second)
        return false;
    channel->addObserver(this);
    if (observer_ != nullptr)
        channel->addRangeObserver(observer_);
    return true;
}

template <class A>
void ChannelAddressMap<A>::revokeRange(uint64_t lo, uint64_t hi)
{
    // The first channel ending above hi may still start at or below it. With one-page windows
    // ending at 0x1FFF, 0x2FFF and 0x3FFF and the range [0x1800, 0x2100], the end moves from key
    // 0x2FFF to 0x3FFF, so the first two are revoked.
    auto end = routes_.upper_bound(hi);
    if (end != routes_.end() && end->second->upstream.low <= hi)
        ++end;
    // The end is kept as a key and the start is looked up again each round, because observers
    // called below may change the map and invalidate iterators.
    const uint64_t endKey = end == routes_.end() ? 0 : end->first;
    const bool toTheEnd = end == routes_.end();
    for (;;) {
        auto start = routes_.lower_bound(lo);
        if (start == routes_.end() || (!toTheEnd && start->first >= endKey))
            break;
        Channel<A>* channel = start->second;
        erase(start);
        // A reference on top of the map's keeps the channel alive while its observers drop theirs;
        // the two release() calls below give back both.
        channel->addReference();
        channel->notifyRevoked(this, nullptr);
        channel->clearRoute();
        channel->upstream = range();
        channel->downstream = range();
        if (observer_ != nullptr)
            channel->removeRangeObserver(observer_);
        channel->release();
        channel->release();
    }
    if (observer_ != nullptr)
        observer_->rangeRevoked(range{lo, hi});
}

template <class A>
void ChannelAddressMap<A>::setObserver(BusMasterObserver* observer)
{
    for (const auto& entry : routes_) {
        entry.second->removeRangeObserver(observer_);
        if (observer != nullptr)
            entry.second->addRangeObserver(observer);
    }
    observer_ = observer;
}

template <class A>
MasterChannelCache<A>::~MasterChannelCache()
{
    clear();
}

template <class A>
void MasterChannelCache<A>::clear()
{
    setObserver(nullptr);
    // Points into maps_, so it is reset before the maps are destroyed.
    lastMap_ = nullptr;
    maps_.clear();
    while (Channel<A>* channel = pending_.popBackLive())
        channel->revoke(nullptr);
}

template <class A>
ChannelAddressMap<A>& MasterChannelCache<A>::findAddressMap(const TransactionAttributes& attributes)
{
    if (lastMap_ != nullptr && lastAttributes_ == attributes)
        return *lastMap_;
    auto it = maps_.find(attributes);
    if (it == maps_.end())
        it = maps_.emplace(attributes, std::make_unique<ChannelAddressMap<A>>(observer_)).first;
    lastAttributes_ = attributes;
    lastMap_ = it->second.get();
    return *lastMap_;
}

template <class A>
ChannelAddressMap<A>* MasterChannelCache<A>::existingAddressMap(const TransactionAttributes& attributes) const
{
    const auto it = maps_.find(attributes);
    return it == maps_.end() ? nullptr : it->second.get();
}

template <class A>
ChannelLookup<A> MasterChannelCache<A>::access(typename Channel<A>::Handler* head, uint64_t address,
                                               TransactionRecord* record, const TransactionAttributes& attributes)
{
    ChannelLookup<A> answer;
    ChannelAddressMap<A>& map = findAddressMap(attributes);
    DownstreamRequest<A> request;
    request.transaction = record;

    if (Channel<A>* cached = map.find(address)) {
        // Carries the offset within the upstream window over to the downstream one: with lows
        // 0x8000 and 0x2000, address 0x8010 becomes 0x2010.
        request.address = address - cached->upstream.low + cached->downstream.low;
        request.channel = cached;
        cached->addReference();
        cached->access(answer.status, &request, false);
        // A channel revoked during its own access may die with the reference held here: never name it.
        const bool kept = cached->routeState() != Channel<A>::kBuilding && map.find(address) == cached;
        answer.channel = kept ? cached : nullptr;
        cached->release();
        return answer;
    }

    auto* channel = new Channel<A>(attributes);
    channel->startRoute(head);
    if (!unbounded_) {
        // A bounded route starts as the 4 KiB page around the address, mapped to itself: 0x12345
        // gives [0x12000, 0x12FFF].
        const uint64_t page = address & ~uint64_t(0xFFF);
        channel->upstream = range{page, page + 0xFFF};
        channel->downstream = channel->upstream;
    }
    pending_.pushBack(channel);
    channel->addObserver(&pendingWatch_);
    request.address = address;
    request.channel = channel;
    channel->access(answer.status, &request, false);
    channel->removeObserver(&pendingWatch_);

    // Gone from the list: a bus-map change revoked it while it was being built.
    const bool revoked = !pending_.remove(channel);
    // The access above may have led to another one that cached a channel for this address; that
    // one wins and the new one is dropped.
    if (Channel<A>* existing = map.find(address)) {
        channel->release();
        answer.channel = existing;
        return answer;
    }
    // A second channel under a key already taken would lose the first one's reference: it is not cached.
    if (!revoked && channel->routeState() != Channel<A>::kBuilding && map.insert(channel))
        answer.channel = channel;
    else
        channel->release();
    return answer;
}

template <class A>
void MasterChannelCache<A>::setObserver(BusMasterObserver* observer)
{
    for (auto& entry : maps_)
        entry.second->setObserver(observer);
    observer_ = observer;
}

template <class A>
void MasterChannelCache<A>::revokeRange(uint64_t lo, uint64_t hi)
{
    for (auto& entry : maps_)
        entry.second->revokeRange(lo, hi);
    // Taking a channel off the list also tells the access() still building it not to cache it,
    // since its own pending_.remove() then fails.
    while (Channel<A>* channel = pending_.popBackLive())
        channel->revoke(nullptr);
}

template <class A>
void MasterChannelCache<A>::bumpMasterResets()
{
    for (auto& entry : maps_)
        entry.second->forEachChannel([](Channel<A>* c) { c->bumpResetCounter(Channel<A>::kMasterReset); });
}

// The template bodies live here, so these instantiations supply what the header declares extern.
template class ChannelAddressMap<AccessRead>;
template class ChannelAddressMap<AccessWrite>;
template class MasterChannelCache<AccessRead>;
template class MasterChannelCache<AccessWrite>;

} // namespace pv
