#include "runtime/platform/Environment.h"

#include <cstdlib>

extern char** environ;

namespace kl::platform {

bool getEnv(const char* name, std::string& value)
{
    const char* v = name ? std::getenv(name) : nullptr;
    if (v == nullptr)
        return false;
    value = v;
    return true;
}

bool setEnv(const char* name, const std::string& value)
{
    if (value.empty())
        return unsetEnv(name);
    return name != nullptr && ::setenv(name, value.c_str(), 1) == 0;
}

bool unsetEnv(const char* name)
{
    return name != nullptr && ::unsetenv(name) == 0;
}

char* const* environmentBlock()
{
    return environ;
}

} // namespace kl::platform
