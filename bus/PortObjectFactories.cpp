/*
 * Fills one table with the node, mapper and logger factories on the first call and returns that
 * same modifiable table on every later call.
 */
#include "bus/PortObjectFactories.h"

#include "bus/PVBusLogger.h"
#include "bus/PVBusMapper.h"
#include "bus/PortDVMNode.h"

namespace pv {

PortObjectFactories& portObjectFactories()
{
    static PortObjectFactories factories = [] {
        PortObjectFactories made;
        made.dvmNode = &makePortDVMNode;
        made.mapper = &PVBusMapper_GetFactory;
        made.logger = []() -> kl::ComponentFactory* { return PVBusLogger_GetFactory(); };
        return made;
    }();
    return factories;
}

} // namespace pv
