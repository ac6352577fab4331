/*
 * Checks that a delegate, an object pointer paired with a call target, reaches the right
 * subobject, compares by identity and can be bound to a connector. The first tests make delegates
 * from members of second and virtual bases and from plain functions, then call them directly or
 * through a SlaveConnector. Later ones add and remove binders that carry an index. The last ones
 * walk lists of delegates by hand and look at the result, the copying of arguments and the in-call
 * flag.
 */
#include "runtime/core/BehaviourWalk.h"
#include "runtime/core/Delegate.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kl::Delegate;
using kl::FastCallState;

namespace {

struct First {
    virtual ~First() = default;
    int first = 1;
};

struct Second {
    int tag = 2;
    int who(int x) { return tag * 100 + x; }
    int peek(int x) const { return tag + x; }
};

// First takes up room ahead of Second, so the Second part lies at another address than the whole
// object and the pointer has to be adjusted when a delegate is made.
struct Both : First, Second {
    Both() { tag = 20; }
};

// As a virtual base, Root is shared by Left and Right, and its place within a Left depends on the
// complete object, so it must be found at run time.
struct Root {
    virtual ~Root() = default;
    int value = 0;
    int get(int x) { return value + x; }
};
struct Left : virtual Root {
    int l = 11;
};
struct Right : virtual Root {
    int r = 12;
};
struct Diamond : Left, Right {
    Diamond() { value = 7000; }
};

using Fn = int (*)(void*, int);

TEST(DelegateTest, MemberOfASecondBaseCallsTheRightSubobject)
{
    Both both;
    const Delegate d = kl::makeMemberDelegate<&Both::who>(&both);
    EXPECT_EQ(d.object, static_cast<Second*>(&both));
    EXPECT_NE(d.object, static_cast<void*>(&both));
    // tag is 20 in a Both, so the call gives 20 * 100 + 3 = 2003; an unadjusted pointer would read
    // some other field.
    EXPECT_EQ(d.call<Fn>(3), 2003);
    EXPECT_EQ((kl::makeMemberDelegate<&Both::peek>(&both).call<Fn>(1)), 21);

    // Equality takes in the object as well as the method: the same pair is equal, while another
    // method or another object is not.
    EXPECT_EQ(d, kl::makeMemberDelegate<&Both::who>(&both));
    EXPECT_NE(d, kl::makeMemberDelegate<&Both::peek>(&both));
    Both other;
    EXPECT_NE(d, kl::makeMemberDelegate<&Both::who>(&other));
}

TEST(DelegateTest, MemberOfAVirtualBaseCallsTheSharedBase)
{
    Diamond diamond;
    Left* asLeft = &diamond;
    const Delegate d = kl::makeMemberDelegate<&Diamond::get>(&diamond);
    EXPECT_EQ(d.object, static_cast<Root*>(&diamond));
    EXPECT_EQ(d.call<Fn>(5), 7005);
    // Made through a base pointer it still names the same subobject.
    EXPECT_EQ(kl::makeMemberDelegate<&Left::get>(asLeft), d);

    kl::SlaveConnector<int(int)> read;
    kl::bindMemberBehaviour<&Diamond::get>(read, &diamond);
    EXPECT_EQ(read(1), 7001);
}

int twice(int x)
{
    return 2 * x;
}

TEST(DelegateTest, FunctionDelegates)
{
    // A null function gives the empty delegate whatever its signature, so the int and void forms
    // compare equal.
    const Delegate none = kl::makeFunctionDelegate(static_cast<int (*)(int)>(nullptr));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none, Delegate{});
    EXPECT_EQ(none.object, nullptr);
    EXPECT_EQ(none, kl::makeFunctionDelegate(static_cast<void (*)()>(nullptr)));

    const Delegate d = kl::makeFunctionDelegate(&twice);
    EXPECT_FALSE(d.empty());
    // For a plain function the object slot holds the function's own address, which lets it be
    // called through the same object-first signature as a member.
    EXPECT_EQ(d.object, reinterpret_cast<void*>(&twice));
    EXPECT_EQ(d.call<Fn>(21), 42);
    EXPECT_EQ(d, kl::makeFunctionDelegate(&twice));

    kl::SlaveConnector<int(int)> read;
    read.bindBehaviour(d);
    EXPECT_EQ(read(4), 8);
}

struct Device {
    std::vector<std::pair<int, int>> calls;
    int read(int index, int x)
    {
        calls.emplace_back(index, x);
        return index * 10 + x;
    }
};

TEST(DelegateTest, OwnedBindersCarryTheirIndex)
{
    Device dev;
    kl::SlaveConnector<int(int)> bus;
    kl::bindOwnedMemberBehaviour<&Device::read>(bus, 0, &dev);
    kl::bindOwnedMemberBehaviour<&Device::read>(bus, 1, &dev);
    EXPECT_EQ(bus.ownedBinderCount(), 2u);
    // Both binders are called in index order and the last result is returned: 1 * 10 + 5 = 15.
    EXPECT_EQ(bus(5), 15);
    EXPECT_EQ(dev.calls, (std::vector<std::pair<int, int>>{{0, 5}, {1, 5}}));

    // No equal binder: nothing changes, not even the fast-call choice.
    kl::unbindOwnedMemberBehaviour<&Device::read>(bus, 2, &dev);
    EXPECT_EQ(bus.ownedBinderCount(), 2u);
    EXPECT_EQ(bus.fastCallState(), FastCallState::NormalList);

    kl::unbindOwnedMemberBehaviour<&Device::read>(bus, 1, &dev);
    EXPECT_EQ(bus.ownedBinderCount(), 1u);
    // Taking out an owned binder must also take its delegate out of the list of normal behaviours,
    // or the connector would go on calling it.
    EXPECT_EQ(bus.boundBehaviours().normalBehaviours.size(), 1u);
    dev.calls.clear();
    EXPECT_EQ(bus(6), 6);
    EXPECT_EQ(dev.calls, (std::vector<std::pair<int, int>>{{0, 6}}));
    // With a single behaviour left the connector calls it directly instead of walking a list.
    EXPECT_EQ(bus.fastCallState(), FastCallState::Direct);

    // Another object's binder with the same index is not equal.
    Device other;
    kl::unbindOwnedMemberBehaviour<&Device::read>(bus, 0, &other);
    EXPECT_EQ(bus.ownedBinderCount(), 1u);
}

TEST(DelegateTest, BinderOrder)
{
    Device a;
    const Delegate t = kl::makeMemberDelegate<&Device::read>(&a);
    const kl::OwnedMemberBinder one{1, t, Delegate{}};
    // Seen as an unsigned 32-bit value, -1 is 4294967295 and therefore sorts after 1.
    const kl::OwnedMemberBinder minusOne{-1, t, Delegate{}};
    // Indices compare as unsigned values.
    EXPECT_TRUE(one < minusOne);
    EXPECT_FALSE(minusOne < one);
    // The third member differs here, empty against a function, yet the binders are equal: it takes
    // no part in the comparison.
    EXPECT_EQ(one, (kl::OwnedMemberBinder{1, t, kl::makeFunctionDelegate(&twice)}));
    EXPECT_NE(one, minusOne);
}

int ret1(int)
{
    return 1;
}
int ret2(int)
{
    return 2;
}
int ret3(int)
{
    return 3;
}

TEST(DelegateTest, ListWalkReturnsTheLastResult)
{
    const std::vector<Delegate> list = {kl::makeFunctionDelegate(&ret1), kl::makeFunctionDelegate(&ret2),
                                        kl::makeFunctionDelegate(&ret3)};
    kl::InCallFlag inCall;
    // The walk covers a half-open range, so an end of data + 1 calls ret1 alone and gives 1. An
    // empty range, null pointers included, gives the zero value of the result type: 0, false or a
    // null pointer.
    EXPECT_EQ((kl::invokeActiveBehaviourList<int, int>(list.data(), list.data() + 3, inCall, 0)), 3);
    EXPECT_EQ((kl::invokeActiveBehaviourList<int, int>(list.data(), list.data() + 1, inCall, 0)), 1);
    EXPECT_EQ((kl::invokeActiveBehaviourList<int, int>(list.data(), list.data(), inCall, 0)), 0);
    EXPECT_FALSE((kl::invokeActiveBehaviourList<bool, int>(nullptr, nullptr, inCall, 0)));
    EXPECT_EQ((kl::invokeActiveBehaviourList<void*, int>(nullptr, nullptr, inCall, 0)), nullptr);
    EXPECT_FALSE(inCall);
}

struct Txn {
    int value;
    int history[4];
};

// Holds a pointer to the walk's flag so that each call can record whether the flag was raised
// while it ran.
struct Walker {
    const kl::InCallFlag* inCall = nullptr;
    std::vector<int> seen;
    std::vector<bool> flags;
    int mutateCopy(Txn t)
    {
        seen.push_back(t.value);
        flags.push_back(*inCall);
        // Spoils the local copy on purpose: if the delegates shared one argument, the next would
        // record -1 instead of 5.
        t.value = -1;
        t.history[0] = -1;
        return t.value;
    }
    int mutateShared(Txn& t)
    {
        seen.push_back(t.value);
        flags.push_back(*inCall);
        return ++t.value;
    }
};

TEST(DelegateTest, ByValueStructIsCopiedAfreshPerDelegateWhileAReferenceIsShared)
{
    kl::InCallFlag inCall;
    Walker w;
    w.inCall = &inCall;
    const Delegate byValue = kl::makeMemberDelegate<&Walker::mutateCopy>(&w);
    const std::vector<Delegate> values(3, byValue);
    Txn t{5, {1, 2, 3, 4}};
    EXPECT_EQ((kl::invokeActiveBehaviourList<int, Txn>(values.data(), values.data() + 3, inCall, t)), -1);
    EXPECT_EQ(w.seen, (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(t.value, 5);
    EXPECT_EQ(t.history[0], 1);
    EXPECT_EQ(w.flags, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(inCall);

    w.seen.clear();
    const Delegate byRef = kl::makeMemberDelegate<&Walker::mutateShared>(&w);
    const std::vector<Delegate> refs(3, byRef);
    // Each call records the value and then raises it, so the shared Txn is seen as 5, 6 and 7, and
    // the last call returns 8.
    EXPECT_EQ((kl::invokeActiveBehaviourList<int, Txn&>(refs.data(), refs.data() + 3, inCall, t)), 8);
    EXPECT_EQ(w.seen, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(t.value, 8);
}

} // namespace
