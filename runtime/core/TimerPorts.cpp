#include "runtime/core/TimerPorts.h"

namespace kl {

TimerControl::TimerControl()
{
    KL_TIMER_CONTROL_ROWS(TOLVEX_PORT_ADD, _);
}

TimerControl::~TimerControl() = default;

TimerControl64::TimerControl64()
{
    addBehaviour("cancel", &cancel);
    addBehaviour("set", &set);
    addBehaviour("isSet", &isSet);
    addBehaviour("remaining", &remaining);
}

TimerControl64::~TimerControl64() = default;

TimerCallbackPort::TimerCallbackPort()
{
    KL_TIMER_CALLBACK_ROWS(TOLVEX_PORT_ADD, _);
}

TimerCallbackPort::~TimerCallbackPort() = default;

TimerCallback64Port::TimerCallback64Port()
{
    addBehaviour("signal", &signal);
}

TimerCallback64Port::~TimerCallback64Port() = default;

} // namespace kl
