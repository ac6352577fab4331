#pragma once

#include "debug/VEXI.h"

#include <cstdint>
#include <string>

class SemihostPlugin;

// An address in one of a core's memory spaces (the space's position in the core's list).
struct SemihostAddress {
    uint32_t space = 0;
    uint64_t address = 0;
};

// The binding of one plug-in instance to one hooked core: its debug interface with the register
// ids, memory-space numbers and trace-field indices found for it. Created when the core is hooked
// and never freed: the core's trace callback holds it as its user data for as long as the core lives.
class SemihostCore {
public:
    static constexpr uint32_t kNoRegister = 0xFFFFFFFFu;
    enum RegisterSet : uint32_t { kRegisters32 = 1, kRegisters64 = 2 };

    SemihostCore(SemihostPlugin* owner, eslapi::VEXI* vexi, RegisterSet registerSet, const std::string& name);

    // The id of the register with exactly this name, or kNoRegister. The owner name is for the message only.
    static uint32_t findRegisterId(eslapi::VEXI* vexi, uint32_t group, const char* registerName,
                                   const std::string& ownerName);

    // 0 when the read fails; the status goes to *status when given.
    uint64_t readRegister(uint32_t id, eslapi::VEXIReturn_t* status = nullptr);
    void writeRegister(uint32_t id, uint64_t value);
    void writeReturnValue(uint64_t value);
    bool alreadyIntercepted();
    void markIntercepted(uint8_t reason);

    // Bytes the core does not deliver keep 0xBB.
    void readMemory(SemihostAddress address, uint32_t length, uint8_t* buffer);
    // The number of bytes the core accepted.
    uint32_t writeMemory(SemihostAddress address, uint32_t length, const uint8_t* data);
    // width is 4 or 8.
    uint64_t readParameterWord(SemihostAddress block, uint64_t index, uint32_t width);
    std::string readString(SemihostAddress address, uint32_t maximum);

    SemihostPlugin* owner;
    eslapi::VEXI* vexi;
    uint32_t spaceGuest = 0;
    uint32_t spaceSecure = 0;
    uint32_t spaceNormal = 0;
    uint32_t spaceNSHyp = 0;
    uint64_t alignMask = 3;
    uint64_t unitSize = 4;
    uint32_t operationRegister = kNoRegister;
    uint32_t parameterRegister = kNoRegister;
    uint32_t semihostActionRegister = kNoRegister;
    int32_t fieldRegWidth = -1;
    int32_t fieldNS = -1;
    int32_t fieldEL2 = -1;
    RegisterSet registerSet;
    std::string name;
    // Set when the owner is released: a later event does nothing.
    bool released = false;

private:
    // One debug-interface call of count units; the status, with the units moved in `moved`.
    eslapi::VEXIReturn_t read(uint32_t space, uint64_t address, uint32_t count, uint32_t unit, uint8_t* buffer,
                              uint32_t& moved);
    eslapi::VEXIReturn_t write(uint32_t space, uint64_t address, uint32_t count, uint32_t unit, const uint8_t* data,
                               uint32_t& moved);
    // The middle part's unit count, with the warning when it does not fit 32 bits.
    uint64_t middleCount(uint64_t start, uint64_t end);
};
