/*
 * Declares the abstract interface through which a debugger inspects and controls one target:
 * parameters, execution, registers, memory, breakpoints and caches. Most operations return a
 * status and deliver their results through pointers or references the caller supplies. List
 * queries take a start index, a capacity and a pointer for the count, so a long list can be
 * fetched in pieces. Numbers obtained from one call, such as a breakpoint id, serve as arguments
 * of later ones.
 */
#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterface.h"

#include <cstdint>

namespace eslapi {

// Both classes appear below only as pointers, so users of this header do not need their
// definitions.
class VEXICallbackObj;
class VEXIDisassembler;

// The per-target debug interface ("eslapi.VEXI2"). Separately built modules call it through its
// virtual table, so the operations stay declared in their fixed slot order (the destructor is
// slot 0, ObtainInterface slot 1). Arrays are owned by the caller, who passes how many entries
// they hold and a pointer for the number written.
class VEXI : public CAInterface {
public:
    // Name and revision are static: they take no virtual slot and can be read without an object,
    // for instance to fill the arguments of ObtainInterface.
    static if_name_t IFNAME() { return "eslapi.VEXI2"; }
    static if_rev_t IFREVISION() { return 0; }

    // Interface
    virtual VEXIReturn_t VEXIXfaceGetFeatures(VEXITargetFeatures_t* features) = 0;
    // Copies the last error text (at most maxLength characters, no terminator
    // when it fills the buffer) and empties it.
    virtual VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) = 0;
    // enable: 16 flags indexed by the callback kinds of VEXICallbackObj.
    virtual VEXIReturn_t VEXIXfaceAddCallback(VEXICallbackObj* callback, const char* enable) = 0;
    // VEXIXfaceAddCallback gives out no handle, so the callback's own pointer is what identifies
    // it here. The caller has to keep that pointer.
    virtual VEXIReturn_t VEXIXfaceRemoveCallback(VEXICallbackObj* callback) = 0;
    // Both texts travel with explicit lengths. Unlike VEXIXfaceGetError, this call has no
    // parameter for the length of the answer, so only the response buffer itself can show it.
    virtual VEXIReturn_t VEXIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) = 0;

    // Target and parameters
    virtual VEXIReturn_t VEXIGetTargetInfo(VEXITargetInfo_t* targetInfo) = 0;
    // With room for 10 entries and 25 parameters on the target, a caller would ask from index 0,
    // 10 and 20, and expect 5 entries from the last call.
    virtual VEXIReturn_t VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                           VEXIParameterInfo_t* params) = 0;
    // Looks up a single parameter by name, so no index or count is needed.
    virtual VEXIReturn_t VEXIGetParameterInfo(const char* name, VEXIParameterInfo_t* info) = 0;
    // The values array is not const: it is where the results are written.
    virtual VEXIReturn_t VEXIGetParameterValues(uint32_t count, uint32_t* actualCount,
                                                VEXIParameterValue_t* values) = 0;
    // The values are not const here either, so an implementation may write to the caller's
    // entries. Details of a failure have their own structure, error, beside the returned status.
    virtual VEXIReturn_t VEXISetParameters(uint32_t count, VEXIParameterValue_t* values,
                                           VEXIFactoryErrorMessage_t* error) = 0;

    // Execution
    virtual VEXIReturn_t VEXIExecGetModes(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          VEXIExecMode_t* modes) = 0;
    virtual VEXIReturn_t VEXIExecGetResetLevels(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                VEXIResetLevel_t* levels) = 0;
    virtual VEXIReturn_t VEXIExecSetMode(uint32_t mode) = 0;
    virtual VEXIReturn_t VEXIExecGetMode(uint32_t* mode) = 0;
    // The two flags are bool here, while the VEXIExecSingleStep connector of
    // UserVEXIImplementationProtocol takes int8_t. A bool converts to 0 or 1 on the way there.
    virtual VEXIReturn_t VEXIExecSingleStep(uint32_t count, bool stepCycle, bool stepOver) = 0;
    virtual VEXIReturn_t VEXIExecReset(uint32_t level) = 0;
    virtual VEXIReturn_t VEXIExecContinue() = 0;
    virtual VEXIReturn_t VEXIExecStop() = 0;
    virtual VEXIReturn_t VEXIExecGetExceptions(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               VEXIExceptionInfo_t* exceptions) = 0;
    virtual VEXIReturn_t VEXIExecAssertException(uint32_t exception, VEXIExceptionAction_t action) = 0;
    virtual VEXIReturn_t VEXIExecGetPipeStages(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               VEXIPipeStageInfo_t* stages) = 0;
    virtual VEXIReturn_t VEXIExecGetPipeStageFields(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                    VEXIPipeStageField_t* fields) = 0;
    virtual VEXIReturn_t VEXIExecLoadApplication(const char* fileName, bool loadData, bool verbose,
                                                 const char* parameters) = 0;
    virtual VEXIReturn_t VEXIExecUnloadApplication(const char* fileName) = 0;
    // The entries come back as plain characters in two buffers instead of an array of structures,
    // so each buffer needs its own length argument.
    virtual VEXIReturn_t VEXIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                       char* fileName, uint32_t fileNameLength, char* parameters,
                                                       uint32_t parametersLength) = 0;
    // The count comes back by reference, so there is no null case to handle, unlike the pointer
    // results of the list calls.
    virtual VEXIReturn_t VEXIGetInstructionCount(uint64_t& count) = 0;
    virtual VEXIReturn_t VEXIGetCycleCount(uint64_t& count, bool systemCycles) = 0;

    // Registers; groupId 0xFFFFFFFF in VEXIRegGetMap means every group.
    virtual VEXIReturn_t VEXIRegGetGroups(uint32_t groupIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          VEXIRegGroup_t* groups) = 0;
    virtual VEXIReturn_t VEXIRegGetMap(uint32_t groupId, uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                       VEXIRegInfo_t* regs) = 0;
    // Writes plain register numbers to members, not VEXIRegInfo_t entries.
    virtual VEXIReturn_t VEXIRegGetCompound(uint32_t regNumber, uint32_t startIndex, uint32_t desiredNum,
                                            uint32_t* actualNum, uint32_t* members) = 0;
    // The value array is mutable although this is a write, so callers cannot pass a const array.
    // The number of registers done is reported apart from the status.
    virtual VEXIReturn_t VEXIRegWrite(uint32_t count, VEXIRegValue_t* values, uint32_t* actualCount,
                                      uint8_t doSideEffects) = 0;
    virtual VEXIReturn_t VEXIRegRead(uint32_t count, VEXIRegValue_t* values, uint32_t* actualCount,
                                     uint8_t doSideEffects) = 0;
    // The program counter itself, not a status.
    virtual uint64_t VEXIGetPC(bool* valid) = 0;
    // An overload with its own virtual slot, which gives no sign of whether the value is valid. A
    // derived class that declares only one of the two hides the other from calls made through the
    // derived type.
    virtual uint64_t VEXIGetPC() = 0;
    virtual VEXIReturn_t VEXIGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                            uint64_t* pcs) = 0;

    // Memory
    virtual VEXIReturn_t VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          VEXIMemSpaceInfo_t* spaces) = 0;
    // The blocks are listed per memory space, so startIndex counts within the space chosen by
    // spaceIndex.
    virtual VEXIReturn_t VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t startIndex, uint32_t desiredNum,
                                          uint32_t* actualNum, VEXIMemBlockInfo_t* blocks) = 0;
    // The data must hold unitsToWrite times unitSizeInBytes bytes: 16 units of 4 bytes take 64.
    // The product of two uint32_t can wrap, as 0x40000000 units of 4 bytes give 0 in 32 bits, so
    // work it out in a wider type.
    virtual VEXIReturn_t VEXIMemWrite(VEXIAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                      const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                      uint8_t doSideEffects) = 0;
    virtual VEXIReturn_t VEXIMemRead(VEXIAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                                     uint8_t* data, uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) = 0;
    virtual VEXIReturn_t VEXIMemGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNum, uint32_t* actualNum,
                                            uint32_t* overlays) = 0;

    // Breakpoints
    virtual VEXIReturn_t VEXIBptGetList(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNumOfBpts,
                                        VEXIBptDescription_t* breakpoints) = 0;
    // The id is the number that VEXIBptSet wrote through its breakpointId pointer; clearing and
    // configuring take the same one.
    virtual VEXIReturn_t VEXIBptRead(uint32_t breakpointId, VEXIBptRequest_t* request) = 0;
    // May complete the caller's request (an empty condition becomes an unconditional one).
    virtual VEXIReturn_t VEXIBptSet(VEXIBptRequest_t* request, uint32_t* breakpointId) = 0;
    virtual VEXIReturn_t VEXIBptClear(uint32_t breakpointId) = 0;
    virtual VEXIReturn_t VEXIBptConfigure(uint32_t breakpointId, VEXIBptConfigure_t configure) = 0;

    // Caches: one data line of the space's line size, one tag and two flags per line.
    virtual VEXIReturn_t VEXIGetCacheInfo(uint32_t memSpaceId, VEXICacheInfo_t* cacheInfo) = 0;
    // For 4 lines of 32 bytes the caller provides 128 bytes of data, 4 tags and 4 entries in each
    // flag array. The flags are real bool arrays, which the packed std::vector<bool> cannot
    // supply.
    virtual VEXIReturn_t VEXICacheRead(VEXILocation_t address, uint32_t linesToRead, uint8_t* data, uint64_t* tags,
                                       bool* isDirty, bool* isValid, uint32_t* numLinesRead, bool doSideEffects) = 0;
    virtual VEXIReturn_t VEXICacheWrite(VEXILocation_t address, uint32_t linesToWrite, const uint8_t* data,
                                        const uint64_t* tags, const bool* isDirty, const bool* isValid,
                                        uint32_t* numLinesWritten, bool doSideEffects) = 0;

    // Null when the target has no disassembler.
    virtual VEXIDisassembler* VEXIGetDisassembler() = 0;
    // Both translations return the address by value, without a status, so a caller gets no
    // VEXIReturn_t to tell it that a translation failed.
    virtual VEXIAddrComplete_t VEXIVirtualToPhysical(VEXIAddrComplete_t virtualAddress) = 0;
    virtual VEXIAddrComplete_t VEXIPhysicalToVirtual(VEXIAddrComplete_t physicalAddress) = 0;
};

} // namespace eslapi
