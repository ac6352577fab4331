#pragma once

#include "runtime/core/Port.h"
#include "runtime/core/ProtocolTable.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"

#include <cstdint>

// A clock line: its frequency source, rate and tick count; either end may ask.
#define KL_CLOCK_SIGNAL_ROW_setClock(X, c) X(c, setClock, PeerConnector, void, (kl::v1_scheduler::FrequencySource*))
#define KL_CLOCK_SIGNAL_ROW_getClock(X, c) X(c, getClock, PeerConnector, kl::v1_scheduler::FrequencySource*, ())
#define KL_CLOCK_SIGNAL_ROW_rateInHz(X, c) X(c, rateInHz, PeerConnector, double, ())
#define KL_CLOCK_SIGNAL_ROW_currentTicks(X, c) X(c, currentTicks, PeerConnector, uint64_t, ())
#define KL_CLOCK_SIGNAL_ROWS(X, c)                                                                                     \
    KL_CLOCK_SIGNAL_ROW_setClock(X, c) KL_CLOCK_SIGNAL_ROW_getClock(X, c) KL_CLOCK_SIGNAL_ROW_rateInHz(X, c)           \
        KL_CLOCK_SIGNAL_ROW_currentTicks(X, c)
#define KL_CLOCK_SIGNAL_ID ""
#define KL_CLOCK_SIGNAL_DEFAULTS TOLVEX_NO_DEFAULTS
// The order of the runtime's own clock port.
#define KL_CLOCK_SIGNAL_RUNTIME_ROWS(X, c)                                                                             \
    KL_CLOCK_SIGNAL_ROW_rateInHz(X, c) KL_CLOCK_SIGNAL_ROW_currentTicks(X, c) KL_CLOCK_SIGNAL_ROW_getClock(X, c)       \
        KL_CLOCK_SIGNAL_ROW_setClock(X, c)

namespace kl {

// A clock line: the clock's frequency source and its rate and tick count. Either end may implement or
// call each behaviour; with no peer implementing them getClock answers null and setClock does nothing.
class ClockSignal : public Port {
public:
    ClockSignal();
    ~ClockSignal() override;

    KL_CLOCK_SIGNAL_RUNTIME_ROWS(TOLVEX_PORT_MEMBER, _)
};

} // namespace kl
