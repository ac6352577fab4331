#pragma once

#include "debug/VEXIRecords.h"

#include <cstdint>

// The one parameter of the built-in per-class CPI plug-in's factory.
namespace CPIPerClass {

constexpr uint32_t kParameterCount = 1;

extern const eslapi::VEXIParameterInfo_t parameterInfos[kParameterCount];

} // namespace CPIPerClass
