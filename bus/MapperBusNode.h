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

    // A discovery probe reached this node: discovers the bus behind each of the `count` downstream ports in port
    // order, then names the node after the component, cut at its last '.'.
    void discoverBehind(Bus* downstream, size_t count, const std::string& componentName);
    // True, after discoverBehind, when a discovery probe has reached this node; false for an ordinary request,
    // which the caller routes.
    bool answerProbe(Bus* downstream, size_t count, const std::string& componentName);
};

} // namespace pv
