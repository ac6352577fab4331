#pragma once

#include "runtime/core/BehaviourWalk.h"
#include "runtime/core/CallId.h"
#include "runtime/core/Connectable.h"
#include "runtime/core/Delegate.h"

#include <algorithm>
#include <vector>

namespace kl {

// Bound, precall or active behaviours of one connector. A list call runs every
// call-id behaviour, then every normal behaviour.
struct BehaviourList {
    std::vector<Delegate> callIdBehaviours;
    std::vector<Delegate> normalBehaviours;

    bool empty() const { return callIdBehaviours.empty() && normalBehaviours.empty(); }
    void clear()
    {
        callIdBehaviours.clear();
        normalBehaviours.clear();
    }
    void append(const BehaviourList& other)
    {
        callIdBehaviours.insert(callIdBehaviours.end(), other.callIdBehaviours.begin(), other.callIdBehaviours.end());
        normalBehaviours.insert(normalBehaviours.end(), other.normalBehaviours.begin(), other.normalBehaviours.end());
    }
};

// One end of one behaviour: what is bound here, the precall bindings, the
// cached active list and the call ids. Links are kept by the directed and peer
// families; the fast call by the typed layer.
class ConnectorBase : public Connectable {
public:
    ConnectorBase();
    ~ConnectorBase() override;

    void bindBehaviour(const Delegate& delegate);
    void bindCallIdBehaviour(const Delegate& delegate);
    void unbindBehaviour(const Delegate& delegate);
    void unbindCallIdBehaviour(const Delegate& delegate);
    // Takes ownership of a heap binder and binds its self delegate.
    void bindOwnedBehaviour(OwnedMemberBinder* binder);
    // Unbinds and deletes the owned binder equal to the given one; the argument stays the caller's.
    void unbindOwnedBehaviour(const OwnedMemberBinder& binder);
    void addPrecallBinding(const Delegate& delegate);
    void removePrecallBinding(const Delegate& delegate);

    // True exactly when a call would reach the undefined-behaviour default.
    bool isUnbound();
    bool isBound() { return !isUnbound(); }

    virtual void onBehaviourBound(const Delegate& delegate) = 0;
    virtual void onBehaviourUnbound(const Delegate& delegate) = 0;
    virtual void onCallIdBehaviourBound(const Delegate& delegate) = 0;
    virtual void onCallIdBehaviourUnbound(const Delegate& delegate) = 0;
    virtual void invalidateInvoker() = 0;
    virtual BehaviourList* getActiveBehaviourList() = 0;

    const BehaviourList& boundBehaviours() const { return bound_; }
    const BehaviourList& precallBindings() const { return precall_; }
    size_t ownedBinderCount() const { return ownedBinders_.size(); }
    BehaviourList* cachedActiveList() const { return activeList_; }
    CallId currentCallId() const { return currentCallId_; }
    CallId nextCallId() const { return nextCallId_; }
    void setCurrentCallId(const CallId& id) { currentCallId_ = id; }
    // Set while a list of this connector's behaviours is being called.
    bool inCall() const { return inCall_; }

protected:
    template <class Signature>
    friend class ConcreteConnectorBase;

    BehaviourList* activeList_ = nullptr;
    BehaviourList bound_;
    std::vector<OwnedMemberBinder*> ownedBinders_;
    BehaviourList precall_;
    CallId currentCallId_;
    CallId nextCallId_;
    InCallFlag inCall_;

private:
    void refreshAfterPrecallChange();
};

namespace detail {

// Removes the first element equal to value; true when one was removed.
template <class T>
bool eraseFirst(std::vector<T>& list, const T& value)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == value) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

template <class T>
void eraseAll(std::vector<T>& list, const T& value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

} // namespace detail

} // namespace kl
