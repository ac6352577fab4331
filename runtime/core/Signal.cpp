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
    addBehaviour("setValue", &setValue);
    setValue.addPrecallBinding(Delegate::make(this, &ignoreState));
}

Signal::~Signal() = default;

} // namespace kl
