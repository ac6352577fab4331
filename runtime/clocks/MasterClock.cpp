/*
 * Answers a peer's questions about rate, source and tick count on clk_out from one shared
 * frequency source, and pushes that source to the peer through setClock. The push is null before a
 * connection change and the source after it; a reset sends both in turn.
 */
#include "runtime/clocks/MasterClock.h"

#include "runtime/clocks/ClockTicks.h"

namespace kl {

MasterClock::MasterClock(const std::string& instanceName, SimulationContext* context)
    : ComponentWithSchedulerAccess(instanceName, context)
{
    publishPeerPort("clk_out", &clkOut_);
    bindMemberBehaviour<&MasterClock::rate>(clkOut_.rateInHz, this);
    bindMemberBehaviour<&MasterClock::clock>(clkOut_.getClock, this);
    bindMemberBehaviour<&MasterClock::ticks>(clkOut_.currentTicks, this);
    bindMemberBehaviour<&MasterClock::outputChanging>(clkOut_.connectionChanging(), this);
    bindMemberBehaviour<&MasterClock::outputChanged>(clkOut_.connectionChanged(), this);
    bindMemberBehaviour<&MasterClock::onReset>(controlPort().reset, this);
    bindMemberBehaviour<&Component::populateVEXIMap>(controlPort().populateVEXIMap, static_cast<Component*>(this));
    // The bindings above store only this; rate, clock and ticks read source_ when called, so none
    // of them may be called before this line has run.
    source_ = std::make_unique<FrequencyConstant1Hz>(getHierarchicalName());
}

MasterClock::~MasterClock()
{
    // Disconnecting comes first, while source_ still exists and both connection behaviours are
    // still bound.
    clkOut_.disconnectAll();
    unbindMemberBehaviour<&MasterClock::outputChanging>(clkOut_.connectionChanging(), this);
    unbindMemberBehaviour<&MasterClock::outputChanged>(clkOut_.connectionChanged(), this);
    source_.reset();
}

double MasterClock::rate()
{
    return source_->getFrequency();
}

v1_scheduler::FrequencySource* MasterClock::clock()
{
    return source_.get();
}

uint64_t MasterClock::ticks()
{
    // Without a scheduler there is no time to convert, so the count is 0.
    if (scheduler_ == nullptr)
        return 0;
    return schedulerToClockTicks(scheduler_->getCurrentTime(), source_->getFrequency(),
                                 scheduler_->getTickPeriodSeconds());
}

void MasterClock::outputChanging()
{
    clkOut_.setClock(nullptr);
}

void MasterClock::outputChanged()
{
    clkOut_.setClock(source_.get());
}

void MasterClock::onReset(int)
{
    clkOut_.setClock(nullptr);
    clkOut_.setClock(source_.get());
}

MasterClock* createMasterClock(const char* instanceName, SimulationContext* context)
{
    // The caller owns the result; a null name becomes empty because std::string cannot be built
    // from null.
    return new MasterClock(instanceName != nullptr ? instanceName : "", context);
}

} // namespace kl
