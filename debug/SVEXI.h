#pragma once

#include "debug/VEXIAllUnsupported.h"

namespace kl {

class VEXIBase;

// The "eslapi.SVEXI2" view of a debug object for code that already runs on the simulation thread. It passes
// on only the calls that are safe there; its memory accesses go straight to the implementation instead of
// being carried to the simulation thread, and everything else keeps the unsupported answers.
class SVEXI : public VEXIAllUnsupported {
public:
    explicit SVEXI(VEXIBase* base) : base_(base) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::VEXIReturn_t VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* features) override;
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override;
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo) override;
    eslapi::VEXIReturn_t VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                           eslapi::VEXIParameterInfo_t* params) override;
    eslapi::VEXIReturn_t VEXIGetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* info) override;
    eslapi::VEXIReturn_t VEXIGetParameterValues(uint32_t count, uint32_t* actualCount,
                                                eslapi::VEXIParameterValue_t* values) override;
    eslapi::VEXIReturn_t VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                           eslapi::VEXIFactoryErrorMessage_t* error) override;
    // Asks the engine to stop and answers 0 whatever it says.
    eslapi::VEXIReturn_t VEXIExecStop() override;
    eslapi::VEXIReturn_t VEXIGetInstructionCount(uint64_t& count) override;
    eslapi::VEXIReturn_t VEXIRegGetGroups(uint32_t groupIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIRegGroup_t* groups) override;
    eslapi::VEXIReturn_t VEXIRegGetMap(uint32_t groupId, uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                       eslapi::VEXIRegInfo_t* regs) override;
    eslapi::VEXIReturn_t VEXIRegGetCompound(uint32_t regNumber, uint32_t startIndex, uint32_t desiredNum,
                                            uint32_t* actualNum, uint32_t* members) override;
    eslapi::VEXIReturn_t VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                      uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                     uint8_t doSideEffects) override;
    uint64_t VEXIGetPC(bool* valid) override;
    uint64_t VEXIGetPC() override;
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIMemSpaceInfo_t* spaces) override;
    eslapi::VEXIReturn_t VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t startIndex, uint32_t desiredNum,
                                          uint32_t* actualNum, eslapi::VEXIMemBlockInfo_t* blocks) override;
    eslapi::VEXIReturn_t VEXIMemWrite(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                      uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                     uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIBptGetList(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNumOfBpts,
                                        eslapi::VEXIBptDescription_t* breakpoints) override;
    eslapi::VEXIReturn_t VEXIBptRead(uint32_t breakpointId, eslapi::VEXIBptRequest_t* request) override;
    eslapi::VEXIReturn_t VEXIBptSet(eslapi::VEXIBptRequest_t* request, uint32_t* breakpointId) override;
    eslapi::VEXIReturn_t VEXIBptClear(uint32_t breakpointId) override;
    eslapi::VEXIReturn_t VEXIBptConfigure(uint32_t breakpointId, eslapi::VEXIBptConfigure_t configure) override;
    // The simulation-side disassembler the base publishes, or null.
    eslapi::VEXIDisassembler* VEXIGetDisassembler() override;

private:
    VEXIBase* base_;
};

} // namespace kl
