/*
 * Reads and changes the process environment through platform calls made under one lock, which is
 * itself an object in the process singleton table. Only try_get_env can go without the lock,
 * because the table's own start-up depends on it.
 */
#include "runtime/services/QZEnvironmentVariables.h"

#include "runtime/platform/Environment.h"
#include "runtime/platform/HostMutex.h"
#include "runtime/services/ProcessLocks.h"
#include "runtime/services/ProcessSingletonRegistry.h"

#include <mutex>

namespace {

kl::HostMutex& envLock()
{
    return kl::ProcessSingleton<EnvMutex>::get()->mutex;
}

} // namespace

std::string QZEnvironmentVariables::get_env(const char* name)
{
    std::string value;
    bool present;
    {
        kl::NamedLock lock(envLock(), "QZEnvironmentVariables::get_env");
        present = kl::platform::getEnv(name, value);
    }
    // Thrown once the inner block has released the lock.
    if (!present)
        throw kl::EnVarNotPresent();
    return value;
}

bool QZEnvironmentVariables::try_get_env(const char* name, std::string& value, bool takeLock)
{
    // While the table is still being looked up, envLock would enter
    // ProcessSingletonRegistry::instance again, which would come back here without end.
    if (!takeLock)
        return kl::platform::getEnv(name, value);
    std::lock_guard<kl::HostMutex> guard(envLock());
    return kl::platform::getEnv(name, value);
}

bool QZEnvironmentVariables::is_env_present(const char* name)
{
    std::string value;
    kl::NamedLock lock(envLock(), "QZEnvironmentVariables::is_env_present");
    return kl::platform::getEnv(name, value);
}

bool QZEnvironmentVariables::set_env_nonempty(const char* name, const std::string& value)
{
    kl::NamedLock lock(envLock(), "QZEnvironmentVariables::set_env_nonempty");
    return kl::platform::setEnv(name, value);
}

bool QZEnvironmentVariables::unset_env(const char* name)
{
    kl::NamedLock lock(envLock(), "QZEnvironmentVariables::unset_env");
    return kl::platform::unsetEnv(name);
}

void QZEnvironmentVariables::with_environment(const std::function<void(char* const* environment)>& use)
{
    kl::NamedLock lock(envLock(), "QZEnvironmentVariables::with_environment");
    // The lock lasts until the callback returns, so the block pointer must not be kept: a later
    // set or unset may change the environment behind it.
    use(kl::platform::environmentBlock());
}
