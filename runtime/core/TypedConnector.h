#pragma once

#include "runtime/core/BehaviourWalk.h"
#include "runtime/core/ConnectorBase.h"
#include "runtime/core/DirectedConnectorBase.h"
#include "runtime/core/PeerConnectorBase.h"
#include "runtime/core/ZeroResult.h"

#include <iostream>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace kl {

// States of the fast-call cache, for inspection.
enum class FastCallState { Unresolved, Direct, NormalList, CallIdList, PrecallDirect, PrecallList, Undefined };

// The typed part of a connector of signature R(A...): the fast-call cache
// {target, invoker}. Calling the connector is invoker(target, args...), one
// indirect call; the cache is chosen on the first call after any change.
// Arguments travel to the bindings as Passed<A>: no hop copies a transaction.
template <class Signature>
class ConcreteConnectorBase;

template <class R, class... A>
class ConcreteConnectorBase<R(A...)> : public virtual ConnectorBase {
public:
    using Signature = R(A...);
    using Result = R;
    using Invoker = R (*)(void*, Passed<A>...);
    using CallIdInvoker = R (*)(void*, CallId*, Passed<A>...);
    using IndexedInvoker = R (*)(void*, int, Passed<A>...);

    R operator()(A... args) { return invoker_(target_, std::forward<A>(args)...); }
    // The same call for a caller that holds the arguments already: passed on, not copied.
    R passOn(Passed<A>... args) { return invoker_(target_, std::forward<Passed<A>>(args)...); }

    // Chooses the fast-call cache from the active list and the precall bindings.
    virtual void updateInvoker();
    // Back to the unresolved state; the next call resolves.
    void invalidateInvoker() override { resetCache(); }

    // What a call would reach: a resolved cache answers without walking the lists.
    bool isUnbound()
    {
        if (invoker_ != &updateAndInvoke)
            return invoker_ == &undefinedBehaviour;
        return ConnectorBase::isUnbound();
    }
    bool isBound() { return !isUnbound(); }

    // Set while unresolved and while the cache calls the call-id list.
    bool callIdMark() const { return callIdMark_; }
    FastCallState fastCallState() const;

protected:
    ConcreteConnectorBase() { resetCache(); }

private:
    void resetCache()
    {
        activeList_ = nullptr;
        target_ = this;
        invoker_ = &updateAndInvoke;
        callIdMark_ = true;
    }
    void useDelegate(const Delegate& d)
    {
        target_ = d.object;
        invoker_ = reinterpret_cast<Invoker>(d.entry);
    }
    void useInvoker(Invoker invoker)
    {
        target_ = this;
        invoker_ = invoker;
    }

    static ConcreteConnectorBase* typed(void* target) { return static_cast<ConcreteConnectorBase*>(target); }
    static R updateAndInvoke(void* target, Passed<A>... args);
    static R invokeBehaviourList(void* target, Passed<A>... args);
    static R invokeCallIdBehaviourList(void* target, Passed<A>... args);
    static R invokePrecallBindings(void* target, Passed<A>... args);
    static R undefinedBehaviour(void* target, Passed<A>... args);

    void* target_;
    Invoker invoker_;
    bool callIdMark_;
};

template <class R, class... A>
void ConcreteConnectorBase<R(A...)>::updateInvoker()
{
    callIdMark_ = false;
    BehaviourList* list = getActiveBehaviourList();
    activeList_ = list;
    if (list != nullptr && !list->callIdBehaviours.empty()) {
        // Call-id behaviours need the id that only the list invoker draws.
        useInvoker(&invokeCallIdBehaviourList);
        callIdMark_ = true;
    } else if (list != nullptr && list->normalBehaviours.size() == 1) {
        useDelegate(list->normalBehaviours.front());
    } else if (list != nullptr && list->normalBehaviours.size() > 1) {
        useInvoker(&invokeBehaviourList);
    } else if (precall_.normalBehaviours.empty()) {
        useInvoker(&undefinedBehaviour);
    } else if (precall_.normalBehaviours.size() == 1) {
        useDelegate(precall_.normalBehaviours.front());
    } else {
        useInvoker(&invokePrecallBindings);
    }
    // A special id left by an intercepted invocation for a call that draws no id is withdrawn.
    if (!callIdMark_)
        currentCallId_ = CallId{nextCallId_.origin, nextCallId_.sequence - 1};
}

template <class R, class... A>
FastCallState ConcreteConnectorBase<R(A...)>::fastCallState() const
{
    if (invoker_ == &updateAndInvoke)
        return FastCallState::Unresolved;
    if (invoker_ == &invokeBehaviourList)
        return FastCallState::NormalList;
    if (invoker_ == &invokeCallIdBehaviourList)
        return FastCallState::CallIdList;
    if (invoker_ == &invokePrecallBindings)
        return FastCallState::PrecallList;
    if (invoker_ == &undefinedBehaviour)
        return FastCallState::Undefined;
    const bool activeEmpty = activeList_ == nullptr || activeList_->empty();
    return activeEmpty ? FastCallState::PrecallDirect : FastCallState::Direct;
}

template <class R, class... A>
R ConcreteConnectorBase<R(A...)>::updateAndInvoke(void* target, Passed<A>... args)
{
    ConcreteConnectorBase* self = typed(target);
    self->updateInvoker();
    return self->invoker_(self->target_, std::forward<Passed<A>>(args)...);
}

template <class R, class... A>
R ConcreteConnectorBase<R(A...)>::invokeBehaviourList(void* target, Passed<A>... args)
{
    ConcreteConnectorBase* self = typed(target);
    const BehaviourList& active = *self->activeList_;
    const auto& list = active.normalBehaviours;
    return invokeActiveBehaviourList<R, A...>(list.data(), list.data() + list.size(),
                                              detail::activeSource(list, active.normalOrigins), self->inCall_,
                                              std::forward<Passed<A>>(args)...);
}

template <class R, class... A>
R ConcreteConnectorBase<R(A...)>::invokePrecallBindings(void* target, Passed<A>... args)
{
    ConcreteConnectorBase* self = typed(target);
    const auto& list = self->precall_.normalBehaviours;
    const detail::WalkSource source{nullptr, &list};
    return invokeActiveBehaviourList<R, A...>(list.data(), list.data() + list.size(), source, self->inCall_,
                                              std::forward<Passed<A>>(args)...);
}

template <class R, class... A>
R ConcreteConnectorBase<R(A...)>::invokeCallIdBehaviourList(void* target, Passed<A>... args)
{
    ConcreteConnectorBase* self = typed(target);
    const CallId id = self->currentCallId_;
    self->currentCallId_ = self->nextCallId_;
    ++self->nextCallId_.sequence;

    const BehaviourList& list = *self->activeList_;
    const auto& withId = list.callIdBehaviours;
    const auto& normal = list.normalBehaviours;
    detail::BehaviourWalk idWalk(withId.data(), withId.data() + withId.size(), self->inCall_,
                                 detail::activeSource(withId, list.callIdOrigins));
    detail::BehaviourWalk normalWalk(normal.data(), normal.data() + normal.size(), self->inCall_,
                                     detail::activeSource(normal, list.normalOrigins));
    // Each behaviour gets its own copy of the by-value arguments.
    if constexpr (std::is_void_v<R>) {
        for (const Delegate& d : idWalk) {
            if (d.empty())
                continue;
            CallId copy = id;
            d.call<CallIdInvoker>(&copy, A(args)...);
        }
        for (const Delegate& d : normalWalk) {
            if (!d.empty())
                d.call<Invoker>(A(args)...);
        }
    } else {
        R result = ZeroResult<R>::value();
        for (const Delegate& d : idWalk) {
            if (d.empty())
                continue;
            CallId copy = id;
            result = d.call<CallIdInvoker>(&copy, A(args)...);
        }
        for (const Delegate& d : normalWalk) {
            if (!d.empty())
                result = d.call<Invoker>(A(args)...);
        }
        return result;
    }
}

template <class R, class... A>
R ConcreteConnectorBase<R(A...)>::undefinedBehaviour(void* target, Passed<A>...)
{
    std::cerr << "*** Call to undefined behaviour:\n" << std::flush;
    typed(target)->dump();
    return ZeroResult<R>::value();
}

namespace detail {

// The self binding of a connector: a call-id behaviour that hands each call and
// its id to the connector's interception point.
template <bool PeerForm, class Connector, class R, class... A>
struct SelfBinding {
    using Typed = ConcreteConnectorBase<R(A...)>;

    static Delegate of(Connector* connector) { return Delegate::make(static_cast<Typed*>(connector), &invoke); }
    static R invoke(void* target, CallId* id, Passed<A>... args)
    {
        auto* self = static_cast<Connector*>(static_cast<Typed*>(target));
        const CallId copy = *id;
        return self->template invokeIntercepted<PeerForm, R, A...>(copy, std::forward<Passed<A>>(args)...);
    }
};

} // namespace detail

// A directed connector of signature R(A...); every one the system makes is a
// MasterConnector or a SlaveConnector.
template <class Signature>
class DirectedConnector;

template <class R, class... A>
class DirectedConnector<R(A...)> : public ConcreteConnectorBase<R(A...)>, public DirectedConnectorBase {
public:
    explicit DirectedConnector(int direction) : DirectedConnectorBase(direction) {}

    Connectable* clone() const override
    {
        auto* copy = new DirectedConnector(direction());
        copy->setLocal(isLocal());
        return copy;
    }
    void addSelfBinding() override { bindCallIdBehaviour(Self::of(this)); }
    void removeSelfBinding() override { unbindCallIdBehaviour(Self::of(this)); }

private:
    using Self = detail::SelfBinding<false, DirectedConnector, R, A...>;
};

// Signature-named master end: implemented on the connecting side.
template <class Signature>
class MasterConnector : public DirectedConnector<Signature> {
public:
    MasterConnector() : DirectedConnector<Signature>(DirectedConnectorBase::Master) {}
    Connectable* clone() const override { return new MasterConnector(); }
};

// Signature-named slave end: implemented on the side connected to.
template <class Signature>
class SlaveConnector : public DirectedConnector<Signature> {
public:
    SlaveConnector() : DirectedConnector<Signature>(DirectedConnectorBase::Slave) {}
    Connectable* clone() const override { return new SlaveConnector(); }
};

// The typed peer connector of signature R(A...).
template <class Signature>
class PeerConnectorT;

template <class R, class... A>
class PeerConnectorT<R(A...)> : public ConcreteConnectorBase<R(A...)>, public PeerConnectorBase {
public:
    PeerConnectorT() = default;
    // Disconnect while the typed part still exists: that drops the invokers.
    ~PeerConnectorT() override { disconnectAll(); }

    Connectable* clone() const override { return new PeerConnectorT(); }
    void addSelfBinding() override { bindCallIdBehaviour(Self::of(this)); }
    void removeSelfBinding() override { unbindCallIdBehaviour(Self::of(this)); }

private:
    using Self = detail::SelfBinding<true, PeerConnectorT, R, A...>;
};

// Signature-named peer connector; every peer connector the system makes is one.
template <class Signature>
class PeerConnector : public PeerConnectorT<Signature> {
public:
    Connectable* clone() const override { return new PeerConnector(); }
};

// The per-arity names: arguments first, result last.
template <class R>
using ConcreteConnectorBase0 = ConcreteConnectorBase<R()>;
template <class A1, class R>
using ConcreteConnectorBase1 = ConcreteConnectorBase<R(A1)>;
template <class A1, class A2, class R>
using ConcreteConnectorBase2 = ConcreteConnectorBase<R(A1, A2)>;
template <class A1, class A2, class A3, class R>
using ConcreteConnectorBase3 = ConcreteConnectorBase<R(A1, A2, A3)>;
template <class A1, class A2, class A3, class A4, class R>
using ConcreteConnectorBase4 = ConcreteConnectorBase<R(A1, A2, A3, A4)>;
template <class A1, class A2, class A3, class A4, class A5, class R>
using ConcreteConnectorBase5 = ConcreteConnectorBase<R(A1, A2, A3, A4, A5)>;

template <class R>
using DirectedConnector0 = DirectedConnector<R()>;
template <class A1, class R>
using DirectedConnector1 = DirectedConnector<R(A1)>;
template <class A1, class A2, class R>
using DirectedConnector2 = DirectedConnector<R(A1, A2)>;
template <class A1, class A2, class A3, class R>
using DirectedConnector3 = DirectedConnector<R(A1, A2, A3)>;
template <class A1, class A2, class A3, class A4, class R>
using DirectedConnector4 = DirectedConnector<R(A1, A2, A3, A4)>;
template <class A1, class A2, class A3, class A4, class A5, class R>
using DirectedConnector5 = DirectedConnector<R(A1, A2, A3, A4, A5)>;

template <class R>
using PeerConnector0 = PeerConnectorT<R()>;
template <class A1, class R>
using PeerConnector1 = PeerConnectorT<R(A1)>;
template <class A1, class A2, class R>
using PeerConnector2 = PeerConnectorT<R(A1, A2)>;

template <bool PeerForm, class R, class... A>
R InvokeBase::invokeIntercepted(const CallId& callId, A... args)
{
    if constexpr (PeerForm) {
        if (callId.isSpecial())
            return ZeroResult<R>::value();
    }
    // Only a self binding reaches here; without an interceptor there is nothing to call.
    if (interceptor_ == nullptr)
        return ZeroResult<R>::value();
    if (!callRecord_ || !callRecord_->live.load())
        prepareInterceptedCall();
    std::shared_ptr<Interceptor::CallList> list;
    if (recordEnabled_)
        list = callRecord_;
    if (!list)
        return ZeroResult<R>::value();
    InterceptedCallCursor cursor{list, recordTag_, this, callId, 0};
    const CallId stamp{PeerForm ? nullptr : context_, CallId::kSpecial};
    auto callEntry = [&](InvokeBase* entry) -> R {
        auto* typed = dynamic_cast<ConcreteConnectorBase<R(A...)>*>(entry->owner());
        if (typed == nullptr)
            return ZeroResult<R>::value();
        if (typed->callIdMark())
            typed->setCurrentCallId(stamp);
        return (*typed)(args...);
    };
    if constexpr (std::is_void_v<R>) {
        while (InvokeBase* entry = list->next(cursor))
            callEntry(entry);
    } else {
        R result = ZeroResult<R>::value();
        while (InvokeBase* entry = list->next(cursor))
            result = callEntry(entry);
        return result;
    }
}

// Binding a component's member function on a typed connector. Member must have
// the connector's signature exactly.
template <auto Member, class Connector, class Object>
void bindMemberBehaviour(Connector& connector, Object* object)
{
    static_assert(std::is_same_v<MemberEntry<Member>, typename Connector::Invoker>,
                  "the member's signature differs from the behaviour's");
    connector.bindBehaviour(makeMemberDelegate<Member>(object));
}

template <class Connector>
void bindMemberBehaviour(Connector& connector, const Delegate& delegate)
{
    connector.bindBehaviour(delegate);
}

template <auto Member, class Connector, class Object>
void unbindMemberBehaviour(Connector& connector, Object* object)
{
    static_assert(std::is_same_v<MemberEntry<Member>, typename Connector::Invoker>,
                  "the member's signature differs from the behaviour's");
    connector.unbindBehaviour(makeMemberDelegate<Member>(object));
}

// Call-id members take the call's id before the behaviour's arguments.
template <auto Member, class Connector, class Object>
void bindMemberCallIdBehaviour(Connector& connector, Object* object)
{
    static_assert(std::is_same_v<MemberEntry<Member>, typename Connector::CallIdInvoker>,
                  "the member must take CallId* before the behaviour's arguments");
    connector.bindCallIdBehaviour(makeMemberDelegate<Member>(object));
}

template <auto Member, class Connector, class Object>
void unbindMemberCallIdBehaviour(Connector& connector, Object* object)
{
    static_assert(std::is_same_v<MemberEntry<Member>, typename Connector::CallIdInvoker>,
                  "the member must take CallId* before the behaviour's arguments");
    connector.unbindCallIdBehaviour(makeMemberDelegate<Member>(object));
}

namespace detail {
template <class Signature>
struct OwnedInvoke;
template <class R, class... A>
struct OwnedInvoke<R(A...)> {
    static constexpr auto entry = &OwnedMemberBinder::invoke<R, A...>;
};
} // namespace detail

// An indexed binding: Member is R(int index, A...) for the behaviour R(A...).
template <auto Member, class Connector, class Object>
void bindOwnedMemberBehaviour(Connector& connector, int32_t index, Object* object)
{
    static_assert(std::is_same_v<MemberEntry<Member>, typename Connector::IndexedInvoker>,
                  "the member must take an int index before the behaviour's arguments");
    auto* binder = new OwnedMemberBinder{index, makeMemberDelegate<Member>(object), Delegate{}};
    binder->self = Delegate::make(binder, detail::OwnedInvoke<typename Connector::Signature>::entry);
    connector.bindOwnedBehaviour(binder);
}

template <auto Member, class Connector, class Object>
void unbindOwnedMemberBehaviour(Connector& connector, int32_t index, Object* object)
{
    static_assert(std::is_same_v<MemberEntry<Member>, typename Connector::IndexedInvoker>,
                  "the member must take an int index before the behaviour's arguments");
    const OwnedMemberBinder probe{index, makeMemberDelegate<Member>(object), Delegate{}};
    connector.unbindOwnedBehaviour(probe);
}

} // namespace kl
