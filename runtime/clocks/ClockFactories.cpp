#include "runtime/clocks/ClockFactories.h"

#include "runtime/clocks/AsyncSignal.h"
#include "runtime/clocks/ClockDivider.h"
#include "runtime/clocks/ClockTimer.h"
#include "runtime/clocks/MasterClock.h"

namespace kl {

ComponentFactory* createMasterClockFactory()
{
    return new SchedulerComponentFactory0<MasterClock>;
}

ComponentFactory* createClockDividerFactory()
{
    return new ClockDividerFactory;
}

ComponentFactory* createClockTimerFactory()
{
    return new SchedulerComponentFactory0<ClockTimer>;
}

ComponentFactory* createClockTimer64Factory()
{
    return new SchedulerComponentFactory0<ClockTimer64>;
}

ComponentFactory* createAsyncSignalFactory()
{
    return new SchedulerComponentFactory0<AsyncSignal>;
}

} // namespace kl
