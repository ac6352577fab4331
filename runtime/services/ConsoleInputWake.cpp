#include "runtime/services/ConsoleInputWake.h"

#include "runtime/services/ProcessSingletonRegistry.h"

namespace kl {

platform::InputWake& consoleInputWake()
{
    return ProcessSingleton<ConsoleInputWake>::get()->wake;
}

} // namespace kl
