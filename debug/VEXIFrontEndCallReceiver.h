#pragma once

#include "debug/VEXIServerInterfaces.h"

namespace eslapi {

// Puts the registry's host interface in front of the call receiver: the host decides how (and on
// which thread) the receiver handles each request.
class VEXIFrontEndCallReceiver : public IRequestServer {
public:
    // The call receiver is not owned.
    explicit VEXIFrontEndCallReceiver(ICallReceiver* callReceiver);

    // Without a host interface the receiver handles the request directly.
    int handleRequest(ChannelPacket request) override;
    void onDisconnect(IPCChannel* channel) override;

private:
    ICallReceiver* callReceiver_;
};

} // namespace eslapi
