/*
 * Makes the transport's objects behind the factory interface. Each create method returns a new
 * object that the caller owns, while the connection server is a single shared instance, fetched
 * and destroyed through ConnServer.
 */
#include "debug/VXIServerTransportFactory.h"

#include "debug/ConnServer.h"
#include "debug/PortMapRecord.h"
#include "debug/VEXICallRouting.h"
#include "debug/VEXIConnServer.h"

namespace eslapi {

IPortMapRecord* VXIServerTransportFactory::createPortMapRecord(const std::string& fileName)
{
    return new PortMapRecord(fileName);
}

IVEXIConnServer* VXIServerTransportFactory::createVEXIConnServer(IPortMapRecord* record)
{
    // The cast is unchecked, so a record of another class would give undefined behaviour.
    return new VEXIConnServer(static_cast<PortMapRecord*>(record));
}

QPDICallNames* VXIServerTransportFactory::createCallNames()
{
    return new QPDICallNames();
}

// The buffer size is accepted for the interface's sake and has no effect on this sender.
ICallSender* VXIServerTransportFactory::createCallSender(int32_t timeoutMs, QPDICallNames* callNames, uint32_t)
{
    return new VEXICallSender(timeoutMs, callNames);
}

ICallReceiver* VXIServerTransportFactory::createCallReceiver()
{
    return new VEXICallReceiver();
}

IConnectionCB* VXIServerTransportFactory::createConnectionCallback(QPDICallNames* callNames, ICallSender* sender,
                                                                   IRequestServer* frontEndReceiver, int role)
{
    return new VEXIConnectionCB(callNames, sender, frontEndReceiver, role);
}

IConnServer* VXIServerTransportFactory::getConnServer()
{
    return ConnServer::getInstance();
}

void VXIServerTransportFactory::destroyConnServer()
{
    ConnServer::destroyInstance();
}

} // namespace eslapi
