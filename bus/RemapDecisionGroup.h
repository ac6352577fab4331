#pragma once

#include "bus/Channel.h"

#include <cstddef>
#include <cstdint>

namespace pv {

// Remembers the channels that remap decisions produced, so that their maker can take them back:
// `invalidateAll` revokes exactly those channels, each once. Each decision watches its channel and
// forgets itself when someone else revokes or destroys it.
class RemapDecisionGroup {
public:
    // {resetGeneration, invalidationGeneration}: read before deciding, given back when recording.
    struct Generation {
        uint64_t reset = 0;
        uint64_t invalidation = 0;
        bool operator==(const Generation& other) const
        {
            return reset == other.reset && invalidation == other.invalidation;
        }
    };

    class RemapDecisionGroup_Impl;

    RemapDecisionGroup();
    RemapDecisionGroup(const RemapDecisionGroup&) = delete;
    RemapDecisionGroup& operator=(const RemapDecisionGroup&) = delete;
    virtual ~RemapDecisionGroup();

    // Every call must be answered by exactly one recordDecision (with a channel or null).
    Generation generation();
    // Records the decision that produced `channel`; true when the group was invalidated since
    // `generation` was read (the channel is then revoked at once).
    template <class A>
    bool recordDecision(Channel<A>* channel, const Generation& generation);
    // Revokes every remembered live channel.
    void invalidateAll();
    // Marks every remembered channel with an interconnect reset, then invalidates.
    void reset();
    // Called when the group has no decisions left and no generation queries outstanding.
    virtual void allDecisionsReleased() {}

    // Inspection.
    template <class A>
    size_t liveDecisions() const;
    template <class A>
    size_t pendingDecisions() const;
    uint32_t pendingQueries() const;

private:
    RemapDecisionGroup_Impl* impl_;
};

extern template bool RemapDecisionGroup::recordDecision<AccessRead>(Channel<AccessRead>*, const Generation&);
extern template bool RemapDecisionGroup::recordDecision<AccessWrite>(Channel<AccessWrite>*, const Generation&);
extern template size_t RemapDecisionGroup::liveDecisions<AccessRead>() const;
extern template size_t RemapDecisionGroup::liveDecisions<AccessWrite>() const;
extern template size_t RemapDecisionGroup::pendingDecisions<AccessRead>() const;
extern template size_t RemapDecisionGroup::pendingDecisions<AccessWrite>() const;

} // namespace pv
