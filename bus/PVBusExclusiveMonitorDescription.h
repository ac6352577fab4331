#pragma once

#include "debug/ComponentDescription.h"

namespace pv {

// The global exclusive monitor's target information and parameters.
const kl::ComponentDescription& exclusiveMonitorDescription();

} // namespace pv
