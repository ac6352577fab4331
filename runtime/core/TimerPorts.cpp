#include "runtime/core/TimerPorts.h"

namespace kl {

TimerControl::TimerControl()
{
    addBehaviour("cancel", &cancel);
    addBehaviour("set", &set);
    addBehaviour("isSet", &isSet);
    addBehaviour("remaining", &remaining);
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
    addBehaviour("signal", &signal);
}

TimerCallbackPort::~TimerCallbackPort() = default;

TimerCallback64Port::TimerCallback64Port()
{
    addBehaviour("signal", &signal);
}

TimerCallback64Port::~TimerCallback64Port() = default;

} // namespace kl
