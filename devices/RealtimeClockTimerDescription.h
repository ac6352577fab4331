#pragma once

#include "debug/ComponentDescription.h"

// The host-time timer module's target information; it has no parameters.
const kl::ComponentDescription& realtimeClockTimerDescription();
