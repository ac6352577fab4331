#pragma once

#include "runtime/core/Delegate.h"
#include "runtime/core/ZeroResult.h"

#include <cstddef>
#include <type_traits>
#include <vector>

namespace kl {

struct OwnedMemberBinder;
struct BehaviourList;

namespace detail {
class BehaviourWalk;
}

// A connector's in-call flag: set while a list of its behaviours is being
// called. A connector destroyed by one of its own behaviours leaves the walks
// running on it nothing to write to.
class InCallFlag {
public:
    InCallFlag() = default;
    ~InCallFlag();
    InCallFlag(const InCallFlag&) = delete;
    InCallFlag& operator=(const InCallFlag&) = delete;

    operator bool() const { return walks_ != 0; }

private:
    friend class detail::BehaviourWalk;
    unsigned walks_ = 0;
};

// Where an entry of an active list came from: element `index` of a connector's
// bound or precall list. Active lists keep one per entry so that a walk can skip
// the entries whose element is removed or whose connector goes away.
struct BehaviourOrigin {
    const std::vector<Delegate>* list;
    size_t index;
};

namespace detail {

// Deletes a binder, or, while behaviour lists are being called on this thread,
// keeps it until the outermost walk has ended.
void retireBinder(OwnedMemberBinder* binder);

// Element `index` of list is about to be removed: running walks skip the entry taken from it.
void noteRemoval(const std::vector<Delegate>& list, size_t index);
// The lists' connector goes away or leaves its group: running walks skip every entry taken from them.
void noteListsGone(const BehaviourList& lists);
// An active list is about to be rebuilt or freed: walks over it keep a copy of its origins.
void noteActiveListChange(const BehaviourList& list);

// Where the entries of a walk came from: one origin per entry, owned by the
// active list walked, or the list itself when the walk runs a bound or precall
// list directly; neither for entries that nothing can remove.
struct WalkSource {
    const BehaviourOrigin* origins = nullptr;
    const std::vector<Delegate>* list = nullptr;
};

// The source of a walk over an active list, when the list keeps origins for its entries.
inline WalkSource activeSource(const std::vector<Delegate>& entries, const std::vector<BehaviourOrigin>& origins)
{
    return WalkSource{origins.size() == entries.size() ? origins.data() : nullptr, nullptr};
}

// A walk over a behaviour list. It calls the list as it stood when the call
// began, so behaviours may bind, unbind and rewire while it runs; an entry whose
// element is unbound, or whose connector is destroyed or leaves its group, before
// its turn is blanked and skipped. The running walks of a thread form a chain,
// innermost first; models run on one thread, so other threads' walks are not told.
class BehaviourWalk {
public:
    BehaviourWalk(const Delegate* first, const Delegate* end, InCallFlag& inCall, WalkSource source = {});
    ~BehaviourWalk();
    BehaviourWalk(const BehaviourWalk&) = delete;
    BehaviourWalk& operator=(const BehaviourWalk&) = delete;

    // Blanked entries are empty; read each entry only when its turn comes.
    const Delegate* begin() const { return items_; }
    const Delegate* end() const { return items_ + count_; }

private:
    friend class kl::InCallFlag;
    friend void noteRemoval(const std::vector<Delegate>& list, size_t index);
    friend void noteListsGone(const BehaviourList& lists);
    friend void noteActiveListChange(const BehaviourList& list);
    static constexpr size_t kInline = 8;

    // Gives the walk its own origins, read from its source while that is unchanged.
    void keepOrigins();
    void blank(size_t entry);

    // Left uninitialised: a short list is copied in without being cleared first.
    alignas(Delegate) unsigned char inline_[kInline * sizeof(Delegate)];
    std::vector<Delegate> spill_;
    Delegate* items_;
    size_t count_;
    WalkSource source_;
    // Filled by keepOrigins; a blanked entry's origin has a null list.
    std::vector<BehaviourOrigin> origins_;
    bool ownOrigins_ = false;
    // Null once the connector holding the flag is gone.
    InCallFlag* inCall_;
    // The walk that was innermost on this thread when this one began.
    BehaviourWalk* outer_;
};

// Calls the live entries of a walk; each by-value argument is copied afresh for each call.
template <class R, class... A>
R invokeWalk(const BehaviourWalk& walk, A&... args)
{
    using Entry = R (*)(void*, Passed<A>...);
    if constexpr (std::is_void_v<R>) {
        for (const Delegate& d : walk) {
            if (!d.empty())
                d.call<Entry>(A(args)...);
        }
    } else {
        R result = ZeroResult<R>::value();
        for (const Delegate& d : walk) {
            if (!d.empty())
                result = d.call<Entry>(A(args)...);
        }
        return result;
    }
}

} // namespace detail

// Calls every delegate of [first, end) with the same arguments (by-value
// arguments copied afresh for each) and returns the last result, or the zero result.
template <class R, class... A>
R invokeActiveBehaviourList(const Delegate* first, const Delegate* end, InCallFlag& inCall, A... args)
{
    detail::BehaviourWalk walk(first, end, inCall);
    return detail::invokeWalk<R, A...>(walk, args...);
}

// The same walk, knowing where its entries came from.
template <class R, class... A>
R invokeActiveBehaviourList(const Delegate* first, const Delegate* end, const detail::WalkSource& source,
                            InCallFlag& inCall, A... args)
{
    detail::BehaviourWalk walk(first, end, inCall, source);
    return detail::invokeWalk<R, A...>(walk, args...);
}

} // namespace kl
