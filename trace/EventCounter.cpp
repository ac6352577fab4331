#include "trace/EventCounter.h"

#include "trace/EventSourceBase.h"

namespace kl {

EventCounter::EventCounter(uint32_t stored, uint32_t base, EventSourceBase* source, bool armed)
    : source_(source), stored_(stored), base_(base), armed_(armed)
{
}

EventCounter::~EventCounter() = default;

void EventCounter::OnThresholdReached() {}

uint32_t EventCounter::value() const
{
    return source_ ? base_ + (source_->eventCount() - start_) : stored_;
}

} // namespace kl
