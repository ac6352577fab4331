#include "net/VEPBackend.h"

#include "net/HostBridgeComponent.h"
#include "net/VirtualEthernet.h"

#include <cstring>

VEPBackend::VEPBackend(kl::SimulationContext* context, HostBridgeComponent* owner, VirtualEthernet* port,
                       int32_t offloadWord)
    : offload(offloadWord), owner_(owner), port_(port), async_("async", context)
{
    kl::bindMemberBehaviour<&VEPBackend::deliverPending>(async_.asyncCallback().signal, this);
}

VEPBackend::~VEPBackend()
{
    stop();
    ring_.releaseChunks();
}

bool VEPBackend::reconfigure(int32_t value)
{
    offload = value;
    return true;
}

bool VEPBackend::deliverFrame(const uint8_t* data, uint32_t length)
{
    // A zero length would read back as a filler record.
    if (length == 0 || length > FrameRing::kLargestFrame)
        return false;
    uint8_t* slot = ring_.reserve(length);
    if (slot == nullptr)
        return false;
    std::memcpy(slot, data, length);
    ring_.publish(length);
    async_.signal();
    return true;
}

void VEPBackend::deliverPending()
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    while (ring_.peek(data, length)) {
        if (!port_->sendToMaster.isUnbound()) {
            EthernetFrame frame(data, static_cast<int32_t>(length));
            port_->sendToMaster(&frame);
        }
        ring_.pop();
    }
}

void VEPBackend::start()
{
    stop();
    close();
    thread_ = std::thread(&VEPBackend::receiveThread, this);
}

void VEPBackend::stop()
{
    if (!thread_.joinable())
        return;
    stopRequested_.store(true, std::memory_order_release);
    wake();
    thread_.join();
    stopRequested_.store(false, std::memory_order_release);
    ring_.reset();
}

void VEPBackend::receiveThread()
{
    while (!stopRequested())
        receiveStep();
}

std::ostream& VEPBackend::messagePrefix(std::ostream& stream)
{
    stream << owner_->messageName() << ": ";
    return stream;
}

std::ostream& VEPBackend::errorStream()
{
    return messagePrefix(owner_->levelStream(-1));
}

std::ostream& VEPBackend::warningStream()
{
    return messagePrefix(owner_->levelStream(0));
}

std::ostream& VEPBackend::infoStream()
{
    return messagePrefix(owner_->levelStream(1));
}
