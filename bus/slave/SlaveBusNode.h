#pragma once

#include "bus/BusMap.h"

#include <cstdint>
#include <ostream>

namespace pv {

// A bus slave's place in the bus map; learns the slave's size from the first discovery probe.
class SlaveBusNode : public BusNode {
public:
    uint32_t kind() const override { return 5; }
    void dumpDetails(std::ostream& out) const override { writeSlaveNodeDetails(out, *this, size_); }

    void setSize(uint64_t size) { size_ = size; }
    uint64_t size() const { return size_; }

private:
    uint64_t size_ = 0;
};

} // namespace pv
