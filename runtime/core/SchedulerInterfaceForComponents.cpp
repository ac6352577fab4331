/*
 * Converts cycles and seconds to ticks and gives the scheduler interface its default methods. Most
 * defaults come in pairs that call each other: a ticks form goes through its cycles or seconds
 * form, and that one converts and calls back. An implementation overrides at least one of each
 * pair; with neither, the calls would recurse without end. Virtual dispatch picks the override,
 * and getTickPeriodSeconds() sets the scale of the conversions.
 */
#include "runtime/core/SchedulerInterfaceForComponents.h"

namespace kl::v1_scheduler {

uint64_t cyclesToTicks(uint64_t cycles, FrequencySource* source, double tickPeriodSeconds)
{
    if (source == nullptr)
        return 0;
    const double frequency = source->getFrequency();
    // Written as a negated comparison so that a NaN frequency also gives 0 ticks.
    if (!(frequency > 0.0))
        return 0;
    // Adding 0.5 before the cut rounds to the nearest tick: 3 cycles at 2 GHz with a 1e-12 s tick
    // make 1500.5, cut to 1500.
    return truncateToUint64(static_cast<double>(cycles) / frequency / tickPeriodSeconds + 0.5);
}

uint64_t secondsToTicks(double seconds, double tickPeriodSeconds)
{
    // Rounding absorbs the error of a trip through seconds: a quotient of 6.9999999 for 7 ticks
    // still gives 7, where a plain cut would give 6.
    return truncateToUint64(seconds / tickPeriodSeconds + 0.5);
}

// Each ticks default that goes through its cycles form has a source of its own,
// at the tick frequency of the scheduler that first used it.
using GlobalSource = SchedulerInterfaceForComponents::GlobalFrequencySource;

void SchedulerInterfaceForComponents::waitCycles(uint64_t cycles, FrequencySource* source)
{
    wait(cyclesToTicks(cycles, source, getTickPeriodSeconds()));
}

void SchedulerInterfaceForComponents::wait(uint64_t ticks)
{
    // At one cycle per tick the count passes through unchanged: with a period of 1e-12 s the
    // source runs at 1e12 Hz, and 5 ticks come back as 5. The source is static, so a pointer to it
    // stays valid after this call returns.
    static GlobalSource source(1.0 / getTickPeriodSeconds());
    waitCycles(ticks, &source);
}

void SchedulerInterfaceForComponents::setGlobalQuantumCycles(uint64_t cycles, FrequencySource* source)
{
    setGlobalQuantum(cyclesToTicks(cycles, source, getTickPeriodSeconds()));
}

void SchedulerInterfaceForComponents::setGlobalQuantum(uint64_t ticks)
{
    static GlobalSource source(1.0 / getTickPeriodSeconds());
    setGlobalQuantumCycles(ticks, &source);
}

double SchedulerInterfaceForComponents::getGlobalQuantumSeconds()
{
    return static_cast<double>(getGlobalQuantum()) * getTickPeriodSeconds();
}

uint64_t SchedulerInterfaceForComponents::getGlobalQuantum()
{
    return secondsToTicks(getGlobalQuantumSeconds(), getTickPeriodSeconds());
}

void SchedulerInterfaceForComponents::setMinSyncLatencyCycles(uint64_t cycles, FrequencySource* source)
{
    setMinSyncLatency(cyclesToTicks(cycles, source, getTickPeriodSeconds()));
}

void SchedulerInterfaceForComponents::setMinSyncLatency(uint64_t ticks)
{
    static GlobalSource source(1.0 / getTickPeriodSeconds());
    setMinSyncLatencyCycles(ticks, &source);
}

double SchedulerInterfaceForComponents::getMinSyncLatencySeconds()
{
    return static_cast<double>(getMinSyncLatency()) * getTickPeriodSeconds();
}

uint64_t SchedulerInterfaceForComponents::getMinSyncLatency()
{
    return secondsToTicks(getMinSyncLatencySeconds(), getTickPeriodSeconds());
}

void SchedulerInterfaceForComponents::addSynchronisationPointCycles(uint64_t cycles, FrequencySource* source)
{
    addSynchronisationPoint(cyclesToTicks(cycles, source, getTickPeriodSeconds()));
}

void SchedulerInterfaceForComponents::addSynchronisationPoint(uint64_t ticks)
{
    static GlobalSource source(1.0 / getTickPeriodSeconds());
    addSynchronisationPointCycles(ticks, &source);
}

double SchedulerInterfaceForComponents::getNextSyncPointSeconds()
{
    return static_cast<double>(getNextSyncPoint()) * getTickPeriodSeconds();
}

uint64_t SchedulerInterfaceForComponents::getNextSyncPoint()
{
    return secondsToTicks(getNextSyncPointSeconds(), getTickPeriodSeconds());
}

void SchedulerInterfaceForComponents::getSyncInfo(uint64_t* minSyncLatency, uint64_t* nextSyncPoint)
{
    // Either pointer may be null, and that value is then not queried.
    if (minSyncLatency != nullptr)
        *minSyncLatency = getMinSyncLatency();
    if (nextSyncPoint != nullptr)
        *nextSyncPoint = getNextSyncPoint();
}

void SchedulerInterfaceForComponents::getSyncInfoSeconds(double* minSyncLatency, double* nextSyncPoint)
{
    if (minSyncLatency != nullptr)
        *minSyncLatency = getMinSyncLatencySeconds();
    if (nextSyncPoint != nullptr)
        *nextSyncPoint = getNextSyncPointSeconds();
}

double SchedulerInterfaceForComponents::getCurrentTimeSeconds()
{
    return static_cast<double>(getCurrentTime()) * getTickPeriodSeconds();
}

uint64_t SchedulerInterfaceForComponents::getCurrentTime()
{
    return secondsToTicks(getCurrentTimeSeconds(), getTickPeriodSeconds());
}

double SchedulerInterfaceForComponents::getTickPeriodSeconds()
{
    // One tick is a picosecond unless an implementation overrides this.
    return 1e-12;
}

void SchedulerInterfaceForComponents::setSimulatedTimeResolution(double)
{
}

SchedulerThread* SchedulerInterfaceForComponents::getCurrentThread()
{
    return nullptr;
}

} // namespace kl::v1_scheduler
