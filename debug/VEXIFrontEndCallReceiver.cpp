#include "debug/VEXIFrontEndCallReceiver.h"

#include "debug/DefaultVXIRegistry.h"

namespace eslapi {

VEXIFrontEndCallReceiver::VEXIFrontEndCallReceiver(ICallReceiver* callReceiver) : callReceiver_(callReceiver)
{
}

int VEXIFrontEndCallReceiver::handleRequest(ChannelPacket request)
{
    const ChannelPacket copy = request;
    DefaultVXIRegistry* registry = DefaultVXIRegistry::existingInstance();
    VEXIHostInterface* host = registry != nullptr ? registry->getHostInterface() : nullptr;
    if (host == nullptr)
        return callReceiver_ != nullptr ? callReceiver_->handleRequest(copy) : 0;
    return host->runRequest(copy, callReceiver_);
}

void VEXIFrontEndCallReceiver::onDisconnect(IPCChannel* channel)
{
    if (callReceiver_ != nullptr)
        callReceiver_->onDisconnect(channel);
}

} // namespace eslapi
