#pragma once

#include "runtime/core/Port.h"
#include "runtime/core/ProtocolTable.h"

#include <cstdint>

// The control side of a clock timer: set arms it for a number of ticks, cancel disarms it.
#define KL_TIMER_CONTROL_ROWS(X, c)                                                                                    \
    X(c, cancel, SlaveConnector, void, ())                                                                             \
    X(c, set, SlaveConnector, void, (uint32_t))                                                                        \
    X(c, isSet, SlaveConnector, bool, ())                                                                              \
    X(c, remaining, SlaveConnector, uint32_t, ())
#define KL_TIMER_CONTROL_ID ""
#define KL_TIMER_CONTROL_DEFAULTS TOLVEX_NO_DEFAULTS

// The expiry call of a clock timer: the ticks to the next expiry, 0 for none.
#define KL_TIMER_CALLBACK_ROWS(X, c) X(c, signal, PeerConnector, uint32_t, ())
#define KL_TIMER_CALLBACK_ID ""
#define KL_TIMER_CALLBACK_DEFAULTS TOLVEX_NO_DEFAULTS

namespace kl {

// The control side of a clock timer: the timer implements the four behaviours, its owner calls them.
// Counts are ticks of the timer's clock.
class TimerControl : public Port {
public:
    TimerControl();
    ~TimerControl() override;

    KL_TIMER_CONTROL_ROWS(TOLVEX_PORT_MEMBER, _)
};

class TimerControl64 : public Port {
public:
    TimerControl64();
    ~TimerControl64() override;

    SlaveConnector<void()> cancel;
    SlaveConnector<void(uint64_t)> set;
    SlaveConnector<bool()> isSet;
    SlaveConnector<uint64_t()> remaining;
};

// The expiry call of a clock timer: the owner answers the ticks to the next expiry, 0 for none.
class TimerCallbackPort : public Port {
public:
    TimerCallbackPort();
    ~TimerCallbackPort() override;

    KL_TIMER_CALLBACK_ROWS(TOLVEX_PORT_MEMBER, _)
};

class TimerCallback64Port : public Port {
public:
    TimerCallback64Port();
    ~TimerCallback64Port() override;

    PeerConnector<uint64_t()> signal;
};

} // namespace kl
