#pragma once

#include "runtime/core/Delegate.h"

#include <cstddef>
#include <vector>

namespace kl {

struct OwnedMemberBinder;

namespace detail {
class BehaviourWalk;
}

// A connector's in-call flag: set while a list of its behaviours is being
// called. It knows the walks running on it, so that a connector destroyed by
// one of its own behaviours leaves them nothing to write to.
class InCallFlag {
public:
    InCallFlag() = default;
    ~InCallFlag();
    InCallFlag(const InCallFlag&) = delete;
    InCallFlag& operator=(const InCallFlag&) = delete;

    operator bool() const { return innermost_ != nullptr; }

private:
    friend class detail::BehaviourWalk;
    detail::BehaviourWalk* innermost_ = nullptr;
};

namespace detail {

// Deletes a binder, or, while behaviour lists are being called on this thread,
// keeps it until the outermost walk has ended: a walk may still hold its delegate.
void retireBinder(OwnedMemberBinder* binder);

// A walk over a behaviour list. It calls the list as it stood when the call
// began, so behaviours may bind, unbind and rewire while it runs.
class BehaviourWalk {
public:
    BehaviourWalk(const Delegate* first, const Delegate* end, InCallFlag& inCall);
    ~BehaviourWalk();
    BehaviourWalk(const BehaviourWalk&) = delete;
    BehaviourWalk& operator=(const BehaviourWalk&) = delete;

    const Delegate* begin() const { return items_; }
    const Delegate* end() const { return items_ + count_; }

private:
    friend class kl::InCallFlag;
    static constexpr size_t kInline = 8;

    Delegate inline_[kInline];
    std::vector<Delegate> spill_;
    const Delegate* items_;
    size_t count_;
    // Null once the connector holding the flag is gone.
    InCallFlag* inCall_;
    // The walk on the same flag that was running when this one began.
    BehaviourWalk* outer_;
};

} // namespace detail

// Calls every delegate of [first, end) with the same arguments (by-value
// arguments copied afresh for each) and returns the last result, or R().
template <class R, class... A>
R invokeActiveBehaviourList(const Delegate* first, const Delegate* end, InCallFlag& inCall, A... args)
{
    detail::BehaviourWalk walk(first, end, inCall);
    if constexpr (std::is_void_v<R>) {
        for (const Delegate& d : walk)
            d.call<R (*)(void*, A...)>(args...);
    } else {
        R result{};
        for (const Delegate& d : walk)
            result = d.call<R (*)(void*, A...)>(args...);
        return result;
    }
}

} // namespace kl
