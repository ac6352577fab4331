/*
 * Reads integers and on/off switches from environment variables, the switch being built on the
 * number.
 */
#include "trace/TraceEnvironment.h"

#include "runtime/services/QZEnvironmentVariables.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace kl {

bool traceEnvironmentNumber(const char* name, int32_t& value)
{
    std::string text;
    // An unset variable leaves the caller's value untouched.
    if (!QZEnvironmentVariables::try_get_env(name, text, true))
        return false;
    // Parsing in 64 bits lets large values be clamped instead of wrapped: 0x100000000 becomes
    // 2147483647, not 0.
    const long long number = std::strtoll(text.c_str(), nullptr, 0);
    if (number > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    else if (number < std::numeric_limits<int32_t>::min())
        value = std::numeric_limits<int32_t>::min();
    else
        value = static_cast<int32_t>(number);
    return true;
}

bool traceEnvironmentSwitch(const char* name)
{
    int32_t value = 0;
    return traceEnvironmentNumber(name, value) && value != 0;
}

} // namespace kl
