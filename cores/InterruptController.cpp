// Placeholder until the controller lands.
#include "cores/InterruptController.h"

namespace tavcores {

InterruptController::InterruptController() = default;
void InterruptController::setOutputChange(OutputChange)
{
}
void InterruptController::reset()
{
}
void InterruptController::setLine(unsigned, bool)
{
}
bool InterruptController::read(uint32_t, unsigned, uint32_t& value, uint64_t)
{
    value = 0;
    return true;
}
bool InterruptController::write(uint32_t, unsigned, uint32_t, uint64_t)
{
    return true;
}
void InterruptController::updateTime(uint64_t)
{
}
uint64_t InterruptController::nextTimerDeadline() const
{
    return UINT64_MAX;
}
bool InterruptController::output(unsigned, uint32_t) const
{
    return false;
}

} // namespace tavcores
