#pragma once

#include "bus/Channel.h"
#include "bus/InlineVector.h"
#include "bus/Transaction.h"

#include <cstdint>
#include <map>
#include <memory>

namespace pv {

// What a cache lookup answers: the access's status and the channel that now serves the address, if any.
template <class A>
struct ChannelLookup {
    Tx_Result status;
    Channel<A>* channel = nullptr;
};

// The channels of one attribute record, keyed by the upper end of their upstream window. Owns one reference
// to each and observes it.
template <class A>
class ChannelAddressMap : public Channel<A>::Observer {
public:
    explicit ChannelAddressMap(BusMasterObserver* observer) : observer_(observer) {}
    ChannelAddressMap(const ChannelAddressMap&) = delete;
    ChannelAddressMap& operator=(const ChannelAddressMap&) = delete;
    ~ChannelAddressMap() override;

    void channelRevoked(Channel<A>* channel) override;
    void channelChanged(Channel<A>*, const range&, const range&) override {}

    // The channel whose upstream window holds the address, or null.
    Channel<A>* find(uint64_t address) const;
    // Takes over the caller's reference; false, taking nothing, when a channel holds the key already.
    bool insert(Channel<A>* channel);
    // Revokes every channel that touches [lo, hi] and tells the bus-master observer.
    void revokeRange(uint64_t lo, uint64_t hi);
    void setObserver(BusMasterObserver* observer);
    BusMasterObserver* observer() const { return observer_; }
    size_t size() const { return routes_.size(); }
    template <class F>
    void forEachChannel(F&& f) const
    {
        for (const auto& entry : routes_)
            f(entry.second);
    }

private:
    void erase(typename std::map<uint64_t, Channel<A>*>::iterator it);

    std::map<uint64_t, Channel<A>*> routes_;
    BusMasterObserver* observer_;
    // The channel found last, while the map holds it: accesses tend to stay on one page.
    mutable Channel<A>* last_ = nullptr;
};

// One direction of a bus master's routes: one address map per attribute record, plus the routes being built.
template <class A>
class MasterChannelCache {
public:
    explicit MasterChannelCache(bool unbounded) : unbounded_(unbounded) {}
    MasterChannelCache(const MasterChannelCache&) = delete;
    MasterChannelCache& operator=(const MasterChannelCache&) = delete;
    ~MasterChannelCache();

    // One access at `address`: through a cached channel, else through a new one started at `head`.
    ChannelLookup<A> access(typename Channel<A>::Handler* head, uint64_t address, TransactionRecord* record,
                            const TransactionAttributes& attributes);
    // The map of exactly these attributes, made on first use.
    ChannelAddressMap<A>& findAddressMap(const TransactionAttributes& attributes);
    ChannelAddressMap<A>* existingAddressMap(const TransactionAttributes& attributes) const;
    size_t addressMapCount() const { return maps_.size(); }

    void setObserver(BusMasterObserver* observer);
    BusMasterObserver* observer() const { return observer_; }
    // Revokes the cached channels that touch [lo, hi] and every channel being built.
    void revokeRange(uint64_t lo, uint64_t hi);
    void bumpMasterResets();
    size_t pendingCount() const { return pending_.liveCount(); }
    bool unbounded() const { return unbounded_; }
    // Drops the observer and every cached and pending channel.
    void clear();

private:
    // Watches the channels being built: one revoked meanwhile leaves `pending_` and is not cached.
    class PendingWatch : public Channel<A>::Observer {
    public:
        explicit PendingWatch(InlineVector<Channel<A>, 4>& pending) : pending_(pending) {}
        void channelRevoked(Channel<A>* channel) override { pending_.remove(channel); }

    private:
        InlineVector<Channel<A>, 4>& pending_;
    };

    std::map<TransactionAttributes, std::unique_ptr<ChannelAddressMap<A>>> maps_;
    BusMasterObserver* observer_ = nullptr;
    bool unbounded_;
    InlineVector<Channel<A>, 4> pending_;
    PendingWatch pendingWatch_{pending_};
    // The map found last: masters mostly repeat their attributes. Maps live until clear().
    TransactionAttributes lastAttributes_;
    ChannelAddressMap<A>* lastMap_ = nullptr;
};

extern template class ChannelAddressMap<AccessRead>;
extern template class ChannelAddressMap<AccessWrite>;
extern template class MasterChannelCache<AccessRead>;
extern template class MasterChannelCache<AccessWrite>;

} // namespace pv
