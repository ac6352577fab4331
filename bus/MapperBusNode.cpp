/*
 * Lets a bus mapper take part in bus discovery: a probe is answered by discovering the downstream
 * ports first, and the node is named after that.
 */
#include "bus/MapperBusNode.h"

#include "bus/BusProtocol.h"

namespace pv {

void MapperBusNode::discoverBehind(Bus* downstream, size_t count, const std::string& componentName)
{
    for (size_t i = 0; i < count; ++i)
        discoverBus(downstream[i], componentName);
    setName(componentName, true);
}

bool MapperBusNode::answerProbe(Bus* downstream, size_t count, const std::string& componentName)
{
    if (!busDiscovery(this))
        return false;
    discoverBehind(downstream, count, componentName);
    return true;
}

} // namespace pv
