#pragma once

#include "debug/ComponentDescription.h"

// The host socket interface's target information and parameters.
const kl::ComponentDescription& hostBridgeDescription();
