#include "bus/RemapDecisionGroup.h"

#include "bus/ReferenceCounter.h"

namespace pv {

// Reference counted so that a callback that destroys the group during a walk leaves the lists alive
// until the walk ends.
class RemapDecisionGroup::RemapDecisionGroup_Impl
    : public kr::ReferenceCounter<RemapDecisionGroup_Impl, unsigned int, 0> {
public:
    template <class A>
    class DecisionList {
    public:
        class Decision : public kr::list_mixin<Decision, int, 1>,
                         public Channel<A>::Observer,
                         public Channel<A>::DestroyedAndEmptyObserver {
        public:
            Decision(DecisionList* list, Channel<A>* channel) : list(list), channel(channel) {}
            ~Decision() override
            {
                if (channel != nullptr)
                    channel->removeObserver(this);
                if (pinnedChannel != nullptr)
                    pinnedChannel->removeDestroyedAndEmptyObserver(this);
                this->unlink();
            }

            // Takes the channel back; the decision waits on `pending` while an access runs on it.
            void revoke()
            {
                Channel<A>* c = channel;
                this->unlink();
                c->addReference();
                c->revoke(this);
                channel = nullptr;
                if (c->accessesInProgress() == 0) {
                    c->release();
                    delete this;
                    return;
                }
                parkOn(c);
                c->release();
            }

            void channelRevoked(Channel<A>* revoked) override
            {
                channel = nullptr;
                this->unlink();
                if (revoked->accessesInProgress() != 0) {
                    parkOn(revoked);
                    return;
                }
                forget();
            }
            void channelDestroyedAndEmpty(Channel<A>*) override
            {
                pinnedChannel = nullptr;
                this->unlink();
                forget();
            }

            DecisionList* list;
            Channel<A>* channel;
            Channel<A>* pinnedChannel = nullptr;

        private:
            void parkOn(Channel<A>* c)
            {
                pinnedChannel = c;
                c->addDestroyedAndEmptyObserver(this);
                list->pending.pushBack(this);
            }
            void forget()
            {
                RemapDecisionGroup_Impl* owner = list->impl;
                kr::ScopedReference<RemapDecisionGroup_Impl> hold(owner);
                owner->idleTest();
                delete this;
            }
        };
        using List = typename kr::list_mixin<Decision, int, 1>::list;

        explicit DecisionList(RemapDecisionGroup_Impl* impl) : impl(impl) {}
        ~DecisionList() { deleteAll(); }

        // Each decision unregisters itself from its channel.
        void deleteAll()
        {
            while (Decision* d = pending.front())
                delete d;
            while (Decision* d = live.front())
                delete d;
        }

        Decision* addDecision(Channel<A>* channel)
        {
            Decision* d = new Decision(this, channel);
            channel->addObserver(d);
            live.pushBack(d);
            return d;
        }
        void revokeAll()
        {
            while (Decision* d = live.front())
                d->revoke();
        }
        void markReset()
        {
            auto mark = [](Decision* d) {
                if (d->channel != nullptr)
                    d->channel->bumpResetCounter(Channel<A>::kInterconnectReset);
                if (d->pinnedChannel != nullptr)
                    d->pinnedChannel->bumpResetCounter(Channel<A>::kInterconnectReset);
            };
            live.forEach(mark);
            pending.forEach(mark);
        }

        RemapDecisionGroup_Impl* impl;
        List live;
        List pending;
    };

    explicit RemapDecisionGroup_Impl(RemapDecisionGroup* owner) : ReferenceCounter(1), owner(owner) {}
    ~RemapDecisionGroup_Impl() override
    {
        writeDecisions.deleteAll();
        readDecisions.deleteAll();
    }

    void idleTest()
    {
        if (pendingQueries == 0 && readDecisions.live.empty() && readDecisions.pending.empty() &&
            writeDecisions.live.empty() && writeDecisions.pending.empty() && owner != nullptr)
            owner->allDecisionsReleased();
    }
    void invalidate()
    {
        readDecisions.revokeAll();
        writeDecisions.revokeAll();
        ++invalidationGeneration;
    }

    template <class A>
    DecisionList<A>& decisions();

    template <class A>
    bool recordDecision(Channel<A>* channel, const Generation& generation)
    {
        kr::ScopedReference<RemapDecisionGroup_Impl> hold(this);
        --pendingQueries;
        const bool stale = invalidationGeneration != generation.invalidation;
        if (channel == nullptr) {
            idleTest();
            return stale;
        }
        if (resetGeneration != generation.reset)
            channel->bumpResetCounter(Channel<A>::kInterconnectReset);
        if (!channel->upstream.empty() && !stale) {
            decisions<A>().addDecision(channel);
            return false;
        }
        // Never cached, or already taken back: the route is rebuilt under a fresh decision.
        if (channel->accessesInProgress() != 0)
            decisions<A>().addDecision(channel)->revoke();
        channel->revoke(nullptr);
        idleTest();
        return stale;
    }

    RemapDecisionGroup* owner;
    uint64_t resetGeneration = 0;
    uint64_t invalidationGeneration = 0;
    uint32_t pendingQueries = 0;
    DecisionList<AccessRead> readDecisions{this};
    DecisionList<AccessWrite> writeDecisions{this};
};

template <>
RemapDecisionGroup::RemapDecisionGroup_Impl::DecisionList<AccessRead>&
RemapDecisionGroup::RemapDecisionGroup_Impl::decisions<AccessRead>()
{
    return readDecisions;
}

template <>
RemapDecisionGroup::RemapDecisionGroup_Impl::DecisionList<AccessWrite>&
RemapDecisionGroup::RemapDecisionGroup_Impl::decisions<AccessWrite>()
{
    return writeDecisions;
}

RemapDecisionGroup::RemapDecisionGroup() : impl_(new RemapDecisionGroup_Impl(this))
{
}

RemapDecisionGroup::~RemapDecisionGroup()
{
    impl_->addReference();
    impl_->invalidate();
    impl_->dropReference();
    impl_->owner = nullptr;
    impl_->dropReference();
}

RemapDecisionGroup::Generation RemapDecisionGroup::generation()
{
    ++impl_->pendingQueries;
    return Generation{impl_->resetGeneration, impl_->invalidationGeneration};
}

template <class A>
bool RemapDecisionGroup::recordDecision(Channel<A>* channel, const Generation& generation)
{
    return impl_->recordDecision(channel, generation);
}

void RemapDecisionGroup::invalidateAll()
{
    kr::ScopedReference<RemapDecisionGroup_Impl> hold(impl_);
    impl_->invalidate();
}

void RemapDecisionGroup::reset()
{
    RemapDecisionGroup_Impl* impl = impl_;
    kr::ScopedReference<RemapDecisionGroup_Impl> hold(impl);
    impl->readDecisions.markReset();
    impl->writeDecisions.markReset();
    ++impl->resetGeneration;
    impl->invalidate();
}

template <class A>
size_t RemapDecisionGroup::liveDecisions() const
{
    return impl_->decisions<A>().live.size();
}

template <class A>
size_t RemapDecisionGroup::pendingDecisions() const
{
    return impl_->decisions<A>().pending.size();
}

uint32_t RemapDecisionGroup::pendingQueries() const
{
    return impl_->pendingQueries;
}

template bool RemapDecisionGroup::recordDecision<AccessRead>(Channel<AccessRead>*, const Generation&);
template bool RemapDecisionGroup::recordDecision<AccessWrite>(Channel<AccessWrite>*, const Generation&);
template size_t RemapDecisionGroup::liveDecisions<AccessRead>() const;
template size_t RemapDecisionGroup::liveDecisions<AccessWrite>() const;
template size_t RemapDecisionGroup::pendingDecisions<AccessRead>() const;
template size_t RemapDecisionGroup::pendingDecisions<AccessWrite>() const;

} // namespace pv
