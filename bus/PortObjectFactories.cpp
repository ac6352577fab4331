#include "bus/PortObjectFactories.h"

#include "bus/PortDVMNode.h"

namespace pv {

PortObjectFactories& portObjectFactories()
{
    static PortObjectFactories factories = [] {
        PortObjectFactories made;
        made.dvmNode = &makePortDVMNode;
        return made;
    }();
    return factories;
}

} // namespace pv
