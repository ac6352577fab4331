#pragma once

#include "debug/VXIServerTransportFactory.h"

namespace eslapi {

// The server factory of a running process: the transport's objects plus one dispatching server per
// channel name.
class VXIServerFactoryImpl : public VXIServerTransportFactory {
public:
    VEXIServer* createServer(ICallReceiver* receiver, ICallSender* sender) override;

    // The process-wide factory; installs it in the registry when none is installed.
    static VXIServerFactory& installDefault();
};

} // namespace eslapi
