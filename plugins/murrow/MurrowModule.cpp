// The library's only exports: both hand out the one factory.
#include "plugins/murrow/MurrowFactory.h"

#define MURROW_EXPORT extern "C" __attribute__((visibility("default")))

MURROW_EXPORT eslapi::CAInterface* Murrow_GetCAInterface()
{
    return &ThePluginFactory::instance();
}

MURROW_EXPORT eslapi::CAInterface* GetCAInterface()
{
    return Murrow_GetCAInterface();
}
