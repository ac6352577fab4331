/*
 * Sets up the port's protocol and its setValue behaviour, with a precall binding that ignores the
 * state.
 */
#include "runtime/core/Signal.h"

namespace kl {

namespace {
void ignoreState(void*, Signal::State)
{
}
} // namespace

Signal::Signal()
{
    setProtocol(kProtocolId);
    KL_SIGNAL_ROWS(TOLVEX_PORT_ADD, _);
    setValue.addPrecallBinding(Delegate::make(this, &ignoreState));
}

Signal::~Signal() = default;

} // namespace kl
