#include "trace/ActivationFlag.h"

void ActivationFlagObserverList::append(ActivationFlagObserver* observer)
{
    if (count_ >= kInlineSlots && overflow_.size() <= count_ - kInlineSlots)
        overflow_.push_back(nullptr);
    slot(count_) = observer;
    ++count_;
}

bool ActivationFlagObserverList::remove(ActivationFlagObserver* observer)
{
    uint64_t found = 0;
    while (found < count_ && slot(found) != observer)
        ++found;
    if (found == count_ || !observer)
        return false;
    if (depth_ == 0) {
        slot(found) = slot(count_ - 1);
        slot(count_ - 1) = nullptr;
        --count_;
    } else if (found == count_ - 1) {
        slot(found) = nullptr;
        --count_;
        shrink();
    } else {
        slot(found) = nullptr;
    }
    return true;
}

// Drops cleared slots at the end.
void ActivationFlagObserverList::shrink()
{
    while (count_ > 0 && !slot(count_ - 1))
        --count_;
}

// Fills each cleared slot with the observer of the last slot.
void ActivationFlagObserverList::compact()
{
    shrink();
    for (uint64_t i = 0; i < count_; ++i) {
        if (slot(i))
            continue;
        slot(i) = slot(count_ - 1);
        slot(count_ - 1) = nullptr;
        --count_;
        shrink();
    }
}

ActivationFlag::ActivationFlag(bool value) : value_(value) {}

ActivationFlag::~ActivationFlag()
{
    observers_.notify([](ActivationFlagObserver* observer) { observer->flagDestroyed(); });
}

void ActivationFlag::set(bool value)
{
    if (value == value_)
        return;
    value_ = value;
    observers_.notify([value](ActivationFlagObserver* observer) { observer->flagChanged(value); });
}

ActivationFlag& ActivationFlag::operator=(bool value)
{
    set(value);
    return *this;
}
