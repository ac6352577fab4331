#pragma once

#include "debug/ComponentDescription.h"

// A locally administered unicast address, so that it never collides with a vendor's.
inline constexpr const char* kSMSC91C111DefaultMacAddress = "02:00:00:91:c1:11";

// The ethernet controller's target information and parameters.
const kl::ComponentDescription& smsc91C111Description();
