/*
 * Adds the dispatching server to the transport's factory and offers one shared instance as the
 * registry's default.
 */
#include "debug/VXIServerFactoryImpl.h"

#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXIServerImpl.h"

namespace eslapi {

VEXIServer* VXIServerFactoryImpl::createServer(ICallReceiver* receiver, ICallSender* sender)
{
    return new VEXIServerImpl(receiver, sender);
}

VXIServerFactory& VXIServerFactoryImpl::installDefault()
{
    static VXIServerFactoryImpl factory;
    // A factory installed earlier stays in the registry, though this one is still returned.
    if (DefaultVXIRegistry::getServerFactory() == nullptr)
        DefaultVXIRegistry::setServerFactory(&factory);
    return factory;
}

} // namespace eslapi
