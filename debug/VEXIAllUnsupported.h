#pragma once

#include "debug/VEXI.h"

#include <cstdint>

// The neutral debug interface: every operation answers "command not supported" (or a zero program
// counter, no disassembler, an all-zero address) and writes none of its out-parameters. Partial
// implementations derive from it and override what they serve. Built with another status, every
// operation that answers a status answers that one (8: a target nobody may reach now).
class VEXIAllUnsupported : public eslapi::VEXI {
public:
    explicit VEXIAllUnsupported(eslapi::VEXIReturn_t refusal = eslapi::VEXI_STATUS_CmdNotSupported)
        : refusal_(refusal)
    {
    }
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    eslapi::VEXIReturn_t VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* features) override;
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override;
    eslapi::VEXIReturn_t VEXIXfaceAddCallback(eslapi::VEXICallbackObj* callback, const char* enable) override;
    eslapi::VEXIReturn_t VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj* callback) override;
    eslapi::VEXIReturn_t VEXIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) override;

    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo) override;
    eslapi::VEXIReturn_t VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                           eslapi::VEXIParameterInfo_t* params) override;
    eslapi::VEXIReturn_t VEXIGetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* info) override;
    eslapi::VEXIReturn_t VEXIGetParameterValues(uint32_t count, uint32_t* actualCount,
                                                eslapi::VEXIParameterValue_t* values) override;
    eslapi::VEXIReturn_t VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                           eslapi::VEXIFactoryErrorMessage_t* error) override;

    eslapi::VEXIReturn_t VEXIExecGetModes(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIExecMode_t* modes) override;
    eslapi::VEXIReturn_t VEXIExecGetResetLevels(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                eslapi::VEXIResetLevel_t* levels) override;
    eslapi::VEXIReturn_t VEXIExecSetMode(uint32_t mode) override;
    eslapi::VEXIReturn_t VEXIExecGetMode(uint32_t* mode) override;
    eslapi::VEXIReturn_t VEXIExecSingleStep(uint32_t count, bool stepCycle, bool stepOver) override;
    eslapi::VEXIReturn_t VEXIExecReset(uint32_t level) override;
    eslapi::VEXIReturn_t VEXIExecContinue() override;
    eslapi::VEXIReturn_t VEXIExecStop() override;
    eslapi::VEXIReturn_t VEXIExecGetExceptions(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               eslapi::VEXIExceptionInfo_t* exceptions) override;
    eslapi::VEXIReturn_t VEXIExecAssertException(uint32_t exception, eslapi::VEXIExceptionAction_t action) override;
    eslapi::VEXIReturn_t VEXIExecGetPipeStages(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               eslapi::VEXIPipeStageInfo_t* stages) override;
    eslapi::VEXIReturn_t VEXIExecGetPipeStageFields(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                    eslapi::VEXIPipeStageField_t* fields) override;
    eslapi::VEXIReturn_t VEXIExecLoadApplication(const char* fileName, bool loadData, bool verbose,
                                                 const char* parameters) override;
    eslapi::VEXIReturn_t VEXIExecUnloadApplication(const char* fileName) override;
    eslapi::VEXIReturn_t VEXIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                       char* fileName, uint32_t fileNameLength, char* parameters,
                                                       uint32_t parametersLength) override;
    eslapi::VEXIReturn_t VEXIGetInstructionCount(uint64_t& count) override;
    eslapi::VEXIReturn_t VEXIGetCycleCount(uint64_t& count, bool systemCycles) override;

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
    eslapi::VEXIReturn_t VEXIGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                            uint64_t* pcs) override;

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
    eslapi::VEXIReturn_t VEXIMemGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNum, uint32_t* actualNum,
                                            uint32_t* overlays) override;

    eslapi::VEXIReturn_t VEXIBptGetList(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNumOfBpts,
                                        eslapi::VEXIBptDescription_t* breakpoints) override;
    eslapi::VEXIReturn_t VEXIBptRead(uint32_t breakpointId, eslapi::VEXIBptRequest_t* request) override;
    eslapi::VEXIReturn_t VEXIBptSet(eslapi::VEXIBptRequest_t* request, uint32_t* breakpointId) override;
    eslapi::VEXIReturn_t VEXIBptClear(uint32_t breakpointId) override;
    eslapi::VEXIReturn_t VEXIBptConfigure(uint32_t breakpointId, eslapi::VEXIBptConfigure_t configure) override;

    eslapi::VEXIReturn_t VEXIGetCacheInfo(uint32_t memSpaceId, eslapi::VEXICacheInfo_t* cacheInfo) override;
    eslapi::VEXIReturn_t VEXICacheRead(eslapi::VEXILocation_t address, uint32_t linesToRead, uint8_t* data,
                                       uint64_t* tags, bool* isDirty, bool* isValid, uint32_t* numLinesRead,
                                       bool doSideEffects) override;
    eslapi::VEXIReturn_t VEXICacheWrite(eslapi::VEXILocation_t address, uint32_t linesToWrite, const uint8_t* data,
                                        const uint64_t* tags, const bool* isDirty, const bool* isValid,
                                        uint32_t* numLinesWritten, bool doSideEffects) override;

    eslapi::VEXIDisassembler* VEXIGetDisassembler() override;
    eslapi::VEXIAddrComplete_t VEXIVirtualToPhysical(eslapi::VEXIAddrComplete_t virtualAddress) override;
    eslapi::VEXIAddrComplete_t VEXIPhysicalToVirtual(eslapi::VEXIAddrComplete_t physicalAddress) override;

private:
    eslapi::VEXIReturn_t refusal_;
};
