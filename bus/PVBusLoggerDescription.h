#pragma once

#include "debug/ComponentDescription.h"

namespace pv {

// The bus logger's target information and parameters.
const kl::ComponentDescription& busLoggerDescription();

} // namespace pv
