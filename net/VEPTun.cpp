#include "net/VEPTun.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// A bound on each wait, so that a lost wake-up delays a stop by no more than this.
constexpr int64_t kWaitMicroseconds = 100000;

} // namespace

VEPTun::VEPTun(kl::SimulationContext* context, HostBridgeComponent* owner, const std::string& interfaceName,
               VirtualEthernet* port, int32_t offload)
    : VEPBackend(context, owner, port, offload), interfaceName_(interfaceName), buffer_(kLargestFrame)
{
}

VEPTun::~VEPTun()
{
    stop();
    device_.close();
}

bool VEPTun::open()
{
    if (!kl::platform::TapDevice::interfaceExists(interfaceName_))
        return false;
    if (!device_.attach(interfaceName_)) {
        errorStream() << "Failed to open TAP at " << kl::platform::TapDevice::kControlPath << ", Error=" << errno
                      << std::flush;
        return false;
    }
    offload = 0;
    return true;
}

bool VEPTun::send(const uint8_t* data, uint32_t length, uint32_t* taken)
{
    // Nothing is reported: a frame the interface does not take is lost, as on a wire.
    const ssize_t written = device_.valid() ? device_.write(data, length) : -1;
    if (taken != nullptr)
        *taken = written > 0 ? static_cast<uint32_t>(written) : 0;
    return true;
}

int VEPTun::receiveStep()
{
    if (!device_.valid()) {
        poll_.clear();
        poll_.wait(kWaitMicroseconds);
        return 0;
    }
    poll_.clear();
    poll_.add(device_.fd(), kl::platform::PollSet::kReadable);
    if (poll_.wait(kWaitMicroseconds) <= 0 || stopRequested())
        return 0;
    const ssize_t got = device_.read(buffer_.data(), buffer_.size());
    if (got > 0) {
        deliverFrame(buffer_.data(), static_cast<uint32_t>(got));
        return 1;
    }
    // A device in error stays readable: pause rather than spin until it recovers or the thread stops.
    if (got < 0 && errno != EAGAIN)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

bool VEPTun::reconfigure(int32_t)
{
    infoStream() << "Reconfigure TAP '" << interfaceName_ << "'" << std::flush;
    offload = 0;
    return true;
}
