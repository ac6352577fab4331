#pragma once

#include "runtime/platform/Socket.h"

#include <string>

namespace kl::platform {

// The errors of a process (or of the system) that has no descriptor left.
bool outOfDescriptors(int error);
// The process's descriptor limit as a number, or "unknown" where it has none or cannot be read.
std::string descriptorLimitText();

// One descriptor kept in reserve for the listeners of a server. A listener whose accept fails for
// want of descriptors stays readable, and its client waits unanswered: with the reserve, the client
// is taken all the same and refused with a reset.
class DescriptorReserve {
public:
    // After an accept failed for want of descriptors: takes the next pending client with the reserve
    // and resets it. False when no client was taken or the reserve could not be had back; a listener
    // that is then still readable must wait until a descriptor comes back.
    bool refusePending(const Socket& listener);
    // Opens the reserve where it is not held (first, or lost); true when it is held.
    bool renew();

private:
    Socket spare_;
};

} // namespace kl::platform
