#pragma once

#include "selk/SelkRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace selk::r0master {

// The value of an instantiation parameter from its text, by the parameter's enum symbols first and
// then its type: 0, or E_invalid_numeric_value with the value left as it was. The name is always set.
int32_t setInstantiationParameter(InstantiationParameterValue& out, const std::string& text, const ResourceInfo& info);
// A number of any size in 64-bit words, least significant first, two's complement when negative:
// "0x", "0b" and leading-0 octal prefixes, and k/m/g/t/p multipliers after decimal digits.
int32_t parseNumericText(const std::string& text, std::vector<uint64_t>& words, bool unsignedOnly);

} // namespace selk::r0master
