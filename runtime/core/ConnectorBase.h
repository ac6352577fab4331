#pragma once

#include "runtime/core/BehaviourWalk.h"
#include "runtime/core/CallId.h"
#include "runtime/core/Connectable.h"
#include "runtime/core/Delegate.h"

#include <algorithm>
#include <vector>

namespace kl {

// Bound, precall or active behaviours of one connector. A list call runs every
// call-id behaviour, then every normal behaviour. An active list also keeps,
// entry for entry, the element each behaviour was taken from.
struct BehaviourList {
    std::vector<Delegate> callIdBehaviours;
    std::vector<Delegate> normalBehaviours;
    std::vector<BehaviourOrigin> callIdOrigins;
    std::vector<BehaviourOrigin> normalOrigins;

    BehaviourList() = default;
    BehaviourList(const BehaviourList&) = default;
    BehaviourList& operator=(const BehaviourList& other)
    {
        if (this != &other) {
            keepWalkOrigins();
            callIdBehaviours = other.callIdBehaviours;
            normalBehaviours = other.normalBehaviours;
            callIdOrigins = other.callIdOrigins;
            normalOrigins = other.normalOrigins;
        }
        return *this;
    }
    ~BehaviourList() { keepWalkOrigins(); }

    bool empty() const { return callIdBehaviours.empty() && normalBehaviours.empty(); }
    void clear()
    {
        keepWalkOrigins();
        callIdBehaviours.clear();
        normalBehaviours.clear();
        callIdOrigins.clear();
        normalOrigins.clear();
    }
    // Appends another active list, origins included.
    void append(const BehaviourList& other)
    {
        keepWalkOrigins();
        appendTo(callIdBehaviours, callIdOrigins, other.callIdBehaviours, other.callIdOrigins);
        appendTo(normalBehaviours, normalOrigins, other.normalBehaviours, other.normalOrigins);
    }
    // Appends the elements of a connector's bound list, each with its origin in owner.
    void appendBound(const BehaviourList& elements, const BehaviourList& owner)
    {
        keepWalkOrigins();
        appendElements(callIdBehaviours, callIdOrigins, elements.callIdBehaviours, owner.callIdBehaviours);
        appendElements(normalBehaviours, normalOrigins, elements.normalBehaviours, owner.normalBehaviours);
    }

private:
    // Walks over this list still read its origins: they copy them before the list changes.
    void keepWalkOrigins() const
    {
        if (!callIdOrigins.empty() || !normalOrigins.empty())
            detail::noteActiveListChange(*this);
    }
    static void appendTo(std::vector<Delegate>& to, std::vector<BehaviourOrigin>& toOrigins,
                         const std::vector<Delegate>& from, const std::vector<BehaviourOrigin>& fromOrigins)
    {
        // Keeps the origins parallel to the entries even for a list that has none.
        toOrigins.resize(to.size(), BehaviourOrigin{nullptr, 0});
        to.insert(to.end(), from.begin(), from.end());
        if (fromOrigins.size() == from.size())
            toOrigins.insert(toOrigins.end(), fromOrigins.begin(), fromOrigins.end());
        else
            toOrigins.resize(to.size(), BehaviourOrigin{nullptr, 0});
    }
    static void appendElements(std::vector<Delegate>& to, std::vector<BehaviourOrigin>& toOrigins,
                               const std::vector<Delegate>& from, const std::vector<Delegate>& owner)
    {
        toOrigins.resize(to.size(), BehaviourOrigin{nullptr, 0});
        to.insert(to.end(), from.begin(), from.end());
        for (size_t i = 0; i < from.size(); ++i)
            toOrigins.push_back(BehaviourOrigin{&owner, i});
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
    // Removes the first element equal to delegate; a walk that took it skips it.
    static void removeElement(std::vector<Delegate>& list, const Delegate& delegate);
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
