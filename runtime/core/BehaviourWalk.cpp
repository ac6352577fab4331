/*
 * Keeps a running call over a behaviour list valid while the behaviours it calls change the lists.
 * A walk copies its entries and joins a per-thread chain; removals go along that chain and blank
 * the copies whose origin is gone. Origins are borrowed from the source until a change is
 * announced, so the note functions must be called before the lists change. Binders retired
 * meanwhile are deleted when the outermost walk ends.
 */
#include "runtime/core/BehaviourWalk.h"

#include "runtime/core/ConnectorBase.h"

#include <algorithm>
#include <memory>
#include <new>

namespace kl::detail {

// Entries copied into the inline storage are never destroyed.
static_assert(std::is_trivially_copyable_v<Delegate> && std::is_trivially_destructible_v<Delegate>);

namespace {

// Initial-exec: in a module too these sit in the static TLS block, never in a block the loader
// allocates with malloc on first use (the sanitizers' runtime misreads such a block's bounds when
// it starts 16 bytes into a page, and the leak check at exit then crashes).
thread_local BehaviourWalk* innermostWalk __attribute__((tls_model("initial-exec"))) = nullptr;
// Null until a binder is retired during a walk; deleteRetired frees the vector and sets this back
// to null.
thread_local std::vector<OwnedMemberBinder*>* retiredBinders __attribute__((tls_model("initial-exec"))) = nullptr;

void deleteRetired()
{
    if (retiredBinders == nullptr)
        return;
    std::vector<OwnedMemberBinder*> binders;
    // The binders are moved out and the global cleared before the first delete, so a destructor
    // that retires another binder cannot alter the vector being looped over.
    binders.swap(*retiredBinders);
    delete retiredBinders;
    retiredBinders = nullptr;
    for (OwnedMemberBinder* b : binders)
        delete b;
}

bool isListOf(const std::vector<Delegate>* list, const BehaviourList& lists)
{
    return list == &lists.callIdBehaviours || list == &lists.normalBehaviours;
}

} // namespace

void retireBinder(OwnedMemberBinder* binder)
{
    if (innermostWalk == nullptr) {
        delete binder;
        return;
    }
    if (retiredBinders == nullptr)
        retiredBinders = new std::vector<OwnedMemberBinder*>();
    retiredBinders->push_back(binder);
}

BehaviourWalk::BehaviourWalk(const Delegate* first, const Delegate* end, InCallFlag& inCall, WalkSource source)
    : count_(static_cast<size_t>(end - first)), source_(source), inCall_(&inCall), outer_(innermostWalk)
{
    // Eight entries still fit inline_; with nine, all of them go to spill_ and inline_ stays
    // unused.
    if (count_ <= kInline) {
        std::uninitialized_copy(first, end, reinterpret_cast<Delegate*>(inline_));
        items_ = std::launder(reinterpret_cast<Delegate*>(inline_));
    } else {
        spill_.assign(first, end);
        items_ = spill_.data();
    }
    ++inCall.walks_;
    innermostWalk = this;
}

BehaviourWalk::~BehaviourWalk()
{
    if (inCall_ != nullptr)
        --inCall_->walks_;
    innermostWalk = outer_;
    if (outer_ == nullptr)
        deleteRetired();
}

void BehaviourWalk::keepOrigins()
{
    // Copying twice would lose the blanks and shifted indexes already recorded in origins_.
    if (ownOrigins_)
        return;
    ownOrigins_ = true;
    if (source_.origins != nullptr) {
        origins_.assign(source_.origins, source_.origins + count_);
    } else if (source_.list != nullptr) {
        origins_.resize(count_);
        for (size_t i = 0; i < count_; ++i)
            origins_[i] = BehaviourOrigin{source_.list, i};
    } else {
        origins_.assign(count_, BehaviourOrigin{nullptr, 0});
    }
    source_ = WalkSource{};
}

void BehaviourWalk::blank(size_t entry)
{
    items_[entry] = Delegate{};
    origins_[entry].list = nullptr;
}

void noteRemoval(const std::vector<Delegate>& list, size_t index)
{
    // Outer walks are told too, not just the innermost. For entries from elements 0, 1 and 2,
    // removing element 1 blanks the second entry and gives the third index 1, so a later removal
    // at index 1 blanks that one.
    for (BehaviourWalk* walk = innermostWalk; walk != nullptr; walk = walk->outer_) {
        walk->keepOrigins();
        for (size_t i = 0; i < walk->count_; ++i) {
            BehaviourOrigin& origin = walk->origins_[i];
            if (origin.list != &list)
                continue;
            // Later elements move down one place; the entry taken from this one is skipped.
            if (origin.index == index)
                walk->blank(i);
            else if (origin.index > index)
                --origin.index;
        }
    }
}

void noteListsGone(const BehaviourList& lists)
{
    for (BehaviourWalk* walk = innermostWalk; walk != nullptr; walk = walk->outer_) {
        walk->keepOrigins();
        for (size_t i = 0; i < walk->count_; ++i) {
            if (isListOf(walk->origins_[i].list, lists))
                walk->blank(i);
        }
    }
}

void noteActiveListChange(const BehaviourList& list)
{
    for (BehaviourWalk* walk = innermostWalk; walk != nullptr; walk = walk->outer_) {
        // A walk that already has its own origins has a null source here and is passed over.
        const BehaviourOrigin* origins = walk->source_.origins;
        if (origins != nullptr && (origins == list.callIdOrigins.data() || origins == list.normalOrigins.data()))
            walk->keepOrigins();
    }
}

} // namespace kl::detail

namespace kl {

InCallFlag::~InCallFlag()
{
    if (walks_ == 0)
        return;
    // Nested walks can share one flag, so the search goes on after a match; a detached walk skips
    // the decrement in its destructor.
    for (detail::BehaviourWalk* walk = detail::innermostWalk; walk != nullptr; walk = walk->outer_) {
        if (walk->inCall_ == this)
            walk->inCall_ = nullptr;
    }
}

} // namespace kl
