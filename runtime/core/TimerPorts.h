#pragma once

#include "runtime/core/Port.h"

#include <cstdint>

namespace kl {

// The control side of a clock timer: the timer implements the four behaviours, its owner calls them.
// Counts are ticks of the timer's clock.
class TimerControl : public Port {
public:
    TimerControl();
    ~TimerControl() override;

    SlaveConnector<void()> cancel;
    SlaveConnector<void(uint32_t)> set;
    SlaveConnector<bool()> isSet;
    SlaveConnector<uint32_t()> remaining;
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

    PeerConnector<uint32_t()> signal;
};

class TimerCallback64Port : public Port {
public:
    TimerCallback64Port();
    ~TimerCallback64Port() override;

    PeerConnector<uint64_t()> signal;
};

} // namespace kl
