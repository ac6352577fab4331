#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace kl::platform {

// An Ethernet frame pipe to an existing TAP interface of the host, without a packet-information
// header. The descriptor is non-blocking and close-on-exec.
class TapDevice {
public:
    static constexpr const char* kControlPath = "/dev/net/tun";

    TapDevice() = default;
    ~TapDevice();
    TapDevice(const TapDevice&) = delete;
    TapDevice& operator=(const TapDevice&) = delete;

    // True when the host has a network interface called `name`.
    static bool interfaceExists(const std::string& name);
    // Attaches to the TAP interface `name`; false with errno set when the control device cannot be
    // opened or the interface is no TAP interface. Never creates an interface that does not exist yet.
    bool attach(const std::string& name);
    void close();
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // One frame; -1 with errno EAGAIN when none is waiting.
    ssize_t read(void* buffer, size_t size) const;
    ssize_t write(const void* frame, size_t size) const;

private:
    int fd_ = -1;
};

} // namespace kl::platform
