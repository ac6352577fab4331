#pragma once

#include "bus/BusSlaveControl.h"
#include "gen/ComponentTypesBoard.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <cstdint>
#include <memory>

class PVBusSlaveMemoryCP;

namespace IoT_Halvane_48_NMS {

// Plain memory: the bus slave `bus_slave` serves every access from its sparse pages, so a large RAM
// costs only the pages that are written. `init` sets the fill pattern and makes the whole range
// memory; the debugger reaches the contents through "ram_contents", wrapping at `size`.
class Component__RAMDevice : public gen::GeneratedComponent<gen::types::kRAMDevice> {
public:
    Component__RAMDevice(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__RAMDevice() override;

    uint64_t size() const { return loadInteger(kSize); }
    uint32_t fill1() const { return static_cast<uint32_t>(loadInteger(kFill1)); }
    uint32_t fill2() const { return static_cast<uint32_t>(loadInteger(kFill2)); }

    // The init step: fill pattern, access map and the memory checkpoint object. A later call keeps the
    // connection and the checkpoint object it made.
    void initMemory();

    // Debug access to the storage: unitSize bytes at (blockStart + offset) modulo `size`.
    uint32_t readRamContents(uint64_t userValue, uint64_t offset, uint64_t blockStart, uint8_t* data, uint32_t unitSize,
                             bool doSideEffects);
    uint32_t writeRamContents(uint64_t userValue, uint64_t offset, uint64_t blockStart, const uint8_t* data,
                              uint32_t unitSize, bool doSideEffects);

    // For the debugger and tests.
    pv::BusSlaveControl& memoryControl() { return memoryControl_; }
    PVBusSlaveMemoryCP* checkpoint() const { return checkpoint_.get(); }

protected:
    void modelInit() override;
    void modelTerminate() override;
    void addDeviceMemorySpaces(kl::VEXIBase& debug) override;

private:
    enum Row : uint32_t { kSize, kFill1, kFill2 };

    // Walks [address, address + count) of the storage modulo `size`, one storage run at a time.
    template <class Bytes, class Copy>
    uint32_t walkStorage(uint64_t address, uint32_t count, Bytes lookUp, Copy copy);
    void dropCheckpoint();

    // Declaration order is teardown order reversed: the checkpoint's port outlives it.
    pv::BusSlaveControl memoryControl_;
    PVBus_1F pvbus_;
    PVBusSlaveControl_1F slaveControl_;
    bool memoryControlConnected_ = false;
    std::unique_ptr<PVBusSlaveMemoryCP> checkpoint_;
    kl::VEXIBase* checkpointOwner_ = nullptr;
};

} // namespace IoT_Halvane_48_NMS
