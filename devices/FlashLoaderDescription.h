#pragma once

#include "debug/ComponentDescription.h"

// The flash loader's target information and parameters.
const kl::ComponentDescription& flashLoaderDescription();
