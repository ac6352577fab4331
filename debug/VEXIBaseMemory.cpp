#include "debug/VEXIBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kl {

namespace {

constexpr uint32_t kNoSpace = 0xFFFFFFFFu;

// A delegate's access result as a status; values outside the status range count as a general error.
eslapi::VEXIReturn_t accessResultToStatus(uint32_t result)
{
    return result <= eslapi::VEXI_STATUS_PermissionDenied ? static_cast<eslapi::VEXIReturn_t>(result)
                                                          : eslapi::VEXI_STATUS_GeneralError;
}

uint32_t bytesPerMau(const VEXIMemSpaceRecord& space)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(space.bitsPerMau) + 7) / 8);
}

// Unit values travel as one uint64 per MAU; in the caller's bytes each MAU takes bytesPerMau places,
// least significant byte first. MAUs wider than 64 bits carry zeros above the value.
void storeUnit(const uint64_t* values, uint32_t mausPerUnit, uint32_t bytesPerMau, uint8_t* data)
{
    for (uint32_t m = 0; m < mausPerUnit; ++m) {
        uint8_t* place = data + static_cast<size_t>(m) * bytesPerMau;
        for (uint32_t b = 0; b < bytesPerMau; ++b)
            place[b] = b < 8 ? static_cast<uint8_t>(values[m] >> (8 * b)) : 0;
    }
}

void loadUnit(const uint8_t* data, uint32_t mausPerUnit, uint32_t bytesPerMau, uint64_t* values)
{
    for (uint32_t m = 0; m < mausPerUnit; ++m) {
        const uint8_t* place = data + static_cast<size_t>(m) * bytesPerMau;
        uint64_t value = 0;
        for (uint32_t b = 0; b < bytesPerMau && b < 8; ++b)
            value |= static_cast<uint64_t>(place[b]) << (8 * b);
        values[m] = value;
    }
}

bool isListedAccessSize(const VEXIMemBlockRecord& block, uint32_t mausPerUnit)
{
    if (mausPerUnit == 1)
        return true;
    return std::find(std::begin(block.supportedMultiplesOfMAU), std::end(block.supportedMultiplesOfMAU), mausPerUnit) !=
           std::end(block.supportedMultiplesOfMAU);
}

// Where a debug access of an own space lands, once its unit size and block are checked.
struct UnitAccess {
    const VEXIMemSpaceRecord* space;
    const VEXIMemBlockRecord* block;
    uint32_t blockIndex;
    uint32_t mauBytes;
    uint32_t mausPerUnit;
    uint64_t firstOffset; // of the first unit, in MAUs from the block start
};

// The checks both directions share: unit size against the space's MAU, the block that holds the address, the
// listed access sizes, the block's direction (allowed: read-only or write-only) and that it has any function.
eslapi::VEXIReturn_t planUnitAccess(const VEXIBase& base, uint32_t spaceIndex, uint64_t address,
                                    uint32_t unitSizeInBytes, eslapi::VEXIMemReadWrite_t allowed, UnitAccess& plan)
{
    const VEXIMemSpaceRecord& space = base.memorySpaces()[spaceIndex];
    const uint32_t mauBytes = bytesPerMau(space);
    if (mauBytes == 0 || unitSizeInBytes < mauBytes || unitSizeInBytes % mauBytes != 0)
        return eslapi::VEXI_STATUS_ArgNotSupported;
    const uint32_t mausPerUnit = unitSizeInBytes / mauBytes;
    const int32_t blockIndex = base.findMemoryBlock(spaceIndex, address);
    if (blockIndex < 0)
        return eslapi::VEXI_STATUS_ArgNotSupported;
    const VEXIMemBlockRecord& block = space.blocks[blockIndex];
    if (!isListedAccessSize(block, mausPerUnit))
        return eslapi::VEXI_STATUS_ArgNotSupported;
    if (block.readWrite != allowed && block.readWrite != eslapi::VEXI_MEM_ReadWrite)
        return eslapi::VEXI_STATUS_PermissionDenied;
    if (block.writeBlock.empty() && block.writeUnits.empty() && block.readBlock.empty() && block.readUnits.empty())
        return eslapi::VEXI_STATUS_GeneralError;
    plan = UnitAccess{&space, &block, static_cast<uint32_t>(blockIndex), mauBytes, mausPerUnit,
                      address - block.startAddr};
    return eslapi::VEXI_STATUS_OK;
}

// Whether the unit that starts firstOffset + mausPerUnit * unit MAUs into the block still starts inside it.
bool unitStartsInBlock(uint64_t firstOffset, uint32_t mausPerUnit, uint32_t unit, uint64_t blockSize)
{
    const uint64_t advance = static_cast<uint64_t>(mausPerUnit) * unit;
    return advance < blockSize - firstOffset;
}

} // namespace

void VEXIBase::AddMemorySpace(const std::string& name, const std::string& description, uint32_t id, uint32_t bitsPerMau,
                              uint64_t maxAddress, uint8_t isProgramMemory, uint8_t endianness, uint8_t invariance,
                              uint32_t isVirtualMemory, uint32_t isCache)
{
    if (spaceIdMap_.count(id) != 0) {
        std::fprintf(stderr, "VEXIBase::AddMemorySpace(): a memory space with id %d already exists\n",
                     static_cast<int>(id));
        return;
    }
    spaceIdMap_[id] = static_cast<uint32_t>(memorySpaces_.size());
    VEXIMemSpaceRecord space;
    space.name = name;
    space.description = description;
    space.id = id;
    space.bitsPerMau = bitsPerMau;
    space.maxAddress = maxAddress;
    space.isProgramMemory = isProgramMemory;
    space.endianness = endianness;
    space.invariance = invariance;
    space.isVirtualMemory = isVirtualMemory;
    space.isCache = isCache;
    memorySpaces_.push_back(std::move(space));
}

VEXIMemBlockRecord* VEXIBase::AddMemoryBlock(uint32_t spaceId, const std::string& name, const std::string& description,
                                             uint16_t parentID, uint64_t startAddr, uint64_t size,
                                             uint32_t cyclesToAccess, uint32_t readWrite,
                                             const uint32_t* supportedMultiplesOfMAU, uint64_t userValue,
                                             uint8_t endianness, uint8_t invariance)
{
    VEXIMemSpaceRecord* space = findSpace(spaceId);
    if (space == nullptr)
        return nullptr;
    VEXIMemBlockRecord block;
    block.name = name;
    block.description = description;
    block.parentID = parentID;
    block.startAddr = startAddr;
    block.size = size;
    block.cyclesToAccess = cyclesToAccess;
    block.readWrite = readWrite;
    block.userValue = userValue;
    if (supportedMultiplesOfMAU != nullptr)
        std::copy_n(supportedMultiplesOfMAU, 32, block.supportedMultiplesOfMAU);
    block.endianness = endianness;
    block.invariance = invariance;
    space->blocks.push_back(std::move(block));
    return &space->blocks.back();
}

VEXIMemSpaceRecord* VEXIBase::findSpace(uint32_t spaceId)
{
    const auto found = spaceIdMap_.find(spaceId);
    if (found == spaceIdMap_.end() || found->second >= memorySpaces_.size())
        return nullptr;
    return &memorySpaces_[found->second];
}

int32_t VEXIBase::findMemoryBlock(uint32_t spaceIndex, uint64_t address) const
{
    if (spaceIndex >= memorySpaces_.size())
        return -1;
    const std::vector<VEXIMemBlockRecord>& blocks = memorySpaces_[spaceIndex].blocks;
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Written so that a block reaching the top of the address range does not wrap.
        if (address >= blocks[i].startAddr && address - blocks[i].startAddr < blocks[i].size)
            return static_cast<int32_t>(i);
    }
    return -1;
}

eslapi::VEXIReturn_t VEXIBase::VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                eslapi::VEXIMemSpaceInfo_t* spaces)
{
    std::lock_guard<std::recursive_mutex> tables(tableMutex_);
    if (actualNum == nullptr || spaces == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *actualNum = 0;
    if (childForwardingRequested_ && !childMapBuilt_)
        buildChildMap();
    runTableQueryPreamble();

    uint32_t d = 0;
    while (d < desiredNum) {
        const uint64_t index = static_cast<uint64_t>(startIndex) + d;
        if (index < memorySpaces_.size()) {
            const VEXIMemSpaceRecord& space = memorySpaces_[index];
            eslapi::VEXIMemSpaceInfo_t& info = spaces[d];
            eslapi::copyTextField(info.name, space.name.c_str());
            eslapi::copyTextField(info.description, space.description.c_str());
            info.memSpaceId = static_cast<uint32_t>(index);
            info.bitsPerMau = space.bitsPerMau;
            info.maxAddress = space.maxAddress;
            info.nrMemBlocks = static_cast<uint32_t>(space.blocks.size());
            info.isProgramMemory = space.isProgramMemory;
            info.minAddress = 0;
            info.isVirtualMemory = space.isVirtualMemory;
            info.isCache = space.isCache;
            info.endianness = space.endianness;
            info.invariance = space.invariance;
            ++d;
            continue;
        }
        const auto forwarded = childMapBuilt_ && index <= UINT32_MAX ? childSpaces_.find(static_cast<uint32_t>(index))
                                                                     : childSpaces_.end();
        if (forwarded == childSpaces_.end() || forwarded->second.child == nullptr)
            break;
        const VEXIForwardRecord& entry = forwarded->second;
        const uint32_t asked = std::min(entry.runLength, desiredNum - d);
        uint32_t returned = 0;
        if (entry.child->VEXIMemGetSpaces(entry.childIndex, asked, &returned, spaces + d) != eslapi::VEXI_STATUS_OK)
            break;
        returned = std::min(returned, asked);
        if (returned == 0)
            break;
        for (uint32_t k = 0; k < returned; ++k) {
            eslapi::VEXIMemSpaceInfo_t& info = spaces[d + k];
            info.memSpaceId = startIndex + d + k;
            const std::string prefixed = entry.prefix + std::string(info.name, strnlen(info.name, sizeof info.name));
            eslapi::copyTextField(info.name, prefixed.c_str());
        }
        d += returned;
    }
    *actualNum = d;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t startIndex, uint32_t desiredNum,
                                                uint32_t* actualNum, eslapi::VEXIMemBlockInfo_t* blocks)
{
    std::lock_guard<std::recursive_mutex> tables(tableMutex_);
    if (actualNum == nullptr || blocks == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *actualNum = 0;
    if (childForwardingRequested_ && !childMapBuilt_)
        buildChildMap();
    runTableQueryPreamble();

    if (spaceIndex < memorySpaces_.size()) {
        const std::vector<VEXIMemBlockRecord>& own = memorySpaces_[spaceIndex].blocks;
        uint32_t i = 0;
        for (; i < desiredNum && static_cast<uint64_t>(startIndex) + i < own.size(); ++i) {
            const VEXIMemBlockRecord& block = own[startIndex + i];
            eslapi::VEXIMemBlockInfo_t& info = blocks[i];
            eslapi::copyTextField(info.name, block.name.c_str());
            eslapi::copyTextField(info.description, block.description.c_str());
            info.id = static_cast<uint16_t>(startIndex + i);
            info.parentID = block.parentID;
            info.startAddr = block.startAddr;
            info.endAddr = block.startAddr + block.size - 1;
            info.cyclesToAccess = block.cyclesToAccess;
            info.readWrite = static_cast<eslapi::VEXIMemReadWrite_t>(block.readWrite);
            std::copy_n(block.supportedMultiplesOfMAU, 32, info.supportedMultiplesOfMAU);
            info.endianness = block.endianness;
            info.invariance = block.invariance;
        }
        *actualNum = i;
        return eslapi::VEXI_STATUS_OK;
    }
    const auto forwarded = childMapBuilt_ ? childSpaces_.find(spaceIndex) : childSpaces_.end();
    if (forwarded != childSpaces_.end() && forwarded->second.child != nullptr) {
        const eslapi::VEXIReturn_t status = forwarded->second.child->VEXIMemGetBlocks(
            forwarded->second.childIndex, startIndex, desiredNum, actualNum, blocks);
        if (status != eslapi::VEXI_STATUS_OK)
            return status;
    }
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::memWriteImpl(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                            uint32_t unitSizeInBytes, const uint8_t* data,
                                            uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects)
{
    if (data == nullptr || actualNumOfUnitsWritten == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    uint32_t& done = *actualNumOfUnitsWritten;
    done = 0;
    if (doSideEffects > 1)
        return eslapi::VEXI_STATUS_IllegalArgument;
    if (unitsToWrite == 0)
        return eslapi::VEXI_STATUS_OK;
    if (unitSizeInBytes == 0)
        return eslapi::VEXI_STATUS_IllegalArgument;

    const uint32_t spaceIndex = startAddress.location.spaceId;
    if (spaceIndex >= memorySpaces_.size()) {
        const auto forwarded = childMapBuilt_ ? childSpaces_.find(spaceIndex) : childSpaces_.end();
        if (forwarded == childSpaces_.end() || forwarded->second.child == nullptr)
            return eslapi::VEXI_STATUS_ArgNotSupported;
        eslapi::VEXIAddrComplete_t childAddress = startAddress;
        childAddress.location.spaceId = forwarded->second.childIndex;
        return forwarded->second.child->VEXIMemWrite(childAddress, unitsToWrite, unitSizeInBytes, data,
                                                     actualNumOfUnitsWritten, doSideEffects);
    }

    UnitAccess plan;
    const eslapi::VEXIReturn_t checked =
        planUnitAccess(*this, spaceIndex, startAddress.location.addr, unitSizeInBytes, eslapi::VEXI_MEM_WriteOnly, plan);
    if (checked != eslapi::VEXI_STATUS_OK)
        return checked;
    const VEXIMemSpaceRecord& space = *plan.space;
    const VEXIMemBlockRecord& block = *plan.block;
    const uint32_t blockIndex = plan.blockIndex;
    const uint32_t mauBytes = plan.mauBytes;
    const uint32_t mausPerUnit = plan.mausPerUnit;
    const uint64_t firstOffset = plan.firstOffset;
    const bool sideEffects = doSideEffects != 0;
    if (!block.writeBlock.empty()) {
        const VEXIMemAccessDescriptor descriptor{mausPerUnit, mauBytes, block.userValue};
        std::vector<uint64_t> buffer(mausPerUnit, 0);
        for (uint32_t j = 0; j < unitsToWrite && unitStartsInBlock(firstOffset, mausPerUnit, j, block.size); ++j) {
            loadUnit(data, mausPerUnit, mauBytes, buffer.data());
            const eslapi::VEXIReturn_t status = accessResultToStatus(block.writeBlock.call<VEXIMemUnitAccessFn>(
                space.id, blockIndex, firstOffset + static_cast<uint64_t>(mausPerUnit) * j,
                mausPerUnit, buffer.data(), sideEffects, &descriptor));
            if (status != eslapi::VEXI_STATUS_OK)
                return status;
            ++done;
            data += unitSizeInBytes;
        }
    } else if (!block.writeUnits.empty()) {
        for (uint32_t j = 0; j < unitsToWrite && unitStartsInBlock(firstOffset, mausPerUnit, j, block.size); ++j) {
            const eslapi::VEXIReturn_t status = accessResultToStatus(block.writeUnits.call<VEXIMemRawWriteFn>(
                block.userValue, firstOffset + static_cast<uint64_t>(mausPerUnit) * j, block.startAddr, data,
                unitSizeInBytes, sideEffects));
            if (status != eslapi::VEXI_STATUS_OK)
                return status;
            ++done;
            data += unitSizeInBytes;
        }
    }
    // A write cut short by the block end, or one no function could take, failed as a whole.
    if (done != unitsToWrite)
        return eslapi::VEXI_STATUS_GeneralError;
    callbackObj().refresh(1);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::memReadImpl(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                           uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                           uint8_t doSideEffects)
{
    if (data == nullptr || actualNumOfUnitsRead == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    uint32_t& done = *actualNumOfUnitsRead;
    done = 0;
    if (doSideEffects > 1)
        return eslapi::VEXI_STATUS_IllegalArgument;
    if (unitsToRead == 0)
        return eslapi::VEXI_STATUS_OK;
    if (unitSizeInBytes == 0)
        return eslapi::VEXI_STATUS_IllegalArgument;

    const uint32_t spaceIndex = startAddress.location.spaceId;
    if (spaceIndex >= memorySpaces_.size()) {
        const auto forwarded = childMapBuilt_ ? childSpaces_.find(spaceIndex) : childSpaces_.end();
        if (forwarded == childSpaces_.end() || forwarded->second.child == nullptr)
            return eslapi::VEXI_STATUS_ArgNotSupported;
        eslapi::VEXIAddrComplete_t childAddress = startAddress;
        childAddress.location.spaceId = forwarded->second.childIndex;
        return forwarded->second.child->VEXIMemRead(childAddress, unitsToRead, unitSizeInBytes, data,
                                                    actualNumOfUnitsRead, doSideEffects);
    }

    UnitAccess plan;
    const eslapi::VEXIReturn_t checked =
        planUnitAccess(*this, spaceIndex, startAddress.location.addr, unitSizeInBytes, eslapi::VEXI_MEM_ReadOnly, plan);
    if (checked != eslapi::VEXI_STATUS_OK)
        return checked;
    const VEXIMemSpaceRecord& space = *plan.space;
    const VEXIMemBlockRecord& block = *plan.block;
    const uint32_t blockIndex = plan.blockIndex;
    const uint32_t mauBytes = plan.mauBytes;
    const uint32_t mausPerUnit = plan.mausPerUnit;
    const uint64_t firstOffset = plan.firstOffset;
    const bool sideEffects = doSideEffects != 0;
    if (!block.readBlock.empty()) {
        const VEXIMemAccessDescriptor descriptor{mausPerUnit, mauBytes, block.userValue};
        std::vector<uint64_t> buffer(mausPerUnit);
        for (uint32_t j = 0; j < unitsToRead && unitStartsInBlock(firstOffset, mausPerUnit, j, block.size); ++j) {
            // Zeroed for every unit: a failing function must not hand out what an earlier unit left.
            std::fill(buffer.begin(), buffer.end(), 0);
            const eslapi::VEXIReturn_t status = accessResultToStatus(block.readBlock.call<VEXIMemUnitAccessFn>(
                space.id, blockIndex, firstOffset + static_cast<uint64_t>(mausPerUnit) * j,
                mausPerUnit, buffer.data(), sideEffects, &descriptor));
            storeUnit(buffer.data(), mausPerUnit, mauBytes, data);
            if (status != eslapi::VEXI_STATUS_OK)
                return status;
            ++done;
            data += unitSizeInBytes;
        }
    } else if (!block.readUnits.empty()) {
        for (uint32_t j = 0; j < unitsToRead && unitStartsInBlock(firstOffset, mausPerUnit, j, block.size); ++j) {
            const eslapi::VEXIReturn_t status = accessResultToStatus(block.readUnits.call<VEXIMemRawReadFn>(
                block.userValue, firstOffset + static_cast<uint64_t>(mausPerUnit) * j, block.startAddr, data,
                unitSizeInBytes, sideEffects));
            if (status != eslapi::VEXI_STATUS_OK)
                return status;
            ++done;
            data += unitSizeInBytes;
        }
    }
    // A read that runs past the block end succeeds with the units it got.
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::loadApplicationImpl(const char* fileName, bool loadData, bool, const char* parameters)
{
    if (fileName == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    if (!loadData || parameters != nullptr)
        return eslapi::VEXI_STATUS_ArgNotSupported;
    if (!vexiExecPort_.getExecMode.isUnbound() && vexiExecPort_.getExecMode() == 1)
        return eslapi::VEXI_STATUS_TargetBusy;
    if (vexiPort_.LoadApplicationFile.isUnbound())
        return eslapi::VEXI_STATUS_CmdNotSupported;
    vexiPort_.LoadApplicationFile(std::string(fileName));
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIAddrComplete_t VEXIBase::VEXIVirtualToPhysical(eslapi::VEXIAddrComplete_t virtualAddress)
{
    eslapi::VEXIAddrComplete_t result;
    result.overlay = 0;
    result.location.spaceId = kNoSpace;
    result.location.addr = ~uint64_t(0);

    const uint32_t spaceIndex = virtualAddress.location.spaceId;
    if (spaceIndex < memorySpaces_.size()) {
        const int32_t blockIndex = findMemoryBlock(spaceIndex, virtualAddress.location.addr);
        if (blockIndex < 0)
            return result;
        const VEXIMemBlockRecord& block = memorySpaces_[spaceIndex].blocks[blockIndex];
        uint64_t physical = 0;
        if (!block.translate.empty() &&
            block.translate.call<VEXIMemTranslateFn>(virtualAddress.location.addr, spaceIndex, &physical)) {
            result.location.spaceId = spaceIndex;
            result.location.addr = physical;
        }
        return result;
    }
    const auto forwarded = childMapBuilt_ ? childSpaces_.find(spaceIndex) : childSpaces_.end();
    if (forwarded == childSpaces_.end() || forwarded->second.child == nullptr)
        return result;
    const VEXIForwardRecord& entry = forwarded->second;
    eslapi::VEXIAddrComplete_t childAddress = virtualAddress;
    childAddress.location.spaceId = entry.childIndex;
    result = entry.child->VEXIVirtualToPhysical(childAddress);
    // The child answers in its own space numbers; a space of the forwarded run is given back in ours.
    const uint32_t childSpace = result.location.spaceId;
    if (childSpace != kNoSpace && spaceIndex >= entry.childIndex &&
        static_cast<uint64_t>(childSpace) < static_cast<uint64_t>(entry.childIndex) + entry.runLength)
        result.location.spaceId = spaceIndex - entry.childIndex + childSpace;
    return result;
}

eslapi::VEXIAddrComplete_t VEXIBase::VEXIPhysicalToVirtual(eslapi::VEXIAddrComplete_t)
{
    eslapi::VEXIAddrComplete_t result;
    result.overlay = 0;
    result.location.spaceId = kNoSpace;
    result.location.addr = 0;
    return result;
}

} // namespace kl
