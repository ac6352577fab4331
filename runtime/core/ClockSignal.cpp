#include "runtime/core/ClockSignal.h"

namespace kl {

namespace {

v1_scheduler::FrequencySource* noClock(void*)
{
    return nullptr;
}

void ignoreClock(void*, v1_scheduler::FrequencySource*)
{
}

} // namespace

ClockSignal::ClockSignal()
{
    addBehaviour("rateInHz", &rateInHz);
    addBehaviour("currentTicks", &currentTicks);
    addBehaviour("getClock", &getClock);
    addBehaviour("setClock", &setClock);
    getClock.addPrecallBinding(Delegate::make(this, &noClock));
    setClock.addPrecallBinding(Delegate::make(this, &ignoreClock));
}

ClockSignal::~ClockSignal() = default;

} // namespace kl
