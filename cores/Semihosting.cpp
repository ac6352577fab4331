// Placeholder until the service lands.
#include "cores/Semihosting.h"

namespace tavcores {

Semihosting::Semihosting(SemihostSettings settings) : settings_(std::move(settings))
{
}
Semihosting::~Semihosting() = default;
Semihosting::Result Semihosting::call(uint32_t, uint32_t, SemihostMemory&)
{
    return {uint32_t(-1), false, 0};
}
void Semihosting::closeAll()
{
}

} // namespace tavcores
