/*
 * Keeps what is bound on one connector and reports each change of a behaviour to the link family
 * through the hooks. Ordinary delegates live in bound_, precall ones in precall_; an indexed
 * binding is held in ownedBinders_ as well, while its self delegate sits in bound_. Precall
 * changes call no hook and refresh the cached active list directly.
 */
#include "runtime/core/ConnectorBase.h"

#include <cstring>

namespace kl {

// Orders by object address, then by the raw bytes of the entry, then by index compared as
// unsigned, so index -1 sorts after 5.
bool OwnedMemberBinder::operator<(const OwnedMemberBinder& other) const
{
    const auto a = reinterpret_cast<uintptr_t>(target.object);
    const auto b = reinterpret_cast<uintptr_t>(other.target.object);
    if (a != b)
        return a < b;
    const int byEntry = std::memcmp(&target.entry, &other.target.entry, sizeof(target.entry));
    if (byEntry != 0)
        return byEntry < 0;
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(other.index);
}

ConnectorBase::ConnectorBase() : currentCallId_{this, 1}, nextCallId_{this, 2} {}

ConnectorBase::~ConnectorBase()
{
    detail::noteListsGone(bound_);
    detail::noteListsGone(precall_);
    for (OwnedMemberBinder* binder : ownedBinders_)
        detail::retireBinder(binder);
}

void ConnectorBase::removeElement(std::vector<Delegate>& list, const Delegate& delegate)
{
    auto it = std::find(list.begin(), list.end(), delegate);
    if (it == list.end())
        return;
    // Reported before the erase, while the position still names the element being removed.
    detail::noteRemoval(list, static_cast<size_t>(it - list.begin()));
    list.erase(it);
}

void ConnectorBase::bindBehaviour(const Delegate& delegate)
{
    bound_.normalBehaviours.push_back(delegate);
    onBehaviourBound(delegate);
}

void ConnectorBase::bindCallIdBehaviour(const Delegate& delegate)
{
    bound_.callIdBehaviours.push_back(delegate);
    onCallIdBehaviourBound(delegate);
}

void ConnectorBase::unbindBehaviour(const Delegate& delegate)
{
    removeElement(bound_.normalBehaviours, delegate);
    onBehaviourUnbound(delegate);
}

void ConnectorBase::unbindCallIdBehaviour(const Delegate& delegate)
{
    removeElement(bound_.callIdBehaviours, delegate);
    onCallIdBehaviourUnbound(delegate);
}

void ConnectorBase::bindOwnedBehaviour(OwnedMemberBinder* binder)
{
    ownedBinders_.push_back(binder);
    bound_.normalBehaviours.push_back(binder->self);
    onBehaviourBound(binder->self);
}

void ConnectorBase::unbindOwnedBehaviour(const OwnedMemberBinder& binder)
{
    auto it = std::find_if(ownedBinders_.begin(), ownedBinders_.end(),
                           [&](const OwnedMemberBinder* owned) { return *owned == binder; });
    if (it == ownedBinders_.end())
        return;
    OwnedMemberBinder* owned = *it;
    // Copied from the owned binder, since equality ignores self and the argument's self may differ
    // from the delegate bound here.
    const Delegate self = owned->self;
    removeElement(bound_.normalBehaviours, self);
    onBehaviourUnbound(self);
    // Searched again because the hook has run since the first search, and a change to the vector
    // would leave that iterator stale.
    ownedBinders_.erase(std::find(ownedBinders_.begin(), ownedBinders_.end(), owned));
    detail::retireBinder(owned);
}

void ConnectorBase::addPrecallBinding(const Delegate& delegate)
{
    precall_.normalBehaviours.push_back(delegate);
    refreshAfterPrecallChange();
}

void ConnectorBase::removePrecallBinding(const Delegate& delegate)
{
    removeElement(precall_.normalBehaviours, delegate);
    refreshAfterPrecallChange();
}

void ConnectorBase::refreshAfterPrecallChange()
{
    activeList_ = getActiveBehaviourList();
    // Precall bindings decide between bound and unbound only while the active list is empty.
    if (activeList_ == nullptr || activeList_->empty())
        invalidateInvoker();
}

// Not a pure query: it also refreshes activeList_, which may rebuild the list.
bool ConnectorBase::isUnbound()
{
    activeList_ = getActiveBehaviourList();
    const bool activeEmpty = activeList_ == nullptr || activeList_->empty();
    return activeEmpty && precall_.empty();
}

} // namespace kl
