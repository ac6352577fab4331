/*
 * Sets up the clock port's connectors and gives getClock and setClock fallback behaviours;
 * rateInHz and currentTicks get none here.
 */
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
    KL_CLOCK_SIGNAL_RUNTIME_ROWS(TOLVEX_PORT_ADD, _);
    getClock.addPrecallBinding(Delegate::make(this, &noClock));
    setClock.addPrecallBinding(Delegate::make(this, &ignoreClock));
}

ClockSignal::~ClockSignal() = default;

} // namespace kl
