#pragma once

#include "runtime/core/Port.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"

#include <cstdint>

namespace kl {

// A clock line: the clock's frequency source and its rate and tick count. Either end may implement or
// call each behaviour; with no peer implementing them getClock answers null and setClock does nothing.
class ClockSignal : public Port {
public:
    ClockSignal();
    ~ClockSignal() override;

    PeerConnector<double()> rateInHz;
    PeerConnector<uint64_t()> currentTicks;
    PeerConnector<v1_scheduler::FrequencySource*()> getClock;
    PeerConnector<void(v1_scheduler::FrequencySource*)> setClock;
};

} // namespace kl
