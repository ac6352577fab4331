#include "runtime/clocks/FrequencySourceWithObservers.h"

namespace kl {

FrequencySourceWithObservers::~FrequencySourceWithObservers()
{
    releaseObservers();
}

void FrequencySourceWithObservers::addObserver(v1_scheduler::FrequencyObserver* observer)
{
    if (observer == nullptr || destroying_)
        return;
    observers_.insert(observer);
}

void FrequencySourceWithObservers::removeObserver(v1_scheduler::FrequencyObserver* observer)
{
    auto it = observers_.find(observer);
    if (it == observers_.end())
        return;
    if (it == cursor_)
        ++cursor_;
    observers_.erase(it);
}

void FrequencySourceWithObservers::notifyObservers()
{
    cursor_ = observers_.begin();
    while (cursor_ != observers_.end()) {
        v1_scheduler::FrequencyObserver* observer = *cursor_;
        ++cursor_;
        observer->notifyFrequencyChanged(this);
    }
}

void FrequencySourceWithObservers::releaseObservers()
{
    destroying_ = true;
    while (!observers_.empty()) {
        v1_scheduler::FrequencyObserver* observer = *observers_.begin();
        observer->notifyFrequencySourceDestroyed(this);
        // The observer may have left by itself.
        observers_.erase(observer);
    }
    cursor_ = observers_.end();
}

FrequencyConstant1Hz::~FrequencyConstant1Hz()
{
    releaseObservers();
}

} // namespace kl
