#pragma once

#include <exception>
#include <functional>
#include <string>

namespace kl {

class EnVarNotPresent : public std::exception {
public:
    const char* what() const noexcept override { return "environment variable not present"; }
};

} // namespace kl

// Environment access serialised by one lock that every module of the process shares.
class QZEnvironmentVariables {
public:
    // Throws kl::EnVarNotPresent when the variable is not set.
    static std::string get_env(const char* name);
    // The process singleton table reads its own address with takeLock false:
    // the lock lives in that table.
    static bool try_get_env(const char* name, std::string& value, bool takeLock);
    static bool is_env_present(const char* name);
    // An empty value removes the variable.
    static bool set_env_nonempty(const char* name, const std::string& value);
    static bool unset_env(const char* name);
    // Runs `use` with the process's environment block under the lock, for a call that reads the
    // environment itself (a program started with it and looked up on PATH).
    static void with_environment(const std::function<void(char* const* environment)>& use);
};
