#include "bus/PortObjectFactories.h"

namespace pv {

PortObjectFactories& portObjectFactories()
{
    static PortObjectFactories factories;
    return factories;
}

} // namespace pv
