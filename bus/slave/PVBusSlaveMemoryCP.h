#pragma once

#include "bus/BusSlaveControl.h"
#include "runtime/services/BaseCheckpoint.h"

#include <cstdint>

// Saves and restores the memory of one bus slave through its control port: stream "root" lists the regions
// ("regions": [{"base", "size"}]) and stream "data" holds their bytes, concatenated in that order.
// Failures of "data" and bad regions in "root" end the pass with a std::runtime_error.
class PVBusSlaveMemoryCP : public cp::BaseCheckpoint {
public:
    // `control` is connected to the slave's "control" port and outlives this object; `size` is the
    // slave's, 0 for the whole 64-bit space. A restore takes only regions inside it.
    PVBusSlaveMemoryCP(eslapi::CAInterface* owner, pv::BusSlaveControl* control, uint64_t size);
    ~PVBusSlaveMemoryCP() override;

    void serializeState(cp::StreamInterface* store, int32_t mode) override;

    static constexpr uint32_t kLargestRegion = 4096;

private:
    void saveMemory(cp::StreamInterface& store);
    void restoreMemory(cp::StreamInterface& store);

    pv::BusSlaveControl* control_;
    uint64_t size_;
};
