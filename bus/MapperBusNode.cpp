#include "bus/MapperBusNode.h"

#include "bus/BusProtocol.h"

namespace pv {

bool MapperBusNode::answerProbe(Bus* downstream, size_t count, const std::string& componentName)
{
    if (!busDiscovery(this))
        return false;
    for (size_t i = 0; i < count; ++i)
        discoverBus(downstream[i], componentName);
    setName(componentName, true);
    return true;
}

} // namespace pv
