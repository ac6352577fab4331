#pragma once

#include "debug/VEXIParameterAccessor.h"

#include <vector>

namespace gen {

class GeneratedComponentBase;

// The accessor records the debug interface takes, one per own parameter in description order:
// integer and bool parameters through the component's two integer functions, text parameters through
// its two string functions; then the closing record with id 0 and no bindings.
std::vector<kl::VEXIParameterAccessor> parameterAccessors(GeneratedComponentBase& component);

} // namespace gen
