#include "runtime/platform/DescriptorReserve.h"

#include "runtime/platform/IPv4Sockets.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kl::platform {

bool isOutOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

std::string descriptorLimitText()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return "unknown";
    if (limit.rlim_cur == RLIM_INFINITY)
        return "unlimited";
    return std::to_string(static_cast<unsigned long long>(limit.rlim_cur));
}

DescriptorReserve::DescriptorReserve()
{
    renew();
}

DescriptorReserve::~DescriptorReserve()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool DescriptorReserve::renew()
{
    if (fd_ < 0)
        fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

bool DescriptorReserve::lend(const std::function<void()>& use)
{
    if (fd_ < 0)
        return false;
    ::close(fd_);
    fd_ = -1;
    use();
    return renew();
}

bool DescriptorReserve::refusePending(const Socket& listener)
{
    bool taken = false;
    const bool lent = lend([&] {
        Socket accepted = acceptConnection(listener);
        taken = accepted.valid();
        if (taken)
            closeWithReset(accepted);
    });
    return lent && taken;
}

} // namespace kl::platform
