#pragma once

#include "bus/BusMap.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace pv {

class Bus;

// A bus mapper's place in the bus map.
class MapperBusNode : public BusNode {
public:
    uint32_t kind() const override { return 4; }
    bool isMaster() const override { return false; }
    void dumpDetails(std::ostream& out) const override { (void)out; }

    // True when a discovery probe has reached this node: the bus behind each of the `count` downstream ports is
    // then discovered in port order and the node is named after the component, cut at its last '.'. False for an
    // ordinary request, which the caller routes.
    bool answerProbe(Bus* downstream, size_t count, const std::string& componentName);
};

} // namespace pv
