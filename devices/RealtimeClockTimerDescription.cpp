/*
 * Creates the host-time timer's description on the first call, with an empty parameter list, and
 * returns that same object afterwards.
 */
#include "devices/RealtimeClockTimerDescription.h"

const kl::ComponentDescription& realtimeClockTimerDescription()
{
    static const kl::ComponentDescription description("RealtimeClockTimer", "Peripheral",
                                                      "Host Time Based Timer Module for Generic Timers",
                                                      kl::kUnreleasedVersion, {});
    return description;
}
