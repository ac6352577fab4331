#pragma once

#include <cstdint>

namespace kl {

// The variable read as an integer literal with automatic base (decimal, 0x hexadecimal, leading 0
// octal), kept in 32 bits as the reference platform's long does; false when it is not set. A value
// that is not a number reads as 0.
bool traceEnvironmentNumber(const char* name, int32_t& value);

// Whether the variable is set to a number other than 0.
bool traceEnvironmentSwitch(const char* name);

} // namespace kl
