#pragma once

#include "runtime/platform/Socket.h"

#include <functional>
#include <string>

namespace kl::platform {

// True for the error of a call that found no free descriptor (the process's or the system's limit).
bool isOutOfDescriptors(int error);
// The process's limit on open descriptors: the soft limit in decimal, "unlimited" or "unknown".
std::string descriptorLimitText();

// One descriptor held back for the moment the process runs out. A listener whose accept fails for
// want of a descriptor stays readable with its client pending, so a loop that polls it spins; given
// back for a moment, the reserve lets the pending client be accepted and refused, then it is taken
// again. One reserve per thread that accepts: only that thread lends it.
class DescriptorReserve {
public:
    // Takes the reserve when a descriptor is free.
    DescriptorReserve();
    ~DescriptorReserve();
    DescriptorReserve(const DescriptorReserve&) = delete;
    DescriptorReserve& operator=(const DescriptorReserve&) = delete;

    bool held() const { return fd_ >= 0; }
    // Takes the reserve when it is not held; true when it is held afterwards.
    bool renew();
    // Runs `use` with the reserved descriptor free, then takes it again. False when none was held (then
    // `use` does not run) or it could not be taken again (another thread took the freed descriptor).
    bool lend(const std::function<void()>& use);
    // After an accept failed for want of descriptors: takes the next pending client on the reserve
    // and resets it. False when no client was taken or the reserve could not be had back; a listener
    // that is then still readable must wait until a descriptor comes back.
    bool refusePending(const Socket& listener);

private:
    int fd_ = -1;
};

} // namespace kl::platform
