/*
 * Stands in for another VEXI object: calls made on the proxy are passed to target_, which the
 * constructor sets, and the target's status or value is handed back. Pointers go through as they
 * are, so the target works directly on the caller's buffers. The code here keeps no copy of
 * results, takes no lock and checks no argument; calls run on the caller's thread, and limits and
 * concurrency are up to the target.
 */
#include "debug/VEXI2Proxy.h"

namespace eslapi {

// Stores the pointer without a null check. The forwarding methods dereference it unconditionally,
// so it must be non-null and the target must stay alive for as long as calls come through the
// proxy.
VEXI2Proxy::VEXI2Proxy(VEXI* target) : target_(target)
{
}

// The answer is the target's own. A caller that continues with the returned pointer may therefore
// talk to the target directly, with the proxy no longer in between.
CAInterface* VEXI2Proxy::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return target_->ObtainInterface(ifName, minRev, actualRev);
}

VEXIReturn_t VEXI2Proxy::VEXIXfaceGetFeatures(VEXITargetFeatures_t* features)
{
    return target_->VEXIXfaceGetFeatures(features);
}

// Errors of forwarded calls arise in the target, so their text is fetched there too. Reading
// empties it, so a text read through the proxy is also gone for those who use the target directly.
VEXIReturn_t VEXI2Proxy::VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer)
{
    return target_->VEXIXfaceGetError(maxLength, actualLength, buffer);
}

// The caller's callback object is registered itself, with no wrapper around it. The target calls
// it directly, and the proxy sees nothing of those calls.
VEXIReturn_t VEXI2Proxy::VEXIXfaceAddCallback(VEXICallbackObj* callback, const char* enable)
{
    return target_->VEXIXfaceAddCallback(callback, enable);
}

// Works because adding did not wrap the callback: the target receives the same pointer both times
// and can match it.
VEXIReturn_t VEXI2Proxy::VEXIXfaceRemoveCallback(VEXICallbackObj* callback)
{
    return target_->VEXIXfaceRemoveCallback(callback);
}

// The command is neither read nor altered here, and its length is passed on as given.
VEXIReturn_t VEXI2Proxy::VEXIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response)
{
    return target_->VEXIXfaceBypass(commandLength, command, maxResponseLength, response);
}

VEXIReturn_t VEXI2Proxy::VEXIGetTargetInfo(VEXITargetInfo_t* targetInfo)
{
    return target_->VEXIGetTargetInfo(targetInfo);
}

// Start index and capacity reach the target unchanged, so a list fetched in pieces through the
// proxy has the same numbering as one fetched from the target. The other list queries below work
// alike.
VEXIReturn_t VEXI2Proxy::VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                           VEXIParameterInfo_t* params)
{
    return target_->VEXIGetParameters(startIndex, desiredNum, actualNum, params);
}

VEXIReturn_t VEXI2Proxy::VEXIGetParameterInfo(const char* name, VEXIParameterInfo_t* info)
{
    return target_->VEXIGetParameterInfo(name, info);
}

VEXIReturn_t VEXI2Proxy::VEXIGetParameterValues(uint32_t count, uint32_t* actualCount, VEXIParameterValue_t* values)
{
    return target_->VEXIGetParameterValues(count, actualCount, values);
}

// Anything the target writes to the value entries or to the error structure is seen by the caller,
// as both are the caller's own objects.
VEXIReturn_t VEXI2Proxy::VEXISetParameters(uint32_t count, VEXIParameterValue_t* values,
                                           VEXIFactoryErrorMessage_t* error)
{
    return target_->VEXISetParameters(count, values, error);
}

VEXIReturn_t VEXI2Proxy::VEXIExecGetModes(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          VEXIExecMode_t* modes)
{
    return target_->VEXIExecGetModes(startIndex, desiredNum, actualNum, modes);
}

// The levels listed here carry the target's own numbering, and VEXIExecReset hands its level back
// to the target without mapping it.
VEXIReturn_t VEXI2Proxy::VEXIExecGetResetLevels(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                VEXIResetLevel_t* levels)
{
    return target_->VEXIExecGetResetLevels(startIndex, desiredNum, actualNum, levels);
}

VEXIReturn_t VEXI2Proxy::VEXIExecSetMode(uint32_t mode)
{
    return target_->VEXIExecSetMode(mode);
}

VEXIReturn_t VEXI2Proxy::VEXIExecGetMode(uint32_t* mode)
{
    return target_->VEXIExecGetMode(mode);
}

// Count and flags go on in one call. The proxy does not split a count of 5 into five single steps.
VEXIReturn_t VEXI2Proxy::VEXIExecSingleStep(uint32_t count, bool stepCycle, bool stepOver)
{
    return target_->VEXIExecSingleStep(count, stepCycle, stepOver);
}

VEXIReturn_t VEXI2Proxy::VEXIExecReset(uint32_t level)
{
    return target_->VEXIExecReset(level);
}

// Returns when the target's call returns. The proxy itself neither waits for the target to stop
// nor records that it is running, so ask the target through VEXIExecGetMode.
VEXIReturn_t VEXI2Proxy::VEXIExecContinue()
{
    return target_->VEXIExecContinue();
}

VEXIReturn_t VEXI2Proxy::VEXIExecStop()
{
    return target_->VEXIExecStop();
}

VEXIReturn_t VEXI2Proxy::VEXIExecGetExceptions(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               VEXIExceptionInfo_t* exceptions)
{
    return target_->VEXIExecGetExceptions(startIndex, desiredNum, actualNum, exceptions);
}

VEXIReturn_t VEXI2Proxy::VEXIExecAssertException(uint32_t exception, VEXIExceptionAction_t action)
{
    return target_->VEXIExecAssertException(exception, action);
}

VEXIReturn_t VEXI2Proxy::VEXIExecGetPipeStages(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               VEXIPipeStageInfo_t* stages)
{
    return target_->VEXIExecGetPipeStages(startIndex, desiredNum, actualNum, stages);
}

VEXIReturn_t VEXI2Proxy::VEXIExecGetPipeStageFields(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                    VEXIPipeStageField_t* fields)
{
    return target_->VEXIExecGetPipeStageFields(startIndex, desiredNum, actualNum, fields);
}

// The file name is passed as text and not opened or resolved here, so a relative path means
// whatever it means to the target.
VEXIReturn_t VEXI2Proxy::VEXIExecLoadApplication(const char* fileName, bool loadData, bool verbose,
                                                 const char* parameters)
{
    return target_->VEXIExecLoadApplication(fileName, loadData, verbose, parameters);
}

VEXIReturn_t VEXI2Proxy::VEXIExecUnloadApplication(const char* fileName)
{
    return target_->VEXIExecUnloadApplication(fileName);
}

// Each length must stay beside its own buffer: both are uint32_t, so swapping them would compile
// and give the target wrong buffer sizes.
VEXIReturn_t VEXI2Proxy::VEXIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                       char* fileName, uint32_t fileNameLength, char* parameters,
                                                       uint32_t parametersLength)
{
    return target_->VEXIExecGetLoadedApplications(startIndex, desiredNum, actualNum, fileName, fileNameLength,
                                                  parameters, parametersLength);
}

// The reference is bound again, not copied, so the target writes straight into the caller's
// variable.
VEXIReturn_t VEXI2Proxy::VEXIGetInstructionCount(uint64_t& count)
{
    return target_->VEXIGetInstructionCount(count);
}

VEXIReturn_t VEXI2Proxy::VEXIGetCycleCount(uint64_t& count, bool systemCycles)
{
    return target_->VEXIGetCycleCount(count, systemCycles);
}

VEXIReturn_t VEXI2Proxy::VEXIRegGetGroups(uint32_t groupIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          VEXIRegGroup_t* groups)
{
    return target_->VEXIRegGetGroups(groupIndex, desiredNum, actualNum, groups);
}

// The group value 0xFFFFFFFF, meaning every group, needs no special case here, as it reaches the
// target unchanged.
VEXIReturn_t VEXI2Proxy::VEXIRegGetMap(uint32_t groupId, uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                       VEXIRegInfo_t* regs)
{
    return target_->VEXIRegGetMap(groupId, startIndex, desiredNum, actualNum, regs);
}

VEXIReturn_t VEXI2Proxy::VEXIRegGetCompound(uint32_t regNumber, uint32_t startIndex, uint32_t desiredNum,
                                            uint32_t* actualNum, uint32_t* members)
{
    return target_->VEXIRegGetCompound(regNumber, startIndex, desiredNum, actualNum, members);
}

// If only part of the registers is written, the target's actualCount and status tell the caller
// so; the proxy does not retry the rest.
VEXIReturn_t VEXI2Proxy::VEXIRegWrite(uint32_t count, VEXIRegValue_t* values, uint32_t* actualCount,
                                      uint8_t doSideEffects)
{
    return target_->VEXIRegWrite(count, values, actualCount, doSideEffects);
}

VEXIReturn_t VEXI2Proxy::VEXIRegRead(uint32_t count, VEXIRegValue_t* values, uint32_t* actualCount,
                                     uint8_t doSideEffects)
{
    return target_->VEXIRegRead(count, values, actualCount, doSideEffects);
}

// The pointer argument selects the target's overload that also reports validity. The flag is
// written by the target, not set here beforehand.
uint64_t VEXI2Proxy::VEXIGetPC(bool* valid)
{
    return target_->VEXIGetPC(valid);
}

// Forwards to the overload without a flag and not to the one above, so a target that implements
// the two differently keeps that difference.
uint64_t VEXI2Proxy::VEXIGetPC()
{
    return target_->VEXIGetPC();
}

VEXIReturn_t VEXI2Proxy::VEXIGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                            uint64_t* pcs)
{
    return target_->VEXIGetCommitedPCs(startIndex, desiredCount, actualCount, pcs);
}

// The spaces reported are numbered by the target, and those numbers go back to it unchanged in
// later memory calls.
VEXIReturn_t VEXI2Proxy::VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          VEXIMemSpaceInfo_t* spaces)
{
    return target_->VEXIMemGetSpaces(startIndex, desiredNum, actualNum, spaces);
}

VEXIReturn_t VEXI2Proxy::VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t startIndex, uint32_t desiredNum,
                                          uint32_t* actualNum, VEXIMemBlockInfo_t* blocks)
{
    return target_->VEXIMemGetBlocks(spaceIndex, startIndex, desiredNum, actualNum, blocks);
}

// The address is passed by value and not translated here. Data length is not checked against units
// times unit size, so a buffer that is too short reaches the target as it is.
VEXIReturn_t VEXI2Proxy::VEXIMemWrite(VEXIAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                      const uint8_t* data, uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects)
{
    return target_->VEXIMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                 doSideEffects);
}

// A read that ends early is not continued here: the caller gets the target's unit count and status
// and decides what to do with the remainder.
VEXIReturn_t VEXI2Proxy::VEXIMemRead(VEXIAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                                     uint8_t* data, uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects)
{
    return target_->VEXIMemRead(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead, doSideEffects);
}

VEXIReturn_t VEXI2Proxy::VEXIMemGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNum, uint32_t* actualNum,
                                            uint32_t* overlays)
{
    return target_->VEXIMemGetOverlays(activeOverlayIndex, desiredNum, actualNum, overlays);
}

// Breakpoint ids are the target's own and no table is kept here, so an id obtained through the
// proxy also holds on the target itself, and the other way round.
VEXIReturn_t VEXI2Proxy::VEXIBptGetList(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNumOfBpts,
                                        VEXIBptDescription_t* breakpoints)
{
    return target_->VEXIBptGetList(startIndex, desiredNum, actualNumOfBpts, breakpoints);
}

VEXIReturn_t VEXI2Proxy::VEXIBptRead(uint32_t breakpointId, VEXIBptRequest_t* request)
{
    return target_->VEXIBptRead(breakpointId, request);
}

// The caller's request is handed over itself, not a copy, so what the target completes in it, such
// as an empty condition, is visible to the caller afterwards.
VEXIReturn_t VEXI2Proxy::VEXIBptSet(VEXIBptRequest_t* request, uint32_t* breakpointId)
{
    return target_->VEXIBptSet(request, breakpointId);
}

// Nothing has to be tidied up in the proxy, which holds no breakpoint state; an unknown id is for
// the target to answer.
VEXIReturn_t VEXI2Proxy::VEXIBptClear(uint32_t breakpointId)
{
    return target_->VEXIBptClear(breakpointId);
}

VEXIReturn_t VEXI2Proxy::VEXIBptConfigure(uint32_t breakpointId, VEXIBptConfigure_t configure)
{
    return target_->VEXIBptConfigure(breakpointId, configure);
}

VEXIReturn_t VEXI2Proxy::VEXIGetCacheInfo(uint32_t memSpaceId, VEXICacheInfo_t* cacheInfo)
{
    return VEXI_STATUS_CmdNotSupported;
}

// The three per-line arrays and the data buffer are filled by the target, so their sizes must suit
// linesToRead before the call.
VEXIReturn_t VEXI2Proxy::VEXICacheRead(VEXILocation_t address, uint32_t linesToRead, uint8_t* data, uint64_t* tags,
                                       bool* isDirty, bool* isValid, uint32_t* numLinesRead, bool doSideEffects)
{
    return target_->VEXICacheRead(address, linesToRead, data, tags, isDirty, isValid, numLinesRead, doSideEffects);
}

// Data, tags and flags are const and only lent for the call; the count of lines written comes from
// the target.
VEXIReturn_t VEXI2Proxy::VEXICacheWrite(VEXILocation_t address, uint32_t linesToWrite, const uint8_t* data,
                                        const uint64_t* tags, const bool* isDirty, const bool* isValid,
                                        uint32_t* numLinesWritten, bool doSideEffects)
{
    return target_->VEXICacheWrite(address, linesToWrite, data, tags, isDirty, isValid, numLinesWritten, doSideEffects);
}

// Hands out the target's disassembler itself, so calls on it do not pass through the proxy. A null
// result is passed on and has to be checked by the caller.
VEXIDisassembler* VEXI2Proxy::VEXIGetDisassembler()
{
    return target_->VEXIGetDisassembler();
}

// The mapping belongs to the target and is asked for anew on each call, so a change in it shows up
// at once.
VEXIAddrComplete_t VEXI2Proxy::VEXIVirtualToPhysical(VEXIAddrComplete_t virtualAddress)
{
    return target_->VEXIVirtualToPhysical(virtualAddress);
}

VEXIAddrComplete_t VEXI2Proxy::VEXIPhysicalToVirtual(VEXIAddrComplete_t physicalAddress)
{
    return target_->VEXIPhysicalToVirtual(physicalAddress);
}
} // namespace eslapi
