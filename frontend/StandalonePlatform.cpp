/*
 * Keeps one atomic process-wide flag that starts false and is never cleared.
 */
#include "frontend/StandalonePlatform.h"

#include <atomic>

namespace kl {

namespace {
std::atomic<bool> g_standalonePlatform{false};
}

void markStandalonePlatform()
{
    g_standalonePlatform = true;
}

bool isStandalonePlatform()
{
    return g_standalonePlatform;
}

} // namespace kl
