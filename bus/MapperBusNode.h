#pragma once

#include "bus/BusMap.h"

namespace pv {

// A bus mapper's place in the bus topology.
class MapperBusNode : public BusNode {
public:
    uint32_t kind() const override { return 4; }
};

} // namespace pv
