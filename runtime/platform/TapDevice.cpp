#include "runtime/platform/TapDevice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kl::platform {

TapDevice::~TapDevice()
{
    close();
}

bool TapDevice::interfaceExists(const std::string& name)
{
    return !name.empty() && name.size() < IFNAMSIZ && if_nametoindex(name.c_str()) != 0;
}

bool TapDevice::attach(const std::string& name)
{
    close();
    if (name.empty() || name.size() >= IFNAMSIZ) {
        errno = EINVAL;
        return false;
    }
    const int fd = ::open(kControlPath, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ifreq request{};
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    if (ioctl(fd, TUNSETIFF, &request) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    return true;
}

void TapDevice::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

ssize_t TapDevice::read(void* buffer, size_t size) const
{
    ssize_t result;
    do
        result = ::read(fd_, buffer, size);
    while (result < 0 && errno == EINTR);
    return result;
}

ssize_t TapDevice::write(const void* frame, size_t size) const
{
    ssize_t result;
    do
        result = ::write(fd_, frame, size);
    while (result < 0 && errno == EINTR);
    return result;
}

} // namespace kl::platform
