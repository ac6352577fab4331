#include "debug/SVEXI.h"

#include "debug/VEXIBase.h"

namespace kl {

eslapi::CAInterface* SVEXI::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                            eslapi::if_rev_t* actualRev)
{
    return base_->ObtainInterface(ifName, minRev, actualRev);
}

eslapi::VEXIReturn_t SVEXI::VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* features)
{
    return base_->VEXIXfaceGetFeatures(features);
}

eslapi::VEXIReturn_t SVEXI::VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer)
{
    return base_->VEXIXfaceGetError(maxLength, actualLength, buffer);
}

eslapi::VEXIReturn_t SVEXI::VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo)
{
    return base_->VEXIGetTargetInfo(targetInfo);
}

eslapi::VEXIReturn_t SVEXI::VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                              eslapi::VEXIParameterInfo_t* params)
{
    return base_->VEXIGetParameters(startIndex, desiredNum, actualNum, params);
}

eslapi::VEXIReturn_t SVEXI::VEXIGetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* info)
{
    return base_->VEXIGetParameterInfo(name, info);
}

eslapi::VEXIReturn_t SVEXI::VEXIGetParameterValues(uint32_t count, uint32_t* actualCount,
                                                   eslapi::VEXIParameterValue_t* values)
{
    return base_->VEXIGetParameterValues(count, actualCount, values);
}

eslapi::VEXIReturn_t SVEXI::VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                              eslapi::VEXIFactoryErrorMessage_t* error)
{
    return base_->VEXISetParameters(count, values, error);
}

eslapi::VEXIReturn_t SVEXI::VEXIExecStop()
{
    base_->stopSimulation();
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t SVEXI::VEXIGetInstructionCount(uint64_t& count)
{
    return base_->VEXIGetInstructionCount(count);
}

eslapi::VEXIReturn_t SVEXI::VEXIRegGetGroups(uint32_t groupIndex, uint32_t desiredNum, uint32_t* actualNum,
                                             eslapi::VEXIRegGroup_t* groups)
{
    return base_->VEXIRegGetGroups(groupIndex, desiredNum, actualNum, groups);
}

eslapi::VEXIReturn_t SVEXI::VEXIRegGetMap(uint32_t groupId, uint32_t startIndex, uint32_t desiredNum,
                                          uint32_t* actualNum, eslapi::VEXIRegInfo_t* regs)
{
    return base_->VEXIRegGetMap(groupId, startIndex, desiredNum, actualNum, regs);
}

eslapi::VEXIReturn_t SVEXI::VEXIRegGetCompound(uint32_t regNumber, uint32_t startIndex, uint32_t desiredNum,
                                               uint32_t* actualNum, uint32_t* members)
{
    return base_->VEXIRegGetCompound(regNumber, startIndex, desiredNum, actualNum, members);
}

eslapi::VEXIReturn_t SVEXI::VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                         uint8_t doSideEffects)
{
    return base_->VEXIRegWrite(count, values, actualCount, doSideEffects);
}

eslapi::VEXIReturn_t SVEXI::VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                        uint8_t doSideEffects)
{
    return base_->VEXIRegRead(count, values, actualCount, doSideEffects);
}

uint64_t SVEXI::VEXIGetPC(bool* valid)
{
    return base_->VEXIGetPC(valid);
}

uint64_t SVEXI::VEXIGetPC()
{
    return base_->VEXIGetPC();
}

eslapi::VEXIReturn_t SVEXI::VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                             eslapi::VEXIMemSpaceInfo_t* spaces)
{
    return base_->VEXIMemGetSpaces(startIndex, desiredNum, actualNum, spaces);
}

eslapi::VEXIReturn_t SVEXI::VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t startIndex, uint32_t desiredNum,
                                             uint32_t* actualNum, eslapi::VEXIMemBlockInfo_t* blocks)
{
    return base_->VEXIMemGetBlocks(spaceIndex, startIndex, desiredNum, actualNum, blocks);
}

eslapi::VEXIReturn_t SVEXI::VEXIMemWrite(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                         uint32_t unitSizeInBytes, const uint8_t* data,
                                         uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects)
{
    return base_->memWriteImpl(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                               doSideEffects);
}

eslapi::VEXIReturn_t SVEXI::VEXIMemRead(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                        uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                        uint8_t doSideEffects)
{
    return base_->memReadImpl(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead, doSideEffects);
}

eslapi::VEXIReturn_t SVEXI::VEXIBptGetList(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNumOfBpts,
                                           eslapi::VEXIBptDescription_t* breakpoints)
{
    return base_->VEXIBptGetList(startIndex, desiredNum, actualNumOfBpts, breakpoints);
}

eslapi::VEXIReturn_t SVEXI::VEXIBptRead(uint32_t breakpointId, eslapi::VEXIBptRequest_t* request)
{
    return base_->VEXIBptRead(breakpointId, request);
}

eslapi::VEXIReturn_t SVEXI::VEXIBptSet(eslapi::VEXIBptRequest_t* request, uint32_t* breakpointId)
{
    return base_->VEXIBptSet(request, breakpointId);
}

eslapi::VEXIReturn_t SVEXI::VEXIBptClear(uint32_t breakpointId)
{
    return base_->VEXIBptClear(breakpointId);
}

eslapi::VEXIReturn_t SVEXI::VEXIBptConfigure(uint32_t breakpointId, eslapi::VEXIBptConfigure_t configure)
{
    return base_->VEXIBptConfigure(breakpointId, configure);
}

eslapi::VEXIDisassembler* SVEXI::VEXIGetDisassembler()
{
    // The disassembler interface derives from CAInterface alone, so the registered pointer is the object.
    return reinterpret_cast<eslapi::VEXIDisassembler*>(
        base_->ObtainInterface("eslapi.SVEXIDisassembler2", 0, nullptr));
}

} // namespace kl
