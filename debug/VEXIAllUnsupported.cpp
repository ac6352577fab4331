#include "debug/VEXIAllUnsupported.h"

eslapi::CAInterface* VEXIAllUnsupported::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                         eslapi::if_rev_t* actualRev)
{
    return nullptr;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* features)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIXfaceAddCallback(eslapi::VEXICallbackObj* callback, const char* enable)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj* callback)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIXfaceBypass(uint32_t commandLength, const char* command,
                                                         uint32_t maxResponseLength, char* response)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum,
                                                           uint32_t* actualNum, eslapi::VEXIParameterInfo_t* params)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIGetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* info)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIGetParameterValues(uint32_t count, uint32_t* actualCount,
                                                                eslapi::VEXIParameterValue_t* values)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                                           eslapi::VEXIFactoryErrorMessage_t* error)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecGetModes(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                          eslapi::VEXIExecMode_t* modes)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecGetResetLevels(uint32_t startIndex, uint32_t desiredNum,
                                                                uint32_t* actualNum, eslapi::VEXIResetLevel_t* levels)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecSetMode(uint32_t mode)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecGetMode(uint32_t* mode)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecSingleStep(uint32_t count, bool stepCycle, bool stepOver)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecReset(uint32_t level)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecContinue()
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecStop()
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecGetExceptions(uint32_t startIndex, uint32_t desiredNum,
                                                               uint32_t* actualNum,
                                                               eslapi::VEXIExceptionInfo_t* exceptions)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecAssertException(uint32_t exception,
                                                                 eslapi::VEXIExceptionAction_t action)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecGetPipeStages(uint32_t startIndex, uint32_t desiredNum,
                                                               uint32_t* actualNum, eslapi::VEXIPipeStageInfo_t* stages)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecGetPipeStageFields(uint32_t startIndex, uint32_t desiredNum,
                                                                    uint32_t* actualNum,
                                                                    eslapi::VEXIPipeStageField_t* fields)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecLoadApplication(const char* fileName, bool loadData, bool verbose,
                                                                 const char* parameters)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecUnloadApplication(const char* fileName)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNum,
                                                                       uint32_t* actualNum, char* fileName,
                                                                       uint32_t fileNameLength, char* parameters,
                                                                       uint32_t parametersLength)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIGetInstructionCount(uint64_t& count)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIGetCycleCount(uint64_t& count, bool systemCycles)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIRegGetGroups(uint32_t groupIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                          eslapi::VEXIRegGroup_t* groups)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIRegGetMap(uint32_t groupId, uint32_t startIndex, uint32_t desiredNum,
                                                       uint32_t* actualNum, eslapi::VEXIRegInfo_t* regs)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIRegGetCompound(uint32_t regNumber, uint32_t startIndex,
                                                            uint32_t desiredNum, uint32_t* actualNum, uint32_t* members)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values,
                                                      uint32_t* actualCount, uint8_t doSideEffects)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values,
                                                     uint32_t* actualCount, uint8_t doSideEffects)
{
    return refusal_;
}

uint64_t VEXIAllUnsupported::VEXIGetPC(bool* valid)
{
    return 0;
}

uint64_t VEXIAllUnsupported::VEXIGetPC()
{
    return 0;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount,
                                                            uint32_t* actualCount, uint64_t* pcs)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                          eslapi::VEXIMemSpaceInfo_t* spaces)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t startIndex, uint32_t desiredNum,
                                                          uint32_t* actualNum, eslapi::VEXIMemBlockInfo_t* blocks)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIMemWrite(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                                      uint32_t unitSizeInBytes, const uint8_t* data,
                                                      uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIMemRead(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                                     uint32_t unitSizeInBytes, uint8_t* data,
                                                     uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIMemGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNum,
                                                            uint32_t* actualNum, uint32_t* overlays)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIBptGetList(uint32_t startIndex, uint32_t desiredNum,
                                                        uint32_t* actualNumOfBpts,
                                                        eslapi::VEXIBptDescription_t* breakpoints)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIBptRead(uint32_t breakpointId, eslapi::VEXIBptRequest_t* request)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIBptSet(eslapi::VEXIBptRequest_t* request, uint32_t* breakpointId)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIBptClear(uint32_t breakpointId)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIBptConfigure(uint32_t breakpointId, eslapi::VEXIBptConfigure_t configure)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXIGetCacheInfo(uint32_t memSpaceId, eslapi::VEXICacheInfo_t* cacheInfo)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXICacheRead(eslapi::VEXILocation_t address, uint32_t linesToRead,
                                                       uint8_t* data, uint64_t* tags, bool* isDirty, bool* isValid,
                                                       uint32_t* numLinesRead, bool doSideEffects)
{
    return refusal_;
}

eslapi::VEXIReturn_t VEXIAllUnsupported::VEXICacheWrite(eslapi::VEXILocation_t address, uint32_t linesToWrite,
                                                        const uint8_t* data, const uint64_t* tags, const bool* isDirty,
                                                        const bool* isValid, uint32_t* numLinesWritten,
                                                        bool doSideEffects)
{
    return refusal_;
}

eslapi::VEXIDisassembler* VEXIAllUnsupported::VEXIGetDisassembler()
{
    return nullptr;
}

eslapi::VEXIAddrComplete_t VEXIAllUnsupported::VEXIVirtualToPhysical(eslapi::VEXIAddrComplete_t virtualAddress)
{
    return eslapi::VEXIAddrComplete_t();
}

eslapi::VEXIAddrComplete_t VEXIAllUnsupported::VEXIPhysicalToVirtual(eslapi::VEXIAddrComplete_t physicalAddress)
{
    return eslapi::VEXIAddrComplete_t();
}
