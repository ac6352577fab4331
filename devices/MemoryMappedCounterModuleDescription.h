#pragma once

#include "debug/ComponentDescription.h"

// The memory-mapped counter module's target information and parameters.
const kl::ComponentDescription& memoryMappedCounterModuleDescription();
