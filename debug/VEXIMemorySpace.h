#pragma once

#include "runtime/core/Delegate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kl {

// What a unit-access delegate receives besides the unit itself.
struct VEXIMemAccessDescriptor {
    uint32_t mausPerUnit;
    uint32_t bytesPerMau;
    uint64_t userValue;
};

// Delegate entries of a memory block. A unit-access delegate takes one uint64 per MAU and returns an
// access result (0 to 11, anything else counts as a general error); a raw-access delegate takes the
// caller's bytes of one unit and returns a status.
using VEXIMemUnitAccessFn = uint32_t (*)(void* object, uint32_t spaceId, uint32_t blockIndex, uint64_t offset,
                                         uint32_t mausPerUnit, uint64_t* buffer, bool doSideEffects,
                                         const VEXIMemAccessDescriptor* descriptor);
// Offsets are in MAUs from the block start, 64-bit so that blocks above 4 Gi MAUs stay addressable.
using VEXIMemRawReadFn = uint32_t (*)(void* object, uint64_t userValue, uint64_t offset, uint64_t blockStart,
                                      uint8_t* data, uint32_t unitSize, bool doSideEffects);
using VEXIMemRawWriteFn = uint32_t (*)(void* object, uint64_t userValue, uint64_t offset, uint64_t blockStart,
                                       const uint8_t* data, uint32_t unitSize, bool doSideEffects);
// Translation of a virtual address of the block; true with the physical address on success.
using VEXIMemTranslateFn = bool (*)(void* object, uint64_t virtualAddress, uint32_t spaceIndex,
                                    uint64_t* physicalAddress);

struct VEXIMemBlockRecord {
    std::string name;
    std::string description;
    uint16_t parentID = 0xFFFF;
    uint64_t startAddr = 0;
    uint64_t size = 0; // in MAUs
    uint32_t cyclesToAccess = 0;
    uint32_t readWrite = 0; // 0 read-only, 1 write-only, 2 read-write
    uint64_t userValue = 0;
    Delegate writeBlock; // unit access
    Delegate writeUnits; // raw access
    Delegate readBlock;  // unit access
    Delegate readUnits;  // raw access
    Delegate translate;
    uint32_t supportedMultiplesOfMAU[32] = {}; // access sizes in MAUs, zero-terminated
    uint8_t endianness = 0;
    uint8_t invariance = 0;
};

struct VEXIMemSpaceRecord {
    std::string name;
    std::string description;
    uint32_t id = 0;
    uint32_t bitsPerMau = 8;
    uint64_t maxAddress = 0;
    uint8_t isProgramMemory = 0;
    std::vector<VEXIMemBlockRecord> blocks;
    uint8_t canReadBreak = 0; // nothing sets these yet: memory breakpoints with a trigger type are refused
    uint8_t canWriteBreak = 0;
    uint8_t endianness = 0;
    uint8_t invariance = 0;
    uint32_t isVirtualMemory = 0;
    uint32_t isCache = 0;
};

} // namespace kl
