#include "runtime/platform/StandardOutput.h"

#include <cstdio>

namespace kl::platform {

std::mutex& standardOutputLock()
{
    static std::mutex lock;
    return lock;
}

void makeStandardOutputUnbuffered()
{
    std::lock_guard<std::mutex> guard(standardOutputLock());
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

} // namespace kl::platform
