#pragma once

#include "debug/VEXIServerInterfaces.h"

namespace eslapi {

// The transport half of the server factory: port map, connection-level requests, call names,
// sender, receiver, router and the process-wide connection server. The dispatcher's side derives
// from it and makes the per-channel servers.
class VXIServerTransportFactory : public VXIServerFactory {
public:
    IPortMapRecord* createPortMapRecord(const std::string& fileName) override;
    // The record must be one this factory made.
    IVEXIConnServer* createVEXIConnServer(IPortMapRecord* record) override;
    QPDICallNames* createCallNames() override;
    ICallSender* createCallSender(int32_t timeoutMs, QPDICallNames* callNames, uint32_t bufferBytes) override;
    ICallReceiver* createCallReceiver() override;
    IConnectionCB* createConnectionCallback(QPDICallNames* callNames, ICallSender* sender,
                                            IRequestServer* frontEndReceiver, int role) override;
    IConnServer* getConnServer() override;
    void destroyConnServer() override;
};

} // namespace eslapi
