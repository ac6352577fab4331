#pragma once

#include "debug/VEXI.h"

#include <cstdint>

namespace eslapi {

// Forwards every operation to a target debug interface with its arguments and result unchanged; only
// the cache geometry is never asked (it answers "command not supported"). The target is not owned.
class VEXI2Proxy : public VEXI {
public:
    explicit VEXI2Proxy(VEXI* target);
    VEXI2Proxy(const VEXI2Proxy&) = delete;
    VEXI2Proxy& operator=(const VEXI2Proxy&) = delete;

    VEXI* getTarget() const { return target_; }

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override;
    VEXIReturn_t VEXIXfaceGetFeatures(VEXITargetFeatures_t* features) override;
    VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override;
    VEXIReturn_t VEXIXfaceAddCallback(VEXICallbackObj* callback, const char* enable) override;
    VEXIReturn_t VEXIXfaceRemoveCallback(VEXICallbackObj* callback) override;
    VEXIReturn_t VEXIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                 char* response) override;
    VEXIReturn_t VEXIGetTargetInfo(VEXITargetInfo_t* targetInfo) override;
    VEXIReturn_t VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                   VEXIParameterInfo_t* params) override;
    VEXIReturn_t VEXIGetParameterInfo(const char* name, VEXIParameterInfo_t* info) override;
    VEXIReturn_t VEXIGetParameterValues(uint32_t count, uint32_t* actualCount, VEXIParameterValue_t* values) override;
    VEXIReturn_t VEXISetParameters(uint32_t count, VEXIParameterValue_t* values,
                                   VEXIFactoryErrorMessage_t* error) override;
    VEXIReturn_t VEXIExecGetModes(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                  VEXIExecMode_t* modes) override;
    VEXIReturn_t VEXIExecGetResetLevels(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                        VEXIResetLevel_t* levels) override;
    VEXIReturn_t VEXIExecSetMode(uint32_t mode) override;
    VEXIReturn_t VEXIExecGetMode(uint32_t* mode) override;
    VEXIReturn_t VEXIExecSingleStep(uint32_t count, bool stepCycle, bool stepOver) override;
    VEXIReturn_t VEXIExecReset(uint32_t level) override;
    VEXIReturn_t VEXIExecContinue() override;
    VEXIReturn_t VEXIExecStop() override;
    VEXIReturn_t VEXIExecGetExceptions(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                       VEXIExceptionInfo_t* exceptions) override;
    VEXIReturn_t VEXIExecAssertException(uint32_t exception, VEXIExceptionAction_t action) override;
    VEXIReturn_t VEXIExecGetPipeStages(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                       VEXIPipeStageInfo_t* stages) override;
    VEXIReturn_t VEXIExecGetPipeStageFields(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                            VEXIPipeStageField_t* fields) override;
    VEXIReturn_t VEXIExecLoadApplication(const char* fileName, bool loadData, bool verbose,
                                         const char* parameters) override;
    VEXIReturn_t VEXIExecUnloadApplication(const char* fileName) override;
    VEXIReturn_t VEXIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               char* fileName, uint32_t fileNameLength, char* parameters,
                                               uint32_t parametersLength) override;
    VEXIReturn_t VEXIGetInstructionCount(uint64_t& count) override;
    VEXIReturn_t VEXIGetCycleCount(uint64_t& count, bool systemCycles) override;
    VEXIReturn_t VEXIRegGetGroups(uint32_t groupIndex, uint32_t desiredNum, uint32_t* actualNum,
                                  VEXIRegGroup_t* groups) override;
    VEXIReturn_t VEXIRegGetMap(uint32_t groupId, uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                               VEXIRegInfo_t* regs) override;
    VEXIReturn_t VEXIRegGetCompound(uint32_t regNumber, uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                    uint32_t* members) override;
    VEXIReturn_t VEXIRegWrite(uint32_t count, VEXIRegValue_t* values, uint32_t* actualCount,
                              uint8_t doSideEffects) override;
    VEXIReturn_t VEXIRegRead(uint32_t count, VEXIRegValue_t* values, uint32_t* actualCount,
                             uint8_t doSideEffects) override;
    uint64_t VEXIGetPC(bool* valid) override;
    uint64_t VEXIGetPC() override;
    VEXIReturn_t VEXIGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                    uint64_t* pcs) override;
    VEXIReturn_t VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                  VEXIMemSpaceInfo_t* spaces) override;
    VEXIReturn_t VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                  VEXIMemBlockInfo_t* blocks) override;
    VEXIReturn_t VEXIMemWrite(VEXIAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                              const uint8_t* data, uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) override;
    VEXIReturn_t VEXIMemRead(VEXIAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                             uint8_t* data, uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) override;
    VEXIReturn_t VEXIMemGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNum, uint32_t* actualNum,
                                    uint32_t* overlays) override;
    VEXIReturn_t VEXIBptGetList(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNumOfBpts,
                                VEXIBptDescription_t* breakpoints) override;
    VEXIReturn_t VEXIBptRead(uint32_t breakpointId, VEXIBptRequest_t* request) override;
    VEXIReturn_t VEXIBptSet(VEXIBptRequest_t* request, uint32_t* breakpointId) override;
    VEXIReturn_t VEXIBptClear(uint32_t breakpointId) override;
    VEXIReturn_t VEXIBptConfigure(uint32_t breakpointId, VEXIBptConfigure_t configure) override;
    VEXIReturn_t VEXIGetCacheInfo(uint32_t memSpaceId, VEXICacheInfo_t* cacheInfo) override;
    VEXIReturn_t VEXICacheRead(VEXILocation_t address, uint32_t linesToRead, uint8_t* data, uint64_t* tags,
                               bool* isDirty, bool* isValid, uint32_t* numLinesRead, bool doSideEffects) override;
    VEXIReturn_t VEXICacheWrite(VEXILocation_t address, uint32_t linesToWrite, const uint8_t* data,
                                const uint64_t* tags, const bool* isDirty, const bool* isValid,
                                uint32_t* numLinesWritten, bool doSideEffects) override;
    VEXIDisassembler* VEXIGetDisassembler() override;
    VEXIAddrComplete_t VEXIVirtualToPhysical(VEXIAddrComplete_t virtualAddress) override;
    VEXIAddrComplete_t VEXIPhysicalToVirtual(VEXIAddrComplete_t physicalAddress) override;

private:
    VEXI* target_;
};

} // namespace eslapi
