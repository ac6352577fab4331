#include "runtime/core/BehaviourWalk.h"

#include <algorithm>

namespace kl::detail {

namespace {

thread_local unsigned walkDepth = 0;
thread_local std::vector<OwnedMemberBinder*>* retiredBinders = nullptr;

void deleteRetired()
{
    if (retiredBinders == nullptr)
        return;
    std::vector<OwnedMemberBinder*> binders;
    binders.swap(*retiredBinders);
    delete retiredBinders;
    retiredBinders = nullptr;
    for (OwnedMemberBinder* b : binders)
        delete b;
}

} // namespace

void retireBinder(OwnedMemberBinder* binder)
{
    if (walkDepth == 0) {
        delete binder;
        return;
    }
    if (retiredBinders == nullptr)
        retiredBinders = new std::vector<OwnedMemberBinder*>();
    retiredBinders->push_back(binder);
}

BehaviourWalk::BehaviourWalk(const Delegate* first, const Delegate* end, InCallFlag& inCall)
    : count_(static_cast<size_t>(end - first)), inCall_(&inCall), outer_(inCall.innermost_)
{
    if (count_ <= kInline) {
        std::copy(first, end, inline_);
        items_ = inline_;
    } else {
        spill_.assign(first, end);
        items_ = spill_.data();
    }
    inCall.innermost_ = this;
    ++walkDepth;
}

BehaviourWalk::~BehaviourWalk()
{
    if (inCall_ != nullptr)
        inCall_->innermost_ = outer_;
    if (--walkDepth == 0)
        deleteRetired();
}

} // namespace kl::detail

namespace kl {

InCallFlag::~InCallFlag()
{
    for (detail::BehaviourWalk* walk = innermost_; walk != nullptr; walk = walk->outer_)
        walk->inCall_ = nullptr;
}

} // namespace kl
