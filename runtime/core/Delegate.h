#pragma once

#include "runtime/core/CallId.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace kl {

// The runtime's callable value: two words, called as entry(object, args...).
// Empty when entry is null. Equal when both words are equal.
struct Delegate {
    using Entry = void (*)();

    void* object = nullptr;
    Entry entry = nullptr;

    bool empty() const { return entry == nullptr; }
    bool operator==(const Delegate& other) const { return object == other.object && entry == other.entry; }
    bool operator!=(const Delegate& other) const { return !(*this == other); }

    // Calls through the delegate; Fn is the entry's own type R(*)(void*, Args...).
    template <class Fn, class... Args>
    decltype(auto) call(Args&&... args) const
    {
        return reinterpret_cast<Fn>(entry)(object, std::forward<Args>(args)...);
    }

    template <class Fn>
    static Delegate make(void* object, Fn entry)
    {
        return Delegate{object, reinterpret_cast<Entry>(entry)};
    }
};

// How an argument of a behaviour travels from a connector to the functions bound on it. A class
// that is not trivially copyable is passed through a hidden reference even when taken by value, so
// it travels by reference and is copied once, into the bound function's own parameter; anything
// else travels as declared.
template <class A>
using Passed = std::conditional_t<std::is_class_v<A> && !std::is_trivially_copyable_v<A>, A&&, A>;

namespace detail {

// One stub per member function: the object arrives already converted to the
// member's class, so the call needs no further adjustment.
template <auto Member>
struct MemberStub;

template <class C, class R, class... A, R (C::*M)(A...)>
struct MemberStub<M> {
    using Class = C;
    static R call(void* object, Passed<A>... args)
    {
        return (static_cast<C*>(object)->*M)(std::forward<Passed<A>>(args)...);
    }
};

template <class C, class R, class... A, R (C::*M)(A...) const>
struct MemberStub<M> {
    using Class = const C;
    static R call(void* object, Passed<A>... args)
    {
        return (static_cast<const C*>(object)->*M)(std::forward<Passed<A>>(args)...);
    }
};

template <class C, class R, class... A, R (C::*M)(A...) noexcept>
struct MemberStub<M> {
    using Class = C;
    static R call(void* object, Passed<A>... args)
    {
        return (static_cast<C*>(object)->*M)(std::forward<Passed<A>>(args)...);
    }
};

template <class C, class R, class... A, R (C::*M)(A...) const noexcept>
struct MemberStub<M> {
    using Class = const C;
    static R call(void* object, Passed<A>... args)
    {
        return (static_cast<const C*>(object)->*M)(std::forward<Passed<A>>(args)...);
    }
};

template <class Signature>
struct FunctionStub;

template <class R, class... A>
struct FunctionStub<R(A...)> {
    static R call(void* function, Passed<A>... args)
    {
        return reinterpret_cast<R (*)(A...)>(function)(std::forward<Passed<A>>(args)...);
    }
};

} // namespace detail

// A delegate of Member on object, the object converted to the class that
// declares Member (through virtual bases too) when the delegate is made.
template <auto Member, class Object>
Delegate makeMemberDelegate(Object* object)
{
    using Class = typename detail::MemberStub<Member>::Class;
    Class* converted = object;
    return Delegate::make(const_cast<void*>(static_cast<const void*>(converted)), &detail::MemberStub<Member>::call);
}

// A delegate of a plain function; null gives the empty delegate.
template <class R, class... A>
Delegate makeFunctionDelegate(R (*function)(A...))
{
    if (function == nullptr)
        return Delegate{};
    return Delegate::make(reinterpret_cast<void*>(function), &detail::FunctionStub<R(A...)>::call);
}

// The entry type of a member stub, to check it against a connector's signature.
template <auto Member>
using MemberEntry = decltype(&detail::MemberStub<Member>::call);

// The record of an indexed binding: the member receives the index before the
// behaviour's arguments. Owned by the connector it is bound on.
struct OwnedMemberBinder {
    int32_t index;
    Delegate target; // member delegate of R(int, A...)
    Delegate self;   // {this binder, invoke<R, A...>}: what is bound on the connector

    bool operator==(const OwnedMemberBinder& other) const
    {
        return index == other.index && target.object == other.target.object && target.entry == other.target.entry;
    }
    bool operator!=(const OwnedMemberBinder& other) const { return !(*this == other); }
    bool operator<(const OwnedMemberBinder& other) const;

    template <class R, class... A>
    static R invoke(void* binder, Passed<A>... args)
    {
        // Read everything first: the member may unbind (and so retire) this binder.
        const auto* b = static_cast<const OwnedMemberBinder*>(binder);
        auto entry = reinterpret_cast<R (*)(void*, int, Passed<A>...)>(b->target.entry);
        return entry(b->target.object, b->index, std::forward<Passed<A>>(args)...);
    }
};

} // namespace kl
