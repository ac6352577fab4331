#include "runtime/platform/DescriptorReserve.h"

#include "runtime/platform/IPv4Sockets.h"

#include <cerrno>
#include <sys/resource.h>

namespace kl::platform {

bool outOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

std::string descriptorLimitText()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return "unknown";
    return std::to_string(limit.rlim_cur);
}

bool DescriptorReserve::refusePending(const Socket& listener)
{
    if (!spare_.valid())
        return false;
    spare_.close();
    Socket accepted = acceptConnection(listener);
    const bool taken = accepted.valid();
    if (taken)
        closeWithReset(accepted);
    return renew() && taken;
}

bool DescriptorReserve::renew()
{
    if (!spare_.valid())
        spare_ = openDatagramSocket();
    return spare_.valid();
}

} // namespace kl::platform
