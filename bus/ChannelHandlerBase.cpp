/*
 * Maintains the links between channel handlers and the registries of their owner and intermediary.
 * Either side may die first: a handler leaves its registries, and a dying registry clears the
 * pointers that lead back to it.
 */
#include "bus/ChannelHandlerBase.h"

namespace pv {

ChannelHandlerBase::Observer::~Observer()
{
    // A handler that outlives its registry must not leave it later.
    forEachHandler([this](ChannelHandlerBase* handler) {
        // Both links are tested, since one registry may serve as owner and second.
        if (handler->owner_ == this)
            handler->owner_ = nullptr;
        if (handler->second_ == this)
            handler->second_ = nullptr;
    });
}

ChannelHandlerBase* ChannelHandlerBase::Observer::handlerAt(uint32_t i) const
{
    if (i >= used_)
        return nullptr;
    const uintptr_t value = place(i);
    // Handler addresses are even, so an odd value or 0 marks a free place.
    return value == 0 || (value & 1) != 0 ? nullptr : reinterpret_cast<ChannelHandlerBase*>(value);
}

uint32_t ChannelHandlerBase::Observer::addHandler(ChannelHandlerBase* handler)
{
    const auto value = reinterpret_cast<uintptr_t>(handler);
    ++live_;
    // Last freed, first reused: freeing 2 and then 0 leaves `firstFree_` at 1 and place 0 holding
    // 5, so the next handlers get 0, then 2.
    if (firstFree_ != 0) {
        const auto i = uint32_t(firstFree_ >> 1);
        firstFree_ = place(i);
        place(i) = value;
        return i;
    }
    if (used_ >= kInline)
        more_.push_back(0);
    place(used_) = value;
    return used_++;
}

void ChannelHandlerBase::Observer::removeHandler(uint32_t i)
{
    if (handlerAt(i) == nullptr)
        return;
    if (--live_ == 0) {
        for (uintptr_t& slot : inline_)
            slot = 0;
        more_.clear();
        // Also ends a walk in progress.
        used_ = 0;
        firstFree_ = 0;
        return;
    }
    place(i) = firstFree_;
    firstFree_ = uintptr_t(i) * 2 + 1;
}

ChannelHandlerBase::ChannelHandlerBase(Observer* owner, Observer* second) : owner_(owner), second_(second)
{
    if (owner_ != nullptr)
        ownerPlace_ = owner_->addHandler(this);
    if (second_ != nullptr)
        secondPlace_ = second_->addHandler(this);
}

ChannelHandlerBase::~ChannelHandlerBase()
{
    leaveSecondObserver();
    if (owner_ != nullptr)
        owner_->removeHandler(ownerPlace_);
    owner_ = nullptr;
}

void ChannelHandlerBase::leaveSecondObserver()
{
    if (second_ != nullptr)
        second_->removeHandler(secondPlace_);
    second_ = nullptr;
}

RemapTransactionIntermediary::private_state_t::~private_state_t()
{
    // Runs while the registry is still whole, because each handler removes itself from it during
    // the walk.
    forEachHandler([](ChannelHandlerBase* handler) { handler->detachIntermediary(); });
}

RemapTransactionIntermediary::RemapTransactionIntermediary() : state_(new private_state_t)
{
}

RemapTransactionIntermediary::~RemapTransactionIntermediary()
{
    delete state_;
}

} // namespace pv
