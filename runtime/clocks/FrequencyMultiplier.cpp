#include "runtime/clocks/FrequencyMultiplier.h"

#include "runtime/clocks/ClockDivider.h"

namespace kl {

FrequencyMultiplier::FrequencyMultiplier(std::string name, double ratio) : name_(std::move(name)), ratio_(ratio)
{
}

FrequencyMultiplier::~FrequencyMultiplier()
{
    if (source_ != nullptr)
        source_->removeObserver(this);
    source_ = nullptr;
    releaseObservers();
}

const char* FrequencyMultiplier::getPathName()
{
    pathName_ = source_ != nullptr ? std::string(source_->getPathName()) : std::string("<unconnected>");
    pathName_ += "/";
    pathName_ += name_;
    return pathName_.c_str();
}

void FrequencyMultiplier::notifyFrequencyChanged(v1_scheduler::FrequencySource*)
{
    recompute();
}

void FrequencyMultiplier::notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource*)
{
    source_ = nullptr;
    recompute();
}

void FrequencyMultiplier::setSource(v1_scheduler::FrequencySource* source)
{
    if (source_ != nullptr)
        source_->removeObserver(this);
    if (source != nullptr)
        source->addObserver(this);
    source_ = source;
    recompute();
}

void FrequencyMultiplier::recompute()
{
    const double oldOutput = output_;
    const bool oldValid = valid_;
    const double frequency = source_ != nullptr ? source_->getValidFrequency() : -1.0;
    if (frequency == -1.0) {
        input_ = 0.0;
        output_ = 0.0;
        valid_ = false;
    } else {
        input_ = frequency;
        output_ = frequency * ratio_;
        valid_ = true;
    }
    if (!(output_ == oldOutput) || valid_ != oldValid)
        notifyObservers();
    emitFrequencyEvent();
}

void FrequencyMultiplier::setRatio(double ratio)
{
    if (ratio == ratio_)
        return;
    ratio_ = ratio;
    recompute();
}

void FrequencyMultiplier::emitFrequencyEvent()
{
    if (traceLink_ != nullptr && source_ != nullptr)
        traceLink_->emitFrequency(input_, output_, valid_);
}

} // namespace kl
