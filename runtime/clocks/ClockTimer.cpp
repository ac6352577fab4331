#include "runtime/clocks/ClockTimer.h"

#include "runtime/clocks/ClockTicks.h"
#include "runtime/services/JSONValue.h"

#include <algorithm>
#include <limits>
#include <string>

namespace kl {

namespace {

// A whole unsigned decimal number that fits Count.
template <class Count>
bool parseCount(const std::string& text, Count& count)
{
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (std::numeric_limits<Count>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    count = static_cast<Count>(value);
    return true;
}

uint64_t noNextCount(void*)
{
    return 0;
}

uint32_t noNextCount32(void*)
{
    return 0;
}

} // namespace

ClockTimer64_Impl::ClockTimer64_Impl(const std::string& name, v1_scheduler::SchedulerInterfaceForComponents* scheduler)
    : name_(name), scheduler_(scheduler)
{
    if (scheduler_ != nullptr)
        timer_.reset(scheduler_->createTimer(name_.c_str(), this));
}

ClockTimer64_Impl::~ClockTimer64_Impl()
{
    if (source_ != nullptr)
        source_->removeObserver(this);
    timer_.reset();
}

double ClockTimer64_Impl::tickPeriod() const
{
    return scheduler_ != nullptr ? scheduler_->getTickPeriodSeconds() : 0.0;
}

uint64_t ClockTimer64_Impl::toSchedulerTicks(uint64_t clockTicks)
{
    const double frequency = source_->getFrequency();
    if (clockTicks != lastClockTicks_ || !(frequency == lastFrequency_) || !(schedulerTickPeriod_ == lastTickPeriod_)) {
        lastClockTicks_ = clockTicks;
        lastFrequency_ = frequency;
        lastTickPeriod_ = schedulerTickPeriod_;
        lastSchedulerTicks_ = clockToSchedulerTicks(clockTicks, frequency, schedulerTickPeriod_);
    }
    return lastSchedulerTicks_;
}

void ClockTimer64_Impl::set(uint64_t count)
{
    schedulerTickPeriod_ = tickPeriod();
    if (source_ != nullptr && frequency_ != 0.0) {
        const uint64_t piece = std::min(count, kMaximumPiece);
        carried_ = count - piece;
        if (timer_)
            timer_->set(toSchedulerTicks(piece));
    } else if (count == 0) {
        if (timer_)
            timer_->set(0);
    } else {
        heldTicks_ = count;
        held_ = true;
        carried_ = 0;
        // The count replaces whatever the scheduler timer was still running for.
        if (timer_)
            timer_->cancel();
    }
}

void ClockTimer64_Impl::cancel()
{
    carried_ = 0;
    held_ = false;
    if (timer_)
        timer_->cancel();
}

bool ClockTimer64_Impl::isSet()
{
    return (timer_ && timer_->isSet()) || held_;
}

uint64_t ClockTimer64_Impl::remaining()
{
    if (held_)
        return heldTicks_;
    if (source_ == nullptr)
        return 0;
    const uint64_t schedulerTicks = timer_ ? timer_->remaining() : 0;
    // The period the running piece was converted with at set().
    const double period = schedulerTickPeriod_ != 0.0 ? schedulerTickPeriod_ : tickPeriod();
    // Reads within one scheduler tick ask the same question: the last answer stands.
    if (!remainingKnown_ || schedulerTicks != remainingSchedulerTicks_ || !(frequency_ == remainingFrequency_) ||
        !(period == remainingPeriod_)) {
        remainingKnown_ = true;
        remainingSchedulerTicks_ = schedulerTicks;
        remainingFrequency_ = frequency_;
        remainingPeriod_ = period;
        remainingClockTicks_ = schedulerToClockTicks(schedulerTicks, frequency_, period);
    }
    return remainingClockTicks_ + carried_;
}

void ClockTimer64_Impl::setClock(v1_scheduler::FrequencySource* source)
{
    if (source_ != nullptr)
        source_->removeObserver(this);
    source_ = source;
    notifyFrequencyChanged(source);
    if (source != nullptr)
        source->addObserver(this);
}

uint64_t ClockTimer64_Impl::timerExpired()
{
    uint64_t piece;
    if (carried_ != 0) {
        piece = std::min(carried_, kMaximumPiece);
        carried_ -= piece;
    } else {
        const uint64_t count = callUser();
        // A peer that re-armed the timer itself and answers 0 keeps its own setting.
        if (count == 0)
            return 0;
        piece = std::min(count, kMaximumPiece);
        carried_ = count - piece;
    }
    if (source_ == nullptr || frequency_ == 0.0) {
        // The whole rest of the count waits for a running clock, not only this piece.
        heldTicks_ = piece + carried_;
        held_ = true;
        carried_ = 0;
        return 0;
    }
    return toSchedulerTicks(piece);
}

void ClockTimer64_Impl::notifyFrequencyChanged(v1_scheduler::FrequencySource*)
{
    if (source_ == nullptr)
        return;
    const double frequency = source_->getFrequency();
    if (frequency == frequency_ && !held_)
        return;
    const uint64_t rest = remaining();
    const bool wasArmed = isSet();
    carried_ = 0;
    held_ = false;
    if (timer_)
        timer_->cancel();
    frequency_ = source_->getFrequency();
    if (wasArmed)
        set(rest);
}

void ClockTimer64_Impl::notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource*)
{
    source_ = nullptr;
    carried_ = 0;
    held_ = false;
    if (timer_)
        timer_->cancel();
}

template <class Control, class Callback, class Count>
BasicClockTimer<Control, Callback, Count>::Impl::Impl(BasicClockTimer& owner)
    : ClockTimer64_Impl(owner.getHierarchicalName(), owner.getScheduler()), owner_(owner)
{
}

template <class Control, class Callback, class Count>
uint64_t BasicClockTimer<Control, Callback, Count>::Impl::callUser()
{
    return owner_.timerCallback().signal();
}

template <class Control, class Callback, class Count>
BasicClockTimer<Control, Callback, Count>::BasicClockTimer(const std::string& instanceName, SimulationContext* context)
    : ComponentWithSchedulerAccess(instanceName, context)
{
    impl_ = std::make_unique<Impl>(*this);
    publishPeerPort("clk_in", &clkIn_);
    publishPeerPort("timer_callback", &timerCallback_);
    publishPeerPort("timer_control", &timerControl_);
    bindMemberBehaviour<&BasicClockTimer::setClock>(clkIn_.setClock, this);
    if constexpr (sizeof(Count) == 4)
        timerCallback_.signal.addPrecallBinding(Delegate::make(this, &noNextCount32));
    else
        timerCallback_.signal.addPrecallBinding(Delegate::make(this, &noNextCount));
    bindMemberBehaviour<&BasicClockTimer::cancel>(timerControl_.cancel, this);
    bindMemberBehaviour<&BasicClockTimer::set>(timerControl_.set, this);
    bindMemberBehaviour<&BasicClockTimer::isSet>(timerControl_.isSet, this);
    bindMemberBehaviour<&BasicClockTimer::remaining>(timerControl_.remaining, this);
    bindMemberBehaviour<&BasicClockTimer::serialize>(controlPort().serializeState, this);
}

template <class Control, class Callback, class Count>
BasicClockTimer<Control, Callback, Count>::~BasicClockTimer()
{
    clkIn_.disconnectAll();
    impl_.reset();
}

template <class Control, class Callback, class Count>
void BasicClockTimer<Control, Callback, Count>::setClock(v1_scheduler::FrequencySource* source)
{
    impl_->setClock(source);
}

template <class Control, class Callback, class Count>
void BasicClockTimer<Control, Callback, Count>::set(Count count)
{
    impl_->set(count);
}

template <class Control, class Callback, class Count>
void BasicClockTimer<Control, Callback, Count>::cancel()
{
    impl_->cancel();
}

template <class Control, class Callback, class Count>
bool BasicClockTimer<Control, Callback, Count>::isSet()
{
    return impl_->isSet();
}

template <class Control, class Callback, class Count>
Count BasicClockTimer<Control, Callback, Count>::remaining()
{
    return static_cast<Count>(impl_->remaining());
}

template <class Control, class Callback, class Count>
void BasicClockTimer<Control, Callback, Count>::serialize(const char* name, cp::SerializationInterface* serializer)
{
    if (serializer == nullptr)
        return;
    std::string text;
    if (serializer->isSaving()) {
        text = timerControl_.isSet() ? std::to_string(timerControl_.remaining()) : std::string("None");
        serializer->field(name, text);
        return;
    }
    serializer->field(name, text);
    Count count = 0;
    if (text == "None") {
        timerControl_.cancel();
    } else if (parseCount(text, count)) {
        timerControl_.set(count);
    } else {
        // The timer stays as it was and the restore fails.
        throw JSONValue::SerializationException(getHierarchicalName() + ": clock timer state '" + text +
                                                "' is neither \"None\" nor a count of ticks");
    }
}

template class BasicClockTimer<TimerControl, TimerCallbackPort, uint32_t>;
template class BasicClockTimer<TimerControl64, TimerCallback64Port, uint64_t>;

ClockTimer::~ClockTimer() = default;

ClockTimer64::~ClockTimer64() = default;

} // namespace kl
