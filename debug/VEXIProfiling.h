#pragma once

#include "debug/VEXI.h"
#include "debug/VEXIRecords.h"

#include <cstdint>

namespace eslapi {

// The register-hazard record a target hands to its profiling callbacks; it travels unchanged.
struct VEXIProfileRegisterHazard_t {
    static constexpr size_t kSize = 2064;
    uint8_t bytes[kSize] = {};
};

// A debugger's profiling callback object, registered with a target's profiling interface.
class VEXIProfilingCallbacks : public CAInterface {
public:
    static if_name_t IFNAME() { return "eslapi.VEXIProfilingCallbacks2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual void profileResourceAccess(const char* resourceName, uint32_t value) = 0;
    virtual void profileRegisterHazard(const VEXIProfileRegisterHazard_t* record) = 0;
};

// A target's profiling interface. The operations are fixed by their arguments only; what their
// words mean is the target's business. Slot order is fixed.
class VEXIProfiling : public CAInterface {
public:
    static if_name_t IFNAME() { return "eslapi.VEXIProfiling2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual VEXIReturn_t VEXIProfileSetup(uint32_t word, uint32_t count, const VEXIProfileSetup_t* setups) = 0;
    virtual VEXIReturn_t VEXIProfileControl(uint32_t value) = 0;
    virtual VEXIReturn_t VEXIProfileTraceControl(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual VEXIReturn_t VEXIProfileGetExecution(uint32_t* total, uint32_t start, uint32_t desired,
                                                 uint32_t* actual, uint64_t* values) = 0;
    virtual VEXIReturn_t VEXIProfileGetMemory(uint32_t* total, uint32_t start, uint32_t desired, uint32_t* actual,
                                              uint64_t* values) = 0;
    virtual VEXIReturn_t VEXIProfileGetTrace(uint32_t start, uint32_t desired, uint32_t* actual,
                                             VEXIProfileTraceEntry_t* entries) = 0;
    virtual VEXIReturn_t VEXIProfileGetRegAccesses(uint32_t word, uint32_t count, VEXIProfileRegAccess_t* records,
                                                   uint32_t* actual) = 0;
    virtual VEXIReturn_t VEXIProfileSetRegAccesses(uint32_t word, uint32_t count,
                                                   const VEXIProfileRegAccess_t* records, uint32_t* result) = 0;
    virtual VEXIReturn_t VEXIProfileGetMemAccesses(const VEXIAddrComplete_t& address, uint32_t count,
                                                   VEXIProfileMemAccess_t* records, uint32_t* actual) = 0;
    virtual VEXIReturn_t VEXIProfileSetMemAccesses(const VEXIAddrComplete_t& address, uint32_t count,
                                                   const VEXIProfileMemAccess_t* records, uint32_t* result) = 0;
    virtual VEXIReturn_t VEXIProfileGetAddrExecutionFrequency(uint64_t address, uint32_t count, uint64_t* values,
                                                              uint32_t* actual) = 0;
    virtual VEXIReturn_t VEXIProfileSetAddrExecutionFrequency(uint64_t address, uint32_t count,
                                                              const uint64_t* values, uint32_t* result) = 0;
    virtual VEXIReturn_t VEXIGetNumberOfInstructions(uint32_t* count) = 0;
    virtual VEXIReturn_t VEXIProfileInitInstructionResultArray(uint32_t count, VEXIInstructionResult_t* records,
                                                               uint32_t* actual) = 0;
    virtual VEXIReturn_t VEXIProfileGetInstructionExecutionFrequency(uint32_t count,
                                                                     VEXIInstructionResult_t* records,
                                                                     uint32_t* actual) = 0;
    virtual VEXIReturn_t VEXIProfileSetInstructionExecutionFrequency(uint32_t count,
                                                                     const VEXIInstructionResult_t* records,
                                                                     uint32_t* result) = 0;
    virtual VEXIReturn_t VEXIRegisterProfileResourceAccess(const char* name, uint32_t value) = 0;
    virtual VEXIReturn_t VEXIUnregisterProfileResourceAccess(const char* name) = 0;
    virtual VEXIReturn_t VEXIProfileRegisterCallBack(VEXIProfilingCallbacks* callbacks) = 0;
    virtual VEXIReturn_t VEXIProfileUnregisterCallBack(VEXIProfilingCallbacks* callbacks) = 0;
};

} // namespace eslapi
