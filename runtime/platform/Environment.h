#pragma once

#include <string>

// Raw access to the process environment. Callers serialise through
// QZEnvironmentVariables; nothing here locks.
namespace kl::platform {

bool getEnv(const char* name, std::string& value);
// An empty value removes the variable. False when the environment refuses.
bool setEnv(const char* name, const std::string& value);
bool unsetEnv(const char* name);
// The process's environment block, for a call that hands it on (a program started with it).
char* const* environmentBlock();

} // namespace kl::platform
