#pragma once

#include "bus/RemapDecisionGroup.h"
#include "devices/kit/DeviceMessages.h"
#include "gen/ComponentTypesBoard.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class FlashLoader;

namespace IoT_Halvane_48_NMS {

// NOR flash of two 16-bit StrataFlash J3 chips side by side on a 32-bit bus: status, identifier and
// query answers appear in both halves of a word. `mbs` holds the array and serves reads of memory-mode
// ranges itself; every write and the reads of the one block in device mode reach this component,
// which runs the command state machine. Under `enable_read_status_logic` the mapper `map` sends all
// reads to `rmbs` (and so to this component) while a status or identifier state is active.
class Component__IntelStrataFlashJ3 : public gen::GeneratedComponent<gen::types::kIntelStrataFlashJ3> {
public:
    static constexpr uint32_t kBlockShift = 18;
    static constexpr uint32_t kNoBlock = 0xFFFFFFFF;
    static constexpr uint32_t kReadArray = 0x00FF00FF;
    static constexpr uint32_t kProgramVerify = 0x00D000D0;
    static constexpr uint32_t kReadStatus = 0x70707070;
    static constexpr uint32_t kFill1 = 0xE7FF0010;
    static constexpr uint32_t kFill2 = 0xE800E800;
    static constexpr uint32_t kQueryBytes = 64;

    Component__IntelStrataFlashJ3(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__IntelStrataFlashJ3() override;

    // `mem_port` behaviours.
    pv::Tx_Result read(pv::ReadTransaction transaction);
    pv::Tx_Result write(pv::WriteTransaction transaction);
    pv::Tx_Result debugRead(pv::ReadTransaction transaction);
    pv::Tx_Result debugWrite(pv::WriteTransaction transaction);
    // The mapper's routing question: 1 (`rmbs`) for reads while status reads are routed, else 0.
    uint32_t remap(pv::RemapRequest& request);
    // `flashloader` behaviours: bytes moved, saturated to 32 bits.
    uint32_t loadFlashFile(FlashLoader* loader);
    uint32_t saveFlashFile(FlashLoader* loader);

    // The command state machine: one read or write cycle of 1, 2 or 4 bytes.
    uint32_t readFlash(uint64_t address, uint32_t width);
    void writeFlash(uint64_t address, uint32_t width, uint32_t data);
    void setReadMode(uint32_t value);
    void eraseBlock(uint64_t start, uint64_t end);
    void programData(uint64_t address, uint32_t width, uint32_t data);
    void lockCommand(uint64_t address, uint32_t block, uint32_t value);
    static std::string editStateName(uint32_t state);

    // State, for the debugger and tests.
    uint32_t editState() const { return editState_; }
    uint32_t status() const { return status_; }
    uint64_t latchedSize() const { return latchedSize_; }
    uint32_t blockCount() const { return blockCount_; }
    uint32_t currentBlock() const { return currentBlock_; }
    bool deviceReadBlock() const { return deviceReadBlock_; }
    bool statusRouting() const { return statusRouting_; }
    // 0 unlocked, 1 locked, 2 locked down; 0 for a block past the end.
    uint32_t blockLockState(uint32_t block) const { return block < lockStates_.size() ? lockStates_[block] : 0; }
    const std::array<uint8_t, kQueryBytes>& queryTable() const { return query_; }
    pv::RemapDecisionGroup& remapDecisionGroup() { return decisions_; }

protected:
    void modelInit() override;
    void modelReset(int32_t level) override;
    void addDeviceMemorySpaces(kl::VEXIBase& debug) override;

private:
    enum Row : uint32_t { kSize, kDiagnostics, kTrapWrite, kModelBlockLock, kUnphysicalWrites, kReadStatusLogic };

    bool flag(Row row) const { return loadInteger(row) != 0; }
    dev::DeviceMessages& messages();
    void flashInit();
    void buildQueryTable();
    // Makes block b the one block whose reads reach the component.
    void switchReadBlock(uint32_t block);
    void restoreReadBlock();
    uint32_t readArray(uint64_t address, uint32_t width);
    void bufferedWrite(uint64_t address, uint32_t block, uint32_t width, uint32_t data);
    void commandWrite(uint64_t address, uint32_t block, uint32_t data);
    // The end of the storage a transfer or erase may touch: the latched size within the slaves' window.
    uint64_t usableSize() const;
    // Debug memory block accessors: unitSize bytes at an address taken modulo the size.
    uint32_t debugMemoryRead(uint64_t userValue, uint64_t offset, uint64_t blockStart, uint8_t* data, uint32_t unitSize,
                             bool doSideEffects);
    uint32_t debugMemoryWrite(uint64_t userValue, uint64_t offset, uint64_t blockStart, const uint8_t* data,
                              uint32_t unitSize, bool doSideEffects);

    pv::RemapDecisionGroup decisions_;
    PVBus_1F pvbus_;
    PVBusSlaveControl_1F slaveControl_;
    PVBusMapperControl_1F mapperControl_;
    PVDevice_1F memPort_;
    FlashLoaderPort_1F flashloader_;
    dev::DeviceMessages messages_;

    uint64_t windowSize_ = 0;
    uint64_t latchedSize_ = 0;
    uint32_t blockCount_ = 0;
    std::vector<uint32_t> lockStates_;
    uint32_t currentBlock_ = kNoBlock;
    uint32_t editState_ = kReadArray;
    bool deviceReadBlock_ = false;
    bool statusRouting_ = false;
    uint32_t halfBlockSize_ = (1u << kBlockShift) / 2;
    uint32_t status_ = 0x80;
    uint32_t bufferedState_ = 0;
    uint32_t bufferedStart_ = 0;
    uint32_t bufferedCount_ = 0;
    std::array<uint8_t, kQueryBytes> query_{};
};

} // namespace IoT_Halvane_48_NMS
